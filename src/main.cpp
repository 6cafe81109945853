#include "cli/run.hpp"
#include "cmd/commands.hpp"

int main(int argc, char** argv) { velmo::cmd::Execute(velmo::cli::argumentList(argc, argv)); }
