// The command tree: records, attaching and detaching children, and the
// lookup that turns an argument list into the command found.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "cli/option.hpp"

namespace velmo::cli {

using Args = std::vector<std::string>;

// What a completion offers: candidate lines and a directive of bits.
struct Completion {
    std::vector<std::string> candidates;
    int directive = 0;
};

using Handler = std::function<std::optional<Error>(CommandRecord&, const Args&)>;
using ArgumentCheck = std::function<std::optional<Error>(CommandRecord&, const Args&)>;
using ArgumentCompleter =
    std::function<Completion(CommandRecord&, const Args&, std::string_view toComplete)>;

// One command of a tree: its texts, handler and options, and its place in the
// tree. A root also owns the layer's own two commands while it has them.
struct CommandRecord {
    std::string callLine;
    std::string summary;
    std::string description;
    std::string exampleText;
    Handler handler;
    ArgumentCheck argumentCheck;
    ArgumentCompleter argumentCompleter;
    OptionList localOptions;
    OptionList persistentOptions;
    std::vector<CommandRecord*> childCommands;
    CommandRecord* parentCommand = nullptr;
    // Made on the root's first run and kept for its later ones.
    std::unique_ptr<CommandRecord> builtInHelpCommand;
    // Made only in a run whose words may name it, and dropped by the next run.
    std::unique_ptr<CommandRecord> completionCommand;
    bool isHidden = false;
    std::vector<std::string> otherNames;
    // The word under which the current run found this command.
    std::string typedName;
    bool optionParsingOff = false;
    bool noOptionsInUsageLine = false;
};

// A record with its texts and handler; every other field empty.
CommandRecord makeCommand(std::string callLine, std::string summary, std::string description,
                          Handler handler = {});

void attachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children);
void detachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children);

std::string_view commandName(const CommandRecord& command);
std::string commandPath(const CommandRecord& command);
bool isAvailable(const CommandRecord& command);
// Whether the command is the layer's help command of its parent.
bool isBuiltInHelp(const CommandRecord& command);

// The children sorted by name, byte by byte; equal names keep their order.
std::vector<const CommandRecord*> childrenByName(const CommandRecord& command);

// The outcome of a lookup: the command found, the words left for it, and the
// error of a word the root refuses. Finding changes nothing in the tree.
struct Lookup {
    CommandRecord* command;
    Args words;
    std::optional<Error> error;
    // The word that named the command found; empty when it is the root.
    std::string typedName;
};
Lookup findCommand(CommandRecord& root, const Args& words);

// The "Did you mean this?" block for a word that names no child of `parent`.
std::string suggestionText(const CommandRecord& parent, std::string_view word);

// Distance of two words after lower-casing: single-byte edits, each 1.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace velmo::cli
