// Gives back, as a decoder reads on, the memory of the text it has read for
// good, a line at a time, and still places faults after that point (the
// memory given back may read as zeros).
#pragma once

#include <cstddef>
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
        if (progress_.readTo != nullptr && offset >= next_) advance(offset);
    }

    // As decode::faultAt, for an offset at or after what was given back.
    std::string faultAt(std::size_t offset, std::string_view message, Columns columns) const;

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;

    // Out of line, so the check above stays small in a parser's inner loop.
    void advance(std::size_t offset);

    std::string_view text_;
    Progress progress_;
    std::size_t released_ = 0;     // a line start; the text before it is given back
    std::size_t linesBefore_ = 0;  // line breaks before released_
    std::size_t next_ = kStep;
};

}  // namespace velmo::config::decode
