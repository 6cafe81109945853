#include "cli/console.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace velmo::cli {

int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void ProcessConsole::out(std::string_view text) {
    int failure = writeAll(STDOUT_FILENO, text);
    if (failure == 0 || outputLost_) return;
    outputLost_ = true;
    std::string line = "error writing standard output: ";
    line += std::strerror(failure);
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

void ProcessConsole::err(std::string_view text) {
    // A lost error text changes nothing: there is nowhere left to report it.
    writeAll(STDERR_FILENO, text);
}

namespace {
Console* current = nullptr;
}

Console& console() {
    if (current == nullptr) {
        static ProcessConsole process;
        current = &process;
    }
    return *current;
}

void setConsole(Console* console) { current = console; }

void printLine(std::initializer_list<std::string_view> operands) {
    std::string line;
    bool first = true;
    for (auto operand : operands) {
        if (!first) line += ' ';
        line += operand;
        first = false;
    }
    line += '\n';
    console().out(line);
}

}  // namespace velmo::cli
