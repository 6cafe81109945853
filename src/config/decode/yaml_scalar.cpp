// Scalar resolution by the YAML 1.2 core schema.
#include "config/decode/yaml_scalar.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace velmo::config::decode::yaml_detail {
namespace {

// Turns the text and tag of a YAML scalar into a typed value. resolveScalar looks at the tag first
// and either keeps the text as a string or passes it to resolvePlain, which tries null, booleans,
// octal and hex, decimal integers, infinities, NaN and floats in turn and falls back to a string.
// The character tests here run before any conversion, so integer only gets digits valid in its
// base. isNullDocument asks the same resolver, after ruling out by tag and quoting.
bool allOf(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits in the given base; past the range of int64 the number is kept as a
// float rather than failing a file nothing reads the value of.
Value integer(std::string_view digits, int base, bool negative) {
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // The negative side reaches one further: -9223372036854775808 stays an integer, while
    // 9223372036854775808 becomes a float.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (ec == std::errc{} && end == digits.data() + digits.size() && magnitude <= limit) {
        // Negating while still unsigned wraps instead of overflowing, so a magnitude of 2^63 gives
        // the smallest int64.
        return negative ? Value(static_cast<std::int64_t>(0 - magnitude)) : Value(static_cast<std::int64_t>(magnitude));
    }
    double approx = 0;
    if (base == 10) {
        std::from_chars(digits.data(), digits.data() + digits.size(), approx);  // rounds correctly
    } else {
        // Setting bit 0x20 lowers a letter's case, so both 'F' and 'f' count as 15.
        for (char c : digits) approx = approx * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return Value(negative ? -approx : approx);
}

// Expects the sign already removed. "1.", ".5" and "1e3" pass; "." and "e5" have no digit before
// the exponent and fail.
bool isDecimalFloat(std::string_view s) {
    // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit
    // before the exponent.
    std::size_t k = 0, digits = 0;
    while (k < s.size() && isDigit(s[k])) ++k, ++digits;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (k < s.size() && isDigit(s[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // allOf is false on empty text, so "1e" and "1e+" are refused here.
        if (!allOf(s.substr(std::min(k, s.size())), isDigit)) return false;
        k = s.size();
    }
    return k == s.size();
}

Value resolvePlain(std::string_view s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value(nullptr);
    if (s == "true" || s == "True" || s == "TRUE") return Value(true);
    if (s == "false" || s == "False" || s == "FALSE") return Value(false);
    // Needs a character after the two-character prefix, so a bare "0x" ends up as text. "0o17"
    // gives 15, but "010" has no base letter and reads as decimal 10.
    const std::string_view digits = s.size() > 2 && s[0] == '0' ? s.substr(2) : std::string_view{};
    if (!digits.empty() && s[1] == 'o' && allOf(digits, isOctal)) return integer(digits, 8, false);
    if (!digits.empty() && s[1] == 'x' && allOf(digits, isHex)) return integer(digits, 16, false);
    const bool negative = s[0] == '-';
    // The sign comes off here because from_chars takes no leading '+'. The base prefixes were
    // tested on the unstripped text, so "-0x1F" stays text.
    const std::string_view body = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (allOf(body, isDigit)) return integer(body, 10, negative);
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return Value(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    // Compared with the sign still on, so "-.nan" is text.
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value(std::numeric_limits<double>::quiet_NaN());
    if (isDecimalFloat(body)) {
        double d = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
        if (ec == std::errc::result_out_of_range) d = std::numeric_limits<double>::infinity();
        if (ec == std::errc{} || ec == std::errc::result_out_of_range) {
            (void)end;
            return Value(negative ? -d : d);
        }
    }
    return Value(std::string(s));
}

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";

}  // namespace

Value resolveScalar(const Scalar& scalar) {
    const std::string_view text = scalar.text, tag = scalar.tag;
    if (tag.empty()) return scalar.plain ? resolvePlain(text) : Value(std::string(text));
    if (tag.starts_with(kCoreTagPrefix)) {
        const std::string_view type = tag.substr(kCoreTagPrefix.size());
        // Quoting is ignored under these tags: a quoted "12" tagged "!!int" becomes the number 12.
        if (type == "null" || type == "bool" || type == "int" || type == "float") return resolvePlain(text);
        return Value(std::string(text));
    }
    if (tag == "!") return Value(std::string(text));
    return scalar.plain ? resolvePlain(text) : Value(std::string(text));
}

bool isNullDocument(const Scalar& scalar) {
    // Tested before resolving, since "~" tagged "!!int" also resolves to null but doesn't count.
    if (!scalar.tag.empty() && scalar.tag != kNullTag) return false;
    if (scalar.tag.empty() && !scalar.plain) return false;
    return resolveScalar(scalar).isNull();
}

}  // namespace velmo::config::decode::yaml_detail
