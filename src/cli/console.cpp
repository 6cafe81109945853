#include "cli/console.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace velmo::cli {

int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // A parent may leave a shared descriptor non-blocking; a full one
            // is no failure, so wait until it takes more.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd writable{fd, POLLOUT, 0};
                if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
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

Console& processConsole() {
    static ProcessConsole process;
    return process;
}

Console* current = nullptr;

}  // namespace

Console& console() { return current != nullptr ? *current : processConsole(); }

ConsoleScope::ConsoleScope(Console& console) : previous_(current) { current = &console; }

ConsoleScope::~ConsoleScope() { current = previous_; }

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
