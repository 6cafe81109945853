// Decoders tell the holder of the text how far they have read for good, and
// the holder may give that memory back. Here what they say they are done
// with is wiped as it would then read: the result, or the fault and where it
// is placed, must be the same as with the text kept whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder_cases.hpp"

namespace velmo::config::decode {
namespace {

std::string wiping(Decoder decode, std::string text) {
    std::size_t wiped = 0;
    struct Holder {
        std::string* text;
        std::size_t* wiped;
    } holder{&text, &wiped};
    Progress progress{[](void* h, std::size_t bytes) {
                          auto* holder = static_cast<Holder*>(h);
                          bytes = std::min(bytes, holder->text->size());
                          std::memset(holder->text->data(), 0, bytes);
                          *holder->wiped = std::max(*holder->wiped, bytes);
                      },
                      &holder};
    auto result = decode(text, Keys::Folded, progress);
    std::string out = result ? describe(result.value()) : "error: " + result.error().message;
    return out + (wiped > 0 ? "" : " (nothing was given back)");
}

struct Case {
    const char* name;
    Decoder decode;
    std::string text;
    bool givesBack = true;
};

std::string lines(const char* format, int count) {
    std::string out;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, format, i, i);
        out += line;
    }
    return out;
}

TEST(ReadBehind, ResultsAndFaultsAsWithTheWholeText) {
    // Each several MiB, so the decoders report progress more than once.
    constexpr int kLines = 200'000;
    const std::string json = "{\n" + lines("  \"K%07d\": %d,\n", kLines);
    const std::string hcl = lines("K%07d = %d\n", kLines);
    const std::string dotenv = lines("K%07d=%d\n", kLines);
    const std::string ini = "[s]\n" + lines("K%07d = %d\n", kLines);
    const std::string properties = lines("K%07d.v = %d\n", kLines);
    const std::vector<Case> cases = {
        {"json", decode::json, json + "  \"last\": 0\n}\n"},
        {"json, a fault at the end", decode::json, json + "  \"last\": \xC3\xA9\n}\n"},
        {"json, NUL at the end", decode::json, json + "  \"last\": 0\n}\n" + std::string(1, '\0')},
        {"hcl", decode::hcl, hcl},
        {"hcl, a fault at the end", decode::hcl, hcl + "last = \xC3\xA9\n"},
        // A fault may name where an open bracket is, so nothing before it goes.
        {"hcl, a block left open from the start", decode::hcl, "open {\n" + hcl, false},
        {"hcl, JSON form, a fault at the end", decode::hcl, json + "  \"last\": x\n}\n"},
        {"dotenv", decode::dotenv, dotenv},
        {"dotenv, a fault at the end", decode::dotenv, dotenv + "bad line\n"},
        {"ini", decode::ini, ini},
        {"ini, a fault at the end", decode::ini, ini + "bad line\n"},
        {"properties", decode::properties, properties + "last = ${K0000001.v}\n"},
        // Faults are all found before the tree is built.
        {"properties, a fault at the end", decode::properties, properties + "last = \\u12\n", false},
        // A key that returns to a table it left: built from all the lines.
        {"properties, a table returned to", decode::properties, properties + "K0000000.w = 1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = decoded(c.decode, c.text, Keys::Folded);
        EXPECT_EQ(wiping(c.decode, c.text), whole + (c.givesBack ? "" : " (nothing was given back)"))
            << whole.substr(0, 120);
    }
}

}  // namespace
}  // namespace velmo::config::decode
