// One run of the command-line layer over a tree, from the argument list to
// the run's result.
#pragma once

#include <functional>
#include <optional>

#include "cli/command.hpp"
#include "cli/console.hpp"

namespace velmo::cli {

// Start-up hooks run once per run, before the handler of a runnable command.
void addStartupHook(std::function<void()> hook);

struct RunResult {
    CommandRecord* command;
    std::optional<Error> error;
};

// Runs `root` over `args`, printing through `console`; errors are reported
// on the console's standard error before they are returned.
RunResult run(CommandRecord& root, const Args& args, Console& console);

// The process arguments without the program's name, as main received them.
void setProcessArguments(int argc, char** argv);
const Args& processArguments();

}  // namespace velmo::cli
