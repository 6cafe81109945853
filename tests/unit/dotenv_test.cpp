/*
 * Runs the dotenv decoder over tables of small inputs through the shared helpers of
 * decoder_cases.hpp, then over one very long line directly. Accepted inputs are compared with the
 * describe() text of the whole result, so a stray or lost key fails as well. Refused inputs are
 * checked only for the line their message names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

// Keys may hold dots, and a repeated key keeps its last value. A "#" outside quotes starts a
// comment even without a blank before it, so "K=a#b" gives "a". Single quotes keep everything
// literally, while double quotes decode escapes and leave an unknown one such as \q as two
// characters.
TEST(Dotenv, AcceptedLinesYieldTheirSettings) {
    const std::vector<Accept> cases = {
        {"", "{}"},
        {"\n   \n# comment\n\t# indented comment\n", "{}"},
        {"A=1", R"({A: "1"})"},
        {"  A  =  1  ", R"({A: "1"})"},
        {"export A=1", R"({A: "1"})"},
        {"export\t A = 1", R"({A: "1"})"},
        {"export=1", R"({export: "1"})"},
        {"export = 1", R"({export: "1"})"},
        {"exportA=1", R"({exportA: "1"})"},
        {"a.b_C9=x", R"({a.b_C9: "x"})"},  // keys stay flat
        {"K: v", R"({K: "v"})"},
        {"K:\t  v", R"({K: "v"})"},
        {"K: ", R"({K: ""})"},
        {"K=", R"({K: ""})"},
        {"K==1", R"({K: "=1"})"},
        {"K=a b  c  ", R"({K: "a b  c"})"},
        {"K=a # note", R"({K: "a"})"},
        {"K=a#b", R"({K: "a"})"},
        {"K=#", R"({K: ""})"},
        {"K=it's \"x\"", R"({K: "it's \"x\""})"},
        {"K= 'a #b \\n $x'", R"({K: "a #b \\n $x"})"},
        {"K='x'  # note", R"({K: "x"})"},
        {"K=''", R"({K: ""})"},
        {"K='say \"hi\"'", R"({K: "say \"hi\""})"},
        {"K=\"a # b\"#c", R"({K: "a # b"})"},
        {"K=\"a\\tb\\\"c\\\\d\\q\"", "{K: \"a\tb\\\"c\\\\d\\\\q\"}"},
        {"K=\"l1\\nl2\\r\"", "{K: \"l1\nl2\r\"}"},
        {"K=\"it's\"", R"({K: "it's"})"},
        {"\xEF\xBB\xBF" "A=1", R"({A: "1"})"},
        {"A=1\r\nB='x'\r\nC=\"y\"\r\n", R"({A: "1", B: "x", C: "y"})"},
        {"A=1\nB=2\nA=3", R"({A: "3", B: "2"})"},
    };
    expectAccepted(dotenv, cases);
}

TEST(Dotenv, AnyOtherLineFailsNamingIt) {
    const std::vector<Reject> cases = {
        {"A-B=1", "line 1:"},
        {"export A", "line 1:"},
        {"export", "line 1:"},
        {"A", "line 1:"},
        {"A:v", "line 1:"},
        {"A:", "line 1:"},
        {"A : v", "line 1:"},
        {"=1", "line 1:"},
        {"\xC3\x84=1", "line 1:"},  // letters are ASCII only
        {"A B=1", "line 1:"},
        {"A='x", "line 1:"},
        {"A=\"x", "line 1:"},
        {"A=\"x\ny\"", "line 1:"},  // a quoted value stays on its line
        {"A='x' y", "line 1:"},
        {"A=\"x\"y", "line 1:"},
        {"A=1\n\xEF\xBB\xBF" "B=2", "line 2:"},  // only the first line may start with a mark
        {"A=1\n\nB-C=2\nD=3", "line 3:"},
        {"A=1\r\nB\r\n", "line 2:"},
    };
    expectRejected(dotenv, cases);
}

TEST(Dotenv, LongLinesAreReadWhole) {
    // 1,048,576 characters, with a short setting on either side to show that the long line neither
    // swallows nor splits its neighbours.
    const std::string big(1 << 20, 'x');
    auto result = dotenv("A=1\nBIG=" + big + "\nC=3\n");
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Settings& t = result.value();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.at("A").asString(), "1");
    EXPECT_EQ(t.at("BIG").asString(), big);
    EXPECT_EQ(t.at("C").asString(), "3");
}

}  // namespace
}  // namespace velmo::config::decode
