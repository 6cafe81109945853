// Keys are folded to lower case as the tree is built, in every table that is
// not inside a list. Of keys one table holds that fold alike, the one that
// is smallest as written wins; repeats of one key are resolved first, as
// each format does (the last wins, or a format's own rule).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

struct Folding {
    const char* format;
    Decoder decode;
    std::string input;
    std::string settings;
};

TEST(KeyFolding, ClashesAndRepeatsInEveryFormat) {
    const std::vector<Folding> cases = {
        {"json", json,
         R"({"b": 1, "B": 2, "a": {"X": 1, "x": 2, "x": 3, "X": 4}, "A": {"y": 1},)"
         R"( "L": [{"K": 1, "k": 2, "K": 3}], "\u00c9": 1, "\u00e9": 2, "\u00c9T\u00c9": {"Z": 1},)"
         R"( "\u212a": "kelvin", "k": "ascii"})",
         "{a: {y: 1}, b: 2, k: \"ascii\", l: [{K: 3, k: 2}], \xC3\xA9: 1, \xC3\xA9t\xC3\xA9: {z: 1}}"},
        {"toml", toml,
         "B = 1\nb = 2\n\"\xC3\x89\" = 3\n\"\xC3\xA9\" = 4\n[T]\nX = 1\nx = 2\n[t]\ny = 1\n[[L]]\nK = 1\nk = 2\n",
         "{b: 1, l: [{K: 1, k: 2}], t: {x: 1}, \xC3\xA9: 3}"},
        {"properties", properties,
         "A.b = 1\na.B = 2\na.b = 3\nZ = x\nz.q = y\n\xC3\x89 = 1\n\xC3\xA9 = 2\nm.N = 1\nM = 2\nm.n = 3\n",
         "{a: {b: \"1\"}, m: \"2\", z: \"x\", \xC3\xA9: \"1\"}"},
        {"hcl", hcl, "A = 1\na = 2\nB { X = 1 }\nb { x = 2 }\nb { y = 3 }\nC = [1]\nc = 4\nc = 5\n",
         "{a: 1, b: [{X: 1}], c: [1]}"},
        {"hcl, JSON form", hcl,
         R"({"A": 1, "a": 2, "B": {"X": 1}, "b": {"x": 2}, "b": {"y": 3}, "L": [{"K": 1, "k": 2}]})",
         "{a: 1, b: [{X: 1}], l: [{K: 1, k: 2}]}"},
        {"dotenv", dotenv, "A=1\na=2\nA=3\nB_x=1\nb_X=2\nb_x=3\n", "{a: \"3\", b_x: \"1\"}"},
        {"ini", ini, "[S]\nk=1\nK=2\nk=3\n[s]\nk=4\nK=5\n[DEFAULT]\nx=1\n", "{default.x: \"1\", s.k: \"2\"}"},
        {"yaml", yaml, "A: 1\na: 2\nB: {X: 1, x: 2}\nb: {x: 3}\nL: [{K: 1, k: 2}]\n\xC3\x89: 1\n",
         "{a: 1, b: {x: 1}, l: [{K: 1, k: 2}], \xC3\xA9: 1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.decode, c.input, Keys::Folded), c.settings) << c.format;
}

TEST(KeyFolding, LargeTablesAreSortedAndResolvedAlike) {
    // Enough keys that the table is gathered in a region of its own, in an
    // order far from sorted, with clashes and repeats spread through it.
    std::string text;
    for (int i = 999; i >= 0; --i) {
        const std::string n = std::to_string(i);
        text += "K" + n + "=upper\nk" + n + "=lower\nK" + n + "=again\n";
    }
    auto result = dotenv(text, Keys::Folded);
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::vector<std::string> keys;
    for (const Entry& e : result.value().table()) keys.emplace_back(e.key());
    ASSERT_EQ(keys.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (const Entry& e : result.value().table()) EXPECT_EQ(e.value.asString(), "again") << e.key();
}

}  // namespace
}  // namespace velmo::config::decode

namespace velmo::config::decode {
namespace {

TEST(KeyFolding, BytesBesideTheCapitalsOrderAsWritten) {
    // Long keys that share their first eight bytes, built from the bytes on
    // either side of "A".."Z" and "a".."z": only capitals may be lowered.
    const std::string alphabet = "@AZ[`az{\x7F";
    std::map<std::string, std::pair<std::string, int>> expected;  // folded -> smallest as written, its value
    std::string text = "{";
    int value = 0;
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet) {
                const std::string key = std::string("prefix__") + a + "middle__" + b + c;
                std::string folded = key;
                for (char& ch : folded)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
                auto [at, added] = expected.try_emplace(folded, key, value);
                if (!added && key < at->second.first) at->second = {key, value};
                text += (value > 0 ? ", \"" : "\"") + key + "\": " + std::to_string(value);
                ++value;
            }
    text += "}";
    std::string want = "{";
    for (const auto& [folded, kept] : expected)
        want += (want.size() > 1 ? ", " : "") + folded + ": " + std::to_string(kept.second);
    want += "}";
    EXPECT_EQ(decoded(json, text, Keys::Folded), want);
}

}  // namespace
}  // namespace velmo::config::decode
