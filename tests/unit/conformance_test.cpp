// Runs the JSON and TOML decoders over the public conformance suites and
// checks the counts of files accepted and rejected as each suite expects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "config/decode/decoders.hpp"

namespace velmo::config {
namespace {

namespace fs = std::filesystem;
// The build must define VELMO_CONFORMANCE as the folder that holds "json" and "toml"; both tests
// below build their paths from it.
const fs::path kSuites = VELMO_CONFORMANCE;

// Binary mode hands the decoders each byte as stored, so CR LF pairs and malformed UTF-8 reach
// them unchanged. A file that can't be opened yields an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += "\n  " + n;
    return out;
}

// This matches the wording of the decoder's message. If that wording changes, the y_ files it
// sorts out count as wrongly rejected and the JSON test fails.
bool isTopLevelRejection(const std::string& message) {
    return message.find("top-level value is") != std::string::npos;
}

// The first letter of a file's name gives its verdict: y must be accepted, n must be refused, and
// the rest may go either way. A y_ file refused only for its top level goes into a list of its
// own, because a configuration has to be a table.
TEST(Conformance, JsonParsingSuite) {
    const fs::path dir = kSuites / "json" / "test_parsing";
    // This has to stop the test here, since directory_iterator throws on a folder that doesn't
    // exist.
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int yAccepted = 0, nRejected = 0, iAccepted = 0, iRejected = 0;
    std::vector<std::string> yTopLevel, yWrong, nWrong;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".json")) continue;
        auto result = decode::json(readFile(entry.path()));
        switch (name[0]) {
        case 'y':
            if (result.ok()) ++yAccepted;
            else if (isTopLevelRejection(result.error().message)) yTopLevel.push_back(name);
            else yWrong.push_back(name + ": " + result.error().message);
            break;
        case 'n':
            if (result.ok()) nWrong.push_back(name);
            else ++nRejected;
            break;
        // Either outcome is allowed for these files, so they are only counted; the totals below
        // still show when the decoder's choice changes.
        default:
            ++(result.ok() ? iAccepted : iRejected);
        }
    }
    std::cout << "JSON y_: " << yAccepted << " accepted, " << yTopLevel.size()
              << " rejected only for a top level that is no object, " << yWrong.size()
              << " wrongly rejected\nJSON n_: " << nRejected << " rejected, " << nWrong.size()
              << " wrongly accepted\nJSON i_: " << iAccepted << " accepted, " << iRejected
              << " rejected\n";
    EXPECT_TRUE(yWrong.empty()) << joined(yWrong);
    EXPECT_TRUE(nWrong.empty()) << joined(nWrong);
    // The totals are exact, so adding or losing suite files fails the test too: 13 accepted and 82
    // refused for their top level make 95 y_ files in all.
    EXPECT_EQ(yAccepted, 13);  // 12 objects and one null
    EXPECT_EQ(yTopLevel.size(), 82u);
    EXPECT_EQ(nRejected, 188);
    EXPECT_EQ(iAccepted, 1);
    EXPECT_EQ(iRejected, 34);
}

// Date-time texts compared by meaning: "T" or blank between date and time,
// either case of T and Z, a zero offset written as Z, and milliseconds only.
std::string normalisedTime(std::string s) {
    for (auto& c : s) {
        if (c == 't' || c == ' ') c = 'T';
        if (c == 'z') c = 'Z';
    }
    // Both spellings of a zero offset are six characters long, and just those six are replaced.
    if (s.ends_with("+00:00") || s.ends_with("-00:00")) s.replace(s.size() - 6, 6, "Z");
    auto dot = s.find('.');
    // A fraction is cut or padded to three digits and never rounded: ".6" becomes ".600" and
    // ".123456" becomes ".123".
    if (dot != std::string::npos) {
        auto end = dot + 1;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
        std::string frac = s.substr(dot + 1, end - dot - 1);
        frac.resize(3, '0');
        s.replace(dot + 1, end - dot - 1, frac);
    } else {
        // No fraction: add ".000" after the seconds, before any offset.
        auto timeAt = s.find(':');
        // Six characters from the first colon cover ":MM:SS". In "1987-07-05T17:45:00Z" the colon
        // is at 13, so ".000" goes in at 19, before the Z. A date alone has no colon and stays as
        // it is.
        if (timeAt != std::string::npos && timeAt + 6 <= s.size()) s.insert(timeAt + 6, ".000");
    }
    return s;
}

// Used only to show the wanted list or table in a failure message.
std::string dump(const rapidjson::Value& v) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    v.Accept(writer);
    return out.GetString();
}

// Whether the decoded value means what the suite's tagged JSON says.
bool sameAsTagged(const Node& got, const rapidjson::Value& want, std::string& why) {
    // A tagged leaf is an object with just "type" and a "value" that is a string. A real table
    // with keys of those names holds a tagged object under "value", not a string, so it falls
    // through to the table comparison below.
    if (want.IsObject() && want.MemberCount() == 2 && want.HasMember("type") && want.HasMember("value") &&
        want["value"].IsString()) {
        const std::string type = want["type"].GetString();
        // The length is passed so that a NUL character inside the text doesn't cut it short.
        const std::string text(want["value"].GetString(), want["value"].GetStringLength());
        if (type == "string") {
            if (got.kind() == Node::Kind::String && got.asString() == text) return true;
        } else if (type == "integer") {
            if (got.kind() == Node::Kind::Integer && got.asInteger() == std::stoll(text)) return true;
        } else if (type == "float") {
            // strtod also reads the texts for infinity and NaN. NaN is unequal even to itself, so
            // it needs the isnan test on both sides.
            double x = std::strtod(text.c_str(), nullptr);
            if (got.kind() == Node::Kind::Float &&
                ((std::isnan(x) && std::isnan(got.asFloat())) || x == got.asFloat()))
                return true;
        } else if (type == "bool") {
            if (got.kind() == Node::Kind::Bool && got.asBool() == (text == "true")) return true;
        } else if (got.kind() == Node::Kind::String &&
                   normalisedTime(std::string(got.asString())) == normalisedTime(text)) {
            return true;
        }
        // Each leaf that matched has returned by now, so this one message serves a wrong kind and
        // a wrong value alike.
        why = type + " " + text + " vs " + describe(got);
        return false;
    }
    if (want.IsArray()) {
        if (got.kind() != Node::Kind::List || got.asList().size() != want.Size()) {
            why = "list " + dump(want) + " vs " + describe(got);
            return false;
        }
        for (rapidjson::SizeType i = 0; i < want.Size(); ++i)
            if (!sameAsTagged(got.asList()[i], want[i], why)) return false;
        return true;
    }
    // Equal sizes, together with the lookup of each wanted key below, also rule out extra keys in
    // the decoded table.
    if (got.kind() != Node::Kind::Table || got.asTable().size() != want.MemberCount()) {
        why = "table " + dump(want) + " vs " + describe(got);
        return false;
    }
    for (const auto& member : want.GetObject()) {
        std::string key(member.name.GetString(), member.name.GetStringLength());
        const Node* at = got.asTable().find(key);
        if (at == nullptr) {
            why = "missing key " + key;
            return false;
        }
        if (!sameAsTagged(*at, member.value, why)) return false;
    }
    return true;
}

// The suite's own list decides which files apply to TOML 1.0.0. The folder before each name says
// whether the file must decode, and a valid one must also match the tagged JSON beside it.
TEST(Conformance, TomlSuite) {
    const fs::path dir = kSuites / "toml";
    std::ifstream list(dir / "files-toml-1.0.0");
    ASSERT_TRUE(list) << dir;
    int validAccepted = 0, invalidRejected = 0;
    std::vector<std::string> validWrong, valueWrong, invalidWrong;
    std::string line;
    while (std::getline(list, line)) {
        // The list names other files as well, such as the expected JSON; only the TOML inputs are
        // decoded.
        if (!line.ends_with(".toml")) continue;
        auto result = decode::toml(readFile(dir / line));
        if (line.starts_with("valid/")) {
            if (!result.ok()) {
                validWrong.push_back(line + ": " + result.error().message);
                // A refused file has no value to compare, so it must not go on to result.value().
                continue;
            }
            // Counted before the values are compared, so a file that decodes to wrong values is in
            // this total and in valueWrong too.
            ++validAccepted;
            fs::path expected = dir / line;
            expected.replace_extension(".json");
            std::string why;
            rapidjson::Document want;
            const std::string wanted = readFile(expected);
            want.Parse(wanted.data(), wanted.size());
            if (!sameAsTagged(result.value().root(), want, why))
                valueWrong.push_back(line + ": " + why);
        } else if (line.starts_with("invalid/")) {
            if (result.ok()) invalidWrong.push_back(line);
            else ++invalidRejected;
        }
    }
    std::cout << "TOML valid: " << validAccepted << " accepted (" << valueWrong.size()
              << " of them with other values), " << validWrong.size()
              << " wrongly rejected\nTOML invalid: " << invalidRejected << " rejected, "
              << invalidWrong.size() << " wrongly accepted\n";
    // The lists of names are printed only when a check fails. A valid file that is refused lowers
    // the first total, and an invalid one that is accepted lowers the last.
    EXPECT_EQ(validAccepted, 210) << joined(validWrong);
    EXPECT_TRUE(valueWrong.empty()) << joined(valueWrong);
    EXPECT_EQ(invalidRejected, 499) << joined(invalidWrong);
}

}  // namespace
}  // namespace velmo::config
