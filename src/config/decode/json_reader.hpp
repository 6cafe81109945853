// The JSON reader both JSON decoders share: rapidjson's event reader, run
// iteratively (no recursion however deep the input), on UTF-8 only, and
// stopping after the top-level value, after which only white space may
// follow. Numbers are handed over as their text: the decoders convert them
// (rapidjson 1.1.0's own conversion of a long run of zeros, "-0.000...",
// takes the count of leading zero bits of zero, which is undefined).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Workaround for rapidjson 1.1.0: its parse stack starts as a null pointer,
// and the first check for room adds to it (internal/stack.h, Reserve) before
// anything is allocated. Only the comparison's outcome is used, but the
// arithmetic is undefined, so the sanitizers are told to let this library's
// pointer arithmetic be.
#include "base/text.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1 && RAPIDJSON_PATCH_VERSION == 0,
              "the rapidjson workaround in json_reader.hpp was written for 1.1.0");

namespace velmo::config::decode::json_detail {

struct Fault {
    std::size_t offset;
    std::string message;
};

// A string the reader produced from a "\u" escape naming a low surrogate
// with no high one before it: the reader lets it through, encoded as three
// bytes that are not UTF-8. Raw text can't hold them (the reader validates
// it), so these bytes always come from such an escape.
inline bool holdsLoneSurrogate(std::string_view s) {
    for (std::size_t at = s.find('\xED'); at != std::string_view::npos; at = s.find('\xED', at + 1))
        if (at + 1 < s.size() && (static_cast<unsigned char>(s[at + 1]) & 0xE0) == 0xA0) return true;
    return false;
}

// Whether the text has a "\\u" escape that could name a low surrogate at
// all; most texts have none, and their strings need no look.
inline bool mayEscapeLowSurrogate(std::string_view text) {
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
        if (at + 3 < text.size() && text[at + 1] == 'u' && (text[at + 2] | 0x20) == 'd' &&
            std::string_view("cdefCDEF").find(text[at + 3]) != std::string_view::npos)
            return true;
    }
    return false;
}

// The events of numbers the reader hands over as text (see read) instead.
struct NumbersAsText {
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
};

// A JSON number's text as a 64-bit integer, when it is one and fits.
inline std::optional<std::int64_t> integerValue(std::string_view literal) {
    // A fraction or an exponent stops the conversion short of the end.
    std::int64_t i = 0;
    auto [end, err] = std::from_chars(literal.data(), literal.data() + literal.size(), i);
    if (err != std::errc() || end != literal.data() + literal.size()) return std::nullopt;
    return i;
}

// The double nearest to a JSON number's text; infinite when it is too large
// for one (a number too small becomes zero or a subnormal, as in strtod).
inline double numberValue(std::string_view literal) {
    double d = 0;
    auto [end, err] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    if (err == std::errc() && end == literal.data() + literal.size()) return d;
    return std::strtod(std::string(literal).c_str(), nullptr);  // out of range either way: rare
}

inline constexpr const char* kLoneSurrogate = "a \"\\u\" escape names a low surrogate without a high one";

// Reads `text` into `handler`; a fault the handler reports through
// handler.fault (returning false from an event) wins over the reader's. The
// handler is given the stream, to place its faults, and told whether its
// strings need the look for lone surrogates.
template <class Handler>
std::optional<Fault> read(std::string_view text, Handler& handler) {
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    handler.stream = &stream;
    handler.checkSurrogates = mayEscapeLowSurrogate(text);
    rapidjson::Reader reader;
    // A text known to be UTF-8 spares the reader its check of each character
    // of each string, a quarter of its time; otherwise it checks, so a text
    // that breaks the encoding fails where the reader meets the break.
    rapidjson::ParseResult result = isUtf8(text)
                                        ? reader.Parse<kFlags>(stream, handler)
                                        : reader.Parse<kFlags | rapidjson::kParseValidateEncodingFlag>(stream, handler);
    if (!result) {
        if (result.Code() == rapidjson::kParseErrorTermination && handler.fault) return handler.fault;
        return Fault{result.Offset(), rapidjson::GetParseError_En(result.Code())};
    }
    // The reader stops at the end of the value, or at a NUL byte, which it
    // takes for the end of the text: whatever follows must be white space.
    std::size_t rest = stream.Tell();
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t' || text[rest] == '\n' || text[rest] == '\r'))
        ++rest;
    if (rest < text.size()) return Fault{rest, "unexpected text after the top-level value"};
    return std::nullopt;
}

}  // namespace velmo::config::decode::json_detail
