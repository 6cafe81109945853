#include "config/home.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/text.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace velmo::config {

namespace {

// Keeps at most this much of a program's output; the rest is read and
// dropped so the program can finish.
constexpr std::size_t kMaxOutput = 1 << 20;

bool executable(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// The program's file as found in the absolute folders of PATH. An empty or
// relative entry is skipped: it would run whatever program of that name lies
// in the folder the user happens to stand in.
std::optional<std::string> findProgram(std::string_view name, std::string_view path) {
    std::string file;
    while (!path.empty()) {
        auto end = path.find(':');
        std::string_view folder = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
        if (!folder.starts_with('/')) continue;
        file.assign(folder).append("/").append(name);
        if (executable(file)) return file;
    }
    return std::nullopt;
}

// What became of one run of a helper program.
struct ProgramResult {
    bool notFound = false;  // no executable file of the name on PATH
    std::optional<std::string> failure;
    std::string output;
};

// Runs a program with an argument vector (never through a shell string),
// standard input and error on the null device, and captures its output.
ProgramResult runProgram(const std::string& name, std::vector<std::string> args, std::string_view path) {
    ProgramResult result;
    auto file = findProgram(name, path);
    if (!file) {
        result.notFound = true;
        return result;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.failure = std::strerror(errno);
        return result;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, file->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold the write end, or the reading never ends.
    writeEnd.reset();
    if (rc != 0) {
        result.failure = std::strerror(rc);
        return result;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t room = kMaxOutput - std::min(kMaxOutput, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    readEnd.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.failure = std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        result.failure = std::string("signal: ") + ::strsignal(WTERMSIG(status));
    return result;
}

std::string notFound(const std::string& name) {
    return "exec: \"" + name + "\": executable file not found in $PATH";
}

// The first non-empty result, kept for the rest of the process.
std::shared_mutex storedHomeLock;
std::string storedHome;

}  // namespace

Expected<std::string> lookUpHomeFolder(std::string_view home, std::string_view path) {
    if (!home.empty()) return std::string(home);

    ProgramResult getent = runProgram("getent", {"passwd", std::to_string(::getuid())}, path);
    if (!getent.notFound) {
        if (getent.failure) return Error{*getent.failure};
        std::string_view entry = trimSpace(getent.output);
        // At most seven fields: the last one keeps any further ":".
        std::vector<std::string_view> fields;
        while (fields.size() < 6) {
            auto colon = entry.find(':');
            if (colon == std::string_view::npos) break;
            fields.push_back(entry.substr(0, colon));
            entry.remove_prefix(colon + 1);
        }
        fields.push_back(entry);
        if (!trimSpace(getent.output).empty() && fields.size() >= 6) return std::string(fields[5]);
    }

    ProgramResult sh = runProgram("sh", {"-c", "cd && pwd"}, path);
    if (sh.notFound) return Error{notFound("sh")};
    if (sh.failure) return Error{*sh.failure};
    std::string_view result = trimSpace(sh.output);
    if (result.empty()) return Error{"blank output when reading home directory"};
    return std::string(result);
}

Expected<std::string> homeFolder() {
    {
        std::shared_lock lock(storedHomeLock);
        if (!storedHome.empty()) return storedHome;
    }
    std::unique_lock lock(storedHomeLock);
    if (!storedHome.empty()) return storedHome;
    const char* home = std::getenv("HOME");
    const char* path = std::getenv("PATH");
    auto result = lookUpHomeFolder(home != nullptr ? home : "", path != nullptr ? path : "");
    if (result) storedHome = result.value();
    return result;
}

}  // namespace velmo::config
