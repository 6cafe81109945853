// The home-folder lookup.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velmo::config {

// HOME when set and not empty; else the user database's home field (through
// "getent passwd UID"); else what "sh -c 'cd && pwd'" prints. A non-empty
// result is kept for the rest of the process.
Expected<std::string> homeFolder();

// One lookup without the kept result, given the values of HOME and PATH
// (an unset variable passed as empty). Programs are searched in the absolute
// folders of `path` only; a program in none of them is not found.
Expected<std::string> lookUpHomeFolder(std::string_view home, std::string_view path);

}  // namespace velmo::config
