#include <csignal>
#include <cstdlib>

#include "cli/console.hpp"
#include "cli/run.hpp"
#include "cmd/commands.hpp"
#include "config/home.hpp"
#include "config/store.hpp"

namespace velmo::cmd {

cli::CommandRecord rootCmd = cli::makeCommand(
    "velmo",
    "Velmo package manager.",
    "Velmo package manager is a tool for installing different packages.");

std::string cfgFile;

namespace {

// Never destroyed: tearing down a large settings tree at exit would only
// cost time, and the process is ending anyway.
config::ConfigStore& configStore() {
    static config::ConfigStore& store = *new config::ConfigStore;
    return store;
}

// The process starts with the default disposition of SIGPIPE, so a write to
// a closed pipe ends it even when the parent ignored or blocked the signal.
void restoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void initConfig() {
    config::ConfigStore& store = configStore();
    store.setErrorLog([](std::string_view line) { cli::printLine({line}); });
    if (!cfgFile.empty()) {
        store.setFilePath(cfgFile);
    } else {
        auto home = config::homeFolder();
        if (!home) {
            cli::printLine({home.error().message});
            std::exit(1);
        }
        store.addSearchFolder(home.value());
        store.setBaseName(".velmo");
    }
    store.setEnvLookup(true);
    if (store.readConfigFile()) return;
    cli::printLine({"Using config file:", store.fileUsed()});
}

void registerRoot() {
    cli::addStartupHook(initConfig);
    cli::declareString(rootCmd.persistentOptions, "config", 0, &cfgFile, "",
                       "config file (default is $HOME/.velmo.yaml)");
    cli::declareBool(rootCmd.localOptions, "toggle", 't', nullptr, false, "Help message for toggle");
}

void registerAll() {
    static bool done = false;
    if (done) return;
    done = true;
    registerInstall();
    registerPurge();
    registerRoot();
    registerSearch();
    registerUninstall();
    registerUpdate();
}

void Execute() {
    restoreBrokenPipeSignal();
    registerAll();
    cli::Console& console = cli::console();
    cli::RunResult result = cli::run(rootCmd, cli::processArguments(), console);
    if (result.error) {
        cli::printLine({result.error->message});
        std::exit(1);
    }
    if (console.outputLost()) std::exit(1);
}

}  // namespace velmo::cmd
