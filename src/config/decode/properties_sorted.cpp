#include "config/decode/properties_sorted.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmo::config::decode::properties_detail {
namespace {

// Orders keys by their "."-separated segments: a key before every key that
// extends it ("a", "a.b", "a.c", "a-b"), so the keys of each table stand
// together.
bool segmentsLess(std::string_view a, std::string_view b) {
    auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (x == a.end() || y == b.end()) return x == a.end() && y != b.end();
    if (*x == '.' || *y == '.') return *x == '.';
    return static_cast<unsigned char>(*x) < static_cast<unsigned char>(*y);
}

// The first sixteen bytes of a key as two numbers that order keys as
// segmentsLess does, or ties them: the end of the key counts 0, a "." 1,
// and a byte below "." 2, after which the bytes are left out (they would
// no longer order alike).
std::array<std::uint64_t, 2> segmentPrefix(std::string_view key) {
    std::array<std::uint64_t, 2> p{};
    for (std::size_t i = 0; i < 16 && i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        const std::uint64_t mapped = c == '.' ? 1 : c < '.' ? 2 : c;
        p[i / 8] |= mapped << (56 - 8 * (i % 8));
        if (mapped == 2) break;
    }
    return p;
}

}  // namespace

// Builds the nested tables the keys name, as if each line were applied in
// file order: a value replaces whatever its key held, and a longer key
// turns a text in its way into a table. So a key ends up a text when its
// last line comes after every line of a longer key, and otherwise a table
// of what those later longer keys hold.
void buildSorted(const std::vector<KeyText>& entries, const std::vector<bool>& superseded, Builder& out) {
    struct Sorted {
        std::array<std::uint64_t, 2> prefix;  // orders most keys without reading them
        std::size_t entry;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (superseded.empty() || !superseded[i]) sorted.push_back({segmentPrefix(entries[i].key), i});
    std::sort(sorted.begin(), sorted.end(), [&](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        std::string_view x = entries[a.entry].key, y = entries[b.entry].key;
        if (x == y) return a.entry < b.entry;
        return segmentsLess(x, y);
    });
    std::vector<std::uint32_t> order;
    order.reserve(sorted.size());
    for (const Sorted& s : sorted) order.push_back(static_cast<std::uint32_t>(s.entry));
    std::vector<Sorted>().swap(sorted);
    auto keyOf = [&](std::size_t k) -> std::string_view { return entries[order[k]].key; };

    // One table being filled: the keys in [next, end) of `order`, all
    // beginning with the same segments, which end at `offset`; lines up to
    // `after` no longer count.
    struct Frame {
        std::size_t next, end, offset;
        std::int64_t after;
    };
    std::vector<Frame> stack{{0, order.size(), 0, -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            if (!stack.empty()) out.end();
            continue;
        }
        // The group of keys whose next segment is the same.
        const std::size_t lo = f.next, offset = f.offset;
        std::string_view first = keyOf(lo);
        std::size_t dot = first.find('.', offset);
        const std::size_t segmentEnd = dot == std::string_view::npos ? first.size() : dot;
        std::string_view segment = first.substr(offset, segmentEnd - offset);
        std::size_t hi = lo + 1;
        while (hi < f.end) {
            std::string_view k = keyOf(hi);
            if (k.size() < segmentEnd || k.substr(offset, segmentEnd - offset) != segment ||
                (k.size() > segmentEnd && k[segmentEnd] != '.'))
                break;
            ++hi;
        }
        f.next = hi;
        // Keys that end here come first, in file order; the last one that
        // still counts is the candidate text.
        std::int64_t last = f.after;
        std::size_t text = hi, i = lo;
        for (; i < hi && keyOf(i).size() == segmentEnd; ++i)
            if (static_cast<std::int64_t>(order[i]) > last) {
                last = order[i];
                text = i;
            }
        bool longerLater = false;
        for (std::size_t j = i; j < hi && !longerLater; ++j) longerLater = static_cast<std::int64_t>(order[j]) > last;
        if (longerLater) {
            out.key(segment);
            out.beginTable();
            stack.push_back({i, hi, segmentEnd + 1, last});  // f is not used past this
        } else if (text < hi) {
            out.key(segment);
            out.string(entries[order[text]].value);
        }
    }
}

}  // namespace velmo::config::decode::properties_detail
