#include <gtest/gtest.h>

#include <string>

#include "config/builder.hpp"
#include "config/settings.hpp"

namespace velmo::config {
namespace {

TEST(SettingsTree, DescribesNestedTrees) {
    Builder b(Keys::AsWritten);
    b.key("z");
    b.beginTable();
    b.key("b");
    b.beginList();
    b.boolean(true);
    b.string("x\"y");
    b.null();
    b.real(1.5);
    b.string(std::string(40, 'l'));
    b.end();
    b.end();
    b.key("a");
    b.integer(1);
    Settings s = std::move(b).finish();
    EXPECT_EQ(describe(s), R"({a: 1, z: {b: [true, "x\"y", null, 1.5, ")" + std::string(40, 'l') + "\"]}}");
    EXPECT_EQ(s.at("z").asTable().at("b").asList().size(), 5u);
    EXPECT_EQ(s.find("y"), nullptr);
}

TEST(SettingsTree, TextsOfEveryLengthKeepTheirBytes) {
    // Short texts live in the node itself; the boundary and a NUL must not
    // change a byte.
    for (std::size_t n : {0u, 1u, 13u, 14u, 15u, 300u}) {
        std::string text(n, 'a');
        if (n > 0) text[n / 2] = '\0';
        Builder b(Keys::AsWritten);
        b.key(std::string(n, 'k'));
        b.string(text);
        Settings s = std::move(b).finish();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s.table().begin()->key(), std::string(n, 'k'));
        EXPECT_EQ(s.table().begin()->value.asString(), text) << n;
    }
}

TEST(SettingsTree, ANodeMayStandInSeveralPlaces) {
    // What an alias needs: a finished table added again, not copied.
    Builder b(Keys::AsWritten);
    b.key("a");
    b.beginTable();
    b.key("x");
    b.string(std::string(20, 'v'));
    Node shared = b.end();
    b.key("b");
    b.beginList();
    b.node(shared);
    b.node(shared);
    b.end();
    Settings s = std::move(b).finish();
    const std::string t = "{x: \"" + std::string(20, 'v') + "\"}";
    EXPECT_EQ(describe(s), "{a: " + t + ", b: [" + t + ", " + t + "]}");
    Settings copy = s.clone();
    s = Settings();
    EXPECT_EQ(describe(copy), "{a: " + t + ", b: [" + t + ", " + t + "]}");
}

// 200,000 levels: teardown, copy and comparison must not recurse.
TEST(SettingsTree, DeepTreesCopyCompareAndFreeWithoutRecursion) {
    constexpr int kLevels = 200'000;
    auto deep = [](int leaf) {
        Builder b(Keys::AsWritten);
        b.key("k");
        for (int i = 0; i < kLevels; ++i) {
            if (i % 2 == 0) {
                b.beginList();
            } else {
                b.beginTable();
                b.key("t");
            }
        }
        b.integer(leaf);
        for (int i = 0; i < kLevels; ++i) b.end();
        return std::move(b).finish();
    };
    Settings one = deep(1);
    Settings copy = one.clone();
    EXPECT_TRUE(copy == one);
    EXPECT_FALSE(deep(2) == one);
    one = Settings();
    EXPECT_TRUE(one.empty());
}

TEST(SettingsTree, LargeListsKeepEveryItemInOrder) {
    // Far more items than the shared stack holds before a list moves to a
    // region of its own, with a nested list open in between.
    Builder b(Keys::AsWritten);
    b.key("l");
    b.beginList();
    for (int i = 0; i < 100'000; ++i) {
        if (i == 5'000) {
            b.beginList();
            for (int j = 0; j < 3'000; ++j) b.integer(-j);
            b.end();
        }
        b.integer(i);
    }
    b.end();
    Settings s = std::move(b).finish();
    auto list = s.at("l").asList();
    ASSERT_EQ(list.size(), 100'001u);
    EXPECT_EQ(list[4'999].asInteger(), 4'999);
    ASSERT_EQ(list[5'000].kind(), Node::Kind::List);
    EXPECT_EQ(list[5'000].asList()[2'999].asInteger(), -2'999);
    EXPECT_EQ(list[100'000].asInteger(), 99'999);
}

}  // namespace
}  // namespace velmo::config
