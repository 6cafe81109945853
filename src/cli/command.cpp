#include "cli/command.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmo::cli {

std::string commandName(const CommandRecord& command) {
    auto blank = command.callLine.find(' ');
    return command.callLine.substr(0, blank);
}

std::string commandPath(const CommandRecord& command) {
    // Built from the root down, so the path of a deep tree costs no recursion.
    std::vector<const CommandRecord*> chain;
    for (const CommandRecord* c = &command; c != nullptr; c = c->parentCommand) chain.push_back(c);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += ' ';
        path += commandName(**it);
    }
    return path;
}

bool isAvailable(const CommandRecord& command) {
    if (command.isHidden) return false;
    if (command.parentCommand != nullptr && command.parentCommand->builtInHelpCommand.get() == &command)
        return false;
    if (command.handler) return true;
    return std::any_of(command.childCommands.begin(), command.childCommands.end(),
                       [](const CommandRecord* child) { return isAvailable(*child); });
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

void attachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children) {
    for (auto* child : children) {
        child->parentCommand = &parent;
        parent.childCommands.push_back(child);
        parent.longestChildName = std::max(parent.longestChildName, commandName(*child).size());
        parent.longestChildPath = std::max(parent.longestChildPath, commandPath(*child).size());
    }
}

void detachCommand(CommandRecord& parent, std::initializer_list<CommandRecord*> children) {
    auto& list = parent.childCommands;
    for (auto* child : children) {
        auto it = std::find(list.begin(), list.end(), child);
        if (it == list.end()) continue;
        list.erase(it);
        child->parentCommand = nullptr;
    }
    parent.longestChildName = 0;
    parent.longestChildPath = 0;
    for (auto* child : list) {
        parent.longestChildName = std::max(parent.longestChildName, commandName(*child).size());
        parent.longestChildPath = std::max(parent.longestChildPath, commandPath(*child).size());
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

}  // namespace

std::vector<std::size_t> commandWords(const Args& words, const CommandRecord& command) {
    std::vector<std::size_t> found;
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
            found.push_back(i);
            continue;
        }
        if (takesValue) {
            // The option is taken to consume the next word as its value.
            if (words.size() - i - 1 <= 1) break;
            ++i;
        }
    }
    return found;
}

namespace {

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
    CommandRecord* current = &root;
    Args list = words;
    for (;;) {
        auto positions = commandWords(list, *current);
        if (positions.empty()) break;
        CommandRecord* next = matchChild(*current, list[positions.front()]);
        if (next == nullptr) break;
        next->typedName = list[positions.front()];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(positions.front()));
        current = next;
    }
    if (!current->argumentCheck && !current->childCommands.empty() &&
        current->parentCommand == nullptr) {
        auto positions = commandWords(list, *current);
        if (!positions.empty()) {
            const std::string& word = list[positions.front()];
            return {current, list,
                    Error{"unknown command " + quote(word) + " for " + quote(commandPath(*current)) +
                          suggestionText(*current, word)}};
        }
    }
    return {current, std::move(list), std::nullopt};
}

std::string suggestionText(const CommandRecord& parent, std::string_view word) {
    constexpr std::size_t kLimit = 2;
    std::string lowerWord = toLowerUnicode(word);
    std::string names;
    for (const auto* child : parent.childCommands) {
        if (!isAvailable(*child)) continue;
        std::string name = commandName(*child);
        if (editDistance(word, name) <= kLimit || toLowerUnicode(name).starts_with(lowerWord))
            names += "\t" + name + "\n";
    }
    if (names.empty()) return "";
    return "\n\nDid you mean this?\n" + names;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::string s = toLowerUnicode(a);
    std::string t = toLowerUnicode(b);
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
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[t.size()];
}

}  // namespace velmo::cli
