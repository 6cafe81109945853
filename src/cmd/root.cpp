#include <csignal>
#include <cstdlib>

#include "cli/console.hpp"
#include "cli/run.hpp"
#include "cmd/commands.hpp"
#include "config/home.hpp"
#include "config/store.hpp"

namespace velmo::cmd {

cli::CommandRecord& rootCmd = *new cli::CommandRecord(cli::makeCommand(
    "velmo",
    "Velmo package manager.",
    "Velmo package manager is a tool for installing different packages."));

std::string cfgFile;

namespace {

// The process's one store, never replaced. Never destroyed either: tearing
// down a large settings tree at exit would only cost time, and the process is
// ending anyway.
config::ConfigStore& configStore() {
    static config::ConfigStore& store = *new config::ConfigStore;
    return store;
}

// Signals a parent may have ignored or blocked, back to their defaults: a
// write to a closed pipe must end the process, and the helper programs of the
// home lookup must stay there to be waited for (an ignored SIGCHLD reaps them
// unasked).
void restoreSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGPIPE, SIGCHLD}) {
        std::signal(signal, SIG_DFL);
        sigaddset(&set, signal);
    }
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
    restoreSignals();
    registerAll();
    cli::RunResult result = cli::run(rootCmd);
    if (result.error) {
        cli::printLine({result.error->message});
        std::exit(1);
    }
    if (cli::console().outputLost()) std::exit(1);
}

}  // namespace velmo::cmd
