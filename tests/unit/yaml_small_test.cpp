// The reader of small plain files must give exactly what libfyaml gives,
// for every file it takes: compared over the conformance suite and over
// generated files made of its own shapes, near misses and stray
// characters. It never fails a file; whatever it leaves goes to the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config::decode {
namespace {

namespace fs = std::filesystem;

// Whether the small reader takes the text; when it does, what it gives must
// be what the library gives.
bool takenAlike(const std::string& text, Keys keys) {
    auto small = yaml_detail::readSmallPlain(text, keys);
    if (!small) return false;
    auto library = yaml_detail::readWithLibfyaml(text, keys, {});
    if (!library.ok()) {
        ADD_FAILURE() << quote(text) << ": taken, yet the library says " << library.error().message;
        return true;
    }
    EXPECT_EQ(describe(*small), describe(library.value())) << quote(text);
    return true;
}

TEST(YamlSmall, TakesTheCommonShapesAndLeavesTheRest) {
    struct Case {
        std::string input;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"# velmo settings\n\n   # indented comment\n", true},
        {"# velmo settings\nRegistry: https://packages.example.org/stable\nMirrors:\n"
         "  - https://mirror-a.example.org\n  - https://mirror-b.example.org\nCache:\n  Dir: /var/cache/velmo\n"
         "  MaxSizeMB: 512\nVerbose: false\n",
         true},
        {"a:\nb: # nothing\nc:\n  d:\n    e: 1\n  f: -2.5e3\ng: x # note\n", true},
        {"a: b#c\nd: 12:30\ne: x  y\nf: 0x1F\n", true},
        {"a: 1\na: 2\nA: 3\n", true},
        // Left to the library: quoting, flow, anchors, tags, block scalars,
        // continuation lines, documents, tabs, line ends other than "\n",
        // text beyond ASCII, an indented top and lists without indentation.
        {"a: 'x'\n", false},
        {"a: [1, 2]\n", false},
        {"a: &x 1\nb: *x\n", false},
        {"a: !!str 1\n", false},
        {"a: |\n  x\n", false},
        {"a: x\n  y\n", false},
        {"---\na: 1\n", false},
        {"a:\t1\n", false},
        {"a: 1\r\n", false},
        {"a: \xC3\xA9\n", false},
        {"  a: 1\n", false},
        {"a:\n- x\n", false},
        {"a:\n  - x\n  b: 1\n", false},
        {"a: b: c\n", false},
        {"- a\n", false},
        {"a: 1\n b: 2\n", false},
        {std::string(yaml_detail::kMaxSimpleKey, 'k') + ": 1\n", true},
        {std::string(yaml_detail::kMaxSimpleKey + 1, 'k') + ": 1\n", false},
        {std::string(yaml_detail::kSmallPlainBytes, '#'), true},
        {std::string(yaml_detail::kSmallPlainBytes + 1, '#'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(takenAlike(c.input, Keys::Folded), c.taken) << quote(c.input);
        EXPECT_EQ(takenAlike(c.input, Keys::AsWritten), c.taken) << quote(c.input);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(YamlSmall, AgreesWithTheLibraryOnTheConformanceSuite) {
    int taken = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VELMO_CONFORMANCE) / "yaml")) {
        if (!entry.is_directory()) continue;
        const std::string text = readFile(entry.path() / "in.yaml");
        taken += takenAlike(text, Keys::Folded);
        takenAlike(text, Keys::AsWritten);
    }
    EXPECT_GT(taken, 0);
}

// A deterministic stream of numbers (xorshift64*).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t inHundred) { return below(100) < inHundred; }
    template <class T>
    const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

private:
    std::uint64_t state_;
};

// A file of the reader's shapes: mappings nested by indentation, lists,
// comments and blank lines, with now and then an indentation that is off,
// a key or value the reader must leave, or a stray character.
std::string generated(Random& r) {
    static const std::vector<std::string> keys = {"a", "B", "key", "Key", "KEY", "name", "Name", "x1", "Mirrors",
                                                  "cache-dir", "a.b", "a b", "x/y", "1", "true", "null", "0x1F",
                                                  "k_", "a  b"};
    static const std::vector<std::string> oddKeys = {"_k", "~", "-k", "k:", "k#", "\xC3\xA9", "k ", "\"q\"", "[k]",
                                                     "? k", "&a k", "k\t"};
    static const std::vector<std::string> values = {
        "1", "-3", "+4", "0x1F", "0o17", "012", "1.5", ".5", "5.", "-.inf", ".NaN", "1e3", "-2.5E-1", "true",
        "False", "null", "NULL", "~", "yes", "https://x.example.org/a?b=c&d", "a b", "a  b", "b#c", "b # note",
        "12:30", "a:b", "50%", "x&y", "x*y", "x!y", "x|y", "x>y", "x - y", "x ? y", "=x", "$HOME", "(x)", "/var/x",
        "9223372036854775808", "-9223372036854775809", "0b101", "1_000", "-x", ".x", "..", "-1-", "x@y",
        "x%y", "x=y", "x;y", "x~y", "x^y", "x<y", "x+y"};
    // Left to the library, or not even YAML.
    static const std::vector<std::string> oddValues = {"*x", "&x", "!x", "|", "> x", "'q'", "\"q\"", "[1]", "{a: 1}", "a,b", "-", "- x", "? x", ": x", "x:",
        "x: y", "x :y", "@x", "`x`", "%x", "--x", "...", "---", "a\\b", "x\ty", "x\r", "#x", "\xC3\xA9",
        "x\x01y"};
    auto key = [&] {
        if (r.chance(1)) return std::string(yaml_detail::kMaxSimpleKey - 2 + r.below(5), 'k');
        return r.chance(10) ? r.pick(oddKeys) : r.pick(keys);
    };
    auto value = [&] { return r.chance(15) ? r.pick(oddValues) : r.pick(values); };
    std::vector<std::size_t> indents{0};
    std::string text;
    const std::size_t lines = r.below(r.chance(10) ? 40 : 12);
    bool opened = false;  // the last line was a key without a value
    for (std::size_t i = 0; i < lines; ++i) {
        std::size_t indent = indents.back();
        if (opened && r.chance(70)) {
            indent += 1 + r.below(4);
            indents.push_back(indent);
        } else if (indents.size() > 1 && r.chance(30)) {
            indents.resize(1 + r.below(indents.size()));
            indent = indents.back();
        }
        if (r.chance(4)) indent += r.below(3) + 1;
        if (r.chance(3) && indent > 0) --indent;
        std::string line(indent, ' ');
        if (r.chance(2)) line = "\t" + line;
        opened = false;
        switch (r.below(10)) {
        case 0: line += r.chance(50) ? "" : "  "; break;
        case 1: line += "# " + value(); break;
        case 2:
        case 3: line += "- " + value(); break;
        default:
            line += key() + ":";
            if (r.chance(35)) {
                opened = true;
                if (r.chance(20)) line += "  # " + key();
            } else {
                line += std::string(1 + (r.chance(10) ? r.below(3) : 0), ' ') + value();
                if (r.chance(15)) line += " # " + value();
            }
            if (r.chance(5)) line += " ";
        }
        text += line;
        if (i + 1 < lines || r.chance(80)) text += r.chance(2) ? "\r\n" : "\n";
    }
    return text;
}

TEST(YamlSmall, AgreesWithTheLibraryOnGeneratedFiles) {
    constexpr int kFiles = 100000;
    Random r(20240611);
    int taken = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string text = generated(r);
        taken += takenAlike(text, i % 2 == 0 ? Keys::Folded : Keys::AsWritten);
        if (::testing::Test::HasFailure()) break;  // one file is enough to look at
    }
    // Enough of them taken, and enough left, that both sides are exercised.
    EXPECT_GT(taken, kFiles / 5);
    EXPECT_LT(taken, kFiles * 4 / 5);
}

}  // namespace
}  // namespace velmo::config::decode
