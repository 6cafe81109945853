/*
 * Composes the usage and help texts of a command as strings and leaves the printing to the caller.
 * usageText collects the option views, the sorted children and the column widths, then appends its
 * sections in a fixed order, leaving out those with nothing to show. helpText puts the description
 * in front of it. The records are only read, so options have to be added before these functions
 * are called.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmo::cli {

namespace {

constexpr std::size_t kMinimumColumn = 11;

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        // An invalid byte has length 1, so it counts as one character and the loop still moves on.
        text.remove_prefix(decodeUtf8(text).length);
        ++count;
    }
    return count;
}

// Pads to `width` characters; a longer text is not cut.
void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    std::size_t count = characterCount(text);
    // Counts characters where childColumns measures bytes. A name has no more characters than
    // bytes, so the widest child still fits its column.
    if (count < width) out.append(width - count, ' ');
}

bool hasAvailableChild(const CommandRecord& command) {
    return std::any_of(command.childCommands.begin(), command.childCommands.end(),
                       [](const CommandRecord* c) { return isAvailable(*c); });
}

// A command without handler and children is a topic, while a single handler or hidden command
// below rules it out. As isAvailable needs a handler somewhere, a topic is not listed among the
// available commands too.
bool isHelpTopic(const CommandRecord& command) {
    // Iterative: a topic needs every command below it to be a topic too.
    std::vector<const CommandRecord*> pending{&command};
    while (!pending.empty()) {
        const CommandRecord* c = pending.back();
        pending.pop_back();
        if (c->handler || c->isHidden) return false;
        pending.insert(pending.end(), c->childCommands.begin(), c->childCommands.end());
    }
    return true;
}

// Widths of the name and path columns of a command's children: the longest
// among all of them, hidden ones included.
struct ChildColumns {
    std::size_t name = kMinimumColumn;
    std::size_t path = kMinimumColumn;
};

ChildColumns childColumns(const CommandRecord& command) {
    ChildColumns columns;
    std::size_t longestName = 0;
    for (const auto* child : command.childCommands) longestName = std::max(longestName, commandName(*child).size());
    columns.name = std::max(columns.name, longestName);
    // All children share the parent's path, so one sum gives the widest: "app remote" with a
    // longest child name of 6 makes 10 + 1 + 6 = 17.
    if (!command.childCommands.empty()) columns.path = std::max(columns.path, commandPath(command).size() + 1 + longestName);
    return columns;
}

// A word between back quotes in the usage names the value; else the type.
std::pair<std::string, std::string> typeWordAndUsage(const OptionRecord& option) {
    const std::string& usage = option.usageText;
    auto open = usage.find('`');
    if (open != std::string::npos) {
        // "write to `file` first" gives the word "file" and the usage "write to file first". A
        // back quote without a partner stays in the text as it is.
        auto close = usage.find('`', open + 1);
        if (close != std::string::npos) {
            std::string word = usage.substr(open + 1, close - open - 1);
            return {word, usage.substr(0, open) + word + usage.substr(close + 1)};
        }
    }
    return {option.valueType == ValueType::String ? "string" : "", usage};
}

std::string optionBlock(OptionView options) {
    std::stable_sort(options.begin(), options.end(),
                     [](const OptionRecord* a, const OptionRecord* b) { return a->longName < b->longName; });
    struct Line {
        std::string left;
        std::string usage;
    };
    std::vector<Line> lines;
    std::size_t width = 0;
    for (const auto* option : options) {
        auto [typeWord, usage] = typeWordAndUsage(*option);
        // The six blanks of the second form match the width of "  -o, ", so the long names line
        // up.
        std::string left = option->shortLetter != 0
                               ? std::string("  -") + option->shortLetter + ", --" + option->longName
                               : "      --" + option->longName;
        if (!typeWord.empty()) left += " " + typeWord;
        // A string default is quoted and left out when empty; for other types "false" is the
        // default that goes unmentioned.
        if (option->valueType == ValueType::String) {
            if (!option->defaultText.empty()) usage += " (default " + quote(option->defaultText) + ")";
        } else if (option->defaultText != "false") {
            usage += " (default " + option->defaultText + ")";
        }
        width = std::max(width, left.size());
        lines.push_back({std::move(left), std::move(usage)});
    }
    // Usage begins three blanks after the widest left part: "  -o, --out file" has 16 characters,
    // so the text starts after 19. Further lines of a usage text get the same indent.
    std::string indent(width + 3, ' ');
    std::string block;
    for (const auto& line : lines) {
        block += line.left;
        block.append(width + 3 - line.left.size(), ' ');
        for (char c : line.usage) {
            block += c;
            if (c == '\n') block += indent;
        }
        block += '\n';
    }
    return block;
}

}  // namespace

std::string usageText(const CommandRecord& command) {
    std::string out = "Usage:\n";
    const std::string path = commandPath(command);
    OptionView local = localView(command);
    OptionView inherited = inheritedView(command);
    bool available = hasAvailableChild(command);

    // Uses callLine rather than the path alone, so that the argument placeholders after the name
    // are shown.
    if (command.handler) {
        std::string useLine = command.parentCommand != nullptr
                                  ? commandPath(*command.parentCommand) + " " + command.callLine
                                  : command.callLine;
        if ((!local.empty() || !inherited.empty()) && useLine.find("[flags]") == std::string::npos &&
            !command.noOptionsInUsageLine)
            useLine += " [flags]";
        out += "  " + useLine + "\n";
    }
    if (available) out += "  " + path + " [command]\n";

    if (!command.otherNames.empty()) {
        out += "\nAliases:\n  ";
        out += commandName(command);
        for (const auto& other : command.otherNames) out += ", " + other;
        out += "\n";
    }
    if (!command.exampleText.empty()) out += "\nExamples:\n" + command.exampleText + "\n";

    auto children = childrenByName(command);
    ChildColumns columns = childColumns(command);
    if (available) {
        out += "\nAvailable Commands:\n";
        for (const auto* child : children) {
            // The built-in help command is listed although isAvailable refuses it. It doesn't
            // count for `available`, so it can't bring up this section by itself.
            if (!isAvailable(*child) && !isBuiltInHelp(*child)) continue;
            out += "  ";
            appendPadded(out, commandName(*child), columns.name);
            out += ' ';
            out += child->summary;
            out += '\n';
        }
    }
    if (!local.empty()) out += "\nFlags:\n" + optionBlock(local);
    if (!inherited.empty()) out += "\nGlobal Flags:\n" + optionBlock(inherited);

    // Collected apart, so that the heading appears just when there is a topic.
    std::string topics;
    for (const auto* child : children) {
        if (!isHelpTopic(*child)) continue;
        topics += "  ";
        appendPadded(topics, commandPath(*child), columns.path);
        topics += " " + child->summary + "\n";
    }
    if (!topics.empty()) out += "\nAdditional help topics:\n" + topics;

    if (available) out += "\nUse \"" + path + " [command] --help\" for more information about a command.\n";
    return out;
}

std::string helpText(const CommandRecord& command) {
    std::string out;
    const std::string& head = !command.description.empty() ? command.description : command.summary;
    if (!head.empty()) {
        // Line feeds at the end of the text are dropped, so one blank line separates it from the
        // usage.
        out += trimRightSpace(head);
        out += "\n\n";
    }
    // A record with neither handler nor children is pure text, so no usage follows.
    if (command.handler || !command.childCommands.empty()) out += usageText(command);
    return out;
}

}  // namespace velmo::cli
