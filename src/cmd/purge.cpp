#include "cli/console.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {

namespace {

std::optional<Error> runPurge(cli::CommandRecord&, const cli::Args&) {
    cli::printLine({"purge called"});
    return std::nullopt;
}

}  // namespace

cli::CommandRecord& purgeCmd = *new cli::CommandRecord(cli::makeCommand(
    "purge",
    "removes all orphaned packages",
    "removes all orphaned packages and unused dependencies using the given package name",
    runPurge));

void registerPurge() { cli::attachCommand(rootCmd, {&purgeCmd}); }

}  // namespace velmo::cmd
