#include "config/decode/read_behind.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmo::config::decode {
namespace {

// The "\n" bytes of a text, counted sixteen at a time: each lane of a
// vector of bytes counts its matches for up to 255 rounds.
std::size_t lineBreaks(std::string_view s) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr std::size_t kRounds = 255;
    const Bytes newline = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    std::size_t n = 0, i = 0;
    while (i + 16 <= s.size()) {
        Bytes counts = {};
        for (std::size_t round = 0; round < kRounds && i + 16 <= s.size(); ++round, i += 16) {
            Bytes chunk;
            std::memcpy(&chunk, s.data() + i, 16);
            counts -= reinterpret_cast<Bytes>(chunk == newline);  // a match is all ones, so -1
        }
        for (int lane = 0; lane < 16; ++lane) n += counts[lane];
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
