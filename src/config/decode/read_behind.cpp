#include "config/decode/read_behind.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmo::config::decode {
namespace {

// The "\n" bytes of a text, counted eight at a time.
std::size_t lineBreaks(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kLow7 = 0x7F7F7F7F7F7F7F7F;
    std::size_t n = 0, i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t x = w ^ ('\n' * kOnes);  // a zero byte where a line break was
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;  // 1 in each such byte
        n += static_cast<std::size_t>((zero * kOnes) >> 56);
    }
    for (; i < s.size(); ++i) n += s[i] == '\n';
    return n;
}

}  // namespace

void ReadBehind::advance(std::size_t offset) {
    next_ = offset + kStep;
    offset = std::min(offset, text_.size());
    const void* newline = memrchr(text_.data() + released_, '\n', offset - released_);
    if (newline == nullptr) return;
    const std::size_t lineStart = static_cast<std::size_t>(static_cast<const char*>(newline) - text_.data()) + 1;
    linesBefore_ += lineBreaks(text_.substr(released_, lineStart - released_));
    released_ = lineStart;
    progress_(released_);
}

std::string ReadBehind::faultAt(std::size_t offset, std::string_view message, Columns columns) const {
    if (offset < released_) return decode::faultAt(text_, offset, message, columns);
    std::string placed = decode::faultAt(text_.substr(released_), offset - released_, message, columns);
    // "line N, ..." counted from the released point: add the lines before it.
    std::size_t line = std::stoul(placed.substr(5)) + linesBefore_;
    return "line " + std::to_string(line) + placed.substr(placed.find(','));
}

}  // namespace velmo::config::decode
