#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Accepted {
    std::string input;
    std::string tree;  // describe() of the decoded table
};

struct Rejected {
    std::string input;
    std::string messagePart;  // a piece the message must hold
};

// An input for a message: some run to megabytes.
std::string shown(std::string_view input) { return quote(input.substr(0, 60)); }

void expectAccepted(const std::vector<Accepted>& cases) {
    for (const auto& c : cases) {
        auto result = decode::yaml(c.input);
        ASSERT_TRUE(result.ok()) << shown(c.input) << ": " << result.error().message;
        EXPECT_EQ(describe(Value(std::move(result.value()))), c.tree) << shown(c.input);
    }
}

void expectRejected(const std::vector<Rejected>& cases) {
    for (const auto& c : cases) {
        auto result = decode::yaml(c.input);
        ASSERT_FALSE(result.ok()) << shown(c.input) << " gave " << describe(Value(std::move(result.value())));
        EXPECT_NE(result.error().message.find(c.messagePart), std::string::npos)
            << shown(c.input) << ": " << result.error().message;
    }
}

TEST(Yaml, AcceptsMappingsAndNullDocuments) {
    const std::vector<Accepted> cases = {
        // No document, or one that is null, yields no settings.
        {"", "{}"},
        {"# only\n   # comments\n", "{}"},
        {"\n\n", "{}"},
        {"---\n", "{}"},
        {"--- # empty\n...\n", "{}"},
        {"~\n", "{}"},
        {"null\n", "{}"},
        {"--- !!null\n", "{}"},
        {"\xEF\xBB\xBF" "a: 1\n", "{a: 1}"},
        // Block and flow mappings, nested either way.
        {"a: 1\nb:\n  c: x\n  d: [1, {e: f}]\n", R"({a: 1, b: {c: "x", d: [1, {e: "f"}]}})"},
        {"{a: [1, 2], \"b c\": 'it''s'}\n", R"({a: [1, 2], b c: "it's"})"},
        {"list:\n- a\n- - b\n  - c\n", R"({list: ["a", ["b", "c"]]})"},
        {"a: \"tab\\there\\u00e9\"\n", "{a: \"tab\there\xC3\xA9\"}"},
        {"lit: |\n  one\n  two\nfold: >-\n  three\n  four\n", "{fold: \"three four\", lit: \"one\ntwo\n\"}"},
        {"plain: multi\n  line\n", R"({plain: "multi line"})"},
        // Keys stay as written, whatever their scalar type; the last of two wins.
        {"1: a\ntrue: b\n~: c\n\"q\": d\n", R"({1: "a", q: "d", true: "b", ~: "c"})"},
        {"a: 1\na: 2\n", "{a: 2}"},
        {"Key: 1\nkey: 2\n", "{Key: 1, key: 2}"},
        {"\"\": empty\n", R"({: "empty"})"},
        // A collection as a key reads as its compact text form.
        {"[1, 2]: x\n{a: b}: y\n? - c\n: z\n", R"({["c"]: "z", [1, 2]: "x", {a: "b"}: "y"})"},
        // Aliases copy the anchored node; "<<" is an ordinary key.
        {"base: &b {x: 1}\nuse: *b\nlist: [*b, *b]\n", "{base: {x: 1}, list: [{x: 1}, {x: 1}], use: {x: 1}}"},
        {"k: &n name\n*n : v\n", R"({k: "name", name: "v"})"},
        {"d: &d {a: 1}\ne:\n  <<: *d\n  b: 2\n", "{d: {a: 1}, e: {<<: {a: 1}, b: 2}}"},
        {"a: &x 1\nb: *x\na2: &x 2\nc: *x\n", "{a: 1, a2: 2, b: 1, c: 2}"},
        // Only the first document counts; later ones need only be well formed.
        {"a: 1\n---\nb: 2\n", "{a: 1}"},
        {"a: 1\n--- [x]\n--- scalar\n...\n", "{a: 1}"},
        {"---\n...\n---\na: 1\n", "{}"},
        {"%YAML 1.2\n---\na: 1\n", "{a: 1}"},
        // Line ends, tabs as separation, non-ASCII text, escaped control characters.
        {"a: 1\r\nb:\r\n  - x\r\n", R"({a: 1, b: ["x"]})"},
        {"a:\t|\n  x\nb:\tc\n", "{a: \"x\n\", b: \"c\"}"},
        // A tab before text that merely starts like an indicator, or after an
        // explicit key has ended, or inside block scalar content.
        {"a:\t?x\nb:\t:y\n", R"({a: "?x", b: ":y"})"},
        {"? x\n: y\nb:\t|\n  z\n", "{b: \"z\n\", x: \"y\"}"},
        {"k: |1\n  x\n ~:\t-\n", "{k: \" x\n~:\t-\n\"}"},
        {"k: >\n  x\n   ? a:\t- b\n", "{k: \"x\n ? a:\t- b\n\"}"},
        {"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87: \xE2\x82\xAC\n", "{\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87: \"\xE2\x82\xAC\"}"},
        {"a: \"\\x01\\0\"\n", std::string("{a: \"\x01\0\"}", 9)},
    };
    expectAccepted(cases);
}

TEST(Yaml, WorkaroundsWereCheckedAgainstTheLibfyamlInUse) {
    // The guards in front of libfyaml, the way its text is read and its build
    // flags were checked against one version of it. Another may need fewer or
    // other ones: fuzz it, re-check each of them, then change the version.
    EXPECT_EQ(decode::yaml_detail::libfyamlVersion(), decode::yaml_detail::kCheckedLibfyaml);
}

TEST(Yaml, ResolvesPlainScalarsByTheCoreSchema) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Scalar {
        const char* text;
        Value value;
    };
    const std::vector<Scalar> cases = {
        {"~", nullptr}, {"null", nullptr}, {"Null", nullptr}, {"NULL", nullptr}, {"", nullptr},
        {"true", true}, {"True", true}, {"TRUE", true}, {"false", false}, {"FALSE", false},
        {"0", 0}, {"012", 12}, {"-3", -3}, {"+4", 4}, {"0x1F", 31}, {"0o17", 15},
        {"9223372036854775807", std::int64_t{9223372036854775807}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 9223372036854775808.0},
        {"1.5", 1.5}, {"-.5", -0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"-2.5E-1", -0.25},
        {".inf", inf}, {"+.Inf", inf}, {"-.INF", -inf},
        // Not in the core schema: texts.
        {"yes", "yes"}, {"off", "off"}, {"0b101", "0b101"}, {"1_000", "1_000"}, {"-0x1", "-0x1"},
        {"0x", "0x"}, {"0o8", "0o8"}, {".", "."}, {"e3", "e3"}, {"1.2.3", "1.2.3"}, {"nulls", "nulls"},
        {"+", "+"}, {"inf", "inf"}, {"NaN", "NaN"},
        // Quoted and !!str scalars are texts; other core tags resolve.
        {"\"12\"", "12"}, {"'~'", "~"}, {"!!str 7", "7"}, {"!!str", ""}, {"! 8", "8"},
        {"!!int \"7\"", 7}, {"!!bool true", true}, {"!custom 9", 9}, {"!custom '9'", "9"},
    };
    for (const auto& c : cases) {
        auto result = decode::yaml(std::string("v: ") + c.text + "\n");
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error().message;
        EXPECT_EQ(result.value().at("v"), c.value) << c.text << " gave " << describe(result.value().at("v"));
    }
    for (const char* nan : {".nan", ".NaN", ".NAN"}) {
        auto result = decode::yaml(std::string("v: ") + nan + "\n");
        ASSERT_TRUE(result.ok()) << nan;
        const Value& v = result.value().at("v");
        ASSERT_EQ(v.kind(), Value::Kind::Float) << nan;
        EXPECT_TRUE(std::isnan(v.asFloat())) << nan;
    }
}

TEST(Yaml, RejectsOtherTopLevelsAndBrokenText) {
    const std::vector<Rejected> cases = {
        // The first document must be a mapping or null.
        {"- a\n", "yaml: line 1, column 1: the top level must be a mapping, not a sequence"},
        {"\n\n[a, b]\n", "yaml: line 3, column 1: the top level must be a mapping, not a sequence"},
        {"[]\n", "not a sequence"},
        {"hello\n", "yaml: line 1, column 1: the top level must be a mapping, not a scalar"},
        {"\"x\"\n", "not a scalar"},
        {"''\n", "not a scalar"},
        {"--- 0\n", "not a scalar"},
        {"--- !!str\n", "not a scalar"},
        {"--- |\n  text\n", "not a scalar"},
        // A block scalar at column 0 ending in a line of blanks: the parser's
        // own text of it leaked (seen by the sanitizer build's leak checker).
        {"--- |\n1\n\n\n\n\n\n \n", "not a scalar"},
        {"--- [a]\n--- {b: 1}\n", "not a sequence"},
        // Broken text, in the first document or a later one.
        {"a: b: c\n", "yaml: line 1, column "},
        {"a: [1, 2\n", "yaml: line "},
        {"a: {b: 1\n", "yaml: line "},
        {"a: 'open\n", "yaml: line "},
        {"a: ]\n", "yaml: line 1, column "},
        {"a: @x\n", "yaml: line 1, column "},
        {"a:\n\tb: 1\n", "yaml: line 2, column "},
        {"a: 1\n b: 2\n", "yaml: line "},
        {"a: 1\n---\nb: ]\n", "yaml: line 3, column "},
        {"a: 1\n---\nb: [\n", "yaml: line "},
        {"a: 1\n--- x\ny: 2\n", "yaml: line "},
        // Only printable characters, in UTF-8 unless a byte-order mark says otherwise.
        {std::string("a\0:\0", 4), "yaml: line 1, column 1: only UTF-8 text is read, not UTF-16 or UTF-32"},
        {std::string("a: 1\0\n", 6), "yaml: line 1, column 5: control character 0 in the text"},
        {"a: \"\x01\"\n", "yaml: line 1, column 5: control character 1 in the text"},
        {"a: 1\n# \xFF\n", "yaml: line 2, column 3: invalid UTF-8"},
        {"a: \xED\xA0\x80\n", "yaml: line 1, column 4: invalid UTF-8"},
        {"a: \xC0\xAF\n", "yaml: line 1, column 4: invalid UTF-8"},
        // A block collection after a tab on its line, and a block scalar after
        // a tab in an explicit key: libfyaml 0.7.12 freed a key twice on
        // these; 0.8 refuses them itself.
        {"? x:\t-", "yaml: line 1, column 5: "},
        {"a:\n  ? [x]:  \t- y\n", "yaml: line 2, column 11: "},
        {"? - x:\t|\n  t\n", "yaml: line 1, column 7: "},
        {"a:\t- b\n", "yaml: line 1, column 4: "},
        {"? a:\t?x\n", "yaml: line 1, column 5: "},
        {"?\n  a: b\n  c:  \t:x\n", "yaml: line 3, column 7: "},
        {"- ? a:\t>\n    t\n", "yaml: line 1, column 1: "},
        {"? |2\n   x\n ~:\t-\n", "yaml: line 3, column 4: "},
        {"? >\n\n  x\n ~:\t-\n", "yaml: line 4, column 4: "},
        {"? x:\t|", "yaml: line 1, column 5: "},
        // The same after a directive line, a tag holding "[" and a line
        // that starts with a tab: 0.7.12 crashed on them as it tidied up.
        {"?\n%\n a:\t:c", "yaml: line 3, column 4: "},
        {"![\n? ::\t-", "yaml: line 2, column 5: "},
        {": 2\n\ta\n? x:\t>", "yaml: line 3, column 5: "},
        // Aliases must name a finished anchor.
        {"a: *nope\n", "unknown anchor nope"},
        {"a: &x [*x]\n", "unknown anchor x"},
    };
    expectRejected(cases);
}

// The text in UTF-16 or UTF-32 code units, each in the given byte order,
// after a byte-order mark.
template <class Units>
std::string encoded(const Units& units, bool bigEndian) {
    constexpr std::size_t width = sizeof(units[0]);
    std::string out;
    auto put = [&](std::uint32_t unit) {
        for (std::size_t k = 0; k < width; ++k) {
            const std::size_t shift = 8 * (bigEndian ? width - 1 - k : k);
            out += static_cast<char>((unit >> shift) & 0xFF);
        }
    };
    put(0xFEFF);
    for (auto unit : units) put(static_cast<std::uint32_t>(unit));
    return out;
}

TEST(Yaml, ReadsUtf16AndUtf32AfterAByteOrderMark) {
    const std::u16string text16 = u"a: \u00e9\r\nb: [\U0001F600, 'x']\n";
    const std::u32string text32 = U"a: \u00e9\r\nb: [\U0001F600, 'x']\n";
    const std::string tree = "{a: \"\xC3\xA9\", b: [\"\xF0\x9F\x98\x80\", \"x\"]}";
    const std::vector<Accepted> accepted = {
        {encoded(text16, false), tree},
        {encoded(text16, true), tree},
        {encoded(text32, false), tree},
        {encoded(text32, true), tree},
        {encoded(std::u16string(u"a:"), false), "{a: null}"},
        {encoded(std::u16string(), true), "{}"},
    };
    expectAccepted(accepted);
    const std::vector<Rejected> rejected = {
        {encoded(std::u16string(u"a: x\n\xD800: y\n"), false),
         "yaml: line 2, column 1: invalid UTF-16: a lone surrogate"},
        {encoded(std::u16string(u"a: \xDC00\n"), true), "yaml: line 1, column 4: invalid UTF-16: a lone surrogate"},
        {encoded(std::u16string(u"a: \xD800"), true), "invalid UTF-16: a lone surrogate"},
        {encoded(std::u16string(u"a: b"), false) + "c",
         "yaml: line 1, column 5: invalid UTF-16: the text ends inside a character"},
        {encoded(std::u32string(U"a: \xD800"), false), "invalid UTF-32: a lone surrogate"},
        {encoded(std::u32string(U"a: \x110000"), true), "invalid UTF-32: a code point past U+10FFFF"},
        {encoded(std::u32string(U"a: b"), true) + "cc", "invalid UTF-32: the text ends inside a character"},
        // The text still passes the character check.
        {encoded(std::u16string(u"a: \x7F"), false), "yaml: line 1, column 4: control character 127 in the text"},
    };
    expectRejected(rejected);
}

TEST(Yaml, RefusesCharactersOutsideYamlsSet) {
    const std::vector<Rejected> rejected = {
        {"a: \x7F\n", "yaml: line 1, column 4: control character 127 in the text"},
        {"a: \xC2\x80\n", "yaml: line 1, column 4: control character 128 in the text"},
        {"# \xC3\xA9 \xC2\x9F\n", "yaml: line 1, column 5: control character 159 in the text"},
        {"a: '\xC2\x8A'\n", "yaml: line 1, column 5: control character 138 in the text"},
        {"a: \xEF\xBF\xBE\n", "yaml: line 1, column 4: non-character U+FFFE in the text"},
        {"a: |\n  \xEF\xBF\xBF\n", "yaml: line 2, column 3: non-character U+FFFF in the text"},
    };
    expectRejected(rejected);
    // U+0085 and U+00A0 are printable; escapes stand for any character.
    const std::vector<Accepted> accepted = {
        {"a: x\xC2\x85y\xC2\xA0z\n", "{a: \"x\xC2\x85y\xC2\xA0z\"}"},
        {"a: \"\\x7F\\u0080\\uFFFE\"\n", "{a: \"\x7F\xC2\x80\xEF\xBF\xBE\"}"},
    };
    expectAccepted(accepted);
}

TEST(Yaml, OnlyAnUntaggedPlainNullOrANullTagMakesANullDocument) {
    for (const char* input : {"~\n", "--- null\n", "--- &a NULL\n", "--- !!null\n", "--- !!null ''\n"}) {
        auto result = decode::yaml(input);
        ASSERT_TRUE(result.ok()) << input << ": " << result.error().message;
        EXPECT_TRUE(result.value().empty()) << input;
    }
    for (const char* input : {"!!int null\n", "--- !!bool ~\n", "--- !!str null\n", "--- ! null\n",
                              "--- !custom\n", "--- !custom ~\n", "--- '~'\n", "--- !!null x\n"}) {
        auto result = decode::yaml(input);
        ASSERT_FALSE(result.ok()) << input;
        EXPECT_NE(result.error().message.find("the top level must be a mapping, not a scalar"), std::string::npos)
            << input << ": " << result.error().message;
    }
}

TEST(Yaml, DirectivesStandOnlyBeforeADocument) {
    // The parser skips a directive it doesn't know wherever a line starts
    // with "%"; inside a document the line is no YAML, and its content
    // would be lost.
    expectAccepted({
        {"%FOO bar\n---\na: 1\n", "{a: 1}"},
        {"a: 1\n...\n%FOO\n---\nb: 2\n", "{a: 1}"},
        {"a: |\n  %FOO\n", "{a: \"%FOO\n\"}"},
        {"a: 1\n--- |\n%FOO\n", "{a: 1}"},
    });
    expectRejected({
        {"a:\n%b: 1\n", "yaml: line 2, column 1: a directive inside a document"},
        {"a:\n  - x\n%FOO\n", "yaml: line 3, column 1: a directive inside a document"},
        {"a: 1\n%FOO\n---\nb: 2\n", "yaml: line 2, column 1: a directive inside a document"},
        {"?\n%\n%a:\t?\n", "yaml: line 2, column 1: a directive inside a document"},
        {"%FOO\n", "yaml: line 1, column 1: a directive without a document"},
        {"a: 1\n...\n%FOO\n# c\n", "yaml: line 3, column 1: a directive without a document"},
    });
}

TEST(Yaml, DirectivesAreBounded) {
    std::string tags;
    for (std::size_t i = 0; i < decode::yaml_detail::kMaxDirectives; ++i) {
        tags += "%TAG !t" + std::to_string(i) + "! tag:x,2000:\n";
    }
    auto within = decode::yaml(tags + "---\na: !t7!x 1\n");
    ASSERT_TRUE(within.ok()) << within.error().message;
    EXPECT_EQ(describe(Value(std::move(within.value()))), "{a: 1}");
    auto beyond = decode::yaml(tags + "%FOO\n---\na: 1\n");
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().message, "yaml: line 1001, column 1: more than 1000 directives");
}

TEST(Yaml, EmptyBlockScalarsAtTheEndOfTheTextAreEmpty) {
    // The parser's own reading of these came out as a stray character or
    // not at all, depending on memory it never wrote.
    expectAccepted({
        {"a: |\n  ", R"({a: ""})"},
        {"a: >\n ", R"({a: ""})"},
        {"a: |2\n    \n", R"({a: ""})"},
        {"a: >1 # note\n  \n", R"({a: ""})"},
        {"a:\n  b: |-\n    ", R"({a: {b: ""}})"},
        {"a: |", R"({a: ""})"},
        // With content, or keeping line breaks, they read as ever.
        {"a: |\n  x\n  ", "{a: \"x\n\"}"},
        {"a: |+\n  x\n\n", "{a: \"x\n\n\"}"},
        {"a: |+\n\n", "{a: \"\n\"}"},
        {"a: |\n  \nb: 1\n", R"({a: "", b: 1})"},
    });
}

TEST(Yaml, SingleQuotedScalarsUnescapeAndFold) {
    const std::vector<Accepted> cases = {
        {"a: 'it''s'\nb: ''''\nc: ''\nd: ' x  '\n", R"({a: "it's", b: "'", c: "", d: " x  "})"},
        {"a: '''''''''x'''\n", R"({a: "''''x'"})"},
        // A break between text folds to a space; white space around it goes.
        {"a: 'one\n  two'\n", R"({a: "one two"})"},
        {"a: 'one \t\n \t two'\n", R"({a: "one two"})"},
        {"a: 'x''\n  ''y'\n", R"({a: "x' 'y"})"},
        // Each empty line, blank or not, is a line break.
        {"a: 'one\n\n  two'\n", "{a: \"one\ntwo\"}"},
        {"a: 'one\n  \n  \t\n  two'\n", "{a: \"one\n\ntwo\"}"},
        {"a: 'one\r\n  two\r\n\r\n  three'\r\n", "{a: \"one two\nthree\"}"},
        // Breaks at the very start or end fold too.
        {"a: '\n  x\n  '\n", R"({a: " x "})"},
        {"a: 'x\n\n  '\n", "{a: \"x\n\"}"},
        // In flow collections, as keys, through aliases and tags.
        {"a: ['p\n  q', 'it''s']\n", R"({a: ["p q", "it's"]})"},
        {"'k''ey': v\n", R"({k'ey: "v"})"},
        {"a: &x 'q''q'\n*x : v\n", R"({a: "q'q", q'q: "v"})"},
        {"a: !!int '12'\n", "{a: 12}"},
    };
    expectAccepted(cases);
}

TEST(Yaml, BracketsOutsideFlowCollectionsDoNotCountAsNesting) {
    // Far more "[" and "{" than the nesting limit, none of them a flow
    // indicator: each file is valid and must decode.
    const std::string many = repeat("[{", 15000);
    struct Case {
        std::string input;
        std::string value;  // the value of key a
    };
    const std::vector<Case> cases = {
        {"a: \"" + many + "\"\n", many},
        {"a: \"\\\"" + many + "\"\n", "\"" + many},
        {"a: '" + many + "'\n", many},
        {"a: 'it''s " + many + "'\n", "it's " + many},
        {"a: x" + many + "\n", "x" + many},
        {"a: x'y " + many + "\n", "x'y " + many},
        {"a: x\n  " + many + "\n", "x " + many},
        {"a: x\n  'y\n  " + many + "\n", "x 'y " + many},
        {"a: |\n  " + many + "\n  " + many + "\n", many + "\n" + many + "\n"},
        {"a: >\n\n  " + many + "\n", "\n" + many + "\n"},
        {"# " + many + "\na: x # " + many + "\n", "x"},
        {"a: [\"" + many + "\", '" + many + "']\n", ""},
        {"a: x\n--- |\n" + many + "\n", "x"},
    };
    for (const auto& c : cases) {
        auto result = decode::yaml(c.input);
        ASSERT_TRUE(result.ok()) << c.input.substr(0, 30) << ": " << result.error().message;
        const Value& a = result.value().at("a");
        if (a.kind() == Value::Kind::List) {
            ASSERT_EQ(a.asList().size(), 2u);
            EXPECT_EQ(a.asList()[0].asString(), many);
            EXPECT_EQ(a.asList()[1].asString(), many);
        } else {
            EXPECT_EQ(a.asString(), c.value) << c.input.substr(0, 30);
        }
    }
}

TEST(Yaml, BracketsInsideFlowCollectionsAndDirectivesDoNotCountAsNesting) {
    // Far more openers than the nesting limit, in the places a lexical pass
    // is easiest to lose its way: a comment, escapes and quotes inside a flow
    // collection, a directive line, a tag made of brackets, a continuation
    // line after a tab, a block scalar with an indentation indicator.
    const std::string many = repeat("[{", 15000);
    const std::string brackets = repeat("[", 15000);
    const std::vector<Accepted> cases = {
        {"a: [x, # " + many + "\n  y]\n", R"({a: ["x", "y"]})"},
        {"a: [\"\\\"" + many + "\", z]\n", "{a: [\"\\\"" + many + "\", \"z\"]}"},
        {"a: [\"x\\\n  " + many + "\", z]\n", "{a: [\"x" + many + "\", \"z\"]}"},
        {"a: ['it''s " + many + "', z]\n", "{a: [\"it's " + many + "\", \"z\"]}"},
        {"%TAG !e! tag:x,2000:" + brackets + "\n---\na: !e!v 1\n", "{a: 1}"},
        {"%FOO x: " + many + "\n---\na: 1\n", "{a: 1}"},
        {"a: !" + brackets + " v\n", R"({a: "v"})"},
        {"a: [!" + brackets + " x, y]\n", R"({a: ["x", "y"]})"},
        {"a: x\n\t" + many + "\n", "{a: \"x " + many + "\"}"},
        {"a:\n- |1\n  x\n " + many + "\n", "{a: [\" x\n" + many + "\n\"]}"},
    };
    expectAccepted(cases);
}

TEST(Yaml, NestingStopsAtTheLimit) {
    const std::size_t limit = decode::kMaxDepth;
    // The top table counts as one level.
    auto within = decode::yaml("a: " + repeat("[", limit - 1) + repeat("]", limit - 1) + "\n");
    EXPECT_TRUE(within.ok()) << within.error().message;
    auto flowBeyond = decode::yaml("a: " + repeat("[", limit) + repeat("]", limit) + "\n");
    EXPECT_FALSE(flowBeyond.ok());
    auto flowOnlyBeyond = decode::yaml("\n" + repeat("[", limit + 1));
    ASSERT_FALSE(flowOnlyBeyond.ok());
    EXPECT_EQ(flowOnlyBeyond.error().message,
              "yaml: line 2, column 10001: flow collections nested more than 10000 deep");
    auto blockWithin = decode::yaml("a:\n" + repeat("- ", limit - 1) + "x\n");
    EXPECT_TRUE(blockWithin.ok()) << blockWithin.error().message;
    auto blockBeyond = decode::yaml("a:\n" + repeat("- ", limit) + "x\n");
    EXPECT_FALSE(blockBeyond.ok());
}

TEST(Yaml, FlowCollectionsWhereAKeyMayStartAreBoundedOnTheirLine) {
    // The parser keeps every token of a flow collection that may still be a
    // key until the collection or its line ends.
    auto items = [](std::size_t count, std::string_view separator) {
        return "[" + repeat(std::string("1,") + std::string(separator), count) + "1]";
    };
    const std::string tooMany = items(30000, " ");
    expectRejected({
        {"a:\n- " + tooMany + "\n", "yaml: line 2, column 3: a flow collection where a key may start holds more "
                                     "than 50000 tokens on its line"},
        {"a: [x, " + tooMany + "]\n", "yaml: line 1, column 8: a flow collection where a key may start"},
        {"{a: " + tooMany + "}\n", "yaml: line 1, column 1: a flow collection where a key may start"},
        {"a:\n  " + tooMany + "\n", "yaml: line 2, column 3: a flow collection where a key may start"},
        {tooMany + ": x\n", "yaml: line 1, column 1: a flow collection where a key may start"},
    });
    // Where no key may start, within the bound, or across lines, they read.
    for (const std::string& input : {"a: " + items(100000, " ") + "\n", "a:\n- " + items(20000, " ") + "\n",
                                     "a:\n- " + items(100000, "\n  ") + "\n", "{a: " + items(100000, "\n ") + "}\n"}) {
        auto result = decode::yaml(input);
        ASSERT_TRUE(result.ok()) << shown(input) << ": " << result.error().message;
    }
}

TEST(Yaml, MillionFoldNestingFailsQuickly) {
    const std::size_t million = 1'000'000;
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"flow sequences", repeat("[", million)},
        {"flow sequences, one a line", repeat("[\n", million)},
        {"flow mappings", repeat("{", million)},
        {"flow mappings with keys", "a: " + repeat("{a: ", million)},
        {"flow sequences after items", "- " + repeat("[x, ", million)},
        {"flow after a quoted key", "{\"a\":" + repeat("[", million)},
        {"flow after an anchor and a tag", "a: &x !!seq " + repeat("[", million)},
        {"flow after a plain scalar with a quote", "a: x 'y\n" + repeat("[", million)},
        {"block sequences", "a:\n" + repeat("- ", million) + "x\n"},
        {"explicit keys", repeat("? ", million) + "x\n"},
        {"block sequences in a later document", "a: 1\n---\n" + repeat("- ", million) + "x\n"},
        {"indented block mappings", [] {
             std::string text;
             for (std::size_t i = 0; i <= decode::kMaxDepth; ++i) text += std::string(i, ' ') + "a:\n";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto result = decode::yaml(c.input);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find("nested more than 10000 deep"), std::string::npos)
            << c.name << ": " << result.error().message;
        EXPECT_LT(seconds, 5.0) << c.name;
    }
}

std::string aliasLevels(std::size_t levels, std::size_t fanOut, const std::string& leaf) {
    std::string text = "l0: &l0 " + leaf + "\n";
    for (std::size_t i = 1; i <= levels; ++i) {
        std::string refs;
        for (std::size_t k = 0; k < fanOut; ++k) refs += (k ? ", *l" : "*l") + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + refs + "]\n";
    }
    return text;
}

TEST(Yaml, AliasExpansionIsBounded) {
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"nine levels of nine aliases", aliasLevels(9, 9, "[lol, lol, lol, lol, lol, lol, lol, lol, lol]")},
        {"thirty levels of two aliases", aliasLevels(30, 2, "x")},
        {"a long text aliased many times", "s: &s \"" + std::string(100'000, 'x') + "\"\nl: [" +
                                                repeat("*s, ", 5000) + "*s]\n"},
        {"nested anchors, each aliased", [] {
             std::string text = "a: ";
             for (int i = 0; i < 5000; ++i) text += "&n" + std::to_string(i) + " [";
             text += repeat("]", 5000) + "\nb: [";
             for (int i = 0; i < 5000; ++i) text += "*n" + std::to_string(i) + ", ";
             return text + "x]\n";
         }()},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto result = decode::yaml(c.input);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find("aliases expand to too much data"), std::string::npos)
            << c.name << ": " << result.error().message;
        EXPECT_LT(seconds, 5.0) << c.name;
    }
    // Ordinary reuse stays well inside the bound: 9^4 leaves.
    auto modest = decode::yaml(aliasLevels(4, 9, "leaf"));
    ASSERT_TRUE(modest.ok()) << modest.error().message;
    EXPECT_EQ(describe(modest.value().at("l1")), "[" + repeat("\"leaf\", ", 8) + "\"leaf\"]");
    EXPECT_EQ(modest.value().at("l4").asList().size(), 9u);
}

TEST(Yaml, LargeFileDecodesInLinearTime) {
    auto build = [](std::size_t bytes) {
        std::string text;
        text.reserve(bytes + 64);
        for (std::size_t i = 0; text.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            text += "k" + n + ":\n  name: \"item " + n + "\"\n  tags: [a, " + n + "]\n";
        }
        return text;
    };
    auto seconds = [](const std::string& text, std::size_t& entries) {
        const auto start = std::chrono::steady_clock::now();
        auto result = decode::yaml(text);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(result.ok());
        entries = result.ok() ? result.value().size() : 0;
        return s;
    };
    const std::string small = build(1u << 20);
    const std::string large = build(16u << 20);
    std::size_t smallEntries = 0, largeEntries = 0;
    const double smallSeconds = seconds(small, smallEntries);
    const double largeSeconds = seconds(large, largeEntries);
    EXPECT_GT(largeEntries, 12 * smallEntries);
    EXPECT_LT(largeSeconds, 30 * std::max(smallSeconds, 0.01)) << smallSeconds << " s vs " << largeSeconds << " s";
}

}  // namespace
}  // namespace velmo::config
