#include "cli/console.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {

namespace {

std::optional<Error> runInstall(cli::CommandRecord&, const cli::Args& args) {
    if (args.empty()) return Error{"you need to specifie a package name!"};
    cli::printLine({"install called" + args.front()});
    return std::nullopt;
}

}  // namespace

cli::CommandRecord& installCmd = *new cli::CommandRecord(cli::makeCommand(
    "install",
    "installs a package",
    "installs a package using the given name",
    runInstall));

void registerInstall() { cli::attachCommand(rootCmd, {&installCmd}); }

}  // namespace velmo::cmd
