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
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config::decode {

namespace {

constexpr std::size_t kMaxReferenceDepth = 64;
// Expansion may copy one value many times over; this caps the bytes that
// substitution adds for the whole file, so a small file can't grow without end.
constexpr std::size_t kMinExpansionBudget = std::size_t{16} << 20;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\f'; }

Error fault(std::size_t line, std::string_view what) {
    return Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

// The text with each byte that starts no valid UTF-8 character replaced by
// U+FFFD, or nothing when the text is valid already (the usual case).
std::optional<std::string> replaceInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    auto firstInvalid = [&]() -> bool {
        while (i < text.size()) {
            if (static_cast<unsigned char>(text[i]) < 0x80) {
                ++i;
                continue;
            }
            Decoded d = decodeUtf8(text.substr(i));
            if (d.codePoint < 0) return true;
            i += d.length;
        }
        return false;
    };
    if (!firstInvalid()) return std::nullopt;
    std::string out(text.substr(0, i));
    while (i < text.size()) {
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" starting at `at` (the backslash), or -1.
int unicodeEscape(std::string_view s, std::size_t at) {
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        int h = hexValue(s[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// Decodes the escapes of a key or value. On a malformed "\u" returns the
// offset of its backslash.
std::optional<std::size_t> unescape(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c != '\\') {
            std::size_t next = s.find('\\', i);
            if (next == std::string_view::npos) next = s.size();
            out.append(s.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 == s.size()) break;  // joining never leaves one; nothing to escape
        char e = s[i + 1];
        switch (e) {
        case 't': out += '\t'; i += 2; continue;
        case 'n': out += '\n'; i += 2; continue;
        case 'r': out += '\r'; i += 2; continue;
        case 'f': out += '\f'; i += 2; continue;
        case 'u': break;
        default: out += e; i += 2; continue;  // the backslash is dropped, the character kept
        }
        int unit = unicodeEscape(s, i);
        if (unit < 0) return i;
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int low = unicodeEscape(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 6;
                continue;
            }
            appendUtf8(out, U'\uFFFD');
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, U'\uFFFD');
        } else {
            appendUtf8(out, static_cast<char32_t>(unit));
        }
    }
    return std::nullopt;
}

// One natural line at a time: text up to LF, CR LF or a lone CR.
struct Lines {
    std::string_view text;
    std::size_t pos = 0;
    std::size_t number = 0;

    struct Line {
        std::string_view content;
        bool terminated;
        std::size_t number;
    };

    std::optional<Line> next() {
        if (pos >= text.size()) return std::nullopt;
        // A plain loop: find_first_of with a set of two calls memchr per byte.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        if (end == text.size()) end = std::string_view::npos;
        Line line{text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos),
                  end != std::string_view::npos, ++number};
        if (end == std::string_view::npos) {
            pos = text.size();
        } else {
            pos = end + 1;
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
        return line;
    }
};

std::string_view skipWhite(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isWhite(s[i])) ++i;
    return s.substr(i);
}

bool endsInOddBackslashes(std::string_view s) {
    std::size_t run = 0;
    while (run < s.size() && s[s.size() - 1 - run] == '\\') ++run;
    return run % 2 == 1;
}

struct Entry {
    std::string key;
    std::string value;
    std::size_t line;
};

// A deque, so keys keep their place while more are added and the front can
// be released while the tree is built.
using Entries = std::deque<Entry>;

// Where in a joined logical line each natural line starts, so a fault
// inside it can name its own line.
struct Piece {
    std::size_t offset;
    std::size_t line;
};

std::size_t lineAt(const std::vector<Piece>& pieces, std::size_t offset) {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                               [](std::size_t o, const Piece& p) { return o < p.offset; });
    return std::prev(it)->line;
}

// Reads the key/value lines; `references` tells whether any value holds "${".
std::optional<Error> parseLines(std::string_view text, Entries& entries, bool& references) {
    Lines lines{text};
    std::string joined;
    std::vector<Piece> pieces;
    std::string key, value;
    while (auto first = lines.next()) {
        std::string_view content = skipWhite(first->content);
        if (content.empty() || content.front() == '#' || content.front() == '!') continue;

        // Join continuation lines; the usual single line is used in place.
        std::string_view logical = content;
        pieces.assign(1, Piece{0, first->number});
        Lines::Line last = *first;
        if (endsInOddBackslashes(content)) {
            joined.assign(content);
            while (true) {
                if (!last.terminated) return fault(last.number, "the file ends in a lone backslash");
                joined.pop_back();
                auto more = lines.next();
                if (!more) break;  // a continuation onto nothing ends the line
                last = *more;
                std::string_view part = skipWhite(more->content);
                pieces.push_back(Piece{joined.size(), more->number});
                joined.append(part);
                if (!endsInOddBackslashes(part)) break;
            }
            logical = joined;
        }

        // The key runs to the first unescaped "=", ":" or white space.
        std::size_t i = 0;
        while (i < logical.size() && logical[i] != '=' && logical[i] != ':' && !isWhite(logical[i]))
            i += logical[i] == '\\' ? 2 : 1;
        i = std::min(i, logical.size());
        const std::size_t keyEnd = i;
        while (i < logical.size() && isWhite(logical[i])) ++i;
        if (i < logical.size() && (logical[i] == '=' || logical[i] == ':')) {
            ++i;
            while (i < logical.size() && isWhite(logical[i])) ++i;
        }
        const std::size_t valueStart = i;

        if (auto bad = unescape(logical.substr(0, keyEnd), key))
            return fault(lineAt(pieces, *bad), "\"\\u\" must be followed by four hexadecimal digits");
        if (auto bad = unescape(logical.substr(valueStart), value))
            return fault(lineAt(pieces, valueStart + *bad),
                         "\"\\u\" must be followed by four hexadecimal digits");
        if (value.find("${") != std::string::npos) references = true;
        entries.push_back(Entry{key, value, first->number});
    }
    return std::nullopt;
}

// Finds entries by key: open addressing over entry numbers, which keeps a
// large file's lookups to about one cache line each.
class KeyIndex {
public:
    explicit KeyIndex(const Entries& entries) : entries_(entries) {
        std::size_t size = 16;
        while (size < 2 * entries.size()) size *= 2;
        slots_.assign(size, kFree);
    }

    // The entry stored for `key`.
    std::optional<std::size_t> find(std::string_view key) {
        const std::uint64_t s = *probe(key).first;
        if (s == kFree) return std::nullopt;
        return static_cast<std::size_t>(s & kEntryMask);
    }

    // Stores `entry` for `key`; returns the entry stored before, if any.
    std::optional<std::size_t> assign(std::string_view key, std::size_t entry) {
        auto [s, tag] = probe(key);
        std::optional<std::size_t> before;
        if (*s != kFree) before = static_cast<std::size_t>(*s & kEntryMask);
        *s = tag << kEntryBits | entry;
        return before;
    }

private:
    // A slot packs the entry number with the top bits of the key's hash, so
    // a probe that meets another key mostly tells without reading that key:
    // in a large file each read of an entry is a cache miss.
    static constexpr unsigned kEntryBits = 40;
    static constexpr std::uint64_t kEntryMask = (std::uint64_t{1} << kEntryBits) - 1;
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};

    std::pair<std::uint64_t*, std::uint64_t> probe(std::string_view key) {
        const std::uint64_t hash = std::hash<std::string_view>{}(key);
        const std::uint64_t tag = hash >> kEntryBits;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            std::uint64_t& s = slots_[i];
            if (s == kFree) return {&s, tag};
            if (s >> kEntryBits == tag && entries_[s & kEntryMask].key == key) return {&s, tag};
        }
    }

    const Entries& entries_;
    std::vector<std::uint64_t> slots_;
};

// Expands the "${name}" references of every value in place, each key once.
class Expander {
public:
    // `index` names, for each key, the entry whose value counts (the last).
    Expander(Entries& entries, KeyIndex& index,
             std::size_t budget)
        : entries_(entries), index_(index), state_(entries.size(), State::New),
          height_(entries.size(), 0), budget_(budget) {}

    // Expands every value that counts, in file order, so the first fault in
    // the file is the one reported.
    std::optional<Error> run(const std::vector<bool>& superseded) {
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (superseded[k] || state_[k] != State::New) continue;
            if (auto error = resolve(k, 0)) return error;
        }
        return std::nullopt;
    }

private:
    enum class State : std::uint8_t { New, Active, Done };

    // `depth` is the number of references followed to reach this value; the
    // recursion is therefore never deeper than kMaxReferenceDepth.
    std::optional<Error> resolve(std::size_t k, std::size_t depth) {
        state_[k] = State::Active;
        const std::string& raw = entries_[k].value;
        const std::size_t line = entries_[k].line;
        std::size_t pos = raw.find("${");
        if (pos == std::string::npos) {
            state_[k] = State::Done;
            return std::nullopt;
        }
        std::string out;
        std::size_t literalFrom = 0;
        std::size_t height = 0;
        while (pos != std::string::npos) {
            out.append(raw, literalFrom, pos - literalFrom);
            std::size_t close = raw.find('}', pos + 2);
            if (close == std::string::npos) return fault(line, "\"${\" has no closing \"}\"");
            std::string_view name = std::string_view(raw).substr(pos + 2, close - pos - 2);
            if (depth + 1 > kMaxReferenceDepth) return tooDeep(line);

            std::string_view substitute;
            std::size_t below = 1;
            if (auto found = index_.find(name)) {
                std::size_t n = *found;
                if (state_[n] == State::Active)
                    return fault(line, "\"${" + std::string(name) + "}\" refers back to \"" +
                                           std::string(name) + "\", which is being expanded");
                if (state_[n] == State::New) {
                    if (auto error = resolve(n, depth + 1)) return error;
                } else if (depth + 1 + height_[n] > kMaxReferenceDepth) {
                    return tooDeep(line);
                }
                substitute = entries_[n].value;
                below = 1 + height_[n];
            } else if (name.find('\0') == std::string_view::npos) {
                std::string variable(name);
                if (const char* env = std::getenv(variable.c_str())) substitute = env;
            }
            height = std::max(height, below);

            if (substitute.size() > budget_ - used_)
                return fault(line, "expanding references grows past " + std::to_string(budget_) + " bytes");
            used_ += substitute.size();
            out.append(substitute);
            literalFrom = close + 1;
            pos = raw.find("${", literalFrom);
        }
        out.append(raw, literalFrom);
        entries_[k].value = std::move(out);
        height_[k] = static_cast<std::uint8_t>(height);
        state_[k] = State::Done;
        return std::nullopt;
    }

    static Error tooDeep(std::size_t line) {
        return fault(line, "references nested more than " + std::to_string(kMaxReferenceDepth) + " deep");
    }

    Entries& entries_;
    KeyIndex& index_;
    std::vector<State> state_;
    std::vector<std::uint8_t> height_;  // reference levels below each done value
    std::size_t budget_;
    std::size_t used_ = 0;
};

}  // namespace

Expected<Table> properties(std::string_view text) {
    std::optional<std::string> cleaned = replaceInvalidUtf8(text);
    if (cleaned) text = *cleaned;

    Entries entries;
    bool references = false;
    if (auto error = parseLines(text, entries, references)) return *error;

    // Without references a repeated key needs no care: applying every line in
    // order leaves the last value. With them, only the last value of each key
    // is expanded and applied.
    std::vector<bool> superseded;
    if (references) {
        KeyIndex index(entries);
        superseded.assign(entries.size(), false);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (auto before = index.assign(entries[i].key, i)) superseded[*before] = true;
        }
        Expander expander(entries, index, std::max(kMinExpansionBudget, 4 * text.size()));
        if (auto error = expander.run(superseded)) return *error;
    }  // the index views the keys, so it goes before they are moved away

    Table root;
    // Neighbouring keys mostly share their leading segments ("a.b.x", then
    // "a.b.y"), so the tables along the previous key's path are kept and the
    // shared part is not looked up again; in a large file that saves a walk
    // through the large top-level table for every line. Only tables on the
    // path are kept, and a value is only ever assigned beside the path's last
    // one, so none of them can be replaced while kept.
    std::string path;  // the previous key up to and including its last "."
    std::vector<std::pair<std::size_t, Table*>> reached{{0, &root}};  // (end in path, table)
    for (std::size_t i = 0; !entries.empty(); ++i, entries.pop_front()) {
        Entry& entry = entries.front();
        if (references && superseded[i]) continue;
        std::string_view key = entry.key;
        if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) >= kMaxDepth)
            return fault(entry.line, "key nests deeper than " + std::to_string(kMaxDepth) + " levels");
        std::size_t common = 0;
        const std::size_t limit = std::min(key.size(), path.size());
        while (common < limit && key[common] == path[common]) ++common;
        while (reached.back().first > common) reached.pop_back();
        Table* at = reached.back().second;
        std::size_t done = reached.back().first;
        std::size_t dot;
        while ((dot = key.find('.', done)) != std::string_view::npos) {
            std::string_view segment = key.substr(done, dot - done);
            auto it = at->find(segment);
            if (it == at->end()) it = at->emplace(std::string(segment), Table{}).first;
            else if (it->second.kind() != Value::Kind::Table) it->second = Value(Table{});
            at = &it->second.asTable();
            done = dot + 1;
            reached.emplace_back(done, at);
        }
        path.assign(key.substr(0, done));
        std::string leaf = done == 0 ? std::move(entry.key) : std::string(key.substr(done));
        at->insert_or_assign(std::move(leaf), Value(std::move(entry.value)));
    }
    return root;
}

}  // namespace velmo::config::decode
