// Gives back, as a decoder reads on, the memory of the text it has read for
// good, a line at a time, and still places faults after that point (the
// memory given back may read as zeros).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "config/decode/decoders.hpp"
#include "config/decode/place.hpp"

namespace velmo::config::decode {

class ReadBehind {
public:
    ReadBehind(std::string_view text, Progress progress) : text_(text), progress_(progress) {}

    // Nothing before `offset` will be looked at again; what is given back
    // ends at the start of the line `offset` is on. Cheap between steps.
    void readTo(std::size_t offset) {
        if (progress_.readTo == nullptr || offset < next_) return;
        next_ = offset + kStep;
        offset = std::min(offset, text_.size());
        const void* newline = memrchr(text_.data() + released_, '\n', offset - released_);
        if (newline == nullptr) return;
        const std::size_t lineStart = static_cast<std::size_t>(static_cast<const char*>(newline) - text_.data()) + 1;
        linesBefore_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(released_),
                                                            text_.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n'));
        released_ = lineStart;
        progress_(released_);
    }

    // As decode::faultAt, for an offset at or after what was given back.
    std::string faultAt(std::size_t offset, std::string_view message, Columns columns) const {
        if (offset < released_) return decode::faultAt(text_, offset, message, columns);
        std::string placed = decode::faultAt(text_.substr(released_), offset - released_, message, columns);
        // "line N, ..." counted from the released point: add the lines before it.
        std::size_t line = std::stoul(placed.substr(5)) + linesBefore_;
        return "line " + std::to_string(line) + placed.substr(placed.find(','));
    }

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;

    std::string_view text_;
    Progress progress_;
    std::size_t released_ = 0;     // a line start; the text before it is given back
    std::size_t linesBefore_ = 0;  // line breaks before released_
    std::size_t next_ = kStep;
};

}  // namespace velmo::config::decode
