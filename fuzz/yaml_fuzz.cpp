// Fuzzes the yaml decoder over arbitrary bytes, through the settings tree the
// store reads it into; whatever the reader of small plain files takes must
// read exactly as it does through libfyaml.
#include "config/decode/yaml_detail.hpp"
#include "decoder_fuzz.hpp"

namespace {

void compareSmallPlain(std::string_view text, velmo::config::Keys keys) {
    namespace yaml_detail = velmo::config::decode::yaml_detail;
    auto small = yaml_detail::readSmallPlain(text, keys);
    if (!small) return;
    auto library = yaml_detail::readWithLibfyaml(text, keys, {});
    if (!library.ok() || velmo::config::describe(*small) != velmo::config::describe(library.value())) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareSmallPlain(text, velmo::config::Keys::Folded);
    compareSmallPlain(text, velmo::config::Keys::AsWritten);
    return velmo::fuzz::decodeOne([](std::string_view t) { return velmo::config::decode::yaml(t); }, data, size);
}
