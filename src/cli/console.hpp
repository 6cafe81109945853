// The two output channels of a run. Every text handed to a channel is one
// whole line or block, written at once: nothing is buffered in the process.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmo::cli {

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

// Keeps what a run printed, for tests and fuzzing. `both` holds the two
// channels interleaved in the order of the writes.
class BufferConsole final : public Console {
public:
    void out(std::string_view text) override { stdout_ += text; both += text; }
    void err(std::string_view text) override { stderr_ += text; both += text; }

    std::string stdout_;
    std::string stderr_;
    std::string both;
};

// The console of the run in progress; the process console outside a run.
Console& console();
void setConsole(Console* console);

// The operands joined by single blanks and ended by a line feed, as one write
// to standard output.
void printLine(std::initializer_list<std::string_view> operands);

// Writes all of `text` to a file descriptor, retrying partial and interrupted
// writes. Returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view text);

}  // namespace velmo::cli
