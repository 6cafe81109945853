// Hostile configuration files: absurd nesting, exponential expansion and
// overlong lines must end quickly, in a success or a clean failure, without
// exhausting the stack, the memory or the time of the process.
//
// Every case runs in a child process, so a crash, a stack overflow or a hang
// (ended by an alarm) fails that case alone, and the peak memory of the
// decoding can be read from the child's resource usage.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/decode/decoders.hpp"
#include "config/decode/toml_library.hpp"
#include "config/value.hpp"

namespace velmo::config::decode {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sanitizers slow everything down several times and keep freed memory in
// quarantine, so their builds get more time and no memory check.
const double kSecondsAllowed = kSanitized ? 20.0 : 4.0;
// Peak memory growth allowed while decoding: a small multiple of the input.
constexpr long kMemoryFactor = 16;
constexpr long kMemorySlackKiB = 32 * 1024;

constexpr std::size_t kMillion = 1000000;

using Decoder = Expected<Settings> (*)(std::string_view, Keys, Progress);

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Nesting of lists and tables, the top table counting as 1; an explicit
// stack keeps the walk itself safe.
std::size_t depthOf(const Settings& top) {
    std::size_t deepest = 1;
    std::vector<std::pair<const Node*, std::size_t>> pending;
    for (const Entry& e : top.table()) pending.emplace_back(&e.value, 2);
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->kind() == Node::Kind::List) {
            deepest = std::max(deepest, depth);
            for (const Node& item : value->asList()) pending.emplace_back(&item, depth + 1);
        } else if (value->kind() == Node::Kind::Table) {
            deepest = std::max(deepest, depth);
            for (const Entry& e : value->asTable()) pending.emplace_back(&e.value, depth + 1);
        }
    }
    return deepest;
}

// Forgets the memory peak reached so far, so the next reading covers only
// what follows (Linux: the peak resident size is reset through clear_refs).
void resetPeak() {
    ::malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome {
    std::string failure;  // why the child did not report; empty when it did
    bool ok = false;
    std::string message;  // the decoder's error, or the description of the result if asked
    std::size_t depth = 0;
    double seconds = 0;
    long growthKiB = 0;
    std::size_t inputBytes = 0;
};

// Builds the input and decodes it in a child process, which the alarm ends
// if it is still busy after `alarmSeconds`.
Outcome decodeInChild(Decoder decoder, const std::function<std::string()>& makeInput,
                      unsigned alarmSeconds, bool describeResult) {
    int fds[2];
    Outcome outcome;
    if (::pipe(fds) != 0) {
        outcome.failure = "pipe failed";
        return outcome;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        outcome.failure = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(alarmSeconds);
        std::string input = makeInput();
        resetPeak();
        long before = peakKiB();
        auto start = std::chrono::steady_clock::now();
        auto result = decoder(input, Keys::Folded, {});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long growth = peakKiB() - before;
        std::string report;
        if (result.ok()) {
            const Settings& top = result.value();
            std::size_t depth = depthOf(top);
            std::string text = describeResult ? describe(top) : "";
            report = "1 " + std::to_string(depth) + " " + std::to_string(seconds) + " " +
                     std::to_string(growth) + " " + std::to_string(input.size()) + "\n" + text;
        } else {
            report = "0 0 " + std::to_string(seconds) + " " + std::to_string(growth) + " " +
                     std::to_string(input.size()) + "\n" + result.error().message;
        }
        std::size_t done = 0;
        while (done < report.size()) {
            ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        outcome.failure = sig == SIGALRM ? "no result within " + std::to_string(alarmSeconds) + " s"
                                         : std::string("killed by signal ") + ::strsignal(sig);
        return outcome;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        outcome.failure = "child ended with status " + std::to_string(WEXITSTATUS(status));
        return outcome;
    }
    auto newline = report.find('\n');
    int ok = 0;
    std::sscanf(report.c_str(), "%d %zu %lf %ld %zu", &ok, &outcome.depth, &outcome.seconds,
                &outcome.growthKiB, &outcome.inputBytes);
    outcome.ok = ok == 1;
    outcome.message = newline == std::string::npos ? "" : report.substr(newline + 1);
    return outcome;
}

enum class Expect { Fails, Succeeds, Either };

struct Case {
    const char* name;
    Decoder decoder;
    std::function<std::string()> input;
    Expect expect;
    std::string result{};          // for a success: the expected description, if given
    double secondsAllowed = 0;     // 0: the default allowance
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    double allowed = c.secondsAllowed > 0 ? c.secondsAllowed : kSecondsAllowed;
    Outcome o = decodeInChild(c.decoder, c.input, static_cast<unsigned>(allowed * 2) + 2,
                              !c.result.empty());
    ASSERT_EQ(o.failure, "");
    EXPECT_LT(o.seconds, allowed);
    if (!kSanitized) {
        EXPECT_LE(o.growthKiB, kMemoryFactor * static_cast<long>(o.inputBytes / 1024) + kMemorySlackKiB)
            << "peak memory grew by " << o.growthKiB << " KiB for " << o.inputBytes << " bytes";
    }
    if (o.ok) {
        EXPECT_LE(o.depth, kMaxDepth + 1);
        EXPECT_NE(c.expect, Expect::Fails) << "accepted";
        if (!c.result.empty()) {
            EXPECT_TRUE(o.message == c.result) << "decoded as " << o.message.substr(0, 200);
        }
    } else {
        // A failure says why, and where: the line of the first fault.
        EXPECT_NE(o.message.find("line "), std::string::npos) << "no line in: " << o.message;
        EXPECT_NE(c.expect, Expect::Succeeds) << "rejected: " << o.message;
    }
}

std::function<std::string()> wrap(std::string head, std::string open, std::string middle,
                                  std::string close, std::string tail, std::size_t times = kMillion) {
    return [=] { return head + repeat(open, times) + middle + repeat(close, times) + tail; };
}

TEST(Bounds, MillionFoldNesting) {
    // Far deeper than any decoder accepts: each must refuse, not recurse.
    const std::vector<Case> cases = {
        {"json arrays", json, wrap("{\"a\": ", "[", "1", "]", "}"), Expect::Fails},
        {"json objects", json, wrap("", "{\"a\": ", "1", "}", ""), Expect::Fails},
        {"json arrays never closed", json, wrap("{\"a\": ", "[", "", "", ""), Expect::Fails},
        {"toml arrays", toml, wrap("a = ", "[", "1", "]", "\n"), Expect::Fails},
        {"toml inline tables", toml, wrap("a = ", "{b = ", "1", "}", "\n"), Expect::Fails},
        {"toml dotted table header", toml, wrap("[a", ".a", "]\n", "", ""), Expect::Fails},
        {"toml dotted key", toml, wrap("a", ".a", " = 1\n", "", ""), Expect::Fails},
        {"yaml flow sequences", yamlSettings, wrap("a: ", "[", "1", "]", "\n"), Expect::Fails},
        {"yaml flow mappings", yamlSettings, wrap("a: ", "{a: ", "1", "}", "\n"), Expect::Fails},
        {"yaml flow sequences never closed", yamlSettings, wrap("a: ", "[", "", "", ""), Expect::Fails},
        {"yaml compact block sequences", yamlSettings, wrap("a:\n", "- ", "x\n", "", ""), Expect::Fails},
        {"hcl lists", hcl, wrap("a = ", "[", "1", "]", "\n"), Expect::Fails},
        {"hcl objects", hcl, wrap("a = ", "{b = ", "1", "}", "\n"), Expect::Fails},
        {"hcl blocks", hcl, wrap("", "a {\n", "b = 1\n", "}\n", ""), Expect::Fails},
        {"hcl block labels", hcl, wrap("a", " b", " {}\n", "", ""), Expect::Fails},
        {"hcl json form", hcl, wrap("", "{\"a\": ", "1", "}", ""), Expect::Fails},
    };
    for (const auto& c : cases) check(c);
}

TEST(Bounds, YamlFlowSequenceOpenersStayCheap) {
    // Two megabytes of "[" that never close: a reader that buffers every
    // opener before its first event would need hundreds of megabytes.
    check({"2 MB of [", yamlSettings, wrap("", "[", "", "", "", 2 * kMillion), Expect::Fails});
}

std::string aliasBomb() {
    std::string text = "a: &a [" + repeat("\"lol\", ", 8) + "\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        std::string previous(1, static_cast<char>(level - 1));
        text += std::string(1, level) + ": &" + level + " [" + repeat("*" + previous + ", ", 8) + "*" +
                previous + "]\n";
    }
    return text;
}

std::string doublingReferences() {
    // k00 needs k01 twice, k01 needs k02 twice, ...: 2^39 copies of the leaf.
    std::string text;
    char name[8];
    for (int i = 0; i < 39; ++i) {
        char next[8];
        std::snprintf(name, sizeof name, "k%02d", i);
        std::snprintf(next, sizeof next, "k%02d", i + 1);
        text += std::string(name) + " = ${" + next + "}${" + next + "}\n";
    }
    text += "k39 = leaf\n";
    return text;
}

TEST(Bounds, ExponentialExpansion) {
    const std::vector<Case> cases = {
        {"yaml nine levels of nine aliases", yamlSettings, aliasBomb, Expect::Either},
        {"properties 40 keys each referring to the next twice", properties, doublingReferences,
         Expect::Either},
    };
    for (const auto& c : cases) check(c);
}

// Shapes of input that cost the tree the most per byte, at the size the
// bounds are stated for (smaller under the sanitizers, which check no
// memory): peak memory at most 10 times the file plus 16 MiB for json and
// hcl; TOML, whose library builds its own tree first, at most 1.25 times a
// bare parse of the same text.
const std::size_t kShapeBytes = kSanitized ? std::size_t{1} << 20 : std::size_t{16} << 20;

// `head`, then `item` and `separator` repeated to fill kShapeBytes, then
// `tail`.
std::function<std::string()> filled(std::string head, std::string item, std::string separator, std::string tail) {
    return [=] {
        std::string text = head;
        text.reserve(kShapeBytes + item.size() + tail.size());
        while (text.size() < kShapeBytes) {
            text += item;
            text += separator;
        }
        text.resize(text.size() - separator.size());
        return text + tail;
    };
}

std::string nestedLists(std::size_t depth, const char* innermost) {
    return std::string(depth, '[') + innermost + std::string(depth, ']');
}

Expected<Settings> bareToml(std::string_view text, Keys, Progress) {
    toml::parse_result result = toml::parse(text);
    if (!result) return Error{"line 1: " + std::string(result.error().description())};
    return Settings();
}

struct Shape {
    const char* name;
    Decoder decoder;
    std::function<std::string()> input;
};

TEST(Bounds, MemoryForEveryShape) {
    const std::string deep = nestedLists(9990, "1");
    const std::vector<Shape> shapes = {
        {"json list of ones", json, filled("{\"a\": [", "1", ",", "]}")},
        {"json lists nested 9,990 deep", json, filled("{\"a\": [", deep, ",", "]}")},
        {"json list of small tables", json, filled("{\"a\": [", "{\"b\": 1}", ",", "]}")},
        {"json long string", json, filled("{\"a\": \"", "x", "", "\"}")},
        {"hcl list of ones", hcl, filled("a = [", "1", ",", "]")},
        {"hcl lists nested 9,990 deep", hcl, filled("a = [", deep, ",", "]")},
        {"hcl list of small tables", hcl, filled("a = [", "{b = 1}", ",", "]")},
        {"hcl long string", hcl, filled("a = \"", "x", "", "\"")},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        Outcome o = decodeInChild(s.decoder, s.input, 60, false);
        ASSERT_EQ(o.failure, "");
        EXPECT_TRUE(o.ok) << o.message;
        if (kSanitized) continue;
        const long input = static_cast<long>(o.inputBytes / 1024);
        // The input itself is already counted before the decoding starts.
        EXPECT_LE(o.growthKiB, 9 * input + 16 * 1024) << "peak memory grew by " << o.growthKiB << " KiB";
    }
}

TEST(Bounds, TomlMemoryForEveryShapeBesideTheBareLibrary) {
    const std::string deep = nestedLists(250, "1");  // the library's own bound is 256
    const std::vector<Shape> shapes = {
        {"toml list of ones", toml, filled("a = [", "1", ",", "]\n")},
        {"toml lists nested 250 deep", toml, filled("a = [", deep, ",", "]\n")},
        {"toml list of inline tables", toml, filled("a = [", "{b = 1}", ",", "]\n")},
        {"toml long string", toml, filled("a = \"", "x", "", "\"\n")},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        Outcome bare = decodeInChild(bareToml, s.input, 60, false);
        Outcome o = decodeInChild(s.decoder, s.input, 60, false);
        ASSERT_EQ(bare.failure, "");
        ASSERT_EQ(o.failure, "");
        EXPECT_TRUE(bare.ok) << bare.message;
        EXPECT_TRUE(o.ok) << o.message;
        if (kSanitized) continue;
        EXPECT_LE(o.growthKiB, bare.growthKiB * 5 / 4 + 1024)
            << "peak memory grew by " << o.growthKiB << " KiB, the bare library's by " << bare.growthKiB;
    }
}

TEST(Bounds, LongYamlFlowCollectionsWhereAKeyMayStart) {
    // The parser keeps every token of such a collection while its line lasts.
    auto items = [](std::string head, std::string separator, std::string tail) {
        return [=] { return head + "[" + repeat("1," + separator, kMillion) + "1]" + tail; };
    };
    const std::vector<Case> cases = {
        {"yaml: a million items in a flow sequence as a block sequence entry", yamlSettings,
         items("- ", " ", "\n"), Expect::Fails},
        {"yaml: a million items in a flow sequence in another", yamlSettings, items("a: [", " ", "]\n"),
         Expect::Fails},
        {"yaml: the same, one item a line", yamlSettings, items("a: [", "\n  ", "]\n"), Expect::Succeeds},
    };
    for (const auto& c : cases) check(c);
}

TEST(Bounds, ManyYamlDirectives) {
    // The parser takes quadratic time over tag directives, and keeps every
    // directive it skips.
    const std::vector<Case> cases = {
        {"yaml: 200,000 tag directives", yamlSettings, [] {
             std::string text;
             for (int i = 0; i < 200000; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:x,2000:\n";
             return text + "---\na: 1\n";
         }, Expect::Fails},
        {"yaml: a million unknown directives", yamlSettings,
         [] { return repeat("%x\n", kMillion) + "---\na: 1\n"; }, Expect::Fails},
    };
    for (const auto& c : cases) check(c);
}

TEST(Bounds, DotenvLongLine) {
    // A line far longer than any line buffer is still read whole, and so is
    // the line after it.
    const std::string value(1 << 20, 'x');
    check({"1 MiB line between two short ones", dotenv,
           [&] { return "A=1\nB=" + value + "\nC=3\n"; }, Expect::Succeeds,
           "{a: \"1\", b: \"" + value + "\", c: \"3\"}"});
}

TEST(Bounds, InputsFoundByFuzzing) {
    // Each once crashed, hung or tripped a sanitizer inside a parsing library.
    const std::vector<Case> cases = {
        {"yaml: explicit key, control byte, tab before a dash", yamlSettings,
         [] { return std::string("? \x01:\t-", 6); }, Expect::Fails},
        {"yaml: the same with a dash first", yamlSettings, [] { return std::string("? -\x01:\t-\n", 8); },
         Expect::Fails},
        {"yaml: explicit key, colon, tab, dash", yamlSettings, [] { return std::string("? a:\t-"); },
         Expect::Fails},
        {"yaml: the same after a folded key", yamlSettings, [] { return std::string("? >\n  a\n ~:\t-"); },
         Expect::Fails},
        {"yaml: explicit key, colon, tab, a scalar opening with a colon", yamlSettings,
         [] { return std::string("? a:\t:x"); }, Expect::Fails},
        {"yaml: a block scalar after a tab, in a key opened the line before", yamlSettings,
         [] { return std::string("? !!\n r:!k:\t|\n"); }, Expect::Fails},
        {"yaml: the same after a key with an indentation indicator", yamlSettings,
         [] { return std::string("? |2\n   x\n ~:\t-"); }, Expect::Fails},
        {"yaml: a long run of escaped quotes in a flow mapping", yamlSettings,
         [] { return "{" + std::string(118, '\'') + "{"; }, Expect::Fails},
        {"yaml: invalid UTF-8 in a directive name", yamlSettings, [] { return std::string("%\xff"); },
         Expect::Fails},
        {"yaml: the same in a longer directive", yamlSettings,
         [] { return std::string("%YA\xff\xff\xff\xff\xff\xff\xff\xffML 1.1#...\n---\n"); }, Expect::Fails},
        {"yaml: a version directive past the range of int", yamlSettings,
         [] { return std::string("%YAML 1211111111111111111111.1\n---\na: 1\n"); }, Expect::Fails},
        {"yaml: a \\U escape past the range of int", yamlSettings, [] { return std::string("a: \"\\UEE0EEEEE\"\n"); },
         Expect::Fails},
        {"yaml: a double-quoted scalar cut off after a backslash", yamlSettings,
         [] { return std::string("slash: \"\\"); }, Expect::Fails},
        {"toml: non-ASCII bare key", toml, [] { return std::string("\xce\xbc = \"mu\"\n"); },
         Expect::Fails},
        // rapidjson 1.1.0's first use of its parse stack, under clang's
        // undefined-behaviour checks.
        {"json: an opening bracket alone", json, [] { return std::string("["); }, Expect::Fails},
        {"hcl, JSON form: an opening brace alone", hcl, [] { return std::string("{"); }, Expect::Fails},
        // rapidjson 1.1.0's own conversion of this number is undefined.
        {"json: minus zero with seventy zeros after the point", json,
         [] { return "{\"a\": -0." + std::string(70, '0') + "}"; }, Expect::Succeeds, "{a: -0}"},
    };
    for (const auto& c : cases) check(c);
}

TEST(Bounds, YamlRunsOfEscapedQuotes) {
    // Decoded in this process, so that the leak checker of the sanitizer
    // build sees what the parser keeps: a single-quoted scalar with a run of
    // escaped quotes once left 512 bytes behind, and came out garbled.
    auto result = yaml("k: ''''''''''''\nl: '''''''''''''x'\nm: 'a''''''''''b'\n");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(describe(Value(std::move(result).value())),
              "{k: \"'''''\", l: \"''''''x\", m: \"a'''''b\"}");
}

// Run with --gtest_also_run_disabled_tests --gtest_filter='*Slow*': a
// 100 MiB file of each kind, made of many small entries.
TEST(DISABLED_SlowBounds, HundredMegabyteFiles) {
    constexpr std::size_t kBytes = 100u << 20;
    auto lines = [](std::string head, std::string format, std::string tail) {
        return [=] {
            std::string text = head;
            text.reserve(kBytes + 256);
            char line[96];
            for (long i = 0; text.size() < kBytes; ++i) {
                std::snprintf(line, sizeof line, format.c_str(), i, i);
                text += line;
            }
            return text + tail;
        };
    };
    const double allowed = kSanitized ? 300 : 30;
    const std::vector<Case> cases = {
        {"json", json, lines("{", "\"key%09ld\": %ld,\n", "\"last\": 0}\n"), Expect::Succeeds, "", allowed},
        {"toml", toml, lines("", "key%09ld = %ld\n", ""), Expect::Succeeds, "", allowed},
        {"yaml", yamlSettings, lines("", "key%09ld: %ld\n", ""), Expect::Succeeds, "", allowed},
        {"properties", properties, lines("", "key%09ld = %ld\n", ""), Expect::Succeeds, "", allowed},
        {"hcl", hcl, lines("", "key%09ld = %ld\n", ""), Expect::Succeeds, "", allowed},
        {"dotenv", dotenv, lines("", "KEY%09ld=%ld\n", ""), Expect::Succeeds, "", allowed},
        {"ini", ini, lines("[section]\n", "key%09ld = %ld\n", ""), Expect::Succeeds, "", allowed},
    };
    for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace velmo::config::decode
