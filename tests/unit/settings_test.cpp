#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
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

// Tables of every size the builder orders differently (by insertion, by
// merging the runs in order, by sorting), given their keys in orders that
// make one run, a few runs or many, with repeats and keys that fold alike
// spread through them: each must come out sorted, of each folded key the
// smallest as written with its last value.
TEST(SettingsTree, TablesInAnyOrderComeOutSortedAndResolved) {
    auto counting = [](int n) {
        std::vector<int> v(n);
        for (int i = 0; i < n; ++i) v[i] = i;
        return v;
    };
    struct Order {
        const char* name;
        std::function<std::vector<int>(int)> keys;
    };
    const std::vector<Order> orders = {
        {"counting up", counting},
        {"counting down",
         [&](int n) {
             auto v = counting(n);
             std::reverse(v.begin(), v.end());
             return v;
         }},
        {"evens, then odds",
         [&](int n) {
             auto v = counting(n);
             std::stable_partition(v.begin(), v.end(), [](int i) { return i % 2 == 0; });
             return v;
         }},
        {"shuffled",
         [&](int n) {
             auto v = counting(n);
             std::shuffle(v.begin(), v.end(), std::mt19937(7));
             return v;
         }},
    };
    for (int n : {5, 16, 17, 40, 500, 1500, 5000}) {
        for (const Order& order : orders) {
            // Key i is "k" and i in decimal: by bytes "k10" < "k9", so
            // counting up makes one run per number of digits. Every fifth
            // key comes again in capitals, every seventh twice.
            std::vector<std::pair<std::string, int>> lines;
            for (int i : order.keys(n)) {
                lines.emplace_back("k" + std::to_string(i), i);
                if (i % 5 == 0) lines.emplace_back("K" + std::to_string(i), -i);
                if (i % 7 == 0) lines.emplace_back("k" + std::to_string(i), 1000000 + i);
            }
            std::map<std::string, std::pair<std::string, int>> want;  // folded -> written, value
            Builder b(Keys::Folded);
            for (const auto& [key, value] : lines) {
                b.key(key);
                b.integer(value);
                std::string folded = key;
                folded[0] = 'k';
                auto [at, added] = want.try_emplace(folded, key, value);
                if (!added && key <= at->second.first) at->second = {key, value};
            }
            Settings s = std::move(b).finish();
            std::string expected = "{";
            for (const auto& [folded, kept] : want)
                expected += (expected.size() > 1 ? ", " : "") + folded + ": " + std::to_string(kept.second);
            EXPECT_EQ(describe(s), expected + "}") << n << " keys, " << order.name;
        }
    }
}

TEST(SettingsTree, KeysOfEveryLengthOrderByTheirBytes) {
    // Keys are ordered by their first sixteen bytes read a word at a time:
    // keys that differ only in their last byte, or only in their length,
    // at every length the words are put together for.
    const std::string letters = "nopqrstuvwxyzbcdefghijklm";
    std::vector<std::string> keys;
    for (std::size_t n = 0; n <= 20; ++n)
        for (const char* last : {"", "\x01", "A", "a", "\xFF"}) keys.push_back(letters.substr(0, n) + last);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    Builder b(Keys::AsWritten);
    for (const std::string& key : keys) {
        b.key(key);
        b.string(key);
    }
    Settings s = std::move(b).finish();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    ASSERT_EQ(s.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(s.table().begin()[i].key(), keys[i]) << i;
        ASSERT_NE(s.find(keys[i]), nullptr) << quote(keys[i]);
        EXPECT_EQ(s.find(keys[i])->asString(), keys[i]);
    }
}

}  // namespace
}  // namespace velmo::config
