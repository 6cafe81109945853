/*
 * Checks which texts the JSON decoder takes, how it renders their values, and that its faults name
 * a place. The top level must be an object or null, and null gives an empty table. The last two
 * tests cover nesting: hostile depth has to end in an error quickly, while depth up to kMaxDepth
 * has to survive intact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

using namespace std::string_literals;

// Of repeated keys the last wins. Integers keep their exact value across the signed 64-bit range;
// 18446744073709551615 lies beyond it and becomes the nearest double. An escaped surrogate pair
// joins into one four-byte UTF-8 character.
TEST(Json, AcceptsObjectsAndNull) {
    const std::vector<Accept> cases = {
        {"{}", "{}"},
        {"null", "{}"},
        {" \t\r\n null \n", "{}"},
        {"\xEF\xBB\xBF{}", "{}"},
        {R"({"a": 1, "b": -2.5, "c": true, "d": null, "e": "x"})",
         R"({a: 1, b: -2.5, c: true, d: null, e: "x"})"},
        {R"({"Key": {"Inner": [1, {"Deep": []}, "s"]}})", R"({Key: {Inner: [1, {Deep: []}, "s"]}})"},
        {R"({"a": 1, "a": 2})", "{a: 2}"},
        {R"({"": "empty key"})", R"({: "empty key"})"},
        {R"({"u": "\u00e9\ud83d\ude00\n"})", "{u: \"\xC3\xA9\xF0\x9F\x98\x80\n\"}"},
        {R"({"big": 9223372036854775807, "small": -9223372036854775808})",
         "{big: 9223372036854775807, small: -9223372036854775808}"},
        {R"({"over": 18446744073709551615})", "{over: 1.8446744073709552e+19}"},
        {R"({"e": 1e2, "z": -0})", "{e: 100, z: 0}"},
    };
    expectAccepted(json, cases);
}

// Columns count from 1: in "{} {}" the second opening brace is the fourth character, so the
// message says column 4.
TEST(Json, RejectsWithAMessageNamingThePlace) {
    const std::vector<Reject> cases = {
        {"", "", "line 1, column 1"},
        {"   \n", "", "line 2"},
        {"[]", "", "array"},
        {"[1, 2, {\"a\": 1}]", "", "array"},
        {"\"text\"", "", "string"},
        {"42", "", "number"},
        {"true", "", "boolean"},
        {"{} {}", "", "line 1, column 4"},
        {"{}x", "", "column 3"},
        {"{\"a\": 1,}", "", "column 9"},
        {"{\n\"a\":\n x\n}", "", "line 3, column 2"},
        {"{'a': 1}", "", "column 2"},
        {"{\"a\": NaN}", "", "column"},
        {"{\"a\": 01}", "", "column"},
        {"{\"a\": \"\x01\"}", "", "column"},
        {"{\"a\": \"\xFF\"}", "", "column"},
        {"{\"a\":\n 1e999}", "", "line 2"},
        {"{\"a\": 1 // c\n}", "", "column"},
        {"[1, 2", "", "column"},  // a syntax error wins over the top-level rule
        {"{\"a\": [}", "", "column 8"},
        // A NUL byte ends neither the text nor a string: what follows the
        // value must be white space.
        {"{\"a\": 1}\0"s, "line 1, column 9"},
        {"{\"a\":1}\0 not json {{{"s, "line 1, column 8"},
        {"{\"a\": \"x\0y\"}"s, "line 1, column 9"},
        {"{\"a\": 1\0}"s, "line 1, column 8"},
        // A low surrogate must follow a high one, in keys as in values.
        {R"({"\udc00": 1})", "line 1", "surrogate"},
        {R"({"a": "x\udfaay"})", "line 1", "surrogate"},
        {R"({"a": "\ud800"})", "line 1"},
    };
    expectRejected(json, cases);
}

// A million openings with no closings: the depth limit has to stop the decoder before it reaches
// the end of the text, and the message has to give that limit.
TEST(Json, DeepNestingFailsCleanlyAndFast) {
    const auto start = std::chrono::steady_clock::now();
    for (const char* open : {"[", "{\"a\":"}) {
        std::string deep = "{\"k\":";
        for (int i = 0; i < 1'000'000; ++i) deep += open;
        auto result = json(deep);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().message.find("10000"), std::string::npos) << result.error().message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Json, NestingUpToTheLimitIsKept) {
    // The top-level object is one level; the lists fill the rest.
    const std::size_t lists = kMaxDepth - 1;
    std::string text = "{\"k\":" + std::string(lists, '[') + std::string(lists, ']') + "}";
    auto result = json(text);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Node* at = &result.value().at("k");
    std::size_t depth = 0;
    // Each step enters the first element of a list, so the count is of steps, not lists: three
    // nested lists take two steps. Hence the 1 added below.
    while (at->kind() == Node::Kind::List && !at->asList().empty()) {
        at = &at->asList().front();
        ++depth;
    }
    EXPECT_EQ(depth + 1, lists);

    // One more list makes kMaxDepth + 1 levels with the object, the smallest depth that must fail.
    text = "{\"k\":" + std::string(lists + 1, '[') + std::string(lists + 1, ']') + "}";
    EXPECT_FALSE(json(text).ok());
}

}  // namespace
}  // namespace velmo::config::decode
