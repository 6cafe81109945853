// Configuration files and home folders that must neither hang velmo nor make
// it read one file and report another.
#include "../support/fifo.hpp"
#include "table.hpp"

namespace e2e {
namespace {

const std::string kUpdate = "update called\n";

std::string using_(const std::string& path) { return "Using config file: " + path + "\n"; }

// A FIFO without a writer reads as an empty file: an empty YAML or TOML file
// decodes, an empty JSON file doesn't.
TEST(Files, FifoWithoutAWriterReadsAsEmpty) {
    struct Row {
        std::string name;
        std::vector<std::string> args;
        std::string fifo;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"found by the search", {"update"}, ".velmo.yaml", using_("{HOME}/.velmo.yaml") + kUpdate},
        {"found first, decoded as empty", {"update"}, ".velmo.json", kUpdate},
        {"named by --config", {"update", "--config", "f.toml"}, "f.toml", using_("f.toml") + kUpdate},
    };
    for (const auto& row : rows) {
        TempFolder home;
        home.write(".velmo.ini", "a = 1\n");  // never reached
        velmo::test::makeFifo(home.pathOf(row.fifo));
        Invocation inv{row.args, {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}}, home.path()};
        Outcome got;
        EXPECT_FALSE(velmo::test::neededAWriter(home.pathOf(row.fifo), [&] { got = run(inv); }))
            << row.name << ": velmo waited for a writer";
        EXPECT_EQ(got.out, expand(row.out, home.path())) << row.name;
        EXPECT_EQ(got.err, "") << row.name;
        EXPECT_EQ(got.status, 0) << row.name;
    }
}

// As with "--config <(command)": the writer is there before velmo opens,
// and velmo waits for all it writes.
TEST(Files, FifoWithAWriterIsReadToItsEnd) {
    TempFolder home;
    velmo::test::makeFifo(home.pathOf("p.json"));
    Invocation inv{{"update", "--config", "p.json"}, {{"HOME", home.path()}, {"PATH", "/bin"}}, home.path()};
    Outcome got;
    {
        velmo::test::FifoFeeder feeder(home.pathOf("p.json"), {"{\"a\":", " 1}"});
        got = run(inv);
    }
    EXPECT_EQ(got.out, using_("p.json") + kUpdate);
    EXPECT_EQ(got.status, 0);
}

// With HOME unset, the helper programs come from the absolute folders of
// PATH only; those in the current folder or a relative one never run.
TEST(Files, HelperProgramsOnlyFromAbsolutePathEntries) {
    TempFolder here;
    for (const char* folder : {"", "rel/"}) {
        here.write(std::string(folder) + "getent", "#!/bin/sh\necho u:x:1:1::" + here.path() + ":/bin/sh\n", 0755);
        here.write(std::string(folder) + "sh", "#!/bin/sh\necho " + here.path() + "\n", 0755);
    }
    here.write(".velmo.json", "{}");
    TempFolder tools;
    tools.write("bin/sh", "#!/bin/sh\necho " + tools.path() + "\n", 0755);
    tools.write(".velmo.toml", "a = 1\n");

    struct Row {
        std::string path;
        std::string out;
        int status;
    };
    const std::vector<Row> rows = {
        {":.:rel:" + tools.path() + "/bin:", using_(tools.path() + "/.velmo.toml") + kUpdate, 0},
        {":.:rel", "exec: \"sh\": executable file not found in $PATH\n", 1},
    };
    for (const auto& row : rows) {
        Outcome got = run({{"update"}, {{"PATH", row.path}}, here.path()});
        EXPECT_EQ(got.out, row.out) << "PATH=" << row.path;
        EXPECT_EQ(got.err, "") << "PATH=" << row.path;
        EXPECT_EQ(got.status, row.status) << "PATH=" << row.path;
    }
}

// A home field holding NUL: the system would see the path only up to the
// NUL, so velmo would read one file and name another.
TEST(Files, HomeFolderHoldingNulNamesNoFile) {
    TempFolder tools;
    const std::string file = tools.write(".velmo.json", "{}");
    tools.write("bin/getent", "#!/bin/sh\nprintf 'u:x:1:1::%s\\000/x:/bin/sh\\n' '" + file + "'\n", 0755);
    Outcome got = run({{"update"}, {{"PATH", tools.path() + "/bin"}}, tools.path()});
    EXPECT_EQ(got.out, kUpdate);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace e2e
