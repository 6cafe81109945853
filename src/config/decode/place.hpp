// Where in a text a fault lies, as decoders report it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::config::decode {

// Whether a column counts bytes or UTF-8 characters.
enum class Columns { Bytes, Characters };

// "line L, column C: message" for a byte offset into `text`, both from 1.
inline std::string faultAt(std::string_view text, std::size_t offset, std::string_view message, Columns columns) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < offset; ++i)
        if (columns == Columns::Bytes || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    std::string out = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    out += message;
    return out;
}

}  // namespace velmo::config::decode
