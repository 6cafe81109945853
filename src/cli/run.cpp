#include "cli/run.hpp"

#include <algorithm>
#include <vector>

#include "cli/builtins.hpp"
#include "cli/console.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"

namespace velmo::cli {

namespace {

std::vector<std::function<void()>>& startupHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// Undoes what an earlier run left in the tree: the completion request, the
// help options the layer gave, option values and typed names.
void startRun(CommandRecord& root) {
    if (root.completionCommand) {
        detachCommand(root, {root.completionCommand.get()});
        root.completionCommand.reset();
    }
    std::vector<CommandRecord*> pending{&root};
    while (!pending.empty()) {
        CommandRecord* command = pending.back();
        pending.pop_back();
        command->typedName.clear();
        command->localOptions.restoreDeclared();
        command->persistentOptions.restoreDeclared();
        pending.insert(pending.end(), command->childCommands.begin(), command->childCommands.end());
    }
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

}  // namespace

void addStartupHook(std::function<void()> hook) { startupHooks().push_back(std::move(hook)); }

namespace {

int startArgc = 0;
char** startArgv = nullptr;

// The C library calls the functions of .init_array with the program's own
// argument count and vector before main, so the layer can read the process
// arguments without main handing them on or a copy kept for the process.
void keepStartArguments(int argc, char** argv, char**) {
    startArgc = argc;
    startArgv = argv;
}
[[gnu::used, gnu::section(".init_array")]] void (*keepStartArgumentsAtStart)(int, char**, char**) =
    keepStartArguments;

}  // namespace

Args processArguments() {
    if (startArgc <= 1 || startArgv == nullptr) return {};
    return Args(startArgv + 1, startArgv + startArgc);
}

RunResult run(CommandRecord& root) { return run(root, processArguments()); }

RunResult run(CommandRecord& root, const Args& args) {
    Console& console = cli::console();
    startRun(root);
    attachHelpCommand(root);

    // The completion request is hidden and matches only its own names, so it
    // is made only when a word is one of them; it stays a child only in a run
    // that leads to it, and this lookup's result stands without it.
    CommandRecord* completion = nullptr;
    if (std::any_of(args.begin(), args.end(), namesCompletionCommand)) {
        root.completionCommand = makeCompletionCommand();
        completion = root.completionCommand.get();
        attachCommand(root, {completion});
    }
    Lookup found = findCommand(root, args);
    if (completion != nullptr && (found.error || found.command != completion)) {
        detachCommand(root, {completion});
        root.completionCommand.reset();
    }

    CommandRecord& command = *found.command;
    command.typedName = std::move(found.typedName);
    if (found.error) {
        reportLookupFailure(console, command, *found.error);
        return {&command, found.error};
    }

    addHelpOption(command);
    Args handlerArgs = std::move(found.words);
    if (!command.optionParsingOff) {
        auto parsed = parseOptions(command, handlerArgs);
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
