#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/home.hpp"

namespace velmo::config {
namespace {

// A folder of stand-in programs for one case, put on PATH behind a folder
// that doesn't exist.
class FakePrograms {
public:
    FakePrograms() {
        char name[] = "/tmp/velmo-home-XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    ~FakePrograms() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    void script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
        std::string file = dir_ + "/" + name;
        std::ofstream(file) << body;
        ::chmod(file.c_str(), mode);
    }
    void folder(const std::string& name) const { ::mkdir((dir_ + "/" + name).c_str(), 0755); }
    std::string path() const { return "/nonexistent-velmo:" + dir_; }

private:
    std::string dir_;
};

const std::string kNotFoundSh = R"(exec: "sh": executable file not found in $PATH)";

struct Case {
    const char* name;
    std::string home;
    std::map<std::string, std::string> scripts;  // program name -> shell script body
    std::optional<std::string> want;              // the folder, or nullopt for an error
    std::string error;
};

TEST(HomeFolder, LookupSteps) {
    const std::string uid = std::to_string(::getuid());
    const std::string wrongSh = "echo /not/this";
    const Case cases[] = {
        {"HOME wins unchanged", "/home//u/", {{"getent", "exit 1"}}, "/home//u/", ""},
        {"sixth field", "", {{"getent", "echo 'u:x:1:1:U:/srv/u:/bin/bash'"}, {"sh", wrongSh}}, "/srv/u", ""},
        {"exactly six fields", "", {{"getent", "echo 'u:x:1:1:U:/six'"}}, "/six", ""},
        {"at most seven fields, trimmed", "",
         {{"getent", "printf '  u:x:1:1::/srv/u:/bin/sh:extra:more \\n\\n'"}}, "/srv/u", ""},
        {"empty sixth field", "", {{"getent", "echo 'u:x:1:1:U::/bin/sh'"}, {"sh", wrongSh}}, "", ""},
        {"arguments and null stdin", "",
         {{"getent", "cat; printf 'u:x:0:0:g:/%s/%s:sh' \"$1\" \"$2\""}}, "/passwd/" + uid, ""},
        {"five fields fall back to sh", "", {{"getent", "echo 'a:b:c:d:e'"}, {"sh", "echo /root"}}, "/root", ""},
        {"blank entry falls back to sh", "", {{"getent", "echo '   '"}, {"sh", "echo /root"}}, "/root", ""},
        {"getent failing", "", {{"getent", "exit 2"}, {"sh", wrongSh}}, std::nullopt, "exit status 2"},
        {"getent killed", "", {{"getent", "kill -9 $$"}}, std::nullopt, "signal: Killed"},
        {"no getent, sh trimmed", "", {{"sh", "printf ' \\t/from/sh \\n'"}}, "/from/sh", ""},
        {"sh gets its arguments", "", {{"sh", "printf '/%s/%s' \"$1\" \"$2\""}}, "/-c/cd && pwd", ""},
        {"no getent, no sh", "", {}, std::nullopt, kNotFoundSh},
        {"sh blank", "", {{"sh", "printf ' \\n '"}}, std::nullopt, "blank output when reading home directory"},
        {"sh failing", "", {{"sh", "echo /x; exit 3"}}, std::nullopt, "exit status 3"},
    };
    for (const auto& c : cases) {
        FakePrograms fake;
        for (const auto& [name, body] : c.scripts) fake.script(name, "#!/bin/sh\n" + body + "\n");
        auto result = lookUpHomeFolder(c.home, fake.path());
        if (c.want) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
            EXPECT_EQ(result.value(), *c.want) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name << ": " << result.value();
            EXPECT_EQ(result.error().message, c.error) << c.name;
        }
    }
}

TEST(HomeFolder, OnlyExecutableFilesCountAsFound) {
    FakePrograms fake;
    fake.script("getent", "#!/bin/sh\necho u:x:1:1:U:/from/getent:sh\n", 0644);
    fake.folder("sh");
    auto result = lookUpHomeFolder("", fake.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, kNotFoundSh);

    // An empty PATH finds nothing either.
    result = lookUpHomeFolder("", "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, kNotFoundSh);
}

TEST(HomeFolder, OtherStartFailureGivesTheSystemMessage) {
    FakePrograms fake;
    fake.script("getent", "#!/nonexistent/interpreter\n");
    fake.script("sh", "#!/bin/sh\necho /not/this\n");
    auto result = lookUpHomeFolder("", fake.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST(HomeFolder, ResultIsKept) {
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    ::setenv("HOME", "/kept/first", 1);
    auto first = homeFolder();
    ::setenv("HOME", "/kept/second", 1);
    auto second = homeFolder();
    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value(), "/kept/first");
    EXPECT_EQ(second.value(), "/kept/first");
}

}  // namespace
}  // namespace velmo::config
