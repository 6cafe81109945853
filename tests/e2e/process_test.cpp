// What a parent can leave to the process: signal dispositions, descriptors
// set non-blocking, a debug file that is a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "table.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

using namespace texts;

const std::string kUnknownFlag = "unknown flag: --foo";

// With SIGCHLD ignored the system reaps the helper programs of the home
// lookup by itself; the lookup must still see how they ended.
TEST(Process, IgnoredChildSignal) {
    TempFolder tools;
    tools.makeFolder("home");
    const std::string home = tools.path() + "/home";
    struct Row {
        std::string name;
        std::string getent;
        std::string sh;
    };
    const std::vector<Row> rows = {
        {"user database", "echo 'u:x:1:1::" + home + ":/bin/sh'\n", "exit 9\n"},
        {"shell", "echo 'u:x:1'\n", "echo " + home + "\n"},
    };
    for (const auto& row : rows) {
        tools.write("bin/getent", "#!/bin/sh\n" + row.getent, 0755);
        tools.write("bin/sh", "#!/bin/sh\n" + row.sh, 0755);
        Invocation inv{{"update"}, {{"PATH", tools.path() + "/bin"}}};
        inv.ignoreChildSignal = true;
        Outcome got = run(inv);
        EXPECT_EQ(got.out, "update called\n") << row.name;
        EXPECT_EQ(got.err, "") << row.name;
        EXPECT_EQ(got.status, 0) << row.name;
    }
}

// A full pipe left non-blocking is no failure: the output waits for room and
// arrives whole.
TEST(Process, NonBlockingFullPipes) {
    TempFolder home;
    struct Row {
        std::vector<std::string> args;
        Channels channels;
        std::string out;
        std::string err;
        int status;
    };
    const std::vector<Row> rows = {
        {{"--help"}, Channels::OutputFullNonBlocking, kRootHelp, "", 0},
        {{"install", "abc"}, Channels::OutputFullNonBlocking, "install calledabc\n", "", 0},
        {{"__complete", "u"}, Channels::OutputFullNonBlocking,
         "uninstall\tremoves a package\nupdate\tupdates the list of packages\n:4\n", closing("NoFiles"), 0},
        {{"--foo"}, Channels::ErrorFullNonBlocking, kUnknownFlag + "\n", report(kUnknownFlag, kRootUsage), 1},
        {{"install"}, Channels::ErrorFullNonBlocking, "you need to specifie a package name!\n",
         report("you need to specifie a package name!", commandUsage("install")), 1},
    };
    for (const auto& row : rows) {
        Invocation inv{row.args, {{"HOME", home.path()}, {"PATH", "/bin"}}, home.path(), row.channels};
        Outcome got = run(inv);
        EXPECT_EQ(got.out, row.out) << row.args[0];
        EXPECT_EQ(got.err, row.err) << row.args[0];
        EXPECT_EQ(got.status, row.status) << row.args[0];
    }
}

TEST(Process, DebugFileIsAFifo) {
    TempFolder folder;
    const std::string fifo = folder.path() + "/debug";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string line = "[Debug] [Error] Unable to find a command for arguments: [foo]\n";
    Invocation inv{{"__complete", "foo", ""},
                   {{"HOME", folder.path()}, {"PATH", "/bin"}, {"BASH_COMP_DEBUG_FILE", fifo}}};
    inv.timeoutSeconds = 5;

    // Nobody reads it: the file can't be opened without waiting, and is
    // passed over like any file that can't be opened.
    Outcome got = run(inv);
    EXPECT_FALSE(got.timedOut);
    EXPECT_EQ(got.out, ":0\n");
    EXPECT_EQ(got.err, line + closing("Default"));
    EXPECT_EQ(got.status, 0);

    // A reader that lets it fill up and drains it late still gets the line.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::size_t filled = fillNonBlocking(writer);
    ::close(writer);
    std::string received;
    std::thread drain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[65536];
        while (received.size() < filled + line.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    got = run(inv);
    drain.join();
    ::close(reader);
    EXPECT_FALSE(got.timedOut);
    EXPECT_EQ(got.err, line + closing("Default"));
    EXPECT_EQ(got.status, 0);
    ASSERT_EQ(received.size(), filled + line.size());
    EXPECT_EQ(received.substr(filled), line);
}

}  // namespace
}  // namespace e2e
