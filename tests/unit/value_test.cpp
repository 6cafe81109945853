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

}  // namespace
}  // namespace velmo::config
