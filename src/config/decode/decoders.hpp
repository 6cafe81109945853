// Decoders: each turns the whole text of a configuration file into a table
// of settings, or says why it can't. Keys are returned as written; the store
// folds them to lower case afterwards.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/expected.hpp"
#include "config/value.hpp"

namespace velmo::config::decode {

// The deepest nesting of lists and tables any decoder accepts; deeper input
// fails cleanly instead of exhausting the stack or memory.
inline constexpr std::size_t kMaxDepth = 10000;

Expected<Table> json(std::string_view text);
Expected<Table> toml(std::string_view text);
Expected<Table> yaml(std::string_view text);
Expected<Table> properties(std::string_view text);
Expected<Table> hcl(std::string_view text);
Expected<Table> dotenv(std::string_view text);
Expected<Table> ini(std::string_view text);

}  // namespace velmo::config::decode
