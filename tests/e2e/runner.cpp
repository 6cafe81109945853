/*
 * Starts the child with posix_spawn, wires its outputs as asked, captures what it writes and
 * reports how it ended. run makes both pipes, turns the channel choice into steps for the child,
 * spawns it and closes its own write ends; drain then reads to the end of the pipes, and waitpid
 * collects the status. Filler that fillNonBlocking puts into a pipe before the spawn is cut off
 * the captured text afterwards. A failure that reaches check becomes a std::runtime_error.
 */
#include "runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// The message is built from errno as it stands, so a call that returns its error code instead must
// have it stored there first, as run does for posix_spawn.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads both pipes until each is closed, so neither child write can block;
// kills the child once the deadline has passed.
void drain(int outFd, int errFd, Outcome& outcome, pid_t pid,
           std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = errFd >= 0 ? 2 : 1;
    if (errFd < 0) fds[1].fd = -1;
    char buffer[65536];
    while (open > 0) {
        // Once the child has been killed there is no limit: its ends of the pipes close with it,
        // and that ends the loop.
        int wait = -1;
        if (!outcome.timedOut) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // poll takes a negative wait as no limit, so a deadline 5 ms past, -5, is raised to 0
            // and poll returns at once.
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            check(false, "poll");
        }
        if (ready == 0) {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data sets revents too; the read then returns 0, which marks the
            // end of that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll passes over a negative descriptor and clears its revents.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

Outcome run(const Invocation& inv) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the child; the copies dup2 makes at 1
    // and 2 do not carry the flag and stay open.
    check(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
    check(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (inv.channels) {
    case Channels::Separate:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        break;
    case Channels::Combined:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
        break;
    // The child gets no copy of outPipe, so drain meets its end at once and out stays empty.
    case Channels::OutputFull:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        break;
    case Channels::OutputClosed:
        posix_spawn_file_actions_addclose(&actions, 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        break;
    case Channels::ErrorClosed:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, 2);
        break;
    // Wired like Separate; the pipe in question is made non-blocking and filled further down,
    // before the spawn.
    case Channels::OutputFullNonBlocking:
    case Channels::ErrorFullNonBlocking:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        break;
    case Channels::OutputClosedPipe:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        ::close(outPipe[0]);  // the reader is gone before the child writes
        outPipe[0] = -1;
        break;
    }
    if (!inv.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, inv.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    // Setting the mask even when it is empty keeps the child from inheriting signals blocked in
    // the calling thread.
    sigemptyset(&mask);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (inv.ignorePipeSignal) {
        sigaddset(&mask, SIGPIPE);
    } else {
        // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default in
        // case the test process ignores it.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, flags);

    std::size_t outFiller = 0;
    std::size_t errFiller = 0;
    if (inv.channels == Channels::OutputFullNonBlocking) outFiller = fillNonBlocking(outPipe[1]);
    if (inv.channels == Channels::ErrorFullNonBlocking) errFiller = fillNonBlocking(errPipe[1]);

    std::vector<std::string> argStore{VELMO_BINARY};
    // The word after the script becomes $0 and the rest $@, so args {"install", "x"} end as the
    // binary run with install x. exec keeps the process id, so the kill and waitpid reach velmo
    // itself.
    if (inv.ignoreChildSignal)
        argStore = {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\"", VELMO_BINARY};
    argStore.insert(argStore.end(), inv.args.begin(), inv.args.end());
    // These pointers lead into the strings of argStore, which must not grow or change from here
    // until the spawn.
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (const auto& [k, v] : inv.env) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The test process ignores SIGPIPE while spawning a child that must
    // inherit an ignored disposition; posix_spawn keeps ignored signals.
    struct sigaction previous {};
    if (inv.ignorePipeSignal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argStore.front().c_str(), &actions, &attr, argv.data(), envp.data());
    // Restored before the result is checked, so a failed spawn does not leave the test process
    // ignoring SIGPIPE.
    if (inv.ignorePipeSignal) ::sigaction(SIGPIPE, &previous, nullptr);
    // The write ends are closed here as well: while the parent held one, drain would never see the
    // end of that pipe.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // posix_spawn returns its error code; it is stored after the calls above, which could change
    // errno.
    errno = rc;
    check(rc == 0, "posix_spawn");

    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inv.timeoutSeconds);
    // Long enough for the child to meet the full pipe before it drains.
    if (outFiller + errFiller > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (outPipe[0] >= 0) {
        drain(outPipe[0], errPipe[0], outcome, pid, deadline);
        // The filler went in first, so it comes out first: 65536 dots followed by "hi" leave "hi".
        outcome.out.erase(0, outFiller);
        outcome.err.erase(0, errFiller);
    } else {
        // With a single pipe drain collects into out, so the text is moved to err, where it
        // belongs.
        drain(errPipe[0], -1, outcome, pid, deadline);
        outcome.err = std::move(outcome.out);
        outcome.out.clear();
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Just one of the two applies: a child killed at the deadline keeps status -1 and gets signal
    // 9.
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

std::size_t fillNonBlocking(int fd) {
    // The flag belongs to the open pipe end, not the descriptor, so the child's copy is
    // non-blocking too.
    check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
    static const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (;;) {
        ssize_t n = ::write(fd, filler.data(), filler.size());
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
            continue;
        }
        // Only a full pipe may end the loop; another error, or a write of nothing, throws.
        check(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), "fill pipe");
        return filled;
    }
}
}  // namespace e2e
