/*
 * Provides the help command and the hidden command that answers a shell's completion requests.
 * Both handlers reach the tree through self.parentCommand, so each record has to be attached to
 * the root before it runs. A completion request goes from runCompletion to computeCompletion,
 * which finds the command named by the finished words, parses their options and then offers option
 * names, child commands or what the command's own completer returns. Candidates and the directive
 * number go to standard output, failures and the directive's names to standard error, so the two
 * don't mix.
 */
#include "cli/builtins.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "base/text.hpp"
#include "cli/console.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"

namespace velmo::cli {

namespace {

constexpr std::string_view kCompletionName = "__complete";
// A second name of the same record: runCompletion looks at the typed name and cuts the
// descriptions for this one.
constexpr std::string_view kCompletionWithoutDescriptions = "__completeNoDesc";

enum Directive { kError = 1, kNoSpace = 2, kNoFiles = 4, kFilterExtensions = 8, kFoldersOnly = 16 };

// Joins without quoting, so {"a b"} and {"a", "b"} both give "[a b]": fit for messages, not for
// reading back.
std::string plainList(const Args& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out + "]";
}

// Whether a word can stand between back quotes unchanged.
bool canBackquote(std::string_view word) {
    while (!word.empty()) {
        auto [c, length] = decodeUtf8(word);
        // An invalid byte decodes to -1 and is refused here too. A tab may stay, but a line feed
        // sends the word to quote(), which escapes it.
        if (c < 0 || c == '`' || c == 0xFEFF || c == 0x7F || (c < 0x20 && c != '\t')) return false;
        word.remove_prefix(length);
    }
    return true;
}

// isAvailable refuses the built-in help command, so the second test has to let it in.
bool offered(const CommandRecord& child) { return isAvailable(child) || isBuiltInHelp(child); }

std::string commandCandidate(const CommandRecord& command) {
    std::string line(commandName(command));
    line += '\t';
    line += command.summary;
    return line;
}

// An empty list finds the root itself, so plain "help" prints the root's text. Words left over
// after a subcommand is found are ignored. An unknown topic is reported on standard error, yet the
// handler returns no error.
std::optional<Error> runHelp(CommandRecord& self, const Args& args) {
    CommandRecord& root = *self.parentCommand;
    Lookup found = findCommand(root, args);
    if (found.error) {
        console().err("Unknown help topic " + quoteWordList(args) + "\n");
        console().err(usageText(root));
        return std::nullopt;
    }
    addHelpOption(*found.command);
    console().out(helpText(*found.command));
    return std::nullopt;
}

// The finished words choose the command whose children are offered: after "help remote", the word
// "a" offers the children of "remote" that begin with "a". An unknown topic gives no candidates
// but keeps kNoFiles.
Completion completeHelp(CommandRecord& self, const Args& args, std::string_view toComplete) {
    Completion result{{}, kNoFiles};
    Lookup found = findCommand(*self.parentCommand, args);
    if (found.error) return result;
    for (const auto* child : childrenByName(*found.command))
        if (offered(*child) && commandName(*child).starts_with(toComplete))
            result.candidates.push_back(commandCandidate(*child));
    return result;
}

void debugLog(const std::string& message) {
    std::string line = "[Debug] [Error] " + message + "\n";
    console().err(line);
    const char* path = std::getenv("BASH_COMP_DEBUG_FILE");
    if (path == nullptr || *path == '\0') return;
    // Non-blocking, so a FIFO that nobody reads fails to open instead of
    // holding the run; writeAll waits on it when it is merely full.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    // A log file that can't be opened or written leaves the completion answer as it is.
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
}

std::optional<Error> runCompletion(CommandRecord& self, const Args& args) {
    CommandRecord& root = *self.parentCommand;
    bool withoutDescriptions = self.typedName == kCompletionWithoutDescriptions;
    std::string failure;
    Completion result = computeCompletion(root, args, failure);
    if (!failure.empty()) debugLog(failure);
    for (const auto& candidate : result.candidates) {
        std::string_view text = candidate;
        if (withoutDescriptions) text = text.substr(0, text.find('\t'));
        // Trimming also drops the tab that a command with an empty summary leaves at the end.
        std::string line(trimSpace(text));
        line += '\n';
        console().out(line);
    }
    // The five known bits add up to 31, so 32 or more holds a bit unknown here and the whole
    // directive falls back to 0.
    int directive = result.directive >= 32 ? 0 : result.directive;
    console().out(":" + std::to_string(directive) + "\n");
    console().err("Completion ended with directive: " + directiveText(directive) + "\n");
    return std::nullopt;
}

// A bare "-" or "--" is no option word: the sizes demand a character after the hyphens.
bool isOptionWord(std::string_view word) {
    return (word.size() >= 3 && word.starts_with("--")) ||
           (word.size() >= 2 && word[0] == '-' && word[1] != '-');
}

std::string_view withoutHyphens(std::string_view word) {
    while (!word.empty() && word[0] == '-') word.remove_prefix(1);
    return word;
}

void offerOptions(OptionView options, std::string_view toComplete, std::vector<std::string>& out) {
    std::stable_sort(options.begin(), options.end(),
                     [](const OptionRecord* a, const OptionRecord* b) { return a->longName < b->longName; });
    for (const auto* option : options) {
        // An option already set is not offered again, which is why computeCompletion parses the
        // finished words before it comes here.
        if (option->isSet) continue;
        std::string longForm = "--" + option->longName;
        // Typing "-" matches both forms, "-v" can match just a short one, and "--v" just long
        // ones.
        if (longForm.starts_with(toComplete)) out.push_back(longForm + "\t" + option->usageText);
        if (option->shortLetter != 0) {
            std::string shortForm = std::string("-") + option->shortLetter;
            if (shortForm.starts_with(toComplete)) out.push_back(shortForm + "\t" + option->usageText);
        }
    }
}

}  // namespace

std::string quoteWordList(const Args& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += canBackquote(words[i]) ? "`" + words[i] + "`" : quote(words[i]);
    }
    return out + "]";
}

// For example, 6 gives "NoSpace, NoFiles" and 0 gives "Default"; bits without a name are passed
// over.
std::string directiveText(int directive) {
    static constexpr std::pair<int, std::string_view> kNames[] = {
        {kError, "Error"},
        {kNoSpace, "NoSpace"},
        {kNoFiles, "NoFiles"},
        {kFilterExtensions, "FilterExtensions"},
        {kFoldersOnly, "FoldersOnly"},
    };
    std::string text;
    for (auto [bit, name] : kNames) {
        if ((directive & bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text.empty() ? "Default" : text;
}

// The caller still has to attach the record and store it as the root's builtInHelpCommand: runHelp
// dereferences the parent, and isBuiltInHelp compares addresses with that field.
std::unique_ptr<CommandRecord> makeHelpCommand(const CommandRecord& root) {
    auto help = std::make_unique<CommandRecord>();
    help->callLine = "help [command]";
    help->summary = "Help about any command";
    help->description = "Help provides help for any command in the application.\nSimply type ";
    help->description += commandName(root);
    help->description += " help [path to command] for full details.";
    help->handler = runHelp;
    help->argumentCompleter = completeHelp;
    return help;
}

bool namesCompletionCommand(std::string_view word) {
    return word == kCompletionName || word == kCompletionWithoutDescriptions;
}

std::unique_ptr<CommandRecord> makeCompletionCommand() {
    auto complete = std::make_unique<CommandRecord>();
    complete->callLine = std::string(kCompletionName) + " [command-line]";
    complete->summary = "Request shell completion choices for the specified command-line";
    complete->description = std::string(kCompletionName) +
                            " is a special command that is used by the shell completion logic\n"
                            "to request completion choices for the specified command-line.";
    complete->otherNames = {std::string(kCompletionWithoutDescriptions)};
    // Keeps the command out of help lists, suggestions and candidates, which all ask isAvailable.
    complete->isHidden = true;
    // The words to complete may hold options meant for other commands, so this command must not
    // parse them as its own.
    complete->optionParsingOff = true;
    complete->noOptionsInUsageLine = true;
    complete->argumentCheck = [](CommandRecord&, const Args& args) -> std::optional<Error> {
        if (args.empty()) return Error{"requires at least 1 arg(s), only received 0"};
        return std::nullopt;
    };
    complete->handler = runCompletion;
    return complete;
}

// The last word is the one being typed; those before it are finished. A failure returns no
// candidates and directive 0. `failure` is left untouched on success, so the caller passes it in
// empty.
Completion computeCompletion(CommandRecord& root, const Args& words, std::string& failure) {
    Completion none{{}, 0};
    if (words.empty()) return none;
    Args finished(words.begin(), words.end() - 1);
    std::string toComplete = words.back();
    const std::string typed = toComplete;

    Lookup target = findCommand(root, finished);
    if (target.error) {
        failure = "Unable to find a command for arguments: " + plainList(finished);
        return none;
    }
    CommandRecord& command = *target.command;
    Args remaining = std::move(target.words);
    // With option parsing off this copy stands, and the completer gets option words and arguments
    // alike.
    Args arguments = remaining;
    bool awaitingValue = false;

    if (!command.optionParsingOff) {
        std::string name;
        bool withEquals = false;
        std::optional<std::string> setAside;
        if (typed.starts_with("-") && typed.find('=') != std::string::npos) {
            auto equals = typed.find('=');
            // "--out=fi" gives the name "out" and leaves "fi" to complete.
            name = withoutHyphens(std::string_view(typed).substr(0, equals));
            toComplete = typed.substr(equals + 1);
            withEquals = true;
        } else if (!typed.starts_with("-") && !remaining.empty() && isOptionWord(remaining.back()) &&
                   remaining.back().find('=') == std::string::npos) {
            name = withoutHyphens(remaining.back());
            setAside = remaining.back();
            // Taken off before parsing, because the word still being typed may be its value.
            remaining.pop_back();
        }
        if (withEquals || setAside) {
            OptionView options = acceptedOptions(command);
            if (name.size() == 1)
                if (const auto* option = findByLetter(options, name[0])) name = option->longName;
            const OptionRecord* option = findByName(options, name);
            if (option == nullptr) {
                failure = "Subcommand '" + std::string(commandName(command)) + "' does not support flag '" +
                          name + "'";
                return none;
            }
            awaitingValue = true;
            // An option that needs no value makes the typed word an ordinary argument, so the
            // option goes back to be parsed with the rest.
            if (!option->needsValue() && !withEquals) {
                awaitingValue = false;
                remaining.push_back(*setAside);
            }
        }
        auto parsed = parseOptions(command, remaining);
        if (!parsed) {
            failure = "Error while parsing flags from args " + plainList(remaining) + ": " +
                      parsed.error().message;
            return none;
        }
        arguments = std::move(parsed.value());
    }

    // Option names are offered also for a command that parses no options of
    // its own: it still has options (inherited ones, its help option).
    if (!awaitingValue && typed.starts_with("-") && typed.find('=') == std::string::npos) {
        Completion result{{}, 0};
        offerOptions(inheritedView(command), toComplete, result.candidates);
        offerOptions(localView(command), toComplete, result.candidates);
        bool oneWithEquals = result.candidates.size() == 1 && result.candidates[0].ends_with("=");
        result.directive = oneWithEquals ? kNoSpace : kNoFiles;
        return result;
    }
    if (awaitingValue) return none;

    Completion result{{}, 0};
    if (arguments.empty()) {
        OptionView own = localNotPersistent(command);
        // One of the command's own non-persistent options on the line means the command itself is
        // being run, so children are no longer offered.
        bool ownSet = std::any_of(own.begin(), own.end(), [](const OptionRecord* o) { return o->isSet; });
        if (!ownSet) {
            for (const auto* child : childrenByName(command)) {
                if (!offered(*child)) continue;
                // Set before the prefix test: children that could be offered rule out file names
                // even if none matches.
                result.directive = kNoFiles;
                if (commandName(*child).starts_with(toComplete))
                    result.candidates.push_back(commandCandidate(*child));
            }
        }
    }
    if (command.argumentCompleter) {
        Completion more = command.argumentCompleter(command, arguments, toComplete);
        result.candidates.insert(result.candidates.end(), more.candidates.begin(), more.candidates.end());
        // The completer's directive replaces the one set for children, while its candidates are
        // added to theirs.
        result.directive = more.directive;
    }
    return result;
}

}  // namespace velmo::cli
