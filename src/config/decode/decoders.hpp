// Decoders: each turns the whole text of a configuration file into a
// settings tree, or says why it can't. With Keys::Folded the keys come out
// folded as the store keeps them; with Keys::AsWritten as the file has them.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/expected.hpp"
#include "config/builder.hpp"
#include "config/settings.hpp"
#include "config/value.hpp"

namespace velmo::config::decode {

// The deepest nesting of lists and tables any decoder accepts; deeper input
// fails cleanly instead of exhausting the stack or memory.
inline constexpr std::size_t kMaxDepth = 10000;

Expected<Settings> json(std::string_view text, Keys keys = Keys::AsWritten);
Expected<Settings> toml(std::string_view text, Keys keys = Keys::AsWritten);
Expected<Settings> properties(std::string_view text, Keys keys = Keys::AsWritten);
Expected<Settings> hcl(std::string_view text, Keys keys = Keys::AsWritten);
Expected<Settings> dotenv(std::string_view text, Keys keys = Keys::AsWritten);
Expected<Settings> ini(std::string_view text, Keys keys = Keys::AsWritten);

// YAML still builds the older tree of config::Value; yamlSettings carries
// its result over into a settings tree.
Expected<Table> yaml(std::string_view text);
Expected<Settings> yamlSettings(std::string_view text, Keys keys = Keys::AsWritten);

}  // namespace velmo::config::decode
