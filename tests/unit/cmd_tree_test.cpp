// velmo's tree is built in a fixed order, whatever the order in which the
// linker placed its files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/run.hpp"
#include "cmd/commands.hpp"

namespace velmo::cmd {
namespace {

std::string names(const cli::CommandRecord& command) {
    std::string out;
    for (const auto* child : command.childCommands) out += cli::commandName(*child) + " ";
    return out;
}

TEST(Tree, RegistrationOrderAndTheHelpCommand) {
    registerAll();
    registerAll();  // a second call changes nothing
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update ");
    for (const auto* child : rootCmd.childCommands) EXPECT_EQ(child->parentCommand, &rootCmd);
    EXPECT_EQ(rootCmd.longestChildName, 9u);
    EXPECT_EQ(rootCmd.longestChildPath, 15u);

    ::setenv("HOME", "/nonexistent-velmo-home", 1);
    cli::BufferConsole console;
    auto result = cli::run(rootCmd, {"--config", "A", "--config=B", "install", "x"}, console);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.command, &installCmd);
    EXPECT_EQ(cfgFile, "B");
    EXPECT_EQ(console.stdout_, "install calledx\n");
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help ");

    // Each run moves the help command to the end again; the completion
    // request stays only in a run that leads to it.
    cli::BufferConsole again;
    cli::run(rootCmd, {"__complete", "in"}, again);
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help __complete ");
    EXPECT_EQ(again.stdout_, "install\tinstalls a package\n:4\n");
    cli::run(rootCmd, {"update"}, again);
    EXPECT_EQ(names(rootCmd), "install purge search uninstall update help ");
}

}  // namespace
}  // namespace velmo::cmd
