#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/store.hpp"

namespace velmo::config {
namespace {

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

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/velmo-store-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& content) const {
        std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string mkdir(const std::string& name) const {
        std::string dir = path_ + "/" + name;
        ::mkdir(dir.c_str(), 0755);
        return dir;
    }
    void symlink(const std::string& target, const std::string& name) const {
        ASSERT_EQ(::symlink(target.c_str(), (path_ + "/" + name).c_str()), 0);
    }

private:
    std::string path_;
};

// Runs a piece of a test in another current folder.
class InFolder {
public:
    explicit InFolder(const std::string& dir) {
        char buf[4096];
        old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

using Folders = std::vector<std::string>;

TEST(SearchFolders, ExpansionCleaningAndDedupe) {
    EnvVar home("HOME", "/home//u/");
    EnvVar other("VELMO_TEST_DIR", "/srv/x");
    EnvVar unset("VELMO_TEST_UNSET", std::nullopt);
    struct Case {
        std::vector<const char*> added;
        Folders want;
    };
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
        EXPECT_EQ(store.searchFolders(), c.want) << c.added.front();
    }
}

TEST(SearchFolders, RelativeFoldersAreMadeAbsolute) {
    TempDir dir;
    InFolder in(dir.path());
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf);
    EnvVar home("HOME", "h");
    ConfigStore store;
    store.addSearchFolder("$HOME");
    store.addSearchFolder("./h/");
    store.addSearchFolder("../up");
    auto parent = cwd.substr(0, cwd.rfind('/'));
    EXPECT_EQ(store.searchFolders(), (Folders{cwd + "/h", parent + "/up"}));
}

TEST(SearchFolders, LostCurrentFolderLogsTwoErrorsAndUsesTheEmptyFolder) {
    TempDir dir;
    std::string gone = dir.mkdir("gone");
    InFolder in(gone);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);

    std::vector<std::string> lines;
    ConfigStore store;
    store.setErrorLog([&](std::string_view line) { lines.emplace_back(line); });
    store.addSearchFolder("relative");
    store.addSearchFolder("again");  // the same empty folder: not added twice

    ASSERT_EQ(lines.size(), 4u);
    // "ERROR YYYY/MM/DD HH:MM:SS message"
    auto message = [](const std::string& line) -> std::string {
        const std::string shape = "ERROR 0000/00/00 00:00:00 ";
        if (line.size() < shape.size()) return "(too short) " + line;
        for (std::size_t i = 0; i < shape.size(); ++i) {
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
    EXPECT_EQ(err->message, R"(Config File ".velmo" Not Found in "[]")");
}

class Search : public ::testing::Test {
protected:
    std::optional<Error> readFrom(const std::vector<std::string>& folders) {
        store.setBaseName(".velmo");
        for (const auto& f : folders) store.addSearchFolder(f);
        return store.readConfigFile();
    }
    TempDir dir;
    ConfigStore store;
};

TEST_F(Search, FolderAndBrokenLinkArePassedOver) {
    dir.mkdir(".velmo.json");
    dir.symlink(dir.path() + "/missing", ".velmo.toml");
    dir.write(".velmo.yml.bak", "");
    dir.write(".velmo.properties", "");
    dir.write(".velmo.ini", "");
    readFrom({dir.path()});  // whether it decodes is the properties reader's business
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.properties");
}

TEST_F(Search, LinkToAFileWins) {
    dir.write("real.toml", "K = 1\n");
    dir.symlink(dir.path() + "/real.toml", ".velmo.toml");
    dir.write(".velmo.ini", "not reached");
    ASSERT_FALSE(readFrom({dir.path()}));
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.toml");
    EXPECT_EQ(describe(store.settings()), "{k: 1}");
}

TEST_F(Search, FirstExistingCandidateIsFinal) {
    dir.write(".velmo.json", "");  // empty JSON fails
    dir.write(".velmo.toml", "a = 1\n");
    auto err = readFrom({dir.path()});
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->message.starts_with("While parsing config: ")) << err->message;
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.json");
    EXPECT_TRUE(store.settings().empty());
}

TEST_F(Search, FoldersComeBeforeExtensions) {
    std::string first = dir.mkdir("first"), second = dir.mkdir("second"), none = dir.mkdir("none");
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
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(file.size(), sizeof addr.sun_path);
        file.copy(addr.sun_path, file.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        reason = "No such device or address";
    } else {
        dir.write(".velmo.json", "{}");
        ::chmod(file.c_str(), 0);
        reason = "Permission denied";
    }
    dir.write(".velmo.toml", "a = 1\n");
    auto err = readFrom({dir.path()});
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find(reason), std::string::npos) << err->message;
    EXPECT_EQ(store.fileUsed(), file);
}

TEST_F(Search, NotFoundNamesBaseAndFolders) {
    auto err = readFrom({dir.path(), "/nonexistent/a", dir.path()});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message,
              "Config File \".velmo\" Not Found in \"[" + dir.path() + " /nonexistent/a]\"");
    EXPECT_EQ(store.fileUsed(), "");
}

TEST_F(Search, BaseNameEmptiesTheFilePath) {
    store.setFilePath(dir.write("x.json", "{}"));
    dir.write(".velmo.toml", "a = 1\n");
    ASSERT_FALSE(readFrom({dir.path()}));
    EXPECT_EQ(store.fileUsed(), dir.path() + "/.velmo.toml");
}

TEST(ExplicitFile, TypeComesFromTheLastElementExactly) {
    TempDir dir;
    dir.mkdir("folder.d");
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
        EXPECT_EQ(store.fileUsed(), path);
    }
}

TEST(ExplicitFile, SystemErrorsAndRelativePathsAsTyped) {
    TempDir dir;
    dir.mkdir("d.json");
    dir.write("ok.json", "{}");
    InFolder in(dir.path());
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

TEST(Settings, KeysFoldedAtEveryTableDepthButNotInLists) {
    TempDir dir;
    ConfigStore store;
    store.setFilePath(dir.write(
        "c.json", R"({"Top": {"MiXed": {"ÉTÉ": 1}, "List": [{"Inner": "Value"}, "UP", ["Deep"]]}})"));
    ASSERT_FALSE(store.readConfigFile());
    EXPECT_EQ(describe(store.settings()),
              R"({top: {list: [{Inner: "Value"}, "UP", ["Deep"]], mixed: {été: 1}}})");
}

TEST(Settings, KeysClashingAfterFoldingLeaveOne) {
    TempDir dir;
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
    TempDir dir;
    const std::size_t depth = 9'000;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"K\":";
    text += "1" + std::string(depth, '}');
    ConfigStore store;
    store.setFilePath(dir.write("deep.json", text));
    ASSERT_FALSE(store.readConfigFile());
    const Node* at = &store.settings().at("k");
    std::size_t seen = 1;
    while (at->kind() == Node::Kind::Table) {
        ASSERT_TRUE(at->asTable().contains("k"));
        at = &at->asTable().at("k");
        ++seen;
    }
    EXPECT_EQ(seen, depth);
}

TEST(Settings, ReplacedOnlyOnSuccess) {
    TempDir dir;
    ConfigStore store;
    store.setFilePath(dir.write("good.json", R"({"a": 1})"));
    ASSERT_FALSE(store.readConfigFile());
    for (const char* bad : {"bad.json", "missing.json", "bad.txt"}) {
        if (std::string(bad) != "missing.json") dir.write(bad, "[1]");
        store.setFilePath(dir.path() + "/" + bad);
        EXPECT_TRUE(store.readConfigFile()) << bad;
        EXPECT_EQ(describe(store.settings()), "{a: 1}") << bad;
    }
    store.setFilePath(dir.write("empty.toml", ""));
    ASSERT_FALSE(store.readConfigFile());
    EXPECT_TRUE(store.settings().empty());
}

}  // namespace
}  // namespace velmo::config
