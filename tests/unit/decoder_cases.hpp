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

using Decoder = Expected<Settings> (*)(std::string_view, Keys, Progress);

// describe() of what the text decodes to, or "error: " and the message.
inline std::string decoded(Decoder decode, std::string_view text, Keys keys = Keys::AsWritten) {
    auto result = decode(text, keys, {});
    if (!result) return "error: " + result.error().message;
    return describe(result.value());
}

inline void expectAccepted(Decoder decode, const std::vector<Accept>& cases, Keys keys = Keys::AsWritten) {
    for (const auto& c : cases) EXPECT_EQ(decoded(decode, c.input, keys), c.settings) << quote(c.input);
}

inline void expectRejected(Decoder decode, const std::vector<Reject>& cases) {
    for (const auto& c : cases) {
        auto result = decode(c.input, Keys::AsWritten, {});
        ASSERT_FALSE(result.ok()) << quote(c.input);
        const std::string& m = result.error().message;
        EXPECT_TRUE(m.starts_with(c.line)) << quote(c.input) << ": " << m;
        EXPECT_NE(m.find(c.mentions), std::string::npos) << quote(c.input) << ": " << m;
    }
}

}  // namespace velmo::config::decode
