#include "cli/console.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {

namespace {

std::optional<Error> runSearch(cli::CommandRecord&, const cli::Args&) {
    cli::printLine({"search called"});
    return std::nullopt;
}

}  // namespace

cli::CommandRecord& searchCmd = *new cli::CommandRecord(cli::makeCommand(
    "search",
    "searches for a package",
    "searches for a package using the given name",
    runSearch));

void registerSearch() { cli::attachCommand(rootCmd, {&searchCmd}); }

}  // namespace velmo::cmd
