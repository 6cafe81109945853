// Runs the velmo binary as a child process with given words, environment
// and home folder, and captures what it prints and how it ends.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_folder.hpp"

namespace e2e {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;  // killed after Invocation::timeoutSeconds
};

enum class Channels {
    Separate,  // standard output and standard error on two pipes
    Combined,  // both on one pipe, to see the order of the lines
    OutputFull,  // standard output on /dev/full
    OutputClosedPipe,  // standard output a pipe whose reader has gone
    OutputClosed,  // no standard output at all
    ErrorClosed,  // no standard error at all
    // A pipe the parent made non-blocking and filled before the child
    // started, and drains only after a while.
    OutputFullNonBlocking,
    ErrorFullNonBlocking,
};

struct Invocation {
    std::vector<std::string> args;
    // The whole environment of the child; nothing is inherited.
    std::map<std::string, std::string> env;
    std::string cwd = {};
    Channels channels = Channels::Separate;
    // Start the child with SIGPIPE ignored and blocked, as some parents do.
    bool ignorePipeSignal = false;
    // Start the child with SIGCHLD ignored, as a shell does after
    // "trap '' CHLD" (through bash, which passes the disposition on).
    bool ignoreChildSignal = false;
    // A child still running after this long is killed.
    int timeoutSeconds = 20;
};

Outcome run(const Invocation& invocation);

// Makes the writing end of a pipe or FIFO non-blocking and fills it; returns
// the number of bytes it took.
std::size_t fillNonBlocking(int fd);
using velmo::test::TempFolder;

}  // namespace e2e
