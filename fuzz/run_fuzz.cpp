// Fuzzes one whole run of velmo's command tree: lookup, option parsing, help
// and usage texts, the completion request and the configuration start-up.
// The input is a list of argument words separated by NUL bytes; all output
// goes to a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cli/console.hpp"
#include "cli/run.hpp"
#include "cmd/commands.hpp"

namespace {

// Far more words than any real command line; keeps a run cheap.
constexpr std::size_t kMaxWords = 256;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An empty home folder, also the current folder: the start-up search finds
    // nothing, relative "--config" paths find nothing, and the home lookup
    // never fails (which would end the process).
    static char home[] = "/tmp/velmo-run-fuzz-XXXXXX";
    if (::mkdtemp(home) == nullptr || ::chdir(home) != 0) std::abort();
    std::atexit([] { ::rmdir(home); });
    ::setenv("HOME", home, 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    velmo::cmd::registerAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmo::cli::Args words;
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < kMaxWords; ++i) {
        if (data[i] == 0) {
            words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0 && words.size() < kMaxWords) words.push_back(std::move(word));

    // Each run starts from the tree as registered, so an input replays alone.
    velmo::cli::BufferConsole console;
    velmo::cli::ConsoleScope scope(console);
    velmo::cli::run(velmo::cmd::rootCmd, words);
    return 0;
}
