// Tables of accepted and rejected inputs, shared by the decoders' tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config::decode {

struct Accept {
    std::string input;
    std::string settings;  // describe() of the decoded table
};

struct Reject {
    std::string input;
    std::string line;          // how the message begins, e.g. "line 2:"
    std::string mentions = {};  // a part of the message that tells the fault
};

using Decoder = Expected<Table> (*)(std::string_view);

inline void expectAccepted(Decoder decode, const std::vector<Accept>& cases) {
    for (const auto& c : cases) {
        auto result = decode(c.input);
        ASSERT_TRUE(result.ok()) << quote(c.input) << ": " << result.error().message;
        EXPECT_EQ(describe(Value(result.value())), c.settings) << quote(c.input);
    }
}

inline void expectRejected(Decoder decode, const std::vector<Reject>& cases) {
    for (const auto& c : cases) {
        auto result = decode(c.input);
        ASSERT_FALSE(result.ok()) << quote(c.input);
        const std::string& m = result.error().message;
        EXPECT_TRUE(m.starts_with(c.line)) << quote(c.input) << ": " << m;
        EXPECT_NE(m.find(c.mentions), std::string::npos) << quote(c.input) << ": " << m;
    }
}

}  // namespace velmo::config::decode
