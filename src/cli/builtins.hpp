// The layer's own commands: "help" and the hidden completion request.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace velmo::cli {

std::unique_ptr<CommandRecord> makeHelpCommand(const CommandRecord& root);
std::unique_ptr<CommandRecord> makeCompletionCommand();

// Whether a word is a name of the completion request.
bool namesCompletionCommand(std::string_view word);

// Candidates and directive for the words of a completion request; `failure`
// receives the message of a computation that failed.
Completion computeCompletion(CommandRecord& root, const Args& words, std::string& failure);

// The names of a directive's bits, joined by ", ".
std::string directiveText(int directive);

// A list of words as "[w1 w2]", each word in back quotes where it can be.
std::string quoteWordList(const Args& words);

}  // namespace velmo::cli
