// A table row of the end-to-end tests: the words, the fixture and the exact
// expected outcome.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner.hpp"

namespace e2e {

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    // Files of the home folder, by path relative to it.
    std::map<std::string, std::string> home = {};
    // Changes to the environment; a value of nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env = {};
};

// "{HOME}" in a text stands for the fixture's home folder.
inline std::string expand(std::string text, const std::string& home) {
    for (auto at = text.find("{HOME}"); at != std::string::npos; at = text.find("{HOME}", at + home.size()))
        text.replace(at, 6, home);
    return text;
}

inline void runCase(const Case& c) {
    TempFolder home;
    for (const auto& [path, content] : c.home) home.write(path, content);
    Invocation inv;
    for (const auto& arg : c.args) inv.args.push_back(expand(arg, home.path()));
    inv.env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& [key, value] : c.env) {
        if (value) inv.env[key] = expand(*value, home.path());
        else inv.env.erase(key);
    }
    inv.cwd = home.path();
    Outcome got = run(inv);
    EXPECT_EQ(got.out, expand(c.out, home.path())) << c.name << ": standard output";
    EXPECT_EQ(got.err, expand(c.err, home.path())) << c.name << ": standard error";
    EXPECT_EQ(got.status, c.status) << c.name << ": exit status";
}

}  // namespace e2e
