// Text helpers shared by the generic layers: quoting for messages, Unicode
// lower-casing and white-space trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo {

// The text in double quotes, with escapes for quotes, backslashes, control
// characters, bytes that are not valid UTF-8 and characters that don't print.
std::string quote(std::string_view text);

// Whether a code point prints: letters, marks, numbers, punctuation, symbols
// and the ASCII blank.
bool isPrintable(char32_t c);

// Whether a code point is white space: the ASCII blanks, U+0085, U+00A0 and
// the Unicode separators.
bool isSpace(char32_t c);

// Each character replaced by its Unicode lower-case mapping; bytes that are
// not valid UTF-8 pass unchanged.
std::string toLowerUnicode(std::string_view text);

// The text without trailing (or leading and trailing) white space.
std::string_view trimRightSpace(std::string_view text);
std::string_view trimSpace(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t c);

// Decodes one character at the front of `text`: its code point and length in
// bytes, or length 1 and -1 for a byte that starts no valid character.
struct Decoded {
    std::int32_t codePoint;
    std::size_t length;
};
Decoded decodeUtf8(std::string_view text);

// Whether the whole text is valid UTF-8; runs of ASCII are checked 32 bytes
// at a time.
bool isUtf8(std::string_view text);

}  // namespace velmo
