// The least velmo's json reading costs with the library it uses: rapidjson's
// event reader with velmo's flags (iterative, UTF-8 validated, full
// precision, stop after the value), events counted and dropped.
#include <cstdio>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "read_file.hpp"

namespace {

struct CountingHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CountingHandler> {
    unsigned long events = 0;
    bool Default() { return ++events; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string text = readFileOrDie(argv[1]);
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    CountingHandler handler;
    rapidjson::Reader reader;
    const bool ok = !reader.Parse<kFlags>(stream, handler).IsError();
    std::printf("%s %lu events\n", ok ? "ok" : "failed", handler.events);
    return ok ? 0 : 1;
}
