// Decoders: each turns the whole text of a configuration file into a
// settings tree, or says why it can't. With Keys::Folded the keys come out
// folded as the store keeps them; with Keys::AsWritten as the file has them.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/expected.hpp"
#include "config/builder.hpp"
#include "config/settings.hpp"

namespace velmo::config::decode {

// The deepest nesting of lists and tables any decoder accepts; deeper input
// fails cleanly instead of exhausting the stack or memory.
inline constexpr std::size_t kMaxDepth = 10000;

// How a decoder tells whoever holds its text that it has read past a point
// for good, so the memory before it may be given back while the tree grows.
// A hint only: the text must stay readable all along (a mapped file is read
// again from the file if looked at), so a fault can still be placed.
struct Progress {
    void (*readTo)(void* holder, std::size_t bytes) = nullptr;
    void* holder = nullptr;

    void operator()(std::size_t bytes) const {
        if (readTo != nullptr) readTo(holder, bytes);
    }
};

Expected<Settings> json(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> toml(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> properties(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> hcl(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> dotenv(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> ini(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});
Expected<Settings> yaml(std::string_view text, Keys keys = Keys::AsWritten, Progress progress = {});

}  // namespace velmo::config::decode
