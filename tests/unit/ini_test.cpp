/*
 * Checks the INI decoder with tables of inputs: accepted text against the settings it yields,
 * refused text against the line its message names. Settings come out as one flat table whose keys
 * are the section, a dot and the name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

// Keys before the first section go under DEFAULT. A line splits at its first "=" or ":", so "k =
// a=b:c" has the value "a=b:c". Double quotes go only as a pair around the whole value: a lone
// quote stays, and so do those in "\"a\" b".
TEST(Ini, AcceptedLinesYieldFlatSectionKeys) {
    const std::vector<Accept> cases = {
        {"", "{}"},
        {"; comment\n# comment\n   \n\t; indented\n", "{}"},
        {"a=1", R"({DEFAULT.a: "1"})"},
        {"a=1\n[s]\nb=2", R"({DEFAULT.a: "1", s.b: "2"})"},
        {"[s]\na = 1\nb: 2\n  c   =   x y  ", R"({s.a: "1", s.b: "2", s.c: "x y"})"},
        {"  [ s t ]  \n k = v ", R"({s t.k: "v"})"},
        {"[s] ignored text\nk=v", R"({s.k: "v"})"},
        {"[a.b]\nc.d = 1", R"({a.b.c.d: "1"})"},  // one flat name, not nested tables
        {"[s]\nk =", R"({s.k: ""})"},
        {"[s]\nk:", R"({s.k: ""})"},
        {"k = a=b:c", R"({DEFAULT.k: "a=b:c"})"},
        {"k: a=b", R"({DEFAULT.k: "a=b"})"},
        {"my key = v", R"({DEFAULT.my key: "v"})"},
        {"k = a ; b # c", R"({DEFAULT.k: "a ; b # c"})"},
        {"k = \" x \"", R"({DEFAULT.k: " x "})"},
        {"k = \"\"", R"({DEFAULT.k: ""})"},
        {"k = \"", R"({DEFAULT.k: "\""})"},
        {"k = \"a\" b", R"({DEFAULT.k: "\"a\" b"})"},
        {"k = 'a'", R"({DEFAULT.k: "'a'"})"},
        {"[s]\nk=1\n[t]\nk=2\n[s]\nk=3", R"({s.k: "3", t.k: "2"})"},
        {"\xEF\xBB\xBF[s]\nk=1", R"({s.k: "1"})"},
        {"[s]\r\nk = v\r\n", R"({s.k: "v"})"},
    };
    expectAccepted(ini, cases);
}

TEST(Ini, AnyOtherLineFailsNamingIt) {
    const std::vector<Reject> cases = {
        {"[name", "line 1:"},
        {"[name\n]", "line 1:"},
        {"[]", "line 1:"},
        {"[  ]", "line 1:"},
        {"word", "line 1:"},
        {"two words", "line 1:"},
        {"= v", "line 1:"},
        {"  : v", "line 1:"},
        {"[s]\na=1\nword\nb=2", "line 3:"},
    };
    expectRejected(ini, cases);
}

}  // namespace
}  // namespace velmo::config::decode
