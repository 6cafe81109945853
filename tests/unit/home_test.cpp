/*
 * Forces each outcome of the home folder lookup with shell scripts that stand in for getent and
 * sh. Most cases hand lookUpHomeFolder a HOME value and a PATH and compare the folder or the exact
 * error message. A non-empty HOME wins, then the sixth field that getent prints, then what sh
 * prints. The last test calls homeFolder instead, which takes HOME from the environment and keeps
 * its first answer for the process, so another test calling it in the same process would disturb
 * that one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "../support/process_state.hpp"
#include "../support/temp_folder.hpp"
#include "config/home.hpp"

namespace velmo::config {
namespace {

// A folder of stand-in programs for one case, put on PATH behind a folder
// that doesn't exist.
class FakePrograms {
public:
    // The default mode makes the script executable; a case passes 0644 for a file that the search
    // has to pass over.
    void script(const std::string& name, const std::string& body, int mode = 0755) const {
        dir_.write(name, body, mode);
    }
    // A folder under a program's name, which a search that only asked whether the name exists
    // would take for the program.
    void folder(const std::string& name) const { dir_.makeFolder(name); }
    const std::string& dir() const { return dir_.path(); }
    std::string path() const { return "/nonexistent-velmo:" + dir_.path(); }

private:
    test::TempFolder dir_;
};

// Also the message when both programs are missing: a missing getent only moves the lookup on to
// sh, so sh is the one named.
const std::string kNotFoundSh = R"(exec: "sh": executable file not found in $PATH)";

struct Case {
    const char* name;
    std::string home;
    std::map<std::string, std::string> scripts;  // program name -> shell script body
    // An empty string is a successful answer here, as when getent's sixth field is empty, and
    // differs from nullopt.
    std::optional<std::string> want;              // the folder, or nullopt for an error
    std::string error;
};

TEST(HomeFolder, LookupSteps) {
    const std::string uid = std::to_string(::getuid());
    // Given to cases that must be settled by getent; if sh were asked after all, the result would
    // show /not/this.
    const std::string wrongSh = "echo /not/this";
    // An entry is split into at most seven fields, so "u:x:1:1::/srv/u:/bin/sh:extra:more" still
    // has /srv/u as its sixth. Five fields or a blank entry pass the question on to sh, but a
    // getent that exits non-zero ends the lookup with its status.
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
        // A new folder for each case, so a script left by an earlier one can't be found.
        FakePrograms fake;
        // The interpreter is given by its full path, so a fake sh on PATH doesn't end up running
        // the scripts.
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

// An empty or relative PATH entry would run what lies in the current folder.
TEST(HomeFolder, OnlyAbsolutePathEntriesAreSearched) {
    test::TempFolder here;
    for (const char* folder : {"", "rel/"}) {
        here.write(std::string(folder) + "getent", "#!/bin/sh\necho u:x:1:1::/from/relative:/bin/sh\n", 0755);
        here.write(std::string(folder) + "sh", "#!/bin/sh\necho /from/relative\n", 0755);
    }
    // From here on an empty entry, "." and "rel" would each lead to scripts that answer
    // /from/relative.
    test::InFolder in(here.path());
    FakePrograms fake;
    fake.script("sh", "#!/bin/sh\necho /from/absolute\n");
    const std::pair<std::string, std::string> cases[] = {
        {":", kNotFoundSh},
        {".", kNotFoundSh},
        {"rel", kNotFoundSh},
        {"./rel:.:", kNotFoundSh},
        {":" + fake.dir(), "/from/absolute"},
        {"rel:.::" + fake.dir() + ":", "/from/absolute"},
    };
    for (const auto& [path, want] : cases) {
        auto result = lookUpHomeFolder("", path);
        EXPECT_EQ(result ? result.value() : result.error().message, want) << "PATH=" << path;
    }
}

// This getent is executable, but its interpreter doesn't exist, so starting it fails. That isn't
// the same as finding no getent: the lookup stops with the system's message and doesn't turn to
// sh.
TEST(HomeFolder, OtherStartFailureGivesTheSystemMessage) {
    FakePrograms fake;
    fake.script("getent", "#!/nonexistent/interpreter\n");
    fake.script("sh", "#!/bin/sh\necho /not/this\n");
    auto result = lookUpHomeFolder("", fake.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST(HomeFolder, ResultIsKept) {
    std::optional<Expected<std::string>> first, second;
    {
        test::EnvVar home("HOME", "/kept/first");
        first = homeFolder();
    }
    {
        test::EnvVar home("HOME", "/kept/second");
        second = homeFolder();
    }
    ASSERT_TRUE(first->ok() && second->ok());
    EXPECT_EQ(first->value(), "/kept/first");
    EXPECT_EQ(second->value(), "/kept/first");
}

}  // namespace
}  // namespace velmo::config
