#include "cli/parse.hpp"

#include "base/text.hpp"

namespace velmo::cli {

Expected<bool> parseBool(std::string_view text) {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (auto t : kTrue)
        if (text == t) return true;
    for (auto f : kFalse)
        if (text == f) return false;
    return Error{"bool: parsing " + quote(text) + ": invalid syntax"};
}

namespace {

// The name of an option as messages show it.
std::string displayName(const OptionRecord& option) {
    if (option.shortLetter != 0)
        return std::string("-") + option.shortLetter + ", --" + option.longName;
    return "--" + option.longName;
}

std::optional<Error> setValue(OptionRecord& option, std::string_view text) {
    if (option.valueType == ValueType::Boolean) {
        auto value = parseBool(text);
        if (!value)
            return Error{"invalid argument " + quote(text) + " for " + quote(displayName(option)) +
                         " flag: " + value.error().message};
        *option.boolVariable = value.value();
    } else {
        option.stringVariable->assign(text);
    }
    option.isSet = true;
    return std::nullopt;
}

// A byte of a short-form word as a character in single quotes; bytes of 128
// and up stand for the characters U+0080 to U+00FF.
std::string quoteLetter(unsigned char byte) {
    std::string character;
    appendUtf8(character, byte);
    std::string quoted = quote(character);
    std::string inner = quoted.substr(1, quoted.size() - 2);
    if (inner == "\\\"") inner = "\"";
    else if (inner == "'") inner = "\\'";
    return "'" + inner + "'";
}

class Parser {
public:
    Parser(const OptionView& options, const Args& words) : options_(options), words_(words) {}

    std::optional<Error> run() {
        while (next_ < words_.size()) {
            const std::string& word = words_[next_++];
            if (word.size() < 2 || word[0] != '-') {
                arguments.push_back(word);
            } else if (word == "--") {
                arguments.insert(arguments.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_),
                                 words_.end());
                return std::nullopt;
            } else if (word[1] == '-') {
                if (auto error = longForm(word)) return error;
            } else {
                if (auto error = shortForm(word)) return error;
            }
        }
        return std::nullopt;
    }

    Args arguments;

private:
    std::optional<Error> longForm(const std::string& word) {
        std::string_view namePart = std::string_view(word).substr(2);
        if (namePart[0] == '-' || namePart[0] == '=') return Error{"bad flag syntax: " + word};
        auto equals = namePart.find('=');
        std::string_view name = namePart.substr(0, equals);
        OptionRecord* option = findByName(options_, name);
        if (option == nullptr) {
            if (name == "help") return Error{std::string(kHelpRequested)};
            return Error{"unknown flag: --" + std::string(name)};
        }
        if (equals != std::string_view::npos) return setValue(*option, namePart.substr(equals + 1));
        if (!option->needsValue()) return setValue(*option, *option->bareValue);
        if (next_ < words_.size()) return setValue(*option, words_[next_++]);
        return Error{"flag needs an argument: " + word};
    }

    std::optional<Error> shortForm(const std::string& word) {
        std::string_view letters = std::string_view(word).substr(1);
        while (!letters.empty()) {
            // Words of a test harness; dropped without a word.
            if (letters.starts_with("test.")) return std::nullopt;
            auto letter = static_cast<unsigned char>(letters[0]);
            OptionRecord* option = findByLetter(options_, static_cast<char>(letter));
            if (option == nullptr) {
                if (letter == 'h') return Error{std::string(kHelpRequested)};
                return Error{"unknown shorthand flag: " + quoteLetter(letter) + " in -" +
                             std::string(letters)};
            }
            if (letters.size() >= 3 && letters[1] == '=') return setValue(*option, letters.substr(2));
            if (!option->needsValue()) {
                if (auto error = setValue(*option, *option->bareValue)) return error;
                letters.remove_prefix(1);
                continue;
            }
            if (letters.size() > 1) return setValue(*option, letters.substr(1));
            if (next_ < words_.size()) return setValue(*option, words_[next_++]);
            return Error{"flag needs an argument: " + quoteLetter(letter) + " in -" +
                         std::string(letters)};
        }
        return std::nullopt;
    }

    const OptionView& options_;
    const Args& words_;
    std::size_t next_ = 0;
};

}  // namespace

Expected<Args> parseOptions(CommandRecord& command, const Args& words) {
    OptionView options = acceptedOptions(command);
    Parser parser(options, words);
    if (auto error = parser.run()) return *error;
    return std::move(parser.arguments);
}

}  // namespace velmo::cli
