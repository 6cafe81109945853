// The two output channels. Every text handed to a channel is one whole line
// or block, written at once: nothing is buffered in the process.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmo::cli {

// Where the layer, the handlers and the start-up hooks print.
class Console {
public:
    virtual ~Console() = default;
    // Each call hands its text to the channel in one write request.
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
    // Whether some text meant for standard output was lost.
    virtual bool outputLost() const { return false; }
};

// Standard output and standard error of the process. The first failed write
// to standard output is reported by one line on standard error.
class ProcessConsole final : public Console {
public:
    void out(std::string_view text) override;
    void err(std::string_view text) override;
    bool outputLost() const override { return outputLost_; }

private:
    bool outputLost_ = false;
};

// Keeps what was printed, for tests and fuzzing.
class BufferConsole final : public Console {
public:
    void out(std::string_view text) override { outputText += text; interleaved += text; }
    void err(std::string_view text) override { errorText += text; interleaved += text; }

    std::string outputText;
    std::string errorText;
    // Both channels in the order of the writes, as on one terminal.
    std::string interleaved;
};

// The console everything prints to: the process console, unless a
// ConsoleScope has put another in its place.
Console& console();

// Puts `console` in the place of the current one for its own lifetime.
class ConsoleScope {
public:
    explicit ConsoleScope(Console& console);
    ~ConsoleScope();
    ConsoleScope(const ConsoleScope&) = delete;
    ConsoleScope& operator=(const ConsoleScope&) = delete;

private:
    Console* previous_;
};

// The operands joined by single blanks and ended by a line feed, as one write
// to standard output.
void printLine(std::initializer_list<std::string_view> operands);

// Writes all of `text` to a file descriptor, retrying partial and interrupted
// writes and waiting while a non-blocking descriptor is full. Returns 0 or the
// errno of the failure.
int writeAll(int fd, std::string_view text);

}  // namespace velmo::cli
