#include "cli/run.hpp"
#include "cmd/commands.hpp"

int main(int argc, char** argv) {
    velmo::cli::setProcessArguments(argc, argv);
    velmo::cmd::Execute();
}
