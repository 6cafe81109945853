/*
 * Defines the "uninstall" command and a function that attaches it to rootCmd. Its handler ignores
 * its arguments, prints one line and returns no error.
 */
#include "cli/console.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {

namespace {

std::optional<Error> runUninstall(cli::CommandRecord&, const cli::Args&) {
    cli::printLine({"uninstall called"});
    return std::nullopt;
}

}  // namespace

cli::CommandRecord& uninstallCmd = *new cli::CommandRecord(cli::makeCommand(
    "uninstall",
    "removes a package",
    "removes a package using the given package name",
    runUninstall));

void registerUninstall() { cli::attachCommand(rootCmd, {&uninstallCmd}); }

}  // namespace velmo::cmd
