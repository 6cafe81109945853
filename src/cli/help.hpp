// Help and usage texts, laid out the same way for every command.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace velmo::cli {

// The description (or summary) with trailing white space removed, a blank
// line, then the usage text for a runnable command or one with children.
std::string helpText(const CommandRecord& command);

// "Usage:" and the sections after it; every line ends with a line feed.
std::string usageText(const CommandRecord& command);

}  // namespace velmo::cli
