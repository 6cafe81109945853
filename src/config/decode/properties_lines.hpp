// Reading a properties text: natural lines joined into key/value lines, each
// split into its key and value, and the escapes of either decoded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace velmo::config::decode::properties_detail {

// One key/value line, joined across its continuation lines; key and value
// still escaped.
struct KeyValue {
    // Slices of the text, or of the reader's buffer when `joined`: valid
    // until the reader reads on.
    std::string_view key;
    std::string_view value;
    std::size_t start;   // where its key starts in the text
    std::size_t end;     // where the line after it starts
    std::size_t number;  // its first natural line's number
    bool joined;
    bool keyEscapes;     // the key holds a backslash
};

// Reads the key/value lines of a text, passing over blank and comment lines.
class KeyValueLines {
public:
    // `crs`: whether the text holds "\r" at all; without, lines are found
    // faster.
    KeyValueLines(std::string_view text, bool crs) : text_(text), crs_(crs) {}

    // Reads on from `start`, where a natural line or a key/value line's key
    // starts (lines then count from there).
    void seek(std::size_t start) {
        at_ = start;
        number_ = 0;
    }

    // The number of the natural line that holds `offset`; reads on from the
    // start of the text afterwards.
    std::size_t numberAt(std::size_t offset);

    // The next key/value line; false at the end of the text, or at a fault,
    // which fault() then holds.
    bool next(KeyValue& line);

    // Decodes the escapes of the key or value of the line read last: the part
    // itself when it has none, else its decoded form in `scratch`. Nothing for
    // a malformed "\u", and fault() then holds its line.
    std::optional<std::string_view> decode(std::string_view part, std::string& scratch);
    std::optional<std::string_view> decodeKey(const KeyValue& line, std::string& scratch) {
        if (!line.keyEscapes) return line.key;
        return decode(line.key, scratch);
    }

    const std::optional<Error>& fault() const { return fault_; }

private:
    // Where in the line read last each of its natural lines starts, so a
    // fault can name its own line.
    struct Piece {
        std::size_t offset;
        std::size_t number;
    };

    // The next natural line, without its line end; false at the end.
    bool natural(std::string_view& line, bool& terminated);

    std::string_view text_;
    bool crs_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
    std::string_view logical_;
    std::string joined_;
    std::vector<Piece> pieces_;
    std::optional<Error> fault_;
};

}  // namespace velmo::config::decode::properties_detail
