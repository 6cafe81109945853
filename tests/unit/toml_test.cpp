/*
 * Runs TOML text straight through the decoder, without files or a store. Accepted documents are
 * compared with their described tree, and rejected ones must name the line of the fault. The last
 * two tests hold the nesting limit from both sides: extreme depth must fail quickly, and dots that
 * separate no keys must not count towards it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

using namespace std::string_literals;

TEST(Toml, AcceptsDocuments) {
    // Keys keep their case at this stage, and dates and times come out as strings. The literals
    // are split after a byte order mark because a hex escape would otherwise take the following
    // "a" as another digit.
    const std::vector<Accept> cases = {
        {"", "{}"},
        {"# only a comment\n\n", "{}"},
        {"\xEF\xBB\xBF", "{}"},
        {"\xEF\xBB\xBF" "a = 1\n", "{a: 1}"},
        {"\xFE\xFF", "{}"},
        {"\xFF\xFE", "{}"},
        {"\x00\x00\xFE\xFF"s, "{}"},
        {"\xFF\xFE\x00\x00"s, "{}"},
        {"Name = \"x\"\nn = 0xff\nf = 1.5\nb = false\n", R"({Name: "x", b: false, f: 1.5, n: 255})"},
        {"[Server.Net]\nPort = 80\n[[list]]\nv = 1\n[[list]]\nv = 2\n",
         "{Server: {Net: {Port: 80}}, list: [{v: 1}, {v: 2}]}"},
        {"a.b.c = 1\n\"q.k\" = 'lit\\'\n", R"({a: {b: {c: 1}}, q.k: "lit\\"})"},
        {"x = [1, [2, {y = \"z\"}], []]\n", R"({x: [1, [2, {y: "z"}], []]})"},
        {"s = \"\"\"\nline1\nline2\"\"\"\n", R"({s: "line1
line2"})"},
        {"s = \"\"\"a \\\n  \xC3\xA9t\xC3\xA9\"\"\"\n", "{s: \"a \xC3\xA9t\xC3\xA9\"}"},
        {"d = 1979-05-27\nt = 07:32:00.5\nl = 1979-05-27T07:32:00\n"
         "o = 1979-05-27 07:32:00Z\np = 1979-05-27T00:32:00-07:00\n",
         R"({d: "1979-05-27", l: "1979-05-27T07:32:00", o: "1979-05-27T07:32:00Z", )"
         R"(p: "1979-05-27T00:32:00-07:00", t: "07:32:00.5"})"},
    };
    expectAccepted(toml, cases);
}

TEST(Toml, RejectsWithTheLine) {
    // The s suffix keeps the texts that contain NUL bytes whole; as plain literals they would end
    // at the first one.
    const std::vector<Reject> cases = {
        {"a = \n", "", "line 1"},
        {"ok = 1\nbroken\n", "", "line 2"},
        {"a = 1\na = 2\n", "", "line 2"},
        {"[t]\n[t]\n", "", "line 2"},
        {"a = \"unterminated\n", "", "line 1"},
        {"a = 1 b = 2\n", "", "line 1"},
        {"a = 'x\xFF'\n", "", "line 1"},
        {"a = 1\xC3\xA9\n", "", "line 1"},                           // a letter right after a value
        {"\xC3\xA9 = 1\n", "", "line 1"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a = 1\n", "", "line 1"},       // a second mark is a stray character
        {"\xFF\xFE" "a\0 \0=\0 \0" "1\0\n\0"s, "", "line 1"},         // UTF-16 text after its mark
        {"\x00\x00\xFE\xFF" "\x00\x00\x00" "a"s, "", "line 1"},
    };
    expectRejected(toml, cases);
}

TEST(Toml, DeepInputFailsCleanlyAndFast) {
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    // The dotted keys and headers ending in a newline are well-formed, so only their depth can get
    // them refused. In the mixed case each piece adds four tables and a list, so 5,000 pieces make
    // 25,000 levels.
    const std::string deep[] = {
        "x = " + repeat("[", 1'000'000),
        "x = " + repeat("{a=", 1'000'000),
        "[" + repeat("a.", 1'000'000) + "a]\n",
        "[[" + repeat("a.", 1'000'000) + "a]]\n",
        repeat("a.", 1'000'000) + "a = 1\n",
        "x = {" + repeat("a.", 1'000'000) + "a = 1}\n",
        "x = [" + repeat("{a.a.a.a = [", 5'000),
        // The parser builds tables before it meets the fault at the end.
        "[" + repeat("a.", 1'000'000) + "a]\n" + "= broken\n",
    };
    // Timing starts after the texts are built, so it covers decoding alone.
    const auto start = std::chrono::steady_clock::now();
    // The label is cut to 40 characters to keep a failure from printing megabytes.
    for (const auto& text : deep) EXPECT_FALSE(toml(text).ok()) << text.substr(0, 40);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Toml, DotsInStringsAndValuesDoNotCountAsNesting) {
    // Thousands of dots that are no keys: in strings, floats, times and comments.
    std::string text = "s = \"" + std::string(20'000, '.') + "\"\n";
    text += "l = '''" + std::string(20'000, '.') + "'''\n";
    text += "# " + std::string(20'000, '.') + "\n";
    text += "f = [";
    // Each round adds a float and a time, so with the closing 2.5 the list holds 2 * 5,000 + 1 =
    // 10,001 items.
    for (int i = 0; i < 5'000; ++i) text += "1.5, 07:32:00.25, ";
    text += "2.5]\n";
    // Real nesting of 201 lists, which must still be accepted.
    text += "t = [" + std::string(200, '[') + std::string(200, ']') + "]\n";
    auto result = toml(text);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().at("f").asList().size(), 10'001u);
}

}  // namespace
}  // namespace velmo::config::decode
