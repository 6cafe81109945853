// The configuration start-up as a user sees it: which file is found and
// reported, and what a missing home folder does.
#include <sys/stat.h>
#include <unistd.h>

#include "table.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// Each run starts velmo with a home folder and arguments of the test's choosing and compares what
// it prints. The "Using config file" line is expected only where a file was found and decoded; a
// file that is rejected leaves no other trace, since standard error stays empty and the status
// stays 0. Three tests feed tables to runCase. The last two call run directly, because they need
// special files or their own helper programs on PATH.
const std::string kUpdate = "update called\n";

// The path goes in unchanged, so table rows can pass the {HOME} placeholder. Tests that call run
// directly spell out the real folder instead.
std::string using_(const std::string& path) { return "Using config file: " + path + "\n"; }

// The first candidate present decides: an empty .velmo.json fails to decode, and the good
// .velmo.yaml beside it is not tried. The decoded top level may be null or a map but not a list.
// The last rows pin how the path is reported: "{HOME}//./" comes out without the extra parts, and
// the relative "h" comes out absolute.
TEST(Config, HomeFolderSearch) {
    const std::vector<Case> cases = {
        {"no file", {"update"}, kUpdate, ""},
        {"json before yaml", {"update"}, using_("{HOME}/.velmo.json") + kUpdate, "", 0,
         {{".velmo.json", "{\"a\": 1}"}, {".velmo.yaml", "a: 1\n"}}},
        {"an empty json is final", {"update"}, kUpdate, "", 0, {{".velmo.json", ""}, {".velmo.yaml", "a: 1\n"}}},
        {"an empty yaml succeeds", {"update"}, using_("{HOME}/.velmo.yaml") + kUpdate, "", 0, {{".velmo.yaml", ""}}},
        {"json null succeeds", {"update"}, using_("{HOME}/.velmo.json") + kUpdate, "", 0, {{".velmo.json", "null"}}},
        {"json array fails", {"update"}, kUpdate, "", 0, {{".velmo.json", "[]"}}},
        {"yaml sequence fails", {"update"}, kUpdate, "", 0, {{".velmo.yaml", "- a\n"}}},
        {"help command reads it too", {"help", "install"}, using_("{HOME}/.velmo.toml") + texts::kInstallHelp, "", 0,
         {{".velmo.toml", "a = 1\n"}}},
        {"help option does not", {"install", "-h"}, texts::kInstallHelp, "", 0, {{".velmo.toml", "a = 1\n"}}},
        {"root alone does not", {}, texts::kRootHelp, "", 0, {{".velmo.toml", "a = 1\n"}}},
        {"completion reads it", {"__complete", "x"}, using_("{HOME}/.velmo.toml") + ":4\n", texts::closing("NoFiles"),
         0, {{".velmo.toml", "a = 1\n"}}},
        {"install failure after the line", {"install"},
         using_("{HOME}/.velmo.yml") + "you need to specifie a package name!\n",
         texts::report("you need to specifie a package name!", texts::commandUsage("install")), 1,
         {{".velmo.yml", "a: 1\n"}}},
        {"lookup failure reads nothing", {"nosuch"}, "unknown command \"nosuch\" for \"velmo\"\n",
         texts::lookupReport("unknown command \"nosuch\" for \"velmo\""), 1, {{".velmo.toml", "a = 1\n"}}},
        {"home with a trailing slash", {"update"}, using_("{HOME}/.velmo.toml") + kUpdate, "", 0,
         {{".velmo.toml", "a = 1\n"}}, {{"HOME", "{HOME}/"}}},
        {"home with a doubled slash", {"update"}, using_("{HOME}/.velmo.toml") + kUpdate, "", 0,
         {{".velmo.toml", "a = 1\n"}}, {{"HOME", "{HOME}//./"}}},
        {"relative home", {"update"}, using_("{HOME}/h/.velmo.toml") + kUpdate, "", 0,
         {{"h/.velmo.toml", "a = 1\n"}}, {{"HOME", "h"}}},
    };
    for (const auto& c : cases) runCase(c);
}

// Runs each extension twice, once with text its format accepts and once with text it refuses.
TEST(Config, EveryExtension) {
    struct Row {
        std::string extension;
        std::string good;
        std::string bad;
    };
    const std::vector<Row> rows = {
        {"json", "{\"A\": {\"B\": [1, 2]}}", "{\"a\": }"},
        {"toml", "[A]\nb = 1\n", "a = \n"},
        {"yaml", "A:\n  b: 1\n", "a: [1\n"},
        {"yml", "a: b\n", "a: 'x\n"},
        {"properties", "a.b = 1\nc: ${a.b}\n", "a = ${a}\n"},
        {"props", "a=1\n", "a = \\u12\n"},
        {"prop", "a=1\n", "a=1\\"},
        {"hcl", "a = 1\nb \"c\" { d = true }\n", "a = \n"},
        {"dotenv", "export A=1\nB: 2\n", "A-B=1\n"},
        {"env", "A='x' # c\n", "export A\n"},
        {"ini", "a = 1\n[s]\nb: 2\n", "[s\n"},
    };
    for (const auto& row : rows) {
        std::string file = ".velmo." + row.extension;
        runCase({row.extension + " accepted", {"update"}, using_("{HOME}/" + file) + kUpdate, "", 0, {{file, row.good}}});
        // A rejected file looks just like no file at all, so this run proves something only
        // together with the accepted one, which shows that the name is searched for.
        runCase({row.extension + " rejected", {"update"}, kUpdate, "", 0, {{file, row.bad}}});
    }
}

// A named file replaces the home search even when it can't be used: the x.JSON and x rows keep a
// good .velmo.json at home and still expect no line. An empty value counts as no option. The path
// is reported as typed, "./" included, and std::nullopt takes HOME out of the environment.
TEST(Config, ConfigOption) {
    const std::vector<Case> cases = {
        {"as typed", {"update", "--config", "./x.json"}, using_("./x.json") + kUpdate, "", 0, {{"x.json", "{}"}}},
        {"joined value", {"--config=x.json", "update"}, using_("x.json") + kUpdate, "", 0, {{"x.json", "{}"}}},
        {"last one wins", {"update", "--config", "a.json", "--config", "b.json"}, using_("b.json") + kUpdate, "", 0,
         {{"b.json", "{}"}}},
        {"upper-case extension", {"update", "--config", "x.JSON"}, kUpdate, "", 0,
         {{"x.JSON", "{}"}, {".velmo.json", "{}"}}},
        {"no extension", {"update", "--config", "x"}, kUpdate, "", 0, {{"x", "{}"}, {".velmo.json", "{}"}}},
        {"unknown extension", {"update", "--config", "x.txt"}, kUpdate, "", 0, {{"x.txt", "{}"}}},
        {"a folder", {"update", "--config", "d.json"}, kUpdate, "", 0, {{"d.json/f", ""}}},
        {"missing file, HOME unset is no error", {"update", "--config", "missing.json"}, kUpdate, "", 0, {},
         {{"HOME", std::nullopt}}},
        {"empty value searches home", {"update", "--config="}, using_("{HOME}/.velmo.json") + kUpdate, "", 0,
         {{".velmo.json", "{}"}}},
        {"empty word searches home", {"update", "--config", ""}, using_("{HOME}/.velmo.json") + kUpdate, "", 0,
         {{".velmo.json", "{}"}}},
        {"after the name", {"install", "x", "--config", "c.json"}, using_("c.json") + "install calledx\n", "", 0,
         {{"c.json", "{}"}}},
    };
    for (const auto& c : cases) runCase(c);
}

// A folder or a dangling link under a candidate's name doesn't end the search, unlike a file that
// exists but can't be read or decoded.
TEST(Config, CandidatesPassedOver) {
    TempFolder home;
    home.makeFolder(".velmo.json");
    home.symlink(home.path() + "/nowhere", ".velmo.toml");
    home.write(".velmo.yaml", "a: 1\n");
    Invocation inv{{"update"}, {{"HOME", home.path()}, {"PATH", "/bin"}}};
    Outcome got = run(inv);
    EXPECT_EQ(got.out, "Using config file: " + home.path() + "/.velmo.yaml\n" + kUpdate);
    EXPECT_EQ(got.status, 0);

    // An unreadable first candidate is final. Permissions don't bind root,
    // but no one can open a socket.
    home.write(".velmo.yml", "a: 1\n");
    // The unreadable candidate reuses this name, so the folder has to go first.
    ASSERT_EQ(::rmdir((home.path() + "/.velmo.json").c_str()), 0);
    if (::geteuid() != 0) {
        home.write(".velmo.json", "{}", 0);
    } else {
        home.socket(".velmo.json");
    }
    got = run(inv);
    // The readable .velmo.yaml and .velmo.yml are still there, so a missing line shows that the
    // search stopped at .velmo.json.
    EXPECT_EQ(got.out, kUpdate);
    EXPECT_EQ(got.status, 0);
}

// PATH holds just the test's own folder, so the getent and sh that velmo finds are the scripts
// written here. The home folder is the sixth colon-separated field: in u:x:1:1::DIR:/bin/sh that
// is DIR, after an empty fifth.
TEST(Config, HomeFolderLookup) {
    TempFolder tools;
    auto script = [&](const std::string& name, const std::string& body) {
        // The interpreter is named by absolute path and the bodies use only shell built-ins, so
        // the scripts work under the narrowed PATH.
        tools.write("bin/" + name, "#!/bin/sh\n" + body, 0755);
    };
    std::string bin = tools.path() + "/bin";
    tools.makeFolder("srv/u");
    tools.write("srv/u/.velmo.json", "{}");
    const std::string srv = tools.path() + "/srv/u";

    struct Row {
        std::string name;
        std::string getent;  // empty: not installed
        std::string sh;
        std::optional<std::string> home;
        std::string out;
        int status;
    };
    // The script that should not be consulted gives a telltale answer, such as exit 9. The shell
    // is the fallback when getent is not installed or prints too few fields, but not when getent
    // fails or the sixth field is empty.
    const std::vector<Row> rows = {
        {"user database", "echo 'u:x:1:1::" + srv + ":/bin/sh'\n", "exit 9\n", std::nullopt,
         "Using config file: " + srv + "/.velmo.json\n" + kUpdate, 0},
        {"empty HOME counts as unset", "echo 'u:x:1:1::" + srv + ":/bin/sh'\n", "exit 9\n", "",
         "Using config file: " + srv + "/.velmo.json\n" + kUpdate, 0},
        {"getent fails", "exit 2\n", "echo /\n", std::nullopt, "exit status 2\n", 1},
        {"getent not installed", "", "echo '  " + srv + "  '\n", std::nullopt,
         "Using config file: " + srv + "/.velmo.json\n" + kUpdate, 0},
        {"too few fields", "echo 'u:x:1'\n", "echo " + srv + "\n", std::nullopt,
         "Using config file: " + srv + "/.velmo.json\n" + kUpdate, 0},
        {"empty sixth field", "echo 'u:x:1:1:::/bin/sh'\n", "echo " + srv + "\n", std::nullopt, kUpdate, 0},
        {"shell fails", "", "exit 3\n", std::nullopt, "exit status 3\n", 1},
        {"blank shell output", "", "echo '   '\n", std::nullopt, "blank output when reading home directory\n", 1},
    };
    // Both scripts are removed first, or a row without getent would find the one left by an
    // earlier row.
    for (const auto& row : rows) {
        ::unlink((bin + "/getent").c_str());
        ::unlink((bin + "/sh").c_str());
        if (!row.getent.empty()) script("getent", row.getent);
        script("sh", row.sh);
        Invocation inv{{"update"}, {{"PATH", bin}}};
        // An empty string still sets HOME, which is a different case from leaving it out.
        if (row.home) inv.env["HOME"] = *row.home;
        Outcome got = run(inv);
        EXPECT_EQ(got.out, row.out) << row.name;
        EXPECT_EQ(got.err, "") << row.name;
        EXPECT_EQ(got.status, row.status) << row.name;
    }

    // The folder "none" is never created, so both helpers are missing and the error names sh, the
    // last one tried.
    Invocation nothing{{"update"}, {{"PATH", tools.path() + "/none"}}};
    Outcome got = run(nothing);
    EXPECT_EQ(got.out, "exec: \"sh\": executable file not found in $PATH\n");
    EXPECT_EQ(got.status, 1);
}

}  // namespace
}  // namespace e2e
