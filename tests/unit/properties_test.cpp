/*
 * Checks the properties decoder from the splitting of lines through continuation, escapes and
 * references to the nesting of keys at dots. Most tests compare small texts with the tree or the
 * fault they must give. Others press on the limits for reference depth, expanded size and key
 * depth. The last one generates files and holds the normal decoder to the result of building from
 * all lines at once. The fixture fixes the environment variables that references may fall back on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/decode/properties_sorted.hpp"
#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

// Sets environment variables for one test and puts the old values back.
class Properties : public ::testing::Test {
protected:
    // One variable holds text that itself looks like a reference, one shares its name with a key
    // in a file, and one is removed so that a reference to it finds nothing.
    void SetUp() override {
        set("HOME", "/home/u");
        set("USER", "ann");
        set("VELMO_PROPS_RAW", "${HOME}");
        set("VELMO_PROPS_SHADOWED", "from-env");
        set("VELMO_PROPS_UNSET", nullptr);
    }
    void TearDown() override {
        for (auto& [name, old] : saved_) {
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // A null value removes the variable. The old value is copied before the change, since setenv
    // may invalidate what getenv returned, and nullopt keeps "was not set" apart from "was empty".
    void set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A chain k0 -> k1 -> ... of `references` references ending in `end`.
std::string chain(int references, bool deepestFirst, const std::string& end = "end") {
    // There is one line more than references: chain(2, false) gives k0=${k1}, k1=${k2} and k2=end.
    std::vector<std::string> lines;
    for (int i = 0; i <= references; ++i)
        lines.push_back("k" + std::to_string(i) + "=" +
                        (i < references ? "${k" + std::to_string(i + 1) + "}" : end));
    if (deepestFirst) std::reverse(lines.begin(), lines.end());
    std::string text;
    for (auto& l : lines) text += l + "\n";
    return text;
}

// A key ends at the first unescaped blank, "=" or ":". Only one "=" or ":" is taken as the
// separator, so "k = = v" has the value "= v", and in "k v = w" the blank has already separated,
// which leaves "v = w". Blanks at the end of a value are kept.
TEST_F(Properties, LinesSplitIntoKeysAndValues) {
    expectAccepted(properties, {
        {"", "{}"},
        {"# comment\n  ! comment\n \t\f\n", "{}"},
        {"Truth = Beauty", R"({Truth: "Beauty"})"},
        {"  Truth:Beauty", R"({Truth: "Beauty"})"},
        {"Truth    Beauty", R"({Truth: "Beauty"})"},
        {"k = = v", R"({k: "= v"})"},
        {"k:=v", R"({k: "=v"})"},
        {"k v = w", R"({k: "v = w"})"},
        {"k = v # no comment here", R"({k: "v # no comment here"})"},
        {"k = v  ", R"({k: "v  "})"},
        {"cheeses", R"({cheeses: ""})"},
        {"k  ", R"({k: ""})"},
        {"=v", R"({: "v"})"},
        {":", R"({: ""})"},
        {"a\\ b\\:c\\=d = e", R"({a b:c=d: "e"})"},
        {"\\#x = 1", R"({#x: "1"})"},
        {"k = \\  v", R"({k: "  v"})"},
        {"k\\\\ v", R"({k\: "v"})"},
        {"k\vx = 1", "{k\vx: \"1\"}"},  // vertical tab is no separator
        {"a=1\r\nb=2\rc=3\n", R"({a: "1", b: "2", c: "3"})"},
        {"a=1\nb=2\na=3", R"({a: "3", b: "2"})"},
        {"\xEF\xBB\xBFk=1", "{\xEF\xBB\xBFk: \"1\"}"},  // a byte-order mark is text
    });
}

// A line goes on when its last backslash is not itself escaped, so the path ending in two
// backslashes stops there and "next" is a key of its own. The next line loses its leading blanks
// and is not looked at as a comment. Comment lines never continue.
TEST_F(Properties, ContinuationLinesJoin) {
    expectAccepted(properties, {
        {"fruits = apple, banana, \\\n         pear", R"({fruits: "apple, banana, pear"})"},
        {"a = x\\\r\n\t y\\\r  z", R"({a: "xyz"})"},
        {"path = C:\\\\dir\\\\\nnext = 1", R"({next: "1", path: "C:\\dir\\"})"},
        {"a = x\\\n    # not a comment", R"({a: "x# not a comment"})"},
        {"a = x\\\n   \nb = 2", R"({a: "x", b: "2"})"},
        {"# comment \\\nb = 2", R"({b: "2"})"},
        {"k = v\\\n", R"({k: "v"})"},
        {"# comment \\", "{}"},
        {"ke\\\n  y = 1", R"({key: "1"})"},
    });
}

TEST_F(Properties, EscapesDecode) {
    expectAccepted(properties, {
        {"k = \\t\\n\\r\\f|\\z\\b\\0\\\"\\'\\!", "{k: \"\t\n\r\f|zb0\\\"'!\"}"},
        {"k = \\u0041\\u00e9\\u20AC", R"({k: "Aé€"})"},
        {"k = \\u00\\\n    41", R"({k: "A"})"},
        {"k = \\uD83D\\uDE00", R"({k: "😀"})"},
        {"k = \\uD83Dx\\uDE00", R"({k: "�x�"})"},
        {"k = \\\\u0041", R"({k: "\\u0041"})"},
        {"\\u006b = v", R"({k: "v"})"},
        {"k = \xff!", R"({k: "�!"})"},
        {"k = a\\u0000b", std::string("{k: \"a\0b\"}", 10)},
    });
}

// A name is looked up among the file's keys first, then in the environment, and is empty if
// neither has it. An empty value in the file still hides the variable. Escapes are decoded before
// references are expanded, so a backslash before "$" doesn't prevent expansion. A reference ends
// at the first "}", which is why "${a${b}}" leaves a "}" behind.
TEST_F(Properties, ReferencesExpand) {
    expectAccepted(properties, {
        {"a=x\nb=${a}${a}-${a}", R"({a: "x", b: "xx-x"})"},
        {"b=<${a}>\na=${c}\nc=z", R"({a: "z", b: "<z>", c: "z"})"},
        {"home=${HOME}", R"({home: "/home/u"})"},
        {"v=[${VELMO_PROPS_UNSET}]", R"({v: "[]"})"},
        {"v=${VELMO_PROPS_RAW}", R"({v: "${HOME}"})"},  // environment text is not expanded again
        {"VELMO_PROPS_SHADOWED=\nv=(${VELMO_PROPS_SHADOWED})", R"x({VELMO_PROPS_SHADOWED: "", v: "()"})x"},
        {"v=$HOME {x} $ {y}", R"({v: "$HOME {x} $ {y}"})"},
        {"v=${a${b}}", R"({v: "}"})"},  // the name is "a${b"
        {"${a}=1", R"({${a}: "1"})"},   // keys are not expanded
        {"v=\\${HOME}", R"({v: "/home/u"})"},
        {"a=1\na=${b}\nb=2", R"({a: "2", b: "2"})"},  // only the value that wins is expanded
    });
}

// Keys split after their escapes are decoded, so an escaped dot splits too, and an empty segment
// is a key like any other. When a name is both a text and a table, the later line wins: "a=1" then
// "a.b=2" leaves the table, and the other order leaves the text.
TEST_F(Properties, KeysNestAtDots) {
    expectAccepted(properties, {
        {"a.b=1", R"({a: {b: "1"}})"},
        {"a.b.c=x\na.d=y", R"({a: {b: {c: "x"}, d: "y"}})"},
        {"a\\.b=1", R"({a: {b: "1"}})"},
        {"a..b=1", R"({a: {: {b: "1"}}})"},
        {".a=1", R"({: {a: "1"}})"},
        {"a.=1", R"({a: {: "1"}})"},
        {"a=1\na.b=2", R"({a: {b: "2"}})"},
        {"a.b=2\na=1", R"({a: "1"})"},
        {"a.b=2\na.b.c=3", R"({a: {b: {c: "3"}}})"},
        {"a=1\na.b=2\na=3", R"({a: "3"})"},
        {"a=1\na.b=${x}\na=3\nx=y", R"({a: "3", x: "y"})"},
        {"# service\napp.name = demo\napp.url  = http://${host}:${port}/\nhost     = localhost\n"
         "port     = 8080\nowner    = ${USER}\n",
         R"({app: {name: "demo", url: "http://localhost:8080/"}, host: "localhost", owner: "ann", port: "8080"})"},
    });
}

TEST_F(Properties, FaultsFailTheFileNamingTheLine) {
    expectRejected(properties, {
        {"k=\\u12", "line 1:", "\\u"},
        {"a=1\nk=\\u12G4", "line 2:", "\\u"},
        {"k=\\uu0041", "line 1:", "\\u"},
        {"\\u00x=1", "line 1:", "\\u"},
        {"k=abc\\\n  \\u1", "line 2:", "\\u"},
        {"k = v\\", "line 1:", "backslash"},
        {"k\\", "line 1:", "backslash"},
        {"k\\\\\\", "line 1:", "backslash"},
        {"a=1\nb=x\\\n  y\\", "line 3:", "backslash"},
        {"a=${b", "line 1:", "\"}\""},
        {"a=1\nz=x${", "line 2:", "\"}\""},  // even a value nobody refers to
        {"a=${a}", "line 1:", "\"a\""},
        {"x=1\na=${b}\nb=${a}", "line", "being expanded"},
    });
}

// A reference to the environment counts as a level too: 63 references ending in ${HOME} make 64
// and pass, while 64 ending in it make 65 and fail. Both line orders must agree, so the depth
// can't depend on which values were expanded earlier.
TEST_F(Properties, ReferencesNestAtMost64Deep) {
    for (bool deepestFirst : {false, true}) {
        EXPECT_TRUE(properties(chain(64, deepestFirst)).ok()) << deepestFirst;
        EXPECT_TRUE(properties(chain(63, deepestFirst, "${HOME}")).ok()) << deepestFirst;
        for (const auto& text : {chain(65, deepestFirst), chain(64, deepestFirst, "${HOME}")}) {
            auto result = properties(text);
            ASSERT_FALSE(result.ok()) << deepestFirst;
            EXPECT_NE(result.error().message.find("64"), std::string::npos) << result.error().message;
        }
    }
    auto top = properties(chain(64, false));
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top.value().at("k0").asString(), "end");
}

// Each key is twice the next one, so key0 would grow to 2^40 characters. The chain is only 40
// deep, within the limit of 64, so it has to be stopped by its size, and before the text is really
// built.
TEST_F(Properties, DoublingReferencesFailFast) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "key" + std::to_string(i) + " = ${key" + std::to_string(i + 1) + "}${key" +
                std::to_string(i + 1) + "}\n";
    text += "key40 = x\n";
    const auto start = std::chrono::steady_clock::now();
    auto result = properties(text);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("grows past"), std::string::npos) << result.error().message;
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST_F(Properties, KeysNestNoDeeperThanTheLimit) {
    std::string dots(kMaxDepth - 1, '.');
    EXPECT_TRUE(properties("a" + dots + "=1").ok());
    auto result = properties("x=1\na." + dots + "=1");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("line 2:")) << result.error().message;
}

// A file whose lines fill each table in one run is built line by line; any
// other from all its lines at once. Over generated files, with keys that
// clash, nest, repeat and fold alike, both ways must give the same tree or
// the same fault.
TEST_F(Properties, BuiltLineByLineAsFromAllLines) {
    // The fixed seed makes each run of a build generate the same files, so a failure can be
    // repeated.
    std::mt19937 random(11);
    // Gives 0 to n - 1. n must not be 0, which is why values ask whether there are names yet
    // before picking one.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // As written, and as a reference names it: "\u0041" is "A", and an
    // escaped dot still splits.
    struct Segment {
        const char* written;
        const char* name;
    };
    const Segment segments[] = {{"a", "a"},   {"b", "b"},   {"A", "A"},       {"", ""},
                                {"ab", "ab"}, {"aB", "aB"}, {"\\u0041", "A"}, {"x\\.y", "x.y"},
                                {"\xC3\x89", "\xC3\x89"}, {"\xC3\xA9", "\xC3\xA9"}};
    // Keys from a few segments, values with references to earlier keys.
    auto mixed = [&] {
        std::string text;
        std::vector<std::string> names;
        // Drawn once for the file, so some files stay flat while others have keys of up to four
        // segments.
        const std::size_t depth = pick(4);
        for (std::size_t line = 0, lines = 1 + pick(25); line < lines; ++line) {
            std::string key, name;
            for (std::size_t i = 0, n = 1 + pick(depth + 1); i < n; ++i) {
                const Segment& s = segments[pick(std::size(segments))];
                key += (i > 0 ? "." : "") + std::string(s.written);
                name += (i > 0 ? "." : "") + std::string(s.name);
            }
            std::string value;
            for (std::size_t part = 0, parts = pick(4); part < parts; ++part) {
                switch (pick(6)) {
                case 0: value += "text"; break;
                // Only names from earlier lines are used, but a key can come up again, as in
                // "a=text" followed by "a=${a}", so references in a loop occur as well.
                case 1: value += names.empty() ? "x" : "${" + names[pick(names.size())] + "}"; break;
                case 2: value += "${HOME}"; break;
                case 3: value += "\\u00e9"; break;
                case 4: value += "\\\n   more"; break;
                // Now and then a reference is opened without its "}", so that faults are compared
                // and not only trees.
                default: value += pick(50) == 0 ? "${" : " $x} "; break;
                }
            }
            text += key + (pick(2) ? " = " : ":") + value + (pick(4) ? "\n" : "\r\n");
            // Added after the value is made, so a line doesn't pick its own name unless an earlier
            // line had it too.
            names.push_back(name);
        }
        return text;
    };
    // Tables named in a rising order, now and then returned to, or replaced
    // by a text before they are.
    auto rising = [&] {
        std::string text;
        std::vector<std::string> tables;
        for (std::size_t i = 0, n = 1 + pick(40); i < n; ++i) {
            // The factor of 1 to 3 makes numbers skip and sometimes meet: 6 can come from i = 6,
            // from 3 doubled or from 2 tripled. A capital "T" gives a table that clashes with its
            // lower-case twin only when keys are folded.
            std::string table = (pick(8) == 0 ? "T" : "t") + std::to_string(i * (1 + pick(3)));
            if (!tables.empty() && pick(10) == 0) table = tables[pick(tables.size())];
            tables.push_back(table);
            switch (pick(6)) {
            case 0: text += table + "=text\n"; break;
            // Here the whole table gives way to a text, and in the next case only the inner table
            // y does.
            case 1: text += table + ".x=1\n" + table + "=replaced\n"; break;
            case 2: text += table + ".y.z=2\n" + table + ".y=text\n"; break;
            default: text += table + ".x=" + std::to_string(i) + "\n"; break;
            }
        }
        return text;
    };
    // Even files have mixed keys and odd ones rising tables, and each is decoded with keys as
    // written and folded, which makes 6000 comparisons.
    for (int file = 0; file < 3000; ++file) {
        const std::string text = file % 2 == 0 ? mixed() : rising();
        for (Keys keys : {Keys::AsWritten, Keys::Folded}) {
            auto fromAll = properties_detail::propertiesBuiltFromAll(text, keys);
            // A fault becomes text as well, so both ways must agree on the message and the line it
            // names, not just on failing.
            const std::string want = fromAll ? describe(fromAll.value()) : "error: " + fromAll.error().message;
            ASSERT_EQ(decoded(properties, text, keys), want) << quote(text);
        }
    }
}

}  // namespace
}  // namespace velmo::config::decode
