/*
 * Exercises how a configuration file is found, read and turned into settings, using real files in
 * temporary folders. A store is given either a base name with search folders or an explicit file
 * path. After readConfigFile the tests look at the returned error, at fileUsed and at the
 * settings, which are separate results: a failed read can still name a file. Path cleaning and the
 * search folder list are checked on their own first. The environment and the current folder belong
 * to the whole process, so tests that change them do so through local helper objects.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../support/memory_peak.hpp"
#include "../support/process_state.hpp"
#include "../support/temp_folder.hpp"
#include "config/store.hpp"

namespace velmo::config {
namespace {

using test::EnvVar;
using test::InFolder;
using test::TempFolder;

// Cleaning works on the text alone, so none of these paths has to exist. A ".." cancels the
// element before it and vanishes at the root, but stays where a relative path has nothing left to
// cancel: in "a/../.." the first one removes "a" and the second remains. Names such as "..." are
// ordinary elements.
TEST(CleanPath, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/home/u", "/home/u"},
        {"/home/u/", "/home/u"},
        {"/home//u", "/home/u"},
        {"/home/./u/.", "/home/u"},
        {"/home/x/../u", "/home/u"},
        {"/..", "/"},
        {"/../a/../../b", "/b"},
        {"a/b/../c", "a/c"},
        {"../a", "../a"},
        {"a/../..", ".."},
        {"./a", "a"},
        {".", "."},
        {"", "."},
        {".velmo.json", ".velmo.json"},
        {"/...", "/..."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

using Folders = std::vector<std::string>;

// A variable is expanded only at the start of a folder, so "/x/$HOME" stays as written. An unset
// one becomes empty text, which turns "$VELMO_TEST_UNSET/a" into "/a". An empty folder is not
// added at all.
TEST(SearchFolders, ExpansionCleaningAndDedupe) {
    // The doubled and trailing slashes show that cleaning comes after expansion.
    EnvVar home("HOME", "/home//u/");
    EnvVar other("VELMO_TEST_DIR", "/srv/x");
    EnvVar unset("VELMO_TEST_UNSET", std::nullopt);
    struct Case {
        std::vector<const char*> added;
        Folders want;
    };
    // Repeats are found after cleaning: the five spellings in the dedupe case leave two folders,
    // in the order they first appeared.
    const Case cases[] = {
        {{""}, {}},
        {{"$HOME"}, {"/home/u"}},
        {{"$HOME/conf/../etc/"}, {"/home/u/etc"}},
        {{"$VELMO_TEST_DIR/a"}, {"/srv/x/a"}},
        {{"$VELMO_TEST_DIR"}, {"/srv/x"}},
        {{"$VELMO_TEST_UNSET/a"}, {"/a"}},
        {{"/a//b/", "/a/b", "/a/./b", "/c", "/a/b"}, {"/a/b", "/c"}},
        {{"/x/$HOME"}, {"/x/$HOME"}},
    };
    for (const auto& c : cases) {
        ConfigStore store;
        for (auto* folder : c.added) store.addSearchFolder(folder);
        // The message reads the first added folder, so a case must list at least one.
        EXPECT_EQ(store.searchFolders(), c.want) << c.added.front();
    }
}

TEST(SearchFolders, RelativeFoldersAreMadeAbsolute) {
    TempFolder dir;
    InFolder in(dir.path());
    char buf[4096];
    // The expected paths start from what the system reports, because getcwd resolves links that
    // the temporary folder's own path may contain.
    std::string cwd = ::getcwd(buf, sizeof buf);
    // A relative HOME makes "$HOME" and "./h/" the same absolute folder, so three additions leave
    // two entries.
    EnvVar home("HOME", "h");
    ConfigStore store;
    store.addSearchFolder("$HOME");
    store.addSearchFolder("./h/");
    store.addSearchFolder("../up");
    auto parent = cwd.substr(0, cwd.rfind('/'));
    EXPECT_EQ(store.searchFolders(), (Folders{cwd + "/h", parent + "/up"}));
}

TEST(SearchFolders, LostCurrentFolderLogsTwoErrorsAndUsesTheEmptyFolder) {
    TempFolder dir;
    std::string gone = dir.makeFolder("gone");
    InFolder in(gone);
    // Removing the folder the process stands in leaves it without a current path, so a relative
    // folder can't be made absolute.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);

    std::vector<std::string> lines;
    ConfigStore store;
    store.setErrorLog([&](std::string_view line) { lines.emplace_back(line); });
    store.addSearchFolder("relative");
    store.addSearchFolder("again");  // the same empty folder: not added twice

    // Each failed addition logs two lines, the message and then the system's reason, so two
    // additions give four.
    ASSERT_EQ(lines.size(), 4u);
    // "ERROR YYYY/MM/DD HH:MM:SS message"
    auto message = [](const std::string& line) -> std::string {
        // In this pattern a "0" stands for any digit and every other character must match exactly,
        // so the check doesn't depend on the clock.
        const std::string shape = "ERROR 0000/00/00 00:00:00 ";
        if (line.size() < shape.size()) return "(too short) " + line;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            // The cast is needed because isdigit is undefined for negative values, which a plain
            // char may hold.
            bool ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                      : line[i] == shape[i];
            if (!ok) return "(bad head) " + line;
        }
        return line.substr(shape.size());
    };
    EXPECT_EQ(message(lines[0]), "Couldn't discover absolute path");
    EXPECT_EQ(message(lines[1]), "No such file or directory");
    EXPECT_EQ(store.searchFolders(), Folders{""});

    store.setBaseName(".velmo");
    auto err = store.readConfigFile();
    ASSERT_TRUE(err);
    // The single search folder is the empty text, so nothing shows between the brackets.
    EXPECT_EQ(err->message, R"(Config File ".velmo" Not Found in "[]")");
}

class Search : public ::testing::Test {
protected:
    // Adds the folders in the order given and reads once. Setting the base name here also drops
    // any file path a test has set before. The store lives for one test, so its settings and
    // fileUsed can be checked after the call.
    std::optional<Error> readFrom(const std::vector<std::string>& folders) {
        store.setBaseName(".velmo");
        for (const auto& f : folders) store.addSearchFolder(f);
        return store.readConfigFile();
    }
    TempFolder dir;
    ConfigStore store;
};

// The JSON and TOML names come first in the search order but lead to no file, and ".velmo.yml.bak"
// is not a candidate. That leaves properties, which comes before ini.
TEST_F(Search, FolderAndBrokenLinkArePassedOver) {
    dir.makeFolder(".velmo.json");
    dir.symlink(dir.path() + "/missing", ".velmo.toml");
    dir.write(".velmo.yml.bak", "");
    dir.write(".velmo.properties", "");
    dir.write(".velmo.ini", "");
    readFrom({dir.path()});  // whether it decodes is the properties reader's business
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.properties");
}

// The path reported is that of the link, not of its target. The key comes out as "k" because the
// store folds keys.
TEST_F(Search, LinkToAFileWins) {
    dir.write("real.toml", "K = 1\n");
    dir.symlink(dir.path() + "/real.toml", ".velmo.toml");
    dir.write(".velmo.ini", "not reached");
    ASSERT_FALSE(readFrom({dir.path()}));
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.toml");
    EXPECT_EQ(describe(store.settings()), "{k: 1}");
}

// A candidate that exists ends the search even when it can't be decoded: the TOML file beside it
// is valid but is not tried. The failed file is still the one reported as used.
TEST_F(Search, FirstExistingCandidateIsFinal) {
    dir.write(".velmo.json", "");  // empty JSON fails
    dir.write(".velmo.toml", "a = 1\n");
    auto err = readFrom({dir.path()});
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->message.starts_with("While parsing config: ")) << err->message;
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.json");
    EXPECT_TRUE(store.settings().empty());
}

// All extensions are tried in one folder before the next folder is looked at. JSON comes before
// TOML, yet the TOML file in the first folder beats the JSON file in the second.
TEST_F(Search, FoldersComeBeforeExtensions) {
    std::string first = dir.makeFolder("first"), second = dir.makeFolder("second"), none = dir.makeFolder("none");
    dir.write("first/.velmo.toml", "from = \"first\"\n");
    dir.write("second/.velmo.json", R"({"from": "second"})");
    ASSERT_FALSE(readFrom({none, first, second}));
    EXPECT_EQ(store.fileUsed(), first + "/.velmo.toml");
}

TEST_F(Search, UnreadableFirstCandidateIsFinal) {
    std::string file = dir.path() + "/.velmo.json";
    std::string reason;
    if (::geteuid() == 0) {
        // Root reads any file, but no one can open a socket.
        dir.socket(".velmo.json");
        // The system's text for ENXIO, which open gives for a socket file.
        reason = "No such device or address";
    } else {
        dir.write(".velmo.json", "{}");
        ::chmod(file.c_str(), 0);
        reason = "Permission denied";
    }
    // A valid file later in the order, which would make the read succeed if the search went on
    // after the failure.
    dir.write(".velmo.toml", "a = 1\n");
    auto err = readFrom({dir.path()});
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find(reason), std::string::npos) << err->message;
    EXPECT_EQ(store.fileUsed(), file);
}

TEST_F(Search, ExtensionsInTheirOrder) {
    const std::string order[] = {"json", "toml", "yaml",   "yml", "properties", "props",
                                 "prop", "hcl",  "dotenv", "env", "ini"};
    for (const auto& ext : order) dir.write(".velmo." + ext, "");
    // Not candidates: the case differs, a suffix follows, or no extension.
    for (const char* decoy : {".velmo.JSON", ".velmo.ini~", ".velmo", ".velmo.", ".velmo.txt"}) dir.write(decoy, "");
    // All the files exist at the start and each round deletes the one just found, so the next
    // extension in the list becomes the first match. A new store each time keeps one round's
    // result out of the next.
    for (const auto& ext : order) {
        ConfigStore fresh;
        fresh.setBaseName(".velmo");
        fresh.addSearchFolder(dir.path());
        fresh.readConfigFile();
        EXPECT_EQ(fresh.fileUsed(), dir.pathOf(".velmo." + ext));
        // A file left behind would win every later round too, so the test stops here if it can't
        // be deleted.
        ASSERT_EQ(::unlink(dir.pathOf(".velmo." + ext).c_str()), 0);
    }
    // Only the decoys are left now, so the search must find nothing.
    ASSERT_TRUE(readFrom({dir.path()}));
    EXPECT_EQ(store.fileUsed(), "");
}

// The base name is joined to the folder and cleaned with it, as one path.
TEST(SearchCandidates, BaseNameWithFolderParts) {
    TempFolder dir;
    const std::string folder = dir.makeFolder("a");
    struct Case {
        const char* base;
        const char* file;  // relative to the test folder
    };
    // An absolute base name still lands below the search folder, while "../b/conf" leads out of
    // it. The extension is added to the name as given, so "sub/" looks for a file called ".toml"
    // inside "sub".
    const Case cases[] = {
        {"sub/conf", "a/sub/conf.toml"},
        {"../b/conf", "b/conf.toml"},
        {"./x/.././conf", "a/conf.toml"},
        {"/abs//conf", "a/abs/conf.toml"},
        {"sub/", "a/sub/.toml"},
    };
    for (const auto& c : cases) {
        std::string want = dir.write(c.file, "a = 1\n");
        ConfigStore store;
        store.addSearchFolder(folder);
        store.setBaseName(c.base);
        auto err = store.readConfigFile();
        // The streamed text is evaluated only when the check fails, so the error is read only when
        // there is one.
        EXPECT_FALSE(err) << c.base << ": " << err->message;
        EXPECT_EQ(store.fileUsed(), want) << c.base;
        ASSERT_EQ(::unlink(want.c_str()), 0);
    }
}

// The system would see a path only up to a NUL, and so another file than
// the one reported.
TEST_F(Search, FolderHoldingNulNamesNoFile) {
    dir.write(".velmo.json", "{}");
    // Cut at the NUL, each candidate path would become that of the existing ".velmo.json", and the
    // search would wrongly succeed.
    auto err = readFrom({dir.pathOf(".velmo.json") + std::string(1, '\0') + "/x"});
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->message.starts_with("Config File \".velmo\" Not Found in ")) << err->message;
    EXPECT_EQ(store.fileUsed(), "");
}

TEST_F(Search, NotFoundNamesBaseAndFolders) {
    // The first folder is given twice but appears once in the message, since the list holds no
    // repeats.
    auto err = readFrom({dir.path(), "/nonexistent/a", dir.path()});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message,
              "Config File \".velmo\" Not Found in \"[" + dir.path() + " /nonexistent/a]\"");
    EXPECT_EQ(store.fileUsed(), "");
}

// readFrom sets the base name after the file path, so the search takes over and "x.json" is not
// read, although it exists.
TEST_F(Search, BaseNameEmptiesTheFilePath) {
    store.setFilePath(dir.write("x.json", "{}"));
    dir.write(".velmo.toml", "a = 1\n");
    ASSERT_FALSE(readFrom({dir.path()}));
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.toml");
}

// The type is what follows the last dot of the last path element, compared with case. The dot in
// "folder.d/conf" belongs to the folder and gives no type, while ".json" counts as JSON.
TEST(ExplicitFile, TypeComesFromTheLastElementExactly) {
    TempFolder dir;
    dir.makeFolder("folder.d");
    struct Case {
        std::string name;
        std::optional<std::string> error;  // nullopt: the read succeeds
    };
    const Case cases[] = {
        {"x.json", std::nullopt},
        {".json", std::nullopt},
        {"a.b.toml", std::nullopt},
        {"x.JSON", R"(Unsupported Config Type "JSON")"},
        {"x.Toml", R"(Unsupported Config Type "Toml")"},
        {"x", R"(Unsupported Config Type "")"},
        {"x.", R"(Unsupported Config Type "")"},
        {"x.txt", R"(Unsupported Config Type "txt")"},
        {"folder.d/conf", R"(Unsupported Config Type "")"},
    };
    for (const auto& c : cases) {
        std::string path = dir.write(c.name, c.name.ends_with("toml") ? "a = 1" : "{\"a\": 1}");
        ConfigStore store;
        store.setFilePath(path);
        auto err = store.readConfigFile();
        if (!c.error) {
            EXPECT_FALSE(err) << c.name << ": " << err->message;
            EXPECT_EQ(describe(store.settings()), "{a: 1}") << c.name;
        } else {
            ASSERT_TRUE(err) << c.name;
            EXPECT_EQ(err->message, *c.error);
        }
        // The path is reported even when its type is refused.
        EXPECT_EQ(store.fileUsed(), path);
    }
}

TEST(ExplicitFile, SystemErrorsAndRelativePathsAsTyped) {
    TempFolder dir;
    dir.makeFolder("d.json");
    dir.write("ok.json", "{}");
    InFolder in(dir.path());
    // The text is a part of the expected error, and a null pointer means that the read succeeds.
    // An explicit path is reported as typed, so "./ok.json" keeps its "./".
    const std::pair<const char*, const char*> cases[] = {
        {"missing.json", "No such file or directory"},
        {"d.json", "Is a directory"},
        {"./ok.json", nullptr},
    };
    for (const auto& [name, part] : cases) {
        ConfigStore store;
        store.setFilePath(name);
        auto err = store.readConfigFile();
        EXPECT_EQ(store.fileUsed(), name);
        if (part == nullptr) {
            EXPECT_FALSE(err) << name;
        } else {
            ASSERT_TRUE(err) << name;
            EXPECT_NE(err->message.find(part), std::string::npos) << err->message;
        }
    }
}

TEST(ExplicitFile, PathHoldingNulNamesNoFile) {
    TempFolder dir;
    ConfigStore store;
    store.setFilePath(dir.write("good.json", R"({"a": 1})"));
    ASSERT_FALSE(store.readConfigFile());
    // Cut at the NUL, this would open "other.json" and replace the settings with b. They must keep
    // the a from the first read.
    std::string path = dir.write("other.json", R"({"b": 2})") + std::string(1, '\0') + "/x.json";
    store.setFilePath(path);
    auto err = store.readConfigFile();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "open " + path + ": Invalid argument");
    EXPECT_EQ(describe(store.settings()), "{a: 1}");
}

TEST(ExplicitFile, EndlessDeviceIsRefusedAtTheCap) {
    TempFolder dir;
    // The link's name supplies a supported type, and the device behind it never reports an end, so
    // only the size cap can stop the read.
    dir.symlink("/dev/zero", "zero.json");
    ConfigStore store;
    store.setFilePath(dir.pathOf("zero.json"));
    // The peak is reset before the baseline is taken, so that earlier tests' memory use doesn't
    // hide the growth of this read.
    test::resetMemoryPeak();
    long before = test::memoryPeakKiB();
    auto err = store.readConfigFile();
    long grownMiB = (test::memoryPeakKiB() - before) / 1024;
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "read " + dir.pathOf("zero.json") + ": file too large");
    // 256 MiB and a little; the sanitizers' allocator copies on growth.
    if (!test::kSanitized) {
        EXPECT_LT(grownMiB, 300) << "peak memory grew by " << grownMiB << " MiB";
    }
}

// Folding covers letters beyond ASCII and tables inside tables. It stops at a list, so "Inner" and
// "Deep" keep their case, as do string values.
TEST(Settings, KeysFoldedAtEveryTableDepthButNotInLists) {
    TempFolder dir;
    ConfigStore store;
    store.setFilePath(dir.write(
        "c.json", R"({"Top": {"MiXed": {"ÉTÉ": 1}, "List": [{"Inner": "Value"}, "UP", ["Deep"]]}})"));
    ASSERT_FALSE(store.readConfigFile());
    EXPECT_EQ(describe(store.settings()),
              R"({top: {list: [{Inner: "Value"}, "UP", ["Deep"]], mixed: {été: 1}}})");
}

// Which of two clashing entries stays is left open here. Either table under "t" holds just the key
// "x" once folded, so the checks hold for both.
TEST(Settings, KeysClashingAfterFoldingLeaveOne) {
    TempFolder dir;
    ConfigStore store;
    store.setFilePath(dir.write("c.json", R"({"a": 1, "A": 2, "T": {"x": 1}, "t": {"X": 2}})"));
    ASSERT_FALSE(store.readConfigFile());
    const Settings& s = store.settings();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s.contains("a"));
    ASSERT_TRUE(s.contains("t"));
    EXPECT_EQ(s.at("t").asTable().size(), 1u);
    EXPECT_TRUE(s.at("t").asTable().contains("x"));
}

TEST(Settings, DeepTablesFoldWithoutRecursion) {
    TempFolder dir;
    const std::size_t depth = 9'000;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"K\":";
    text += "1" + std::string(depth, '}');
    ConfigStore store;
    store.setFilePath(dir.write("deep.json", text));
    ASSERT_FALSE(store.readConfigFile());
    // This points into the store's own settings, so the store must not read again during the walk.
    const Node* at = &store.settings().at("k");
    // The outermost "k" is counted here and each table below adds one: with two levels,
    // {"K":{"K":1}}, the walk takes one step and ends at 2.
    std::size_t seen = 1;
    while (at->kind() == Node::Kind::Table) {
        ASSERT_TRUE(at->asTable().contains("k"));
        at = &at->asTable().at("k");
        ++seen;
    }
    EXPECT_EQ(seen, depth);
}

TEST(Settings, ReplacedOnlyOnSuccess) {
    TempFolder dir;
    ConfigStore store;
    store.setFilePath(dir.write("good.json", R"({"a": 1})"));
    ASSERT_FALSE(store.readConfigFile());
    // These fail at different stages: a top-level list, a file that can't be opened and an
    // unsupported type. None may disturb the settings already loaded.
    for (const char* bad : {"bad.json", "missing.json", "bad.txt"}) {
        if (std::string(bad) != "missing.json") dir.write(bad, "[1]");
        store.setFilePath(dir.path() + "/" + bad);
        EXPECT_TRUE(store.readConfigFile()) << bad;
        EXPECT_EQ(describe(store.settings()), "{a: 1}") << bad;
    }
    // An empty TOML file is a valid document without keys, so it does replace the old settings.
    store.setFilePath(dir.write("empty.toml", ""));
    ASSERT_FALSE(store.readConfigFile());
    EXPECT_TRUE(store.settings().empty());
}

}  // namespace
}  // namespace velmo::config
