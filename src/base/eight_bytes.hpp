// Looking at text eight bytes at a time: a word's bytes are marked by the
// high bit of each, so a scan handles eight ordinary bytes in a few steps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmo::eight_bytes {

static_assert(std::endian::native == std::endian::little, "words are read little-endian: byte 0 is the lowest");

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHigh = 0x8080808080808080;
inline constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7F;

inline std::uint64_t load(const char* bytes) {
    std::uint64_t w;
    std::memcpy(&w, bytes, 8);
    return w;
}

// The high bit of each byte of `w` that equals `byte`, exactly (no carry
// from one byte marks another).
inline std::uint64_t equalTo(std::uint64_t w, unsigned char byte) {
    const std::uint64_t x = w ^ (byte * kOnes);
    return ~(((x & kLow) + kLow) | x) & kHigh;
}

// How many bytes a word of such marks marks; a multiply, where a popcount
// would be a library call on the baseline x86-64 the release is built for.
inline std::size_t countMarked(std::uint64_t marks) { return static_cast<std::size_t>(((marks >> 7) * kOnes) >> 56); }

}  // namespace velmo::eight_bytes
