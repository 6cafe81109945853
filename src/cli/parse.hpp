// The option parser: reads the words left by the lookup against the options
// a command accepts, fills the options' variables and collects arguments.
#pragma once

#include "base/expected.hpp"
#include "cli/command.hpp"

namespace velmo::cli {

// The message of the help-requested error: "help" or "h" named where no
// option bears it.
inline constexpr std::string_view kHelpRequested = "help requested";

// The arguments, or the error of the first faulty word.
Expected<Args> parseOptions(CommandRecord& command, const Args& words);

// Converts a boolean value text, accepting exactly twelve spellings.
Expected<bool> parseBool(std::string_view text);

}  // namespace velmo::cli
