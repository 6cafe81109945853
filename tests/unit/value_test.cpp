/*
 * Checks describing, destroying, copying and comparing value trees. The deep ones are built by a
 * pointer that moves to each newly added innermost value, so that building them needs no recursion
 * either.
 */
#include <gtest/gtest.h>

#include "config/value.hpp"

namespace velmo::config {
namespace {

TEST(Value, DescribesNestedTrees) {
    Table inner;
    inner["b"] = Value(List{Value(true), Value("x\"y"), Value(nullptr), Value(1.5)});
    Table t;
    t["a"] = Value(std::int64_t{1});
    t["z"] = Value(std::move(inner));
    EXPECT_EQ(describe(Value(std::move(t))), R"({a: 1, z: {b: [true, "x\"y", null, 1.5]}})");
}

TEST(Value, TearsDownDeepTreesWithoutRecursion) {
    Value root(List{});
    Value* at = &root;
    for (int i = 0; i < 1'000'000; ++i) {
        at->asList().emplace_back(List{});
        at = &at->asList().back();
    }
    root = Value(nullptr);  // must not overflow the stack
    EXPECT_TRUE(root.isNull());
}

TEST(Value, CopiesAndComparesDeepTreesWithoutRecursion) {
    Value root(List{});
    Value* at = &root;
    for (int i = 0; i < 200'000; ++i) {
        // Even steps put a table into a list, odd steps a list into a table. The even number of
        // steps therefore ends on a list, which the later append relies on.
        if (i % 2 == 0) {
            at->asList().emplace_back(Table{});
            at = &at->asList().back();
        } else {
            at = &at->asTable().emplace("k", Value(List{})).first->second;
        }
    }
    Value copy(root);
    EXPECT_TRUE(copy == root);
    // The difference lies 200,000 levels down, so the comparison has to reach the bottom to see
    // it.
    at->asList().emplace_back(1);  // the deepest list of the original only
    EXPECT_FALSE(copy == root);
    copy = root;
    EXPECT_TRUE(copy == root);
}

}  // namespace
}  // namespace velmo::config
