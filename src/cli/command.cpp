/*
 * Builds the command tree and finds commands in it. Parents and children are linked by plain
 * pointers in both directions, and attaching and detaching keep the two sides in step. findCommand
 * descends from the root one command word at a time, and at each level firstCommandWord skips the
 * options known there and their values. A word that the root refuses becomes an error, with
 * similar names gathered through editDistance.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmo::cli {

// The result points into callLine and is valid until that string changes. Without a blank, find
// gives npos and the whole line is the name.
std::string_view commandName(const CommandRecord& command) {
    std::string_view callLine = command.callLine;
    return callLine.substr(0, callLine.find(' '));
}

std::string commandPath(const CommandRecord& command) {
    // Filled from its end, so the path of a deep tree costs no recursion.
    std::size_t length = 0;
    // One blank is counted per name, one too many in all: "app", "remote" and "add" give 4 + 7 + 4
    // = 15, and the path has 14 characters.
    for (const CommandRecord* c = &command; c != nullptr; c = c->parentCommand)
        length += commandName(*c).size() + 1;
    std::string path(length - 1, ' ');
    std::size_t end = path.size();
    for (const CommandRecord* c = &command; c != nullptr; c = c->parentCommand) {
        std::string_view name = commandName(*c);
        end -= name.size();
        path.replace(end, name.size(), name);
        // The blank is already there from the constructor, so stepping over it is enough. At the
        // root `end` is 0 and must not wrap.
        if (end > 0) --end;
    }
    return path;
}

// Compares addresses, not names, so an application's own command called "help" doesn't count.
bool isBuiltInHelp(const CommandRecord& command) {
    return command.parentCommand != nullptr && command.parentCommand->builtInHelpCommand.get() == &command;
}

// A command without a handler counts when some child does, at any depth. A hidden one is refused
// before its children are looked at.
bool isAvailable(const CommandRecord& command) {
    if (command.isHidden || isBuiltInHelp(command)) return false;
    if (command.handler) return true;
    return std::any_of(command.childCommands.begin(), command.childCommands.end(),
                       [](const CommandRecord* child) { return isAvailable(*child); });
}

std::vector<const CommandRecord*> childrenByName(const CommandRecord& command) {
    std::vector<const CommandRecord*> children(command.childCommands.begin(), command.childCommands.end());
    std::stable_sort(children.begin(), children.end(), [](const CommandRecord* a, const CommandRecord* b) {
        return commandName(*a) < commandName(*b);
    });
    return children;
}

CommandRecord makeCommand(std::string callLine, std::string summary, std::string description,
                          Handler handler) {
    CommandRecord record;
    record.callLine = std::move(callLine);
    record.summary = std::move(summary);
    record.description = std::move(description);
    record.handler = std::move(handler);
    return record;
}

// Both sides keep addresses, so attach records once they are where they will stay: moving or
// destroying one leaves the other with a dangling pointer.
void attachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children) {
    for (auto* child : children) {
        child->parentCommand = &parent;
        parent.childCommands.push_back(child);
    }
}

void detachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children) {
    auto& list = parent.childCommands;
    for (auto* child : children) {
        auto it = std::find(list.begin(), list.end(), child);
        // A child that isn't in the list keeps its parent pointer, which may belong to another
        // command.
        if (it == list.end()) continue;
        list.erase(it);
        child->parentCommand = nullptr;
    }
}

namespace {

// Whether `name` is a known option of `command` that needs no value.
bool knownWithoutValue(const CommandRecord& command, std::string_view name, bool isLetter) {
    auto matches = [&](const OptionList& list) {
        const OptionRecord* option = isLetter ? list.byLetter(name[0]) : list.byName(name);
        return option != nullptr && !option->needsValue();
    };
    if (matches(command.localOptions) || matches(command.persistentOptions)) return true;
    for (const CommandRecord* up = command.parentCommand; up != nullptr; up = up->parentCommand)
        if (matches(up->persistentOptions)) return true;
    return false;
}

// The position of the first command word in `words`, read with the options
// known to `command` (its own and its ancestors' persistent ones). An option
// word without "=" that isn't known to need no value is taken to consume the
// next word, so an undeclared option hides the word after it.
std::optional<std::size_t> firstCommandWord(const Args& words, const CommandRecord& command) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") break;
        bool hasEquals = word.find('=') != std::string::npos;
        bool takesValue = false;
        if (word.starts_with("--") && !hasEquals) {
            takesValue = !knownWithoutValue(command, std::string_view(word).substr(2), false);
        } else if (word.starts_with("-") && !hasEquals && word.size() == 2) {
            takesValue = !knownWithoutValue(command, std::string_view(word).substr(1), true);
        } else if (!word.empty() && word[0] != '-') {
            return i;
        }
        if (takesValue) {
            // With one word left, that word is the option's value and no command can follow. In
            // {"--name", "x", "sub"} two words are left, so "x" is skipped and "sub" is found.
            if (words.size() - i - 1 <= 1) break;
            ++i;
        }
    }
    return std::nullopt;
}

// Case counts here, and the first match in the order of attaching wins.
CommandRecord* matchChild(CommandRecord& parent, const std::string& word) {
    for (auto* child : parent.childCommands) {
        if (commandName(*child) == word) return child;
        for (const auto& other : child->otherNames)
            if (other == word) return child;
    }
    return nullptr;
}

}  // namespace

Lookup findCommand(CommandRecord& root, const Args& words) {
    Lookup found{&root, words, std::nullopt, {}};
    CommandRecord*& current = found.command;
    Args& list = found.words;
    for (;;) {
        auto position = firstCommandWord(list, *current);
        if (!position) break;
        auto at = list.begin() + static_cast<std::ptrdiff_t>(*position);
        CommandRecord* next = matchChild(*current, *at);
        if (next == nullptr) break;
        // The word is moved out after matchChild has read it and before erase destroys it. With a
        // persistent "-v" that needs no value, {"-v", "remote", "add", "x"} ends as {"-v", "x"}
        // and the typed name "add".
        found.typedName = std::move(*at);
        list.erase(at);
        current = next;
    }
    // A subcommand keeps unknown words as its arguments; a root does so too if it has an argument
    // check or no children.
    if (!current->argumentCheck && !current->childCommands.empty() &&
        current->parentCommand == nullptr) {
        if (auto position = firstCommandWord(list, *current)) {
            const std::string& word = list[*position];
            found.error = Error{"unknown command " + quote(word) + " for " + quote(commandPath(*current)) +
                                suggestionText(*current, word)};
        }
    }
    return found;
}

std::string suggestionText(const CommandRecord& parent, std::string_view word) {
    constexpr std::size_t kLimit = 2;
    std::string lowerWord = toLowerUnicode(word);
    std::string names;
    for (const auto* child : parent.childCommands) {
        if (!isAvailable(*child)) continue;
        std::string_view name = commandName(*child);
        // The prefix test catches short beginnings: "rem" is three edits away from "remote" but
        // still suggests it.
        if (editDistance(word, name) <= kLimit || toLowerUnicode(name).starts_with(lowerWord)) {
            names += '\t';
            names += name;
            names += '\n';
        }
    }
    if (names.empty()) return "";
    return "\n\nDid you mean this?\n" + names;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::string s = toLowerUnicode(a);
    std::string t = toLowerUnicode(b);
    // The distance is the same both ways round, so the words may be swapped.
    if (s.size() < t.size()) std::swap(s, t);
    // One row of the table, over the shorter word: memory stays small for a
    // long word on the command line.
    std::vector<std::size_t> row(t.size() + 1);
    for (std::size_t j = 0; j <= t.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= s.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= t.size(); ++j) {
            std::size_t above = row[j];
            std::size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
            // `above`, row[j - 1] and `diagonal` stand for dropping a byte, adding one and
            // replacing one. Swapped neighbours cost two edits: "psuh" is 2 away from "push".
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[t.size()];
}

}  // namespace velmo::cli
