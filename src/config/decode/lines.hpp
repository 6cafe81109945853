// Line-by-line reading for the line-based decoders, and their faults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velmo::config::decode {

// "line N: what".
inline Error lineFault(std::size_t line, std::string_view what) {
    return Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

// Which bytes end a line: "\n" alone (a "\r" before it is dropped), or any
// of "\n", "\r\n" and a lone "\r".
enum class LineEnds { Lf, LfCrOrCrLf };

// Splits a text into lines, counting them from 1; a line of any length is
// read whole.
class Lines {
public:
    struct Line {
        std::string_view text;  // without its line end
        bool terminated;        // a line end followed it
        std::size_t number;
    };

    Lines(std::string_view text, LineEnds ends) : rest_(text), ends_(ends) {}

    std::optional<Line> next() {
        if (rest_.empty()) return std::nullopt;
        ++number_;
        std::size_t end = 0;
        if (ends_ == LineEnds::Lf) {
            end = rest_.find('\n');
            if (end == std::string_view::npos) end = rest_.size();
        } else {
            // A plain loop: find_first_of with a set of two calls memchr per byte.
            while (end < rest_.size() && rest_[end] != '\n' && rest_[end] != '\r') ++end;
        }
        Line line{rest_.substr(0, end), end < rest_.size(), number_};
        std::size_t skip = end;
        if (end < rest_.size()) {
            skip = end + 1;
            if (rest_[end] == '\r' && skip < rest_.size() && rest_[skip] == '\n') ++skip;
        }
        rest_.remove_prefix(skip);
        if (ends_ == LineEnds::Lf && line.text.ends_with('\r')) line.text.remove_suffix(1);
        return line;
    }

private:
    std::string_view rest_;
    LineEnds ends_;
    std::size_t number_ = 0;
};

}  // namespace velmo::config::decode
