// What happens to output: the order of lines on one channel, a full device
// and a pipe whose reader has gone.
#include <csignal>

#include "table.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// Runs velmo with its output channels joined, full, closed or broken, as picked by the Channels
// value of each Invocation, and checks what still arrives and how the process ends. Standard
// output that can't be written turns even a successful run into status 1 with a line on standard
// error, while a broken pipe ends the process by signal. With the channels joined, the config line
// comes first, then the error report, then the bare message.
TEST(Output, OrderOnOneChannel) {
    TempFolder home;
    home.write(".velmo.json", "{}");
    Invocation inv{{"install"}, {{"HOME", home.path()}, {"PATH", "/bin"}}, "", Channels::Combined};
    Outcome got = run(inv);
    EXPECT_EQ(got.out, "Using config file: " + home.path() + "/.velmo.json\n" +
                           texts::report("you need to specifie a package name!", texts::commandUsage("install")) +
                           "you need to specifie a package name!\n");
    EXPECT_EQ(got.status, 1);

    // The home still holds .velmo.json, but an unknown command fails without reading it, so no
    // config line is expected.
    inv.args = {"instal"};
    got = run(inv);
    std::string message = "unknown command \"instal\" for \"velmo\"\n\nDid you mean this?\n\tinstall\n";
    EXPECT_EQ(got.out, "Error: " + message + "\nRun 'velmo --help' for usage.\n" + message + "\n");
}

TEST(Output, FullDevice) {
    TempFolder home;
    const std::string line = "error writing standard output: No space left on device\n";
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // The place of the write error follows the order of writing: __complete meets it before its
    // closing text, install only after its report.
    const std::vector<Row> rows = {
        {{"--help"}, line},
        {{"install", "abc"}, line},
        {{"__complete", ""}, line + texts::closing("NoFiles")},
        // The run fails anyway: its report on standard error stays whole.
        {{"install"}, texts::report("you need to specifie a package name!", texts::commandUsage("install")) + line},
    };
    for (const auto& row : rows) {
        Invocation inv{row.args, {{"HOME", home.path()}, {"PATH", "/bin"}}, "", Channels::OutputFull};
        Outcome got = run(inv);
        EXPECT_EQ(got.err, row.err) << row.args[0];
        EXPECT_EQ(got.status, 1) << row.args[0];
    }
}

TEST(Output, ClosedChannels) {
    TempFolder home;
    std::map<std::string, std::string> env{{"HOME", home.path()}, {"PATH", "/bin"}};
    // A closed descriptor fails with a different system error than a full device, hence the other
    // wording.
    Outcome got = run({{"--help"}, env, "", Channels::OutputClosed});
    EXPECT_EQ(got.err, "error writing standard output: Bad file descriptor\n");
    EXPECT_EQ(got.status, 1);

    // Without standard error the run still ends as it would, its message on
    // standard output.
    got = run({{"install"}, env, "", Channels::ErrorClosed});
    EXPECT_EQ(got.out, "you need to specifie a package name!\n");
    EXPECT_EQ(got.status, 1);
    got = run({{"install", "abc"}, env, "", Channels::ErrorClosed});
    EXPECT_EQ(got.out, "install calledabc\n");
    EXPECT_EQ(got.status, 0);
}

TEST(Output, ClosedPipeEndsTheProcess) {
    TempFolder home;
    // An ignored SIGPIPE is inherited across exec and would turn the signal into a plain write
    // error. velmo must die of the signal either way.
    for (bool ignored : {false, true}) {
        for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"install", "abc"}}) {
            Invocation inv{args, {{"HOME", home.path()}, {"PATH", "/bin"}}, "", Channels::OutputClosedPipe, ignored};
            Outcome got = run(inv);
            EXPECT_EQ(got.signal, SIGPIPE) << args[0] << (ignored ? " (ignored by the parent)" : "");
            EXPECT_EQ(got.err, "");
        }
    }
}

}  // namespace
}  // namespace e2e
