// velmo's tree is built in a fixed order, whatever the order in which the
// linker placed its files, and one process may run it again and again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "../e2e/texts.hpp"
#include "../support/temp_folder.hpp"
#include "cli/console.hpp"
#include "cli/run.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {
namespace {

std::string names(const cli::CommandRecord& command) {
    std::string out;
    for (const auto* child : command.childCommands) {
        out += cli::commandName(*child);
        out += ' ';
    }
    return out;
}

std::string words(const cli::Args& args) {
    std::string out;
    for (const auto& a : args) out += "[" + a + "]";
    return out;
}

TEST(Tree, RegistrationOrderAndTheHelpCommand) {
    registerAll();
    registerAll();  // a second call changes nothing
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update ");
    for (const auto* child : rootCmd.childCommands) EXPECT_EQ(child->parentCommand, &rootCmd);

    ::setenv("HOME", "/nonexistent-velmo-home", 1);
    cli::BufferConsole console;
    cli::ConsoleScope scope(console);
    auto result = cli::run(rootCmd, {"--config", "A", "--config=B", "install", "x"});
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.command, &installCmd);
    EXPECT_EQ(cfgFile, "B");
    EXPECT_EQ(console.outputText, "install calledx\n");
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help ");

    // Each run moves the help command to the end again; the completion
    // request stays only in a run that leads to it.
    cli::BufferConsole again;
    cli::ConsoleScope second(again);
    cli::run(rootCmd, {"__complete", "in"});
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help __complete ");
    EXPECT_EQ(again.outputText, "install\tinstalls a package\n:4\n");
    cli::run(rootCmd, {"update"});
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help ");
}

// An empty home folder that is also the current folder, with a configuration
// file "x.json" in it for the "--config" option to name.
class Runs : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("x.json", "{}");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        ::setenv("HOME", folder_.path().c_str(), 1);
        registerAll();
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

private:
    test::TempFolder folder_;
    std::filesystem::path previous_;
};

// Every case, run after any other (and after two others), prints just what it
// prints as the only run of a process: nothing an earlier run set, added or
// found stays behind.
TEST_F(Runs, EachRunGivesWhatAFreshProcessGives) {
    using namespace e2e::texts;
    const std::string config = "--config\tconfig file (default is $HOME/.velmo.yaml)\n";
    struct Case {
        cli::Args args;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--config", "x.json", "update"}, "Using config file: x.json\nupdate called\n", ""},
        {{"update"}, "update called\n", ""},
        {{"__complete", "update", "--"}, config + ":4\n", closing("NoFiles")},
        {{"__completeNoDesc", ""}, "help\ninstall\npurge\nsearch\nuninstall\nupdate\n:4\n", closing("NoFiles")},
        {{"__complete", "u"}, "uninstall\tremoves a package\nupdate\tupdates the list of packages\n:4\n",
         closing("NoFiles")},
        {{"__complete", "-"},
         config + "--toggle\tHelp message for toggle\n-t\tHelp message for toggle\n:4\n", closing("NoFiles")},
        {{"-t"}, kRootHelp, ""},
        {{"install", "-h"}, kInstallHelp, ""},
        {{"help", "__complete"}, "", "Unknown help topic [`__complete`]\n" + kRootUsageWithoutHelp},
        {{"help", "nosuch"}, "", "Unknown help topic [`nosuch`]\n" + kRootUsageWithoutHelp},
        {{"--toggle=maybe"}, "",
         report("invalid argument \"maybe\" for \"-t, --toggle\" flag: bool: parsing \"maybe\": invalid syntax",
                kRootUsage)},
    };
    auto check = [](const Case& c, const std::string& after) {
        cli::BufferConsole console;
        cli::ConsoleScope scope(console);
        cli::run(rootCmd, c.args);
        EXPECT_EQ(console.outputText, c.out) << words(c.args) << " after " << after;
        EXPECT_EQ(console.errorText, c.err) << words(c.args) << " after " << after;
    };
    for (const auto& first : cases) {
        for (const auto& second : cases) {
            check(first, "");
            check(second, words(first.args));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& a = cases[i];
        const Case& b = cases[(i + 1) % cases.size()];
        const Case& c = cases[(i + 5) % cases.size()];
        check(a, "");
        check(b, words(a.args));
        check(c, words(a.args) + words(b.args));
    }
}

}  // namespace
}  // namespace velmo::cmd
