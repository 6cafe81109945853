/*
 * Checks, classifies, quotes, lower-cases and trims UTF-8 text, with utf8proc supplying the
 * decoding and the Unicode tables. The loops take one character at a time from decodeUtf8 and move
 * on by the length it reports. A malformed byte comes back as a negative code point of length 1,
 * so a loop always advances, and each caller settles what such a byte means: isUtf8 rejects it,
 * quote escapes it, lower-casing copies it and trimming treats it as text. ASCII is mostly handled
 * without decoding, and no state is kept between calls.
 */
#include "base/text.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace velmo {

// Reads only the first character: the bytes C3 A9 give code point 0xE9 and length 2. Empty text
// also gives -1 with length 1, so callers test for the end before they call.
Decoded decodeUtf8(std::string_view text) {
    utf8proc_int32_t c = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (n <= 0) return {-1, 1};
    return {c, static_cast<std::size_t>(n)};
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Skips 32 bytes at once when none has its high bit set, which means all are ASCII.
        // Otherwise one character is taken below and the block test is tried again from there. The
        // copy through memcpy allows any alignment.
        if (i + 32 <= text.size()) {
            std::uint64_t words[4];
            std::memcpy(words, text.data() + i, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080) == 0) {
                i += 32;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decodeUtf8(text.substr(i));
        if (d.codePoint < 0) return false;
        i += d.length;
    }
    return true;
}

// Four bytes is the longest UTF-8 form. For a value above 0x10FFFF utf8proc reports length 0 and
// nothing is appended.
void appendUtf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// The plain space is the only separator accepted. A no-break space, controls, format characters
// and unassigned code points fall to the default and count as unprintable.
bool isPrintable(char32_t c) {
    if (c == U' ') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
        return true;
    default:
        return false;
    }
}

bool isSpace(char32_t c) {
    switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    // U+0085 has to be named because its category is control, so the separator test below would
    // miss it.
    case 0x85: case 0xA0:
        return true;
    default:
        break;
    }
    if (c < 0x80) return false;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    auto hex = [&](char prefix, std::uint32_t value, int digits) {
        out += '\\';
        out += prefix;
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
    };
    while (!text.empty()) {
        auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (byte < 0x20) hex('x', byte, 2);
                else if (byte == 0x7F) hex('u', byte, 4);
                else out += static_cast<char>(byte);
            }
            text.remove_prefix(1);
            continue;
        }
        auto [c, length] = decodeUtf8(text);
        if (c < 0) {
            // Shows the raw byte, as in \xff, so malformed input stays visible and the output is
            // still valid text.
            hex('x', byte, 2);
        } else if (isPrintable(static_cast<char32_t>(c))) {
            out.append(text.substr(0, length));
        } else if (c < 0x10000) {
            hex('u', static_cast<std::uint32_t>(c), 4);
        } else {
            hex('U', static_cast<std::uint32_t>(c), 8);
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

// Maps one code point to one code point, but the byte length can change: the Kelvin sign takes
// three bytes and its lower case "k" one. Don't rely on offsets into the input matching the
// result.
std::string toLowerUnicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            text.remove_prefix(1);
            continue;
        }
        auto [c, length] = decodeUtf8(text);
        if (c < 0) out += static_cast<char>(byte);
        else appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(c)));
        text.remove_prefix(length);
    }
    return out;
}

std::string_view trimRightSpace(std::string_view text) {
    // An ASCII byte is never part of a longer character: those at the end
    // are settled without decoding the rest.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
        if (!isSpace(static_cast<char32_t>(text.back()))) return text;
        text.remove_suffix(1);
    }
    // Walk forward so multi-byte characters are decoded from their start.
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto [c, length] = decodeUtf8(text.substr(i));
        i += length;
        // keep is the end of the last character that isn't a space. For C3 A9 C2 A0, a letter and
        // a no-break space, it stays at 2 and the last two bytes are dropped.
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) keep = i;
    }
    return text.substr(0, keep);
}

// The result is a view into the caller's text, valid only as long as that text, and empty when
// there is nothing but spaces.
std::string_view trimSpace(std::string_view text) {
    while (!text.empty()) {
        auto [c, length] = decodeUtf8(text);
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) break;
        text.remove_prefix(length);
    }
    return trimRightSpace(text);
}

}  // namespace velmo
