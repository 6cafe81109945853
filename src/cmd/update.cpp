/*
 * Defines the "update" command and a function that attaches it to rootCmd. Its handler prints one
 * line and returns no error.
 */
#include "cli/console.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {

namespace {

std::optional<Error> runUpdate(cli::CommandRecord&, const cli::Args&) {
    cli::printLine({"update called"});
    return std::nullopt;
}

}  // namespace

cli::CommandRecord& updateCmd = *new cli::CommandRecord(cli::makeCommand(
    "update",
    "updates the list of packages",
    "",
    runUpdate));

void registerUpdate() { cli::attachCommand(rootCmd, {&updateCmd}); }

}  // namespace velmo::cmd
