// The texts velmo prints, written out line by line.
#pragma once

#include <string>

namespace e2e::texts {

// The constants below are joined from this one as they are initialised, in order of definition, so
// the shared pieces must stay above the texts that use them.
inline const std::string kCommandList =
    "Available Commands:\n"
    "  help        Help about any command\n"
    "  install     installs a package\n"
    "  purge       removes all orphaned packages\n"
    "  search      searches for a package\n"
    "  uninstall   removes a package\n"
    "  update      updates the list of packages\n";

// Six spaces stand where other options have their short letter, which lines up the long names.
inline const std::string kConfigLine =
    "      --config string   config file (default is $HOME/.velmo.yaml)\n";

inline const std::string kRootClosing =
    "Use \"velmo [command] --help\" for more information about a command.\n";

// The root's usage, with or without its help option.
inline const std::string kRootUsage =
    "Usage:\n"
    "  velmo [command]\n"
    "\n" + kCommandList +
    "\n"
    "Flags:\n" + kConfigLine +
    "  -h, --help            help for velmo\n"
    "  -t, --toggle          Help message for toggle\n"
    "\n" + kRootClosing;

// Repeats the frame of kRootUsage without the help line, so a change to one belongs in the other.
inline const std::string kRootUsageWithoutHelp =
    "Usage:\n"
    "  velmo [command]\n"
    "\n" + kCommandList +
    "\n"
    "Flags:\n" + kConfigLine +
    "  -t, --toggle          Help message for toggle\n"
    "\n" + kRootClosing;

inline const std::string kRootHelp =
    "Velmo package manager is a tool for installing different packages.\n\n" + kRootUsage;

// For "purge" this gives "velmo purge [flags]" and "help for purge". The help column is narrower
// than the root's, which has to fit "--config string".
inline std::string commandUsage(const std::string& name) {
    return "Usage:\n"
           "  velmo " + name + " [flags]\n"
           "\n"
           "Flags:\n"
           "  -h, --help   help for " + name + "\n"
           "\n"
           "Global Flags:\n" + kConfigLine;
}

// The head comes without a line break; the two added here end it and leave a blank line before the
// usage.
inline std::string commandHelp(const std::string& head, const std::string& name) {
    return head + "\n\n" + commandUsage(name);
}

inline const std::string kInstallHelp = commandHelp("installs a package using the given name", "install");

// Spelled out because commandUsage("help") would give "velmo help [flags]", without the
// "[command]" word.
inline const std::string kHelpUsage =
    "Usage:\n"
    "  velmo help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n"
    "Global Flags:\n" + kConfigLine;

inline const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type velmo help [path to command] for full details.\n"
    "\n" + kHelpUsage;

// Also spelled out, as commandUsage has no place for the aliases.
inline const std::string kCompleteUsage =
    "Usage:\n"
    "  velmo __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n"
    "\n"
    "Global Flags:\n" + kConfigLine;

// The report of an error after which the usage text follows.
inline std::string report(const std::string& message, const std::string& usage) {
    // The usage already ends in a line break, so the one added here leaves a blank line at the
    // end.
    return "Error: " + message + "\n" + usage + "\n";
}

// The report of a word that names no command.
inline std::string lookupReport(const std::string& message) {
    // Points to the help instead of printing the usage, and ends without a blank line.
    return "Error: " + message + "\nRun 'velmo --help' for usage.\n";
}

inline std::string closing(const std::string& directive) {
    return "Completion ended with directive: " + directive + "\n";
}

}  // namespace e2e::texts
