// The character check. YAML text is printable Unicode: tab, the line breaks,
// U+0020 to U+007E, U+0085 and everything from U+00A0 up but the surrogates
// and U+FFFE and U+FFFF. libfyaml 0.8 reads stray control bytes loosely and
// invalid UTF-8 worse (a "%" line holding some loops forever), so the text
// is checked whole before it gets there.
#include <bit>
#include <cstdint>
#include <optional>

#include "base/eight_bytes.hpp"
#include "base/text.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

bool isControl(std::int32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0 && c != 0x85); }

using namespace eight_bytes;

// Eight bytes that are all printable ASCII (U+0020 to U+007E) or line
// feeds: the high bits of the line feeds; none when the bytes are not that.
std::optional<std::uint64_t> printableAsciiLines(const char* bytes) {
    const std::uint64_t w = load(bytes);
    if ((w & kHigh) != 0) return std::nullopt;
    const std::uint64_t below = ~(w + 0x60 * kOnes) & kHigh;  // bytes under 0x20 (no carries: all under 0x80)
    const std::uint64_t feeds = equalTo(w, '\n');
    if (((below & ~feeds) | equalTo(w, 0x7F)) != 0) return std::nullopt;
    return feeds;
}

}  // namespace

std::optional<Error> checkCharacters(std::string_view text) {
    // UTF-16 and UTF-32 show as NUL bytes in the first two; with a
    // byte-order mark they were turned into UTF-8 already.
    if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')) {
        return faultAt({1, 1}, "only UTF-8 text is read, not UTF-16 or UTF-32 without a byte-order mark");
    }
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= 8) {
            if (const auto feeds = printableAsciiLines(text.data() + i)) {
                if (*feeds == 0) {
                    column += 8;
                } else {
                    // The last line feed is the highest byte marked.
                    line += countMarked(*feeds);
                    column = 8 - static_cast<std::size_t>(63 - std::countl_zero(*feeds)) / 8;
                }
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
            ++i;
            continue;
        }
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\r') {
            ++i;
            ++column;
            continue;
        }
        const Decoded decoded = decodeUtf8(text.substr(i));
        const std::int32_t c = decoded.codePoint;
        if (c < 0) return faultAt({line, column}, "invalid UTF-8");
        if (isControl(c)) return faultAt({line, column}, "control character " + std::to_string(c) + " in the text");
        if (c == 0xFFFE || c == 0xFFFF) {
            return faultAt({line, column}, "non-character U+" + std::string(c == 0xFFFE ? "FFFE" : "FFFF") +
                                             " in the text");
        }
        ++column;
        i += decoded.length;
    }
    return std::nullopt;
}

}  // namespace velmo::config::decode::yaml_detail
