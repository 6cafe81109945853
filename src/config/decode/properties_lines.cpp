/*
 * Turns a properties text into key/value lines and decodes their escapes on request. Each call to
 * next() pulls natural lines, passes over blank and comment ones, joins continuations into a
 * buffer where needed, and splits the result into a still-escaped key and value. decode() then
 * works on slices of that same logical line, so it has to be called before the reader moves on.
 * Both leave a message in the shared fault when they fail, and a table of pieces maps a position
 * in a joined line back to its natural line.
 */
#include "config/decode/properties_lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/text.hpp"
#include "config/decode/lines.hpp"

namespace velmo::config::decode::properties_detail {
namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The bytes a run of key bytes ends at: its separators, and a backslash,
// which takes the byte after it into the key.
constexpr auto kEndsKeyRun = [] {
    // Indexed by the byte as unsigned, so bytes from 0x80 up stay within the table.
    std::array<bool, 256> ends{};
    for (unsigned char c : {'=', ':', ' ', '\t', '\f', '\\'}) ends[c] = true;
    return ends;
}();

std::string_view skipWhite(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isWhite(s[i])) ++i;
    return s.substr(i);
}

// Backslashes pair up from the left, so only an odd run leaves one over to continue the line: two
// at the end are an escaped backslash, three are that plus a continuation.
bool endsInOddBackslashes(std::string_view s) {
    std::size_t run = 0;
    while (run < s.size() && s[s.size() - 1 - run] == '\\') ++run;
    return run % 2 == 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" starting at `at` (the backslash), or -1.
int unicodeEscape(std::string_view s, std::size_t at) {
    // The length test also covers a start at the very end of the text, which lets unescape look
    // for a second escape without checking first.
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        int h = hexValue(s[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// Decodes the escapes of a key or value. On a malformed "\u" returns the
// offset of its backslash.
std::optional<std::size_t> unescape(std::string_view s, std::string& out) {
    out.clear();
    // No escape decodes to more bytes than it is written with, so this one reservation suffices.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c != '\\') {
            std::size_t next = s.find('\\', i);
            if (next == std::string_view::npos) next = s.size();
            out.append(s.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 == s.size()) break;  // joining never leaves one; nothing to escape
        char e = s[i + 1];
        switch (e) {
        case 't': out += '\t'; i += 2; continue;
        case 'n': out += '\n'; i += 2; continue;
        case 'r': out += '\r'; i += 2; continue;
        case 'f': out += '\f'; i += 2; continue;
        case 'u': break;
        default: out += e; i += 2; continue;  // the backslash is dropped, the character kept
        }
        int unit = unicodeEscape(s, i);
        if (unit < 0) return i;
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int low = unicodeEscape(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 6;
                continue;
            }
            // Only the high surrogate is consumed here; whatever follows it is decoded, or found
            // malformed, by the next round.
            appendUtf8(out, U'\uFFFD');
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, U'\uFFFD');
        } else {
            appendUtf8(out, static_cast<char32_t>(unit));
        }
    }
    return std::nullopt;
}

}  // namespace

bool KeyValueLines::natural(std::string_view& line, bool& terminated) {
    if (at_ >= text_.size()) return false;
    ++number_;
    const char* from = text_.data() + at_;
    const std::size_t left = text_.size() - at_;
    std::size_t end = 0;
    if (!crs_) {
        const void* lf = std::memchr(from, '\n', left);
        end = lf == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(lf) - from);
    } else {
        while (end < left && from[end] != '\n' && from[end] != '\r') ++end;
    }
    line = std::string_view(from, end);
    terminated = end < left;
    std::size_t skip = end;
    if (terminated) {
        skip = end + 1;
        // Counts "\r\n" as one line end, or the "\n" would show up as an extra blank line and
        // shift the numbers.
        if (from[end] == '\r' && skip < left && from[skip] == '\n') ++skip;
    }
    at_ += skip;
    return true;
}

// After each natural line the position is the start of the next, so the first line to end past the
// offset holds it. This gives up the reader's current place.
std::size_t KeyValueLines::numberAt(std::size_t offset) {
    seek(0);
    std::string_view line;
    bool terminated = false;
    while (natural(line, terminated) && at_ <= offset) {
    }
    const std::size_t number = number_;
    seek(0);
    return number;
}

bool KeyValueLines::next(KeyValue& out) {
    std::string_view first;
    bool terminated = false;
    std::string_view content;
    do {
        if (!natural(first, terminated)) return false;
        content = skipWhite(first);
    } while (content.empty() || content.front() == '#' || content.front() == '!');

    // Continuation lines are joined; the usual single line is used in place.
    out.start = static_cast<std::size_t>(content.data() - text_.data());
    out.number = number_;
    out.joined = false;
    // The first piece starts at 0, so the search in decode always finds a piece at or before its
    // offset.
    pieces_.assign(1, Piece{0, number_});
    logical_ = content;
    if (endsInOddBackslashes(content)) {
        joined_.assign(content);
        while (true) {
            if (!terminated) {
                fault_ = lineFault(number_, "the file ends in a lone backslash");
                return false;
            }
            joined_.pop_back();
            std::string_view more;
            if (!natural(more, terminated)) break;  // a continuation onto nothing ends the line
            // A continuation loses its leading white space but isn't tested for "#" or "!", so
            // such a line still adds to the value.
            std::string_view part = skipWhite(more);
            pieces_.push_back(Piece{joined_.size(), number_});
            joined_.append(part);
            if (!endsInOddBackslashes(part)) break;
        }
        // Taken only once joining is over, as appending may move the buffer.
        logical_ = joined_;
        out.joined = true;
    }
    out.end = at_;

    // The key runs to the first unescaped "=", ":" or white space.
    const std::string_view l = logical_;
    std::size_t i = 0;
    out.keyEscapes = false;
    while (i < l.size()) {
        while (i < l.size() && !kEndsKeyRun[static_cast<unsigned char>(l[i])]) ++i;
        if (i == l.size() || l[i] != '\\') break;
        out.keyEscapes = true;
        // Steps over the escaped byte too: in "a\=b=c" the key is "a\=b" and the value "c".
        i += 2;
    }
    i = std::min(i, l.size());
    out.key = l.substr(0, i);
    while (i < l.size() && isWhite(l[i])) ++i;
    // At most one "=" or ":" is taken, so "a = = b" has the value "= b". White space at the end of
    // a value stays.
    if (i < l.size() && (l[i] == '=' || l[i] == ':')) {
        ++i;
        while (i < l.size() && isWhite(l[i])) ++i;
    }
    out.value = l.substr(i);
    return true;
}

// The part must be a slice of the current logical line, since a fault is placed by pointer
// distance. A decoded result lives in the scratch string, so a key and value held together need
// one each.
std::optional<std::string_view> KeyValueLines::decode(std::string_view part, std::string& scratch) {
    if (part.find('\\') == std::string_view::npos) return part;
    auto bad = unescape(part, scratch);
    if (!bad) return std::string_view(scratch);
    const std::size_t offset = static_cast<std::size_t>(part.data() - logical_.data()) + *bad;
    // Finds the last piece starting at or before the offset: with pieces at 0 and 5, offset 4
    // belongs to the first and 5 to the second.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](std::size_t o, const Piece& p) { return o < p.offset; });
    fault_ = lineFault(std::prev(piece)->number, "\"\\u\" must be followed by four hexadecimal digits");
    return std::nullopt;
}

}  // namespace velmo::config::decode::properties_detail
