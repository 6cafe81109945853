// velmo's command tree: the root, its five commands and their registration.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace velmo::cmd {

// The records are made once and never torn down: that would only cost time
// at exit.
extern cli::CommandRecord& rootCmd;
extern cli::CommandRecord& installCmd;
extern cli::CommandRecord& purgeCmd;
extern cli::CommandRecord& searchCmd;
extern cli::CommandRecord& uninstallCmd;
extern cli::CommandRecord& updateCmd;

// Filled by the option "config"; empty means: search the home folder.
extern std::string cfgFile;

// One registration step per source file, run in this order by registerAll.
void registerInstall();
void registerPurge();
void registerRoot();
void registerSearch();
void registerUninstall();
void registerUpdate();

// Builds the tree once; later calls do nothing.
void registerAll();

// The start-up hook: finds, reads and reports the configuration file.
void initConfig();

// Runs the tree over the process arguments; an error ends the process with
// status 1 after its message is printed on standard output.
void Execute();

}  // namespace velmo::cmd
