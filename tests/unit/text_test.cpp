// Quoting, lower-casing and trimming of texts.
#include <gtest/gtest.h>

#include "base/text.hpp"

namespace velmo {
namespace {

TEST(Text, Quote) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
        {std::string("\x00\x01\x1f", 3), "\"\\x00\\x01\\x1f\""},
        {"\x7f", "\"\\u007f\""},                          // DEL doesn't print
        {"\xc2\xa0", "\"\\u00a0\""},                      // no-break space
        {"\xc2\x85", "\"\\u0085\""},                      // a C1 control
        {"\xe2\x80\x8b", "\"\\u200b\""},                  // a format character
        {"\xee\x80\x80", "\"\\ue000\""},                  // private use
        {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},          // a tag, beyond U+FFFF
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\xff", "\"\\xff\""},                            // not UTF-8
        {"\xc3", "\"\\xc3\""},                            // cut short
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                   // overlong
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},          // a surrogate
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << quoted;
}

TEST(Text, LowerAndTrim) {
    EXPECT_EQ(toLowerUnicode("InStAlL \xc3\x89T\xc3\x89 \xce\xa3 \xff"), "install \xc3\xa9t\xc3\xa9 \xcf\x83 \xff");
    const std::vector<std::pair<std::string, std::string>> right = {
        {"text \t\n\v\f\r", "text"},
        {"text\xc2\xa0\xc2\x85\xe2\x80\xa8\xe3\x80\x80", "text"},  // NBSP, NEL, line separator, ideographic space
        {"  keeps the start", "  keeps the start"},
        {"inner\nbreak\n", "inner\nbreak"},
        {"\xe2\x80\x8b", "\xe2\x80\x8b"},  // zero-width space is no white space
        {"x\xff ", "x\xff"},
        {"text \xc2\xa0 \t", "text"},  // ASCII and other white space mixed at the end
        {" \n ", ""},
    };
    for (const auto& [text, trimmed] : right) EXPECT_EQ(trimRightSpace(text), trimmed) << text;
    EXPECT_EQ(trimSpace("\xc2\xa0 a b \t"), "a b");
}

}  // namespace
}  // namespace velmo
