// Line-by-line reading for the line-based decoders.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmo::config::decode {

// Splits a text at "\n" (a "\r" before it is dropped), counting the lines;
// a line of any length is read whole.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    bool next(std::string_view& line) {
        if (rest_.empty()) return false;
        ++number_;
        std::size_t end = rest_.find('\n');
        line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return true;
    }

    // The number of the line `next` gave last, counting from 1.
    std::size_t number() const { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

}  // namespace velmo::config::decode
