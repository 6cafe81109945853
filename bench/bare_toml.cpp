// The least velmo's toml reading could cost: toml++ parsing the whole file
// into its own tree, built the same way velmo builds it (header-only, no
// exceptions).
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <cstdio>
#include <toml++/toml.h>

#include "read_file.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string text = readFileOrDie(argv[1]);
    toml::parse_result result = toml::parse(std::string_view(text));
    if (!result) {
        std::printf("failed: %s\n", std::string(result.error().description()).c_str());
        return 1;
    }
    std::printf("ok %zu top-level keys\n", result.table().size());
    return 0;
}
