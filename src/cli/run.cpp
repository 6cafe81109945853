#include "cli/run.hpp"

#include <vector>

#include "cli/builtins.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"

namespace velmo::cli {

namespace {

std::vector<std::function<void()>>& startupHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

Args& arguments() {
    static Args args;
    return args;
}

void attachHelpCommand(CommandRecord& root) {
    if (root.childCommands.empty()) return;
    if (!root.builtInHelpCommand) root.builtInHelpCommand = makeHelpCommand(root);
    CommandRecord* help = root.builtInHelpCommand.get();
    detachCommand(root, {help});
    attachCommand(root, {help});
}

void reportLookupFailure(Console& console, const CommandRecord& command, const Error& error) {
    console.err("Error: " + error.message + "\n");
    console.err("Run '" + commandPath(command) + " --help' for usage.\n");
}

void reportCommandFailure(Console& console, const CommandRecord& command, const Error& error) {
    console.err("Error: " + error.message + "\n");
    console.err(usageText(command) + "\n");
}

// Restores the console of the process when the run ends, however it ends.
struct ConsoleScope {
    explicit ConsoleScope(Console& c) { setConsole(&c); }
    ~ConsoleScope() { setConsole(nullptr); }
};

}  // namespace

void addStartupHook(std::function<void()> hook) { startupHooks().push_back(std::move(hook)); }

void setProcessArguments(int argc, char** argv) {
    Args& args = arguments();
    args.clear();
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

const Args& processArguments() { return arguments(); }

RunResult run(CommandRecord& root, const Args& args, Console& console) {
    ConsoleScope scope(console);
    attachHelpCommand(root);

    // The completion request is made anew for each run and stays a child only
    // in a run that leads to it.
    static std::unique_ptr<CommandRecord> completionCommand;
    if (completionCommand && completionCommand->parentCommand != nullptr)
        detachCommand(*completionCommand->parentCommand, {completionCommand.get()});
    completionCommand = makeCompletionCommand();
    CommandRecord* completion = completionCommand.get();
    attachCommand(root, {completion});
    // A hidden child is never suggested and matches only its own names, so
    // this lookup's result stands after the request is taken off again.
    Lookup found = findCommand(root, args);
    if (found.error || found.command != completion) detachCommand(root, {completion});

    CommandRecord& command = *found.command;
    if (found.error) {
        reportLookupFailure(console, command, *found.error);
        return {&command, found.error};
    }

    addHelpOption(command);
    Args handlerArgs = found.words;
    if (!command.optionParsingOff) {
        auto parsed = parseOptions(command, found.words);
        if (!parsed) {
            reportCommandFailure(console, command, parsed.error());
            return {&command, parsed.error()};
        }
        handlerArgs = std::move(parsed.value());
        const OptionRecord* help = helpOption(command);
        if (help != nullptr && help->boolVariable != nullptr && *help->boolVariable) {
            console.out(helpText(command));
            return {&command, std::nullopt};
        }
    }
    if (!command.handler) {
        console.out(helpText(command));
        return {&command, std::nullopt};
    }

    for (auto& hook : startupHooks()) hook();

    if (command.argumentCheck) {
        if (auto error = command.argumentCheck(command, handlerArgs)) {
            reportCommandFailure(console, command, *error);
            return {&command, error};
        }
    }
    if (auto error = command.handler(command, handlerArgs)) {
        reportCommandFailure(console, command, *error);
        return {&command, error};
    }
    return {&command, std::nullopt};
}

}  // namespace velmo::cli
