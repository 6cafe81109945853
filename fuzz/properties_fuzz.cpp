// Fuzzes the properties decoder over arbitrary bytes. The tree is built line
// by line where the lines allow it, else from all of them: built the second
// way instead (with keys folded, where keys clash the most), every input
// must come out the same.
#include "config/decode/properties_sorted.hpp"
#include "decoder_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmo::config;
    velmo::fuzz::decodeOne([](std::string_view t) { return decode::properties(t); }, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto inOrder = decode::properties(text, Keys::Folded);
    auto fromAll = decode::properties_detail::propertiesBuiltFromAll(text, Keys::Folded);
    if (inOrder.ok() != fromAll.ok()) __builtin_trap();
    if (inOrder.ok() ? !(inOrder.value() == fromAll.value()) : inOrder.error().message != fromAll.error().message)
        __builtin_trap();
    return 0;
}
