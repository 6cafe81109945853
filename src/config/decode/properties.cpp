// Java-style properties files, read as UTF-8, plus two things of our own:
// "${name}" references in values are expanded (from the file's own keys,
// else from the environment), and keys are split at "." into nested tables.
//
// Choices made where the format leaves room:
// - Bytes that are not valid UTF-8 become U+FFFD; a "\u" escape naming a
//   lone surrogate does too. A byte-order mark is an ordinary character.
// - Lines apply in file order and a later line wins: over an earlier value
//   of the same key, and over whatever is in its way when nesting ("a=1"
//   then "a.b=2" makes "a" a table; the other order leaves the text).
//   Empty segments are kept as "" keys.
// - A reference to a name that is neither a key nor set in the environment
//   expands to nothing; environment values are inserted as they are.
// - Reference depth counts references: a chain of 64 passes, 65 fail.
//
// The file is read twice. The first reading finds every fault, the keys
// that references need and whether each table is filled in one run of
// lines; then the references are expanded. The second reading builds the
// tree line by line, giving back the text behind it, so a large file costs
// little more than its tree. A file that returns to a table it left for
// another is built from all its lines at once instead (properties_sorted).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/lines.hpp"
#include "config/decode/properties_lines.hpp"
#include "config/decode/properties_references.hpp"
#include "config/decode/properties_sorted.hpp"
#include "config/decode/properties_tables.hpp"
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode {

namespace {

using namespace properties_detail;

// Expansion may copy one value many times over; this caps the bytes that
// substitution adds for the whole file, so a small file can't grow without end.
constexpr std::size_t kMinExpansionBudget = std::size_t{16} << 20;

// The text with each byte that starts no valid UTF-8 character replaced by
// U+FFFD.
std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        Decoded d = decodeUtf8(text.substr(i));
        if (d.codePoint < 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out.append(text.substr(i, d.length));
            i += d.length;
        }
    }
    return out;
}

std::uint32_t offset32(std::size_t n) {
    // Lines are kept by 32-bit offsets: the store caps files far below 4 GiB.
    if (n > UINT32_MAX) std::abort();
    return static_cast<std::uint32_t>(n);
}

// What the first reading finds.
struct Scan {
    std::vector<LineAt> lines;               // every key/value line
    std::vector<std::uint32_t> referencing;  // those whose value holds "${"
    std::vector<std::uint32_t> deep;         // those whose key nests deeper than kMaxDepth
    std::vector<bool> superseded;            // a later line has the same key; known with references only
    bool inOneRun = true;
};

// Reads every line once: the first fault ends the reading.
std::optional<Error> scan(std::string_view text, bool crs, Scan& out) {
    KeyValueLines reader(text, crs);
    TableRuns runs;
    std::string keyScratch, valueScratch;
    KeyValue line;
    while (reader.next(line)) {
        const auto key = reader.decodeKey(line, keyScratch);
        if (!key) return *reader.fault();
        const auto value = reader.decode(line.value, valueScratch);
        if (!value) return *reader.fault();
        const auto n = offset32(out.lines.size());
        const bool inText = !line.joined && key->data() == line.key.data();
        out.lines.push_back({offset32(line.start), inText ? offset32(key->size()) : LineAt::kDecoded});
        // Such a key fails the file, so the runs of its tables don't matter.
        if (static_cast<std::size_t>(std::count(key->begin(), key->end(), '.')) >= kMaxDepth) out.deep.push_back(n);
        else if (out.deep.empty()) runs.add(*key);
        if (value->find("${") != std::string_view::npos) out.referencing.push_back(n);
    }
    if (reader.fault()) return *reader.fault();
    out.inOneRun = runs.inOneRun();
    return std::nullopt;
}

// The value a line puts in the tree: expanded, when it has references and
// counts.
struct Values {
    const Scan& scan;
    const Expanded& expanded;
    std::size_t next = 0;  // in scan.referencing

    std::optional<std::string_view> expandedFor(std::uint32_t line) {
        if (next == scan.referencing.size() || scan.referencing[next] != line) return std::nullopt;
        const std::size_t at = next++;
        if (scan.superseded[line]) return std::nullopt;
        return expanded.values[at];
    }
};

// Builds the tree as the lines are read: a key's tables are entered as it
// needs them and left when a key comes that is not in them. A line that
// repeats a key, or a text in a table's place, is resolved by the builder:
// the later wins.
void buildInOrder(std::string_view text, bool crs, Values values, ReadBehind& behind, Builder& out) {
    KeyValueLines reader(text, crs);
    OpenTables open;
    std::string keyScratch, valueScratch;
    KeyValue line;
    for (std::uint32_t n = 0; reader.next(line); ++n) {
        const std::string_view last = open.step(
            *reader.decodeKey(line, keyScratch), [&](std::string_view, bool) { out.end(); },
            [&](std::string_view segment) {
                out.key(segment);
                out.beginTable();
            });
        out.key(last);
        if (auto expanded = values.expandedFor(n)) out.string(*expanded);
        else out.string(*reader.decode(line.value, valueScratch));
        behind.readTo(line.end);
    }
    open.leaveAll([&](std::string_view, bool) { out.end(); });
}

// Gathers every line's key and value, then builds the tree from all of them.
void buildFromAll(std::string_view text, bool crs, Values values, Builder& out) {
    KeyValueLines reader(text, crs);
    TextPool pool;
    std::vector<KeyText> entries;
    std::string keyScratch, valueScratch;
    // Parts decoded, or of joined lines, are kept in the pool.
    auto kept = [&](const KeyValue& line, std::string_view part) {
        return line.joined || part.data() == keyScratch.data() || part.data() == valueScratch.data() ? pool.store(part)
                                                                                                       : part;
    };
    KeyValue line;
    for (std::uint32_t n = 0; reader.next(line); ++n) {
        const std::string_view key = kept(line, *reader.decodeKey(line, keyScratch));
        const auto expanded = values.expandedFor(n);
        entries.push_back({key, expanded ? *expanded : kept(line, *reader.decode(line.value, valueScratch))});
    }
    buildSorted(entries, values.scan.referencing.empty() ? std::vector<bool>() : values.scan.superseded, out);
}

// `inOrder`: build line by line where the file allows it.
Expected<Settings> decode(std::string_view text, Keys keys, Progress progress, bool inOrder) {
    std::string cleaned;
    if (!isUtf8(text)) {
        cleaned = replaceInvalidUtf8(text);
        progress(text.size());  // the text as given is not looked at again
        progress = {};
        text = cleaned;
    }
    const bool crs = text.find('\r') != std::string_view::npos;

    Scan found;
    Reread reread(text, crs);
    Expanded expanded;
    if (auto error = scan(text, crs, found)) return *error;
    if (!found.referencing.empty()) {
        found.superseded.assign(found.lines.size(), false);
        KeyIndex index(found.lines, reread, found.superseded);
        const std::size_t budget = std::max(kMinExpansionBudget, 4 * text.size());
        if (auto error =
                expandReferences(found.lines, found.referencing, found.superseded, index, reread, budget, expanded))
            return *error;
    }
    for (std::uint32_t k : found.deep)
        if (found.referencing.empty() || !found.superseded[k])
            return lineFault(reread.number(found.lines[k]),
                             "key nests deeper than " + std::to_string(kMaxDepth) + " levels");
    std::vector<LineAt>().swap(found.lines);

    Builder out(keys);
    if (inOrder && found.inOneRun) {
        ReadBehind behind(text, progress);
        buildInOrder(text, crs, Values{found, expanded}, behind, out);
    } else {
        buildFromAll(text, crs, Values{found, expanded}, out);
    }
    return std::move(out).finish();
}

}  // namespace

Expected<Settings> properties(std::string_view text, Keys keys, Progress progress) {
    return decode(text, keys, progress, true);
}

Expected<Settings> properties_detail::propertiesBuiltFromAll(std::string_view text, Keys keys) {
    return decode(text, keys, {}, false);
}

}  // namespace velmo::config::decode
