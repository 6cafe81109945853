// The YAML test suite: every stream marked as an error must be rejected, and
// every valid one accepted, unless its first document is a sequence or a
// non-null scalar, which our top-level rule rejects on purpose. The expected
// events of each case tell which kind of node its first document holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/decode/decoders.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

enum class Root { None, Mapping, Null, Other };

// The first node event of the first document: "+MAP", "+SEQ", "=VAL ..." or
// "=ALI ...", with anchors ("&a") and tags ("<tag>") before a scalar's text.
Root firstRoot(const std::string& events) {
    std::istringstream lines(events);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("+MAP", 0) == 0) return Root::Mapping;
        if (line.rfind("+SEQ", 0) == 0 || line.rfind("=ALI", 0) == 0) return Root::Other;
        if (line.rfind("=VAL", 0) != 0) continue;
        std::string rest = line.substr(4);
        std::string tag;
        while (!rest.empty() && rest[0] == ' ') {
            rest.erase(0, 1);
            if (rest.empty()) break;
            if (rest[0] == '&') {
                rest.erase(0, rest.find(' ') == std::string::npos ? rest.size() : rest.find(' '));
            } else if (rest[0] == '<') {
                tag = rest.substr(1, rest.find('>') - 1);
                rest.erase(0, rest.find('>') + 1);
            } else {
                break;
            }
        }
        if (tag == "tag:yaml.org,2002:null") return Root::Null;
        if (!tag.empty()) return Root::Other;
        for (const char* null : {":", ":~", ":null", ":Null", ":NULL"}) {
            if (rest == null) return Root::Null;
        }
        return Root::Other;
    }
    return Root::None;
}

TEST(YamlConformance, SuiteOutcomes) {
    const fs::path suite = fs::path(VELMO_CONFORMANCE) / "yaml";
    ASSERT_TRUE(fs::is_directory(suite)) << suite;

    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (entry.is_directory()) cases.push_back(entry.path());
    }
    std::sort(cases.begin(), cases.end());

    int validAccepted = 0, validWronglyRejected = 0;
    int topLevelRejected = 0, topLevelWronglyAccepted = 0;
    int errorsRejected = 0, errorsAccepted = 0;
    for (const auto& dir : cases) {
        const std::string id = dir.filename().string();
        const bool isError = fs::exists(dir / "error");
        auto result = decode::yaml(readFile(dir / "in.yaml"));
        if (isError) {
            if (result.ok()) {
                ++errorsAccepted;
                ADD_FAILURE() << id << ": an invalid stream was accepted";
            } else {
                ++errorsRejected;
            }
            continue;
        }
        const Root root = firstRoot(readFile(dir / "test.event"));
        if (root == Root::Other) {
            if (result.ok()) {
                ++topLevelWronglyAccepted;
                ADD_FAILURE() << id << ": a first document that is no mapping was accepted";
            } else {
                ++topLevelRejected;
            }
        } else if (result.ok()) {
            ++validAccepted;
        } else {
            ++validWronglyRejected;
            ADD_FAILURE() << id << ": " << result.error().message;
        }
    }
    std::cout << "yaml suite: " << cases.size() << " cases; valid with a mapping or null first: "
              << validAccepted << " accepted, " << validWronglyRejected << " rejected; valid with a sequence or "
              << "scalar first: " << topLevelRejected << " rejected, " << topLevelWronglyAccepted
              << " accepted; invalid: " << errorsRejected << " rejected, " << errorsAccepted << " accepted\n";
    // The suite's figures, so that any change shows.
    EXPECT_EQ(cases.size(), 402u);
    EXPECT_EQ(validAccepted, 156);
    EXPECT_EQ(topLevelRejected, 152);
    EXPECT_EQ(errorsRejected, 94);
}

// The deepest nesting of flow collections ("+SEQ []", "+MAP {}") in the
// expected events of a stream, as a range: a flow mapping right inside a
// flow sequence may be a single pair written without braces ("[a: b]"),
// which no bracket opens.
struct DepthRange {
    std::size_t least = 0, most = 0;
};
DepthRange flowDepthOf(const std::string& events) {
    struct Open {
        bool flowSequence;
        std::size_t least, most;  // flow depth inside it
    };
    std::istringstream lines(events);
    std::string line;
    std::vector<Open> open;
    DepthRange deepest;
    while (std::getline(lines, line)) {
        const bool start = line.rfind("+SEQ", 0) == 0 || line.rfind("+MAP", 0) == 0;
        if (start) {
            const bool sequence = line[1] == 'S';
            const bool flow = line.rfind("+SEQ []", 0) == 0 || line.rfind("+MAP {}", 0) == 0;
            const std::size_t least = open.empty() ? 0 : open.back().least;
            const std::size_t most = open.empty() ? 0 : open.back().most;
            const bool maybeBare = flow && !sequence && !open.empty() && open.back().flowSequence;
            open.push_back({flow && sequence, least + (flow && !maybeBare), most + flow});
            deepest.least = std::max(deepest.least, open.back().least);
            deepest.most = std::max(deepest.most, open.back().most);
        } else if ((line.rfind("-SEQ", 0) == 0 || line.rfind("-MAP", 0) == 0) && !open.empty()) {
            open.pop_back();
        }
    }
    return deepest;
}

TEST(YamlConformance, FlowDepthPassAgreesWithTheParser) {
    // The pass that bounds flow nesting before the parser runs must see the
    // brackets the parser sees: every valid stream of the suite, whatever its
    // mix of quoting, block scalars, comments, tags and tabs.
    const fs::path suite = fs::path(VELMO_CONFORMANCE) / "yaml";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        if (!entry.is_directory() || fs::exists(entry.path() / "error")) continue;
        const std::string text = readFile(entry.path() / "in.yaml");
        const DepthRange expected = flowDepthOf(readFile(entry.path() / "test.event"));
        const std::size_t seen = decode::yaml_detail::flowNesting(text, 1000).depth;
        EXPECT_TRUE(seen >= expected.least && seen <= expected.most)
            << entry.path().filename().string() << ": " << seen << ", not " << expected.least << " to "
            << expected.most;
        ++compared;
    }
    EXPECT_EQ(compared, 308);
}

}  // namespace
}  // namespace velmo::config
