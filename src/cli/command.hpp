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
    std::unique_ptr<CommandRecord> builtInHelpCommand;
    bool isHidden = false;
    std::vector<std::string> otherNames;
    std::string typedName;
    bool optionParsingOff = false;
    bool noOptionsInUsageLine = false;
    // Byte lengths of the longest name and command path among the children,
    // kept up to date by attachCommand and detachCommand.
    std::size_t longestChildName = 0;
    std::size_t longestChildPath = 0;
};

// A record with its texts and handler; every other field empty.
CommandRecord makeCommand(std::string callLine, std::string summary, std::string description,
                          Handler handler = {});

void attachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children);
void detachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children);

std::string commandName(const CommandRecord& command);
std::string commandPath(const CommandRecord& command);
bool isAvailable(const CommandRecord& command);

// Positions of the command words in `words`, read with the options known to
// `command` (its own and its ancestors' persistent ones).
std::vector<std::size_t> commandWords(const Args& words, const CommandRecord& command);

struct Lookup {
    CommandRecord* command;
    Args words;
    std::optional<Error> error;
};
Lookup findCommand(CommandRecord& root, const Args& words);

// The "Did you mean this?" block for a word that names no child of `parent`.
std::string suggestionText(const CommandRecord& parent, std::string_view word);

// Distance of two words after lower-casing: single-byte edits, each 1.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace velmo::cli
