/*
 * Tests the HCL decoder in both its native and its JSON form. Accepted inputs are compared through
 * the describe() text of the decoded table, and refused ones by the exact line and column of the
 * fault. Thin wrappers bind the shared helpers to hcl, so the tests pass only their tables. The
 * last tests hold the two forms against each other and check the bound on nesting that applies to
 * both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

using namespace std::string_literals;

// The qualified name is needed: a plain decoded here would find this one-argument wrapper and hide
// the shared function.
std::string decoded(std::string_view text) { return decode::decoded(hcl, text); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void expectAccepted(const std::vector<Accept>& cases) { decode::expectAccepted(hcl, cases); }

// Each fault is placed exactly: "line L, column C: ".
struct Place {
    std::string input;
    int line;
    // Both count from 1, and columns count characters, not bytes: in the case with three é in a
    // quoted key, the "?" is at column 11, though it is the 14th byte.
    int column;
};

// Turns each place into the start of a message for the shared helper. The closing ": " matters,
// because without it an expected column 1 would also match column 10.
void expectRejected(const std::vector<Place>& cases) {
    std::vector<Reject> rejects;
    for (const auto& c : cases)
        rejects.push_back({c.input, "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": "});
    decode::expectRejected(hcl, rejects);
}

TEST(HclNative, EmptyAndCommentOnlyFilesHoldNoSettings) {
    expectAccepted({
        {"", "{}"},
        {" \t\r\n\n", "{}"},
        {"# hash\n// slashes\n/* block\n comment */\n", "{}"},
        {"# no line break at the end", "{}"},
    });
}

// Items need no separator, not even a line break, and may have one comma between or after them. A
// dot is part of the key and opens no nested table. The expected texts list keys in sorted order,
// whatever their order in the input.
TEST(HclNative, ItemsKeysAndSeparators) {
    expectAccepted({
        {"a = 1 b = 2", "{a: 1, b: 2}"},
        {"a = 1,\nb = 2,", "{a: 1, b: 2}"},
        {"a.b-c = 1", "{a.b-c: 1}"},
        {"_x9 = 1", "{_x9: 1}"},
        {"\"my key\" = \"v\"", "{my key: \"v\"}"},
        {"\"\" = 1", "{: 1}"},
        {"caf\u00e9 = 1\n\u043a\u043b\u044e\u0447_1 = 2", "{caf\u00e9: 1, \u043a\u043b\u044e\u0447_1: 2}"},
        {"Server { Port = 1 }", "{Server: [{Port: 1}]}"},
        {"a = 1\na = 2", "{a: 2}"},
        {"a = true b = false", "{a: true, b: false}"},
        // Comment markers are plain text inside strings, and a block
        // comment ends at its first "*/".
        {"a = \"# x // y /* z\"", "{a: \"# x // y /* z\"}"},
        {"/* a /* b */ c = 1 // d\n", "{c: 1}"},
        {"a/**/=/**/1", "{a: 1}"},
    });
}

// A block's value is a list with one table, and each label adds such a level, so a block with two
// labels nests three lists. A second block is appended if the value so far is a list holding only
// tables, or an empty one. Anything else, such as [1, {b = 1}], is replaced.
TEST(HclNative, BlocksBecomeListsOfTables) {
    expectAccepted({
        {"x { }", "{x: [{}]}"},
        {"a = { b = 1 }", "{a: [{b: 1}]}"},
        {"o = {one = 1, two = 2,}", "{o: [{one: 1, two: 2}]}"},
        {"a \"l1\" l2 { b = 1 }", "{a: [{l1: [{l2: [{b: 1}]}]}]}"},
        {"a {} , b = 1", "{a: [{}], b: 1}"},
        {"name   = \"web\"\n"
         "tags   = [\"a\", \"b\"]\n"
         "limits { cpu = 2 }\n"
         "server \"alpha\" { port = 1 }\n"
         "server \"beta\"  { port = 2 }\n"
         "pools  = [{ size = 3 }]\n",
         "{limits: [{cpu: 2}], name: \"web\", pools: [{size: 3}], "
         "server: [{alpha: [{port: 1}]}, {beta: [{port: 2}]}], tags: [\"a\", \"b\"]}"},
        // Objects inside lists stay plain tables; blocks inside those wrap again.
        {"a = [{ b { c = 1 } }]", "{a: [{b: [{c: 1}]}]}"},
        // Repeats: a block extends a list of tables, anything else replaces.
        {"a = 1\na { b = 1 }", "{a: [{b: 1}]}"},
        {"a { b = 1 }\na = 2", "{a: 2}"},
        {"a = [{b = 1}]\na { c = 2 }", "{a: [{b: 1}, {c: 2}]}"},
        {"a = []\na { c = 2 }", "{a: [{c: 2}]}"},
        {"a = [1, {b = 1}]\na { c = 2 }", "{a: [{c: 2}]}"},
        {"a { b = 1 }\na = [1]\na { c = 2 }", "{a: [{c: 2}]}"},
        {"a { x { p = 1 } x { p = 2 } }", "{a: [{x: [{p: 1}, {p: 2}]}]}"},
    });
}

// A trailing comma, line breaks and comments are allowed between elements, and inner lists are
// kept as lists without being merged.
TEST(HclNative, Lists) {
    expectAccepted({
        {"l = []", "{l: []}"},
        {"l = [1, \"x\", true, [2], ]", "{l: [1, \"x\", true, [2]]}"},
        {"l = [\n  1, # one\n  2 /* two */,\n]", "{l: [1, 2]}"},
        {"l = [[], [[]]]", "{l: [[], [[]]]}"},
    });
}

// Octal \101 is 65, the letter A, and \377 is the single byte 0xFF. Text inside ${ } is kept as
// written, with its quotes, line breaks and backslashes, up to the matching brace; so \q passes
// there, though it is refused elsewhere. "$${" keeps both dollar signs.
TEST(HclNative, StringEscapesAndInterpolation) {
    expectAccepted({
        {R"(s = "\" \\ \n \r \t \f \b \a \v")", "{s: \"\\\" \\\\ \n \r \t \f \b \a \v\"}"},
        {R"(s = "\u00e9\U0001F600")", "{s: \"\u00e9\U0001F600\"}"},
        {R"(s = "\x41\101\377")", "{s: \"AA\xff\"}"},
        {"s = \"tab\there\"", "{s: \"tab\there\"}"},
        {R"(a = "x${lookup(m, "k")}y")", R"({a: "x${lookup(m, \"k\")}y"})"},
        {"b = \"${f(\n       1)}\"", "{b: \"${f(\n       1)}\"}"},
        {R"(c = "$${x} 100%")", R"({c: "$${x} 100%"})"},
        {R"(d = "${a\q {b}}")", R"({d: "${a\\q {b}}"})"},
        {R"(e = "$ { } $")", R"({e: "$ { } $"})"},
    });
}

// "<<-" removes the terminator's indent only if every line of the body starts with it: with four
// blanks, a line of six keeps two. One shorter line, even an empty one, leaves the whole body as
// it was. Escapes are not decoded, and a terminator followed by a blank is ordinary text.
TEST(HclNative, Heredocs) {
    expectAccepted({
        {"t = <<EOF\nhello\nworld\nEOF\n", "{t: \"hello\nworld\n\"}"},
        {"t = <<EOF\nEOF\n", "{t: \"\"}"},
        {"t = <<EOF_1\n\\n ${x} \"\nEOF_1\nu = 1", "{t: \"\\\\n ${x} \\\"\n\", u: 1}"},
        {"t = <<-EOF\n    foo\n      bar\n    EOF\n", "{t: \"foo\n  bar\n\"}"},
        {"t = <<-EOF\n    foo\n\n    bar\n    EOF\n", "{t: \"    foo\n\n    bar\n\"}"},
        {"t = <<-EOF\n    foo\n  bar\n    EOF\n", "{t: \"    foo\n  bar\n\"}"},
        // An indented terminator ends a plain heredoc too, without stripping.
        {"t = <<EOF\n  x\n  EOF\n", "{t: \"  x\n\"}"},
        {"t = <<EOF\r\nx\r\nEOF\r\n", "{t: \"x\r\n\"}"},
        {"t = <<EOF\nx\nEOF", "{t: \"x\n\"}"},
        {"t = <<EOF\nfoobarEOF\nEOF \nEOF\n", "{t: \"foobarEOF\nEOF \n\"}"},
        {"l = [<<EOF\nx\nEOF\n, 2]", "{l: [\"x\n\", 2]}"},
    });
}

TEST(HclNative, NumbersKeepTheirKind) {
    // isInt chooses which of the two values is checked; the other is only a filler 0.
    struct Number {
        std::string literal;
        bool isInt;
        std::int64_t integer;
        double real;
    };
    // A leading 0 means octal, so 0755 is 7*64 + 5*8 + 5 = 493. The lowest 64-bit integer must be
    // read with its sign, because its magnitude alone doesn't fit.
    const std::vector<Number> cases = {
        {"42", true, 42, 0},
        {"-7", true, -7, 0},
        {"0", true, 0, 0},
        {"0755", true, 493, 0},
        {"-0755", true, -493, 0},
        {"0x1F", true, 31, 0},
        {"0X1f", true, 31, 0},
        {"-0x10", true, -16, 0},
        {"9223372036854775807", true, INT64_MAX, 0},
        {"-9223372036854775808", true, INT64_MIN, 0},
        {"-0x8000000000000000", true, INT64_MIN, 0},
        {"3.14", false, 0, 3.14},
        {"-0.5", false, 0, -0.5},
        {"1e10", false, 0, 1e10},
        {"1.5E-3", false, 0, 1.5e-3},
        {"2e+5", false, 0, 2e5},
    };
    for (const auto& c : cases) {
        auto result = hcl("n = " + c.literal);
        ASSERT_TRUE(result.ok()) << c.literal << ": " << result.error().message;
        const Node& v = result.value().at("n");
        if (c.isInt) {
            // The kind is asserted first, since asInteger is meant for an Integer node and a float
            // of equal value would still be the wrong result.
            ASSERT_EQ(v.kind(), Node::Kind::Integer) << c.literal;
            EXPECT_EQ(v.asInteger(), c.integer) << c.literal;
        } else {
            ASSERT_EQ(v.kind(), Node::Kind::Float) << c.literal;
            EXPECT_DOUBLE_EQ(v.asFloat(), c.real) << c.literal;
        }
    }
}

TEST(HclNative, RejectsBrokenGrammarNamingTheSpot) {
    expectRejected({
        {"a =", 1, 4},
        {"a", 1, 2},
        {"\"a\"", 1, 4},
        {"= 1", 1, 1},
        {"a \"b\" = 1", 1, 7},
        {"a b = 1", 1, 5},
        {"a \"b\" \"c\"", 1, 10},
        {"a = b", 1, 5},
        {"a = null", 1, 5},
        {"a = True", 1, 5},
        {"a = 'x'", 1, 5},
        {"a = `x`", 1, 5},
        {"a: 1", 1, 2},
        {"a = {\"k\": 1}", 1, 9},
        {"true = 1", 1, 1},
        {"<<EOF\nx\nEOF\n = 1", 1, 1},
        {"a = 1,,", 1, 7},
        {", a = 1", 1, 1},
        {"a { b = 1", 1, 10},
        {"a {\n  b = 1\n", 3, 1},
        {"a = {b}", 1, 7},
        {"}", 1, 1},
        {"a = [1 2]", 1, 8},
        {"a = [1,,2]", 1, 8},
        {"a = [,]", 1, 6},
        {"a = [1, 2", 1, 10},
        {"a = 1\nb = [\n  1,\n  2\n  3]\n", 5, 3},
        {"\"\u00e9\u00e9\u00e9\" = 1 ?", 1, 11},
        // Whole-file values and a top-level brace after a comment.
        {"[1, 2]", 1, 1},
        {"42", 1, 1},
        {"\"x\"", 1, 4},
        {"# note\n{\"a\": 1}", 2, 1},
        // Comments.
        {"/* open", 1, 1},
        {"a = 1 /* open", 1, 7},
        {"a = 1 /", 1, 7},
        {"a = 1 / 2", 1, 7},
        {"/* a /* b */ c */", 1, 16},
    });
}

// A string or heredoc that never ends is placed at its opening, here column 5, while a bad escape
// or an unclosed ${ is placed at its own first character. Octal escapes need three digits and must
// fit a byte: \0 is too short, and \400 would be 256.
TEST(HclNative, RejectsBrokenStringsAndHeredocs) {
    expectRejected({
        {"a = \"x", 1, 5},
        {"a = \"x\ny\"", 1, 5},
        {R"(a = "\q")", 1, 6},
        {R"(a = "\ ")", 1, 6},
        {R"(a = "\$")", 1, 6},
        {R"(a = "\uD800")", 1, 6},
        {R"(a = "\u12")", 1, 6},
        {R"(a = "\U00110000")", 1, 6},
        {R"(a = "\x4")", 1, 6},
        {R"(a = "\400")", 1, 6},
        {R"(a = "\0")", 1, 6},
        {"a = \"\\", 1, 5},
        {"a = \"${x\"", 1, 6},
        {"a = \"${ {x} \"\n", 1, 6},
        {"a = <<EOF\nx", 1, 5},
        {"a = <<EOF\nx\nEOFF\n", 1, 5},
        {"a = <<EOF x\nEOF\n", 1, 5},
        {"a = <<EOF # c\nEOF\n", 1, 5},
        {"a = <<FOO-\nFOO\n", 1, 5},
        {"a = << EOF\nEOF\n", 1, 5},
        {"a = <<\n", 1, 5},
        {"a = <<-\nEOF\n", 1, 5},
        {"a = <<EOF", 1, 5},
        {"a = <x", 1, 5},
    });
}

// A malformed or too large number is placed at its start, not at the character that spoils it, so
// "10s" fails at column 5. The exception is a wrong octal digit: in "08" the place is that of the
// 8. The integer limits are tested one step beyond on either side.
TEST(HclNative, RejectsBadNumbers) {
    expectRejected({
        {"a = 08", 1, 6},
        {"a = 0x", 1, 5},
        {"a = 0xg", 1, 5},
        {"a = 1e", 1, 5},
        {"a = 1e+", 1, 5},
        {"a = +1", 1, 5},
        {"a = .5", 1, 5},
        {"a = 1.", 1, 5},
        {"a = 1.2.3", 1, 5},
        {"a = 1_000", 1, 5},
        {"a = 10s", 1, 5},
        {"a = 1-2", 1, 5},
        {"a = --1", 1, 5},
        {"a = -", 1, 5},
        {"1a = 1", 1, 1},
        {"a = 9223372036854775808", 1, 5},
        {"a = -9223372036854775809", 1, 5},
        {"a = 0x8000000000000000", 1, 5},
        {"a = 01000000000000000000000", 1, 5},
        {"a = 1e400", 1, 5},
    });
}

// The s suffix keeps the NUL bytes in the inputs, where a plain literal would end at the first
// one. Malformed UTF-8 is refused even inside strings, although an escape such as \377 may produce
// such a byte.
TEST(HclNative, RejectsIllegalBytes) {
    expectRejected({
        {"a = 1\n\0"s, 2, 1},
        {"a = \"x\0y\""s, 1, 7},
        {"a = \"\xff\"", 1, 6},
        {"a = \"\xc3\"", 1, 6},
        {"a = \"\xed\xa0\x80\"", 1, 6},  // an encoded surrogate
        {"a = 1\f", 1, 6},
        {"\xEF\xBB\xBF" "a = 1", 1, 1},
        {"a = 1\n\xc2\xa0" "b = 2", 2, 1},
    });
}

TEST(HclJson, MapsLikeTheNativeForm) {
    expectAccepted({
        {"{}", "{}"},
        {" \r\n\t{}\n", "{}"},
        {R"({"a": 1, "b": "x", "c": true, "d": null, "e": 1.5, "f": [1, {"g": 2}], "h": []})",
         R"({a: 1, b: "x", c: true, d: "", e: 1.5, f: [1, {g: 2}], h: []})"},
        {R"({"server": {"alpha": {"port": 1}}})", "{server: [{alpha: [{port: 1}]}]}"},
        {R"({"a": {"x": 1}, "a": {"y": 2}})", "{a: [{x: 1}, {y: 2}]}"},
        {R"({"a": 1, "a": 2})", "{a: 2}"},
        {R"({"a": {}, "a": 2})", "{a: 2}"},
        {R"({"a": [{"x": 1}], "a": {"y": 2}})", "{a: [{x: 1}, {y: 2}]}"},
        {R"({"f": [{"g": {"h": 1}}]})", "{f: [{g: [{h: 1}]}]}"},
        {R"({"Key": {"Inner": 1}})", "{Key: [{Inner: 1}]}"},
        {R"({"s": "${x} \u00e9\n\ud83d\ude00"})", "{s: \"${x} \u00e9\n\U0001F600\"}"},
        {R"({"": 1})", "{: 1}"},
    });
}

// The spelling decides the kind, not the value: 1.0 and 1e2 are floats though they are whole
// numbers, and -0 is the integer 0.
TEST(HclJson, NumbersKeepTheirKind) {
    auto result = hcl(R"({"i": 9223372036854775807, "j": -9223372036854775808, "k": -0, "f": 1.0, "g": 1e2})");
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Settings& t = result.value();
    EXPECT_EQ(t.at("i").kind(), Node::Kind::Integer);
    EXPECT_EQ(t.at("i").asInteger(), INT64_MAX);
    EXPECT_EQ(t.at("j").asInteger(), INT64_MIN);
    EXPECT_EQ(t.at("k").kind(), Node::Kind::Integer);
    EXPECT_EQ(t.at("k").asInteger(), 0);
    EXPECT_EQ(t.at("f").kind(), Node::Kind::Float);
    EXPECT_EQ(t.at("f").asFloat(), 1.0);
    EXPECT_EQ(t.at("g").kind(), Node::Kind::Float);
    EXPECT_EQ(t.at("g").asFloat(), 100.0);
}

// Comments, single quotes and trailing commas belong to the native form at most and are refused
// here. A number out of range is placed at its first digit or sign, also deep in a list on a later
// line.
TEST(HclJson, RejectsInvalidJsonNamingTheSpot) {
    expectRejected({
        {R"({"a": 1,})", 1, 9},
        {R"({"a": 1} x)", 1, 10},
        {R"({"a": 1}})", 1, 9},
        {R"({a: 1})", 1, 2},
        {R"({"a": 1)", 1, 8},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", 3, 7},
        {R"({"a": 1} // c)", 1, 10},
        {R"({"a": 'x'})", 1, 7},
        {"{\"a\": \"\xc3\"}", 1, 8},
        // Numbers the tree can't hold.
        {R"({"i": 9223372036854775808})", 1, 7},
        {R"({"i": -9223372036854775809})", 1, 7},
        {"{\"a\": 1,\n \"b\": [1, 99999999999999999999]}", 2, 11},
        {R"({"f": 1e400})", 1, 7},
    });
}

TEST(HclJson, ConformanceObjectsAcceptedAndBrokenOnesRejected) {
    namespace fs = std::filesystem;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(VELMO_CONFORMANCE "/json/test_parsing")) {
        std::string name = entry.path().filename().string();
        // Files that a decoder may accept or refuse prove nothing here and are left out.
        if (name[0] != 'y' && name[0] != 'n') continue;
        std::string text = readFile(entry.path().string());
        std::size_t first = text.find_first_not_of(" \t\r\n");
        // Only a text that begins with "{" is read as JSON. The others would be judged as native
        // HCL, where, for example, blank input is valid, so the suite's verdict doesn't apply to
        // them.
        if (first == std::string::npos || text[first] != '{') continue;
        ++checked;
        auto result = hcl(text);
        if (name[0] == 'y') EXPECT_TRUE(result.ok()) << name << ": " << result.error().message;
        else EXPECT_FALSE(result.ok()) << name;
    }
    // Guards against a pass with nothing tested, as would happen if the folder were empty or the
    // filter above let no file through.
    EXPECT_GT(checked, 40);
}

// Both files are held against one text, so any difference between the two forms fails at least one
// of the checks.
TEST(Hcl, BothFormsOfOneFileGiveTheSameSettings) {
    const std::string expected =
        "{enabled: true, listener: [{http: [{port: 80}]}, {https: [{port: 443, tls: [{cert: "
        "\"/etc/ssl/${domain}.pem\"}]}]}], motd: \"Welcome\n  to web\n\", name: \"web\", ratio: 0.25, "
        "replicas: 3, tags: [\"edge\", \"eu-west-1\"]}";
    EXPECT_EQ(decoded(readFile(VELMO_TEST_DATA "/hcl/service.hcl")), expected);
    EXPECT_EQ(decoded(readFile(VELMO_TEST_DATA "/hcl/service.json")), expected);
}

// Nesting: exactly kMaxDepth levels decode, one more fails with a message.
TEST(Hcl, NestingIsBoundedForEveryKind) {
    const std::size_t n = kMaxDepth;
    auto repeat = [](std::string_view s, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += s;
        return out;
    };
    struct Shape {
        const char* name;
        std::function<std::string(std::size_t)> build;
    };
    // Each build(d) makes exactly d counted levels. For labels, the block itself is one, so d = 3
    // gives "a l l {}". In the JSON shapes the outermost object is not counted: d arrays sit
    // inside it, and the object shape holds d + 1 objects in all.
    const std::vector<Shape> shapes = {
        {"lists", [&](std::size_t d) { return "a = " + repeat("[", d) + repeat("]", d); }},
        {"blocks", [&](std::size_t d) { return repeat("a {\n", d) + repeat("}\n", d); }},
        {"object values", [&](std::size_t d) { return repeat("a = {", d) + repeat("}", d); }},
        {"labels", [&](std::size_t d) { return "a" + repeat(" l", d - 1) + " {}"; }},
        {"json arrays", [&](std::size_t d) { return "{\"a\": " + repeat("[", d) + repeat("]", d) + "}"; }},
        {"json objects", [&](std::size_t d) { return repeat("{\"a\": ", d) + "{}" + repeat("}", d); }},
    };
    for (const auto& shape : shapes) {
        auto deepest = hcl(shape.build(n));
        EXPECT_TRUE(deepest.ok()) << shape.name << ": " << deepest.error().message;
        auto tooDeep = hcl(shape.build(n + 1));
        ASSERT_FALSE(tooDeep.ok()) << shape.name;
        // The number is spelled out, so changing kMaxDepth means changing this text as well.
        EXPECT_NE(tooDeep.error().message.find("nesting deeper than 10000 levels"), std::string::npos)
            << shape.name << ": " << tooDeep.error().message;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with a place.
        EXPECT_EQ(tooDeep.error().message.rfind("line ", 0), 0u) << tooDeep.error().message;
    }
}

// A million levels are a hundred times the bound, and most of the inputs never close theirs. Each
// must be refused within a second, so neither the depth nor the length of the input may make the
// refusal slow.
TEST(Hcl, HugeNestingFailsFast) {
    const std::string opens(1'000'000, '[');
    std::string blocks;
    for (int i = 0; i < 1'000'000; ++i) blocks += "a{";
    std::string labels = "a";
    for (int i = 0; i < 1'000'000; ++i) labels += " l";
    std::string jsonObjects;
    for (int i = 0; i < 1'000'000; ++i) jsonObjects += "{\"a\":";
    const std::vector<std::string> inputs = {"a = " + opens, blocks, labels + " {}", "{\"a\": " + opens,
                                             jsonObjects, std::string(1'000'000, '{')};
    for (const auto& input : inputs) {
        // The steady clock is not moved by changes to the system time, which could otherwise
        // falsify the measured span.
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(hcl(input).ok()) << input.substr(0, 20);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << input.substr(0, 20);
    }
}

}  // namespace
}  // namespace velmo::config::decode
