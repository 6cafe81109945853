// One run of the command-line layer over a tree, from the argument list to
// the run's result.
#pragma once

#include <functional>
#include <optional>

#include "cli/command.hpp"

namespace velmo::cli {

// Start-up hooks run once per run, before the handler of a runnable command.
// The list is the layer's, shared by every tree of the process.
void addStartupHook(std::function<void()> hook);

// How a run ended: the command it ended on (valid until the tree's next
// run, which may drop it), and the error that ended it, if one did. Help is
// no error.
struct RunResult {
    CommandRecord* command;
    std::optional<Error> error;
};

// Runs `root` over `args`, printing through console(); errors are reported
// on standard error before they are returned. Each run starts from the tree
// as it was built: every option at its declared default and unset, no typed
// names, and none of the layer's additions from an earlier run.
RunResult run(CommandRecord& root, const Args& args);

// The same over the process arguments: the run takes them by itself.
RunResult run(CommandRecord& root);

// The arguments the process was started with, without the program's name.
Args processArguments();

}  // namespace velmo::cli
