// Shared body of the decoder fuzz targets: decode the input, then check what
// every decoder promises whatever the input: a failure says why, and a
// success never nests deeper than the decoders' bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "config/decode/decoders.hpp"
#include "config/settings.hpp"

namespace velmo::fuzz {

// Depth of the deepest list or table, counting the top table as 1; walked
// with an explicit stack so the check itself can't exhaust the stack.
inline std::size_t depthOf(const config::Settings& top) {
    std::size_t deepest = 1;
    std::vector<std::pair<const config::Node*, std::size_t>> pending;
    for (const auto& entry : top.table()) pending.emplace_back(&entry.value, 2);
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->kind() == config::Node::Kind::List) {
            if (depth > deepest) deepest = depth;
            for (const auto& item : value->asList()) pending.emplace_back(&item, depth + 1);
        } else if (value->kind() == config::Node::Kind::Table) {
            if (depth > deepest) deepest = depth;
            for (const auto& entry : value->asTable()) pending.emplace_back(&entry.value, depth + 1);
        }
    }
    return deepest;
}


template <class Decoder>
int decodeOne(Decoder decoder, const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = decoder(text);
    if (!result.ok()) {
        if (result.error().message.empty()) __builtin_trap();
        return 0;
    }
    // One level of slack: the top table itself is not a nesting the input wrote.
    if (depthOf(result.value()) > config::decode::kMaxDepth + 1) __builtin_trap();
    (void)config::describe(result.value());
    return 0;
}

}  // namespace velmo::fuzz

#define VELMO_DECODER_FUZZ(name)                                                    \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        return velmo::fuzz::decodeOne([](std::string_view t) { return velmo::config::decode::name(t); }, \
                                      data, size);                                                     \
    }
