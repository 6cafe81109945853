// The least velmo's yaml reading could cost: libfyaml's event stream over
// the whole file, each event pulled and freed, no tree built.
#include <libfyaml.h>

#include <cstdio>

#include "read_file.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string text = readFileOrDie(argv[1]);
    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS);
    fy_parser* parser = fy_parser_create(&cfg);
    if (parser == nullptr || fy_parser_set_string(parser, text.data(), text.size()) != 0) return 2;
    unsigned long events = 0;
    while (fy_event* event = fy_parser_parse(parser)) {
        ++events;
        fy_parser_event_free(parser, event);
    }
    const bool ok = !fy_parser_get_stream_error(parser);
    fy_parser_destroy(parser);
    std::printf("%s %lu events\n", ok ? "ok" : "failed", events);
    return ok ? 0 : 1;
}
