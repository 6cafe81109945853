// Command lines and what velmo prints for them: lookup, handlers, options,
// help texts and the error reports.
#include <fstream>

#include "table.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

using namespace texts;

// Expected after an error raised once install has been picked as the command; errors on the root
// use kRootUsage.
const std::string kInstallUsage = commandUsage("install");



// Covers which word picks the command and which words reach its handler. install prints its first
// word right after "called", so x, y, z gives "install calledx". An empty word or a lone hyphen
// before install does not stop the lookup, yet it stays in the list and becomes the name. An empty
// name still counts as one; only a list without words is an error.
TEST(Commands, HandlersAndLookup) {
    // Fields go by position: title, arguments, expected output, expected error output, then the
    // status of a failure. In the last row --config takes --help as its value, so no help appears
    // and no name is left. After the first -- the rest are plain words, so -- -- x gives the name
    // "--".
    const std::vector<Case> cases = {
        {"install with a name", {"install", "abc"}, "install calledabc\n", ""},
        {"install uses the first word only", {"install", "x", "y", "z"}, "install calledx\n", ""},
        {"install with an empty word", {"install", ""}, "install called\n", ""},
        {"install with a blank in the word", {"install", "my package"}, "install calledmy package\n", ""},
        {"install with a line break in the word", {"install", "a\nb"}, "install calleda\nb\n", ""},
        {"install with a lone hyphen", {"install", "-"}, "install called-\n", ""},
        {"install after --", {"install", "--", "-x"}, "install called-x\n", ""},
        {"install with -- --help", {"install", "--", "--help"}, "install called--help\n", ""},
        {"install with -- -- x", {"install", "--", "--", "x"}, "install called--\n", ""},
        {"install install", {"install", "install"}, "install calledinstall\n", ""},
        {"empty word before the command", {"", "install"}, "install called\n", ""},
        {"lone hyphen before the command", {"-", "install"}, "install called-\n", ""},
        {"bytes pass unchanged", {"install", "\xff\xfe"}, "install called\xff\xfe\n", ""},
        {"purge", {"purge", "a", "b"}, "purge called\n", ""},
        {"search", {"search", "a", "b"}, "search called\n", ""},
        {"uninstall", {"uninstall"}, "uninstall called\n", ""},
        {"update", {"update"}, "update called\n", ""},
        {"install without a name", {"install"}, "you need to specifie a package name!\n",
         report("you need to specifie a package name!", kInstallUsage), 1},
        {"install with -- alone", {"install", "--"}, "you need to specifie a package name!\n",
         report("you need to specifie a package name!", kInstallUsage), 1},
        {"install with --config --help", {"install", "--config", "--help"},
         "you need to specifie a package name!\n",
         report("you need to specifie a package name!", kInstallUsage), 1},
    };
    for (const auto& c : cases) runCase(c);
}

// Covers the suggestions under an unknown command. The rows agree with a limit of two edits, case
// ignored, or a match with the beginning of a name: instal is one edit from install but three from
// uninstall, so one name is listed, while INSTALL is none and two away and gets both. hlep is two
// edits from help, which is still left out.
TEST(Commands, UnknownCommandsAndSuggestions) {
    auto unknown = [](const std::string& word, const std::string& block) {
        std::string message = "unknown command \"" + word + "\" for \"velmo\"" + block;
        return std::pair{message + "\n", lookupReport(message)};
    };
    struct Row {
        std::string name;
        std::vector<std::string> args;
        std::string word;
        std::string block;
    };
    // Ends in a line break of its own and unknown adds another, so the expected output closes with
    // an empty line.
    const std::string install = "\n\nDid you mean this?\n\tinstall\n";
    // A hex escape in a C++ literal runs on through the hex digits after it. "\xc3\xa9t" works
    // because t is not one; before a digit or a letter from a to f the literal must be split.
    const std::vector<Row> rows = {
        {"one letter short", {"instal"}, "instal", install},
        {"other case", {"INSTALL"}, "INSTALL", "\n\nDid you mean this?\n\tinstall\n\tuninstall\n"},
        {"capitalised", {"Install"}, "Install", "\n\nDid you mean this?\n\tinstall\n\tuninstall\n"},
        {"swapped letters", {"serach"}, "serach", "\n\nDid you mean this?\n\tsearch\n"},
        {"beginning of a name", {"i"}, "i", install},
        {"beginning of two names", {"u"}, "u", "\n\nDid you mean this?\n\tuninstall\n\tupdate\n"},
        {"nothing near", {"xyz"}, "xyz", ""},
        {"help is never suggested", {"hlep"}, "hlep", ""},
        {"the root's own name", {"velmo"}, "velmo", ""},
        {"first command word counts", {"foo", "install"}, "foo", ""},
        {"after an option value", {"--config", "F", "foo"}, "foo", ""},
        {"toggle value is a command word", {"--toggle", "false"}, "false", ""},
        {"quoted with escapes", {"a\"b\x01\t\x7f\xc2\xa0\xff"}, "a\\\"b\\x01\\t\\u007f\\u00a0\\xff", ""},
        {"printable non-ASCII unchanged", {"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", ""},
        {"completion is attached only when asked for", {"__completeX"}, "__completeX", ""},
    };
    for (const auto& row : rows) {
        auto [out, err] = unknown(row.word, row.block);
        runCase({row.name, row.args, out, err, 1});
    }
}

// Covers what gives a help text in place of a run. A help option ahead of the command word gives
// the root's help, not the command's, and --help=false or -h=0 lets the handler run. install
// --config -- -h is help because --config takes the -- as its value, so -h is still read as an
// option.
TEST(Commands, HelpTexts) {
    // Letters that go on with "test." and its dot are dropped: -test.v leaves install its name,
    // and -ttest.x acts like -t alone. commandHelp takes the heading first; update's is the same
    // text as its completion description, while purge, search and uninstall have a longer one.
    const std::vector<Case> cases = {
        {"root alone", {}, kRootHelp, ""},
        {"root with -t", {"-t"}, kRootHelp, ""},
        {"root with --toggle", {"--toggle"}, kRootHelp, ""},
        {"root with -t=false", {"-t=false"}, kRootHelp, ""},
        {"root with --toggle=True", {"--toggle=True"}, kRootHelp, ""},
        {"root with -th", {"-th"}, kRootHelp, ""},
        {"root with -ht", {"-ht"}, kRootHelp, ""},
        {"root with -ttest.x", {"-ttest.x"}, kRootHelp, ""},
        {"root with --config and no handler", {"--config", "F"}, kRootHelp, "",
         0, {{"F", "{}"}}},
        {"words only after --", {"--", "install"}, kRootHelp, ""},
        {"help option before a word", {"-h", "install"}, kRootHelp, ""},
        {"long help option before a word", {"--help", "install"}, kRootHelp, ""},
        {"install -h", {"install", "-h"}, kInstallHelp, ""},
        {"install --help with a name", {"install", "--help", "abc"}, kInstallHelp, ""},
        {"install --config -- -h", {"install", "--config", "--", "-h"}, kInstallHelp, ""},
        {"purge -h", {"purge", "-h"},
         commandHelp("removes all orphaned packages and unused dependencies using the given package name", "purge"),
         ""},
        {"search -h", {"search", "-h"}, commandHelp("searches for a package using the given name", "search"), ""},
        {"uninstall -h", {"uninstall", "-h"},
         commandHelp("removes a package using the given package name", "uninstall"), ""},
        {"update is headed by its summary", {"update", "-h"}, commandHelp("updates the list of packages", "update"),
         ""},
        {"help --help=false runs on", {"install", "--help=false", "abc"}, "install calledabc\n", ""},
        {"-h=0 runs on", {"install", "-h=0", "abc"}, "install calledabc\n", ""},
        {"-test.v vanishes", {"install", "-test.v", "abc"}, "install calledabc\n", ""},
    };
    for (const auto& c : cases) runCase(c);
}

// Covers the option errors and whose usage follows them. It is that of the command the words pick,
// even for an option typed before it: -t install is refused by install, since --toggle belongs to
// the root. An error wins over a help option on either side of it.
TEST(Commands, OptionErrors) {
    const std::string root = kRootUsage;
    const std::string install = kInstallUsage;
    // Builds a failing case: the message alone on the output, the same message with the usage in
    // the report on the error output, and status 1.
    auto fail = [](std::string name, std::vector<std::string> args, std::string message, std::string usage) {
        return Case{std::move(name), std::move(args), message + "\n", report(message, usage), 1};
    };
    const std::string boolError = "invalid argument \"maybe\" for \"-t, --toggle\" flag: bool: parsing \"maybe\": invalid syntax";
    // An unknown letter is shown with the rest of its group: -tx has used up t and shows -x, while
    // -xt fails at once and shows -xt. In -t= the bare = is taken as a letter, but --toggle= hands
    // an empty value to the boolean parser. A letter is one byte: of c3 a9, c3 is shown as U+00C3,
    // which is c3 83 in UTF-8.
    const std::vector<Case> cases = {
        fail("unknown long", {"--foo"}, "unknown flag: --foo", root),
        fail("unknown long with value", {"--foo=bar"}, "unknown flag: --foo", root),
        fail("other case", {"--Toggle"}, "unknown flag: --Toggle", root),
        fail("abbreviation", {"--tog"}, "unknown flag: --tog", root),
        fail("no version option", {"--version"}, "unknown flag: --version", root),
        fail("no -v", {"-v"}, "unknown shorthand flag: 'v' in -v", root),
        fail("unknown short", {"-x"}, "unknown shorthand flag: 'x' in -x", root),
        fail("after a letter", {"-tx"}, "unknown shorthand flag: 'x' in -x", root),
        fail("before a letter", {"-xt"}, "unknown shorthand flag: 'x' in -xt", root),
        fail("equals with two letters", {"-t="}, "unknown shorthand flag: '=' in -=", root),
        fail("first byte of a two-byte letter", {"-\xc3\xa9"},
             "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9", root),
        fail("a control byte", {"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01", root),
        fail("a single quote", {"-'"}, "unknown shorthand flag: '\\'' in -'", root),
        fail("a double quote", {"-\""}, "unknown shorthand flag: '\"' in -\"", root),
        fail("toggle belongs to the root", {"install", "-t"}, "unknown shorthand flag: 't' in -t", install),
        fail("toggle before the command word", {"-t", "install"}, "unknown shorthand flag: 't' in -t", install),
        fail("long toggle on install", {"install", "--toggle"}, "unknown flag: --toggle", install),
        fail("toggle on help", {"help", "-t"}, "unknown shorthand flag: 't' in -t", kHelpUsage),
        fail("config needs a value", {"install", "--config"}, "flag needs an argument: --config", install),
        fail("bad boolean", {"--toggle=maybe"}, boolError, root),
        fail("bad short boolean", {"-t=yes"},
             "invalid argument \"yes\" for \"-t, --toggle\" flag: bool: parsing \"yes\": invalid syntax", root),
        fail("empty boolean", {"--toggle="},
             "invalid argument \"\" for \"-t, --toggle\" flag: bool: parsing \"\": invalid syntax", root),
        fail("blank around a boolean", {"--toggle= true"},
             "invalid argument \" true\" for \"-t, --toggle\" flag: bool: parsing \" true\": invalid syntax", root),
        fail("bad help value", {"install", "--help=maybe"},
             "invalid argument \"maybe\" for \"-h, --help\" flag: bool: parsing \"maybe\": invalid syntax", install),
        fail("three hyphens", {"---x"}, "bad flag syntax: ---x", root),
        fail("equals after two hyphens", {"--=x"}, "bad flag syntax: --=x", root),
        fail("error wins over a later help", {"install", "--foo", "-h"}, "unknown flag: --foo", install),
        fail("error wins over an earlier help", {"install", "-h", "--foo"}, "unknown flag: --foo", install),
        fail("root: help then error", {"-h", "--foo"}, "unknown flag: --foo", root),
        fail("root: error then help", {"--foo", "-h"}, "unknown flag: --foo", root),
        fail("help letter then unknown", {"install", "-hx"}, "unknown shorthand flag: 'x' in -x", install),
        fail("-test without the dot", {"install", "-test"}, "unknown shorthand flag: 't' in -test", install),
        fail("help command usage", {"help", "--foo"}, "unknown flag: --foo", kHelpUsage),
    };
    for (const auto& c : cases) runCase(c);
}

// Covers help as a command. The first word picks the topic, and further words are ignored once it
// matches; otherwise the whole list is shown as unknown. Names must match in full and in case,
// unlike the suggestions for commands. An unknown topic goes to the error output, but its rows set
// no status of 1.
TEST(Commands, HelpCommand) {
    const std::string topic = "Unknown help topic ";
    // Unknown words stand in back quotes with a blank between them. One holding a back quote or a
    // control byte gets double quotes and escapes instead.
    const std::vector<Case> cases = {
        {"help alone", {"help"}, kRootHelp, ""},
        {"help install", {"help", "install"}, kInstallHelp, ""},
        {"help install more words", {"help", "install", "more", "words"}, kInstallHelp, ""},
        {"help help", {"help", "help"}, kHelpHelp, ""},
        {"help -h", {"help", "-h"}, kHelpHelp, ""},
        {"help update", {"help", "update"}, commandHelp("updates the list of packages", "update"), ""},
        {"unknown topic", {"help", "nosuch"}, "", topic + "[`nosuch`]\n" + kRootUsageWithoutHelp},
        {"no prefix matching", {"help", "inst"}, "", topic + "[`inst`]\n" + kRootUsageWithoutHelp},
        {"case counts", {"help", "Install"}, "", topic + "[`Install`]\n" + kRootUsageWithoutHelp},
        {"two words", {"help", "nosuch", "install"}, "", topic + "[`nosuch` `install`]\n" + kRootUsageWithoutHelp},
        {"completion is no topic", {"help", "__complete"}, "", topic + "[`__complete`]\n" + kRootUsageWithoutHelp},
        {"back quote in a topic", {"help", "a`b"}, "", topic + "[\"a`b\"]\n" + kRootUsageWithoutHelp},
        {"control byte in a topic", {"help", "a\x01"}, "", topic + "[\"a\\x01\"]\n" + kRootUsageWithoutHelp},
    };
    for (const auto& c : cases) runCase(c);
}

// Covers the request a shell sends for completions. The last word is the one to complete, often
// empty, and the words before it are its context. The answer has one candidate per line, with a
// tab and a description unless __completeNoDesc was asked, then a colon and a number. A bad
// context is no failure: it gives :0 and a debug line. Only a request without words ends with
// status 1.
TEST(Commands, CompletionRequest) {
    // Sorted by name. A new command changes this list and also the names-alone row, which spells
    // the names out again.
    const std::string all =
        "help\tHelp about any command\n"
        "install\tinstalls a package\n"
        "purge\tremoves all orphaned packages\n"
        "search\tsearches for a package\n"
        "uninstall\tremoves a package\n"
        "update\tupdates the list of packages\n";
    const std::string noFiles = closing("NoFiles");
    const std::string plain = closing("Default");
    // The rows pair :4 with noFiles and :0 with plain. The %d%s row checks that an argument is
    // printed as it stands and not read as a format.
    const std::vector<Case> cases = {
        {"all commands", {"__complete", ""}, all + ":4\n", noFiles},
        {"names alone", {"__completeNoDesc", ""}, "help\ninstall\npurge\nsearch\nuninstall\nupdate\n:4\n", noFiles},
        {"beginning u", {"__complete", "u"},
         "uninstall\tremoves a package\nupdate\tupdates the list of packages\n:4\n", noFiles},
        {"no match", {"__complete", "x"}, ":4\n", noFiles},
        {"root options", {"__complete", "-"},
         "--config\tconfig file (default is $HOME/.velmo.yaml)\n--toggle\tHelp message for toggle\n"
         "-t\tHelp message for toggle\n:4\n",
         noFiles},
        {"install options", {"__complete", "install", "-"}, "--config\tconfig file (default is $HOME/.velmo.yaml)\n:4\n",
         noFiles},
        {"a request that parses no options still offers its own", {"__complete", "__complete", "x", "-"},
         "--config\tconfig file (default is $HOME/.velmo.yaml)\n--help\thelp for __complete\n"
         "-h\thelp for __complete\n:4\n",
         noFiles},
        {"and takes its words as they stand", {"__complete", "__complete", "--config", ""}, ":0\n", plain},
        {"long toggle only", {"__complete", "--t"}, "--toggle\tHelp message for toggle\n:4\n", noFiles},
        {"config awaits a value", {"__complete", "--config", ""}, ":0\n", plain},
        {"config value after =", {"__complete", "--config="}, ":0\n", plain},
        {"help completes command names", {"__complete", "help", "in"}, "install\tinstalls a package\n:4\n", noFiles},
        {"install takes no completion", {"__complete", "install", ""}, ":0\n", plain},
        {"toggle set", {"__complete", "-t", ""}, ":0\n", plain},
        {"long toggle set", {"__complete", "--toggle", ""}, ":0\n", plain},
        {"unknown command", {"__complete", "foo", ""}, ":0\n",
         "[Debug] [Error] Unable to find a command for arguments: [foo]\n" + plain},
        {"unknown option", {"__complete", "--nosuch", ""}, ":0\n",
         "[Debug] [Error] Subcommand 'velmo' does not support flag 'nosuch'\n" + plain},
        {"parse error", {"__complete", "-x", "-t", ""}, ":0\n",
         "[Debug] [Error] Error while parsing flags from args [-x -t]: unknown shorthand flag: 'x' in -x\n" + plain},
        {"percent sign unchanged", {"__complete", "%d%s", ""}, ":0\n",
         "[Debug] [Error] Unable to find a command for arguments: [%d%s]\n" + plain},
        {"options before are not parsed for the hook", {"__complete", "--config", "{HOME}/c.json", "install", ""},
         ":0\n", plain, 0, {{"c.json", "{}"}}},
        {"without words", {"__complete"}, "requires at least 1 arg(s), only received 0\n",
         report("requires at least 1 arg(s), only received 0", kCompleteUsage), 1},
    };
    for (const auto& c : cases) runCase(c);
}

// Checks where debug lines go when BASH_COMP_DEBUG_FILE is set: to the end of that file, or to the
// error output when it can't be opened.
TEST(Commands, CompletionDebugFile) {
    TempFolder folder;
    std::string file = folder.path() + "/debug.log";
    Invocation inv{{"__complete", "foo", ""}, {{"PATH", "/bin"}, {"HOME", folder.path()}, {"BASH_COMP_DEBUG_FILE", file}}};
    // Written before the run, so finding this text still in front proves that velmo appends.
    folder.write("debug.log", "before\n", 0600);
    Outcome got = run(inv);
    EXPECT_EQ(got.status, 0);
    std::ifstream stream(file);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The exact match also shows that the closing text stays out of the file.
    EXPECT_EQ(content, "before\n[Debug] [Error] Unable to find a command for arguments: [foo]\n");

    // The folder "missing" is never made, so opening the file fails, yet the request must still
    // end with status 0.
    inv.env["BASH_COMP_DEBUG_FILE"] = folder.path() + "/missing/debug.log";
    got = run(inv);
    EXPECT_EQ(got.err, "[Debug] [Error] Unable to find a command for arguments: [foo]\n" + closing("Default"));
    EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace e2e
