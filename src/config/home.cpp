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

// The program's file as found through PATH; an empty element stands for the
// current folder, an empty PATH finds nothing.
std::optional<std::string> findProgram(std::string_view name, std::string_view path) {
    std::size_t start = 0;
    while (!path.empty() && start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view folder = end > start ? path.substr(start, end - start) : std::string_view(".");
        std::string file;
        file.reserve(folder.size() + 1 + name.size());
        file.append(folder).append("/").append(name);
        if (executable(file)) return file;
        start = end + 1;
    }
    return std::nullopt;
}

struct Ran {
    bool notFound = false;
    std::optional<std::string> failure;
    std::string output;
};

// Runs a program with an argument vector (never through a shell string),
// standard input and error on the null device, and captures its output.
Ran runProgram(const std::string& name, std::vector<std::string> args, std::string_view path) {
    Ran ran;
    auto file = findProgram(name, path);
    if (!file) {
        ran.notFound = true;
        return ran;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ran.failure = std::strerror(errno);
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, file->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        ran.failure = std::strerror(rc);
        return ran;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t room = kMaxOutput - std::min(kMaxOutput, ran.output.size());
        ran.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ran.failure = std::strerror(errno);
            return ran;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ran.failure = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        ran.failure = std::string("signal: ") + ::strsignal(WTERMSIG(status));
    return ran;
}

std::string notFound(const std::string& name) {
    return "exec: \"" + name + "\": executable file not found in $PATH";
}

std::shared_mutex keptLock;
std::string kept;

}  // namespace

Expected<std::string> lookUpHomeFolder(std::string_view home, std::string_view path) {
    if (!home.empty()) return std::string(home);

    Ran getent = runProgram("getent", {"passwd", std::to_string(::getuid())}, path);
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

    Ran sh = runProgram("sh", {"-c", "cd && pwd"}, path);
    if (sh.notFound) return Error{notFound("sh")};
    if (sh.failure) return Error{*sh.failure};
    std::string_view result = trimSpace(sh.output);
    if (result.empty()) return Error{"blank output when reading home directory"};
    return std::string(result);
}

Expected<std::string> homeFolder() {
    {
        std::shared_lock lock(keptLock);
        if (!kept.empty()) return kept;
    }
    std::unique_lock lock(keptLock);
    if (!kept.empty()) return kept;
    const char* home = std::getenv("HOME");
    const char* path = std::getenv("PATH");
    auto result = lookUpHomeFolder(home != nullptr ? home : "", path != nullptr ? path : "");
    if (result) kept = result.value();
    return result;
}

}  // namespace velmo::config
