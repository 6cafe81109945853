// YAML streams may be UTF-16 or UTF-32; libfyaml reads UTF-8 only, so text
// that says it is one of those by a byte-order mark is turned into UTF-8
// first. Without a mark the text is taken for UTF-8, and the character check
// refuses it if it isn't.
#include <cstdint>

#include "base/text.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

struct Encoding {
    std::string_view mark;
    std::size_t unit;  // bytes in a code unit: 2 or 4
    bool bigEndian;
    const char* name;
};

using namespace std::string_view_literals;
// UTF-32 first: its little-endian mark begins like UTF-16's.
constexpr Encoding kEncodings[] = {
    {"\0\0\xFE\xFF"sv, 4, true, "UTF-32"},
    {"\xFF\xFE\0\0"sv, 4, false, "UTF-32"},
    {"\xFE\xFF"sv, 2, true, "UTF-16"},
    {"\xFF\xFE"sv, 2, false, "UTF-16"},
};

std::uint32_t unitAt(std::string_view text, std::size_t at, const Encoding& e) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < e.unit; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + (e.bigEndian ? k : e.unit - 1 - k)]);
        value = value << 8 | byte;
    }
    return value;
}

bool isSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

Expected<std::optional<std::string>> transcode(std::string_view text, const Encoding& e) {
    std::string out;
    out.reserve(text.size());
    std::size_t line = 1, column = 1;
    const auto fail = [&](std::string_view what) -> Error {
        return faultAt({line, column}, "invalid " + std::string(e.name) + ": " + std::string(what));
    };
    for (std::size_t at = e.mark.size(); at < text.size();) {
        if (text.size() - at < e.unit) return fail("the text ends inside a character");
        std::uint32_t c = unitAt(text, at, e);
        at += e.unit;
        if (e.unit == 2 && c >= 0xD800 && c <= 0xDBFF) {
            const std::uint32_t low = text.size() - at >= 2 ? unitAt(text, at, e) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate");
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if (isSurrogate(c) || c > 0x10FFFF) {
            return fail(isSurrogate(c) ? "a lone surrogate" : "a code point past U+10FFFF");
        }
        appendUtf8(out, static_cast<char32_t>(c));
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace

Expected<std::optional<std::string>> transcodeToUtf8(std::string_view text) {
    for (const Encoding& e : kEncodings) {
        if (text.starts_with(e.mark)) return transcode(text, e);
    }
    return std::optional<std::string>();
}

}  // namespace velmo::config::decode::yaml_detail
