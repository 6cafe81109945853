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
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/lines.hpp"

namespace velmo::config::decode {

namespace {

constexpr std::size_t kMaxReferenceDepth = 64;
// Expansion may copy one value many times over; this caps the bytes that
// substitution adds for the whole file, so a small file can't grow without end.
constexpr std::size_t kMinExpansionBudget = std::size_t{16} << 20;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\f'; }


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

// Keeps the texts that are not slices of the file: unescaped, joined or
// expanded ones.
class Pool {
public:
    std::string_view store(std::string_view s) {
        if (s.size() > left_) {
            const std::size_t size = std::max(s.size(), kChunk);
            chunks_.push_back(std::make_unique<char[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        if (!s.empty()) std::memcpy(next_, s.data(), s.size());
        std::string_view kept(next_, s.size());
        next_ += s.size();
        left_ -= s.size();
        return kept;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{64} << 10;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

struct Entry {
    std::string_view key;  // in the file's text or in the pool
    std::string_view value;
    std::size_t line;
};

// A deque, so entries keep their place while more are added.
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
std::optional<Error> parseLines(std::string_view text, Entries& entries, Pool& pool, bool& references) {
    Lines lines(text, LineEnds::LfCrOrCrLf);
    std::string joined;
    std::vector<Piece> pieces;
    std::string key, value;
    while (auto first = lines.next()) {
        std::string_view content = skipWhite(first->text);
        if (content.empty() || content.front() == '#' || content.front() == '!') continue;

        // Join continuation lines; the usual single line is used in place.
        std::string_view logical = content;
        pieces.assign(1, Piece{0, first->number});
        Lines::Line last = *first;
        if (endsInOddBackslashes(content)) {
            joined.assign(content);
            while (true) {
                if (!last.terminated) return lineFault(last.number, "the file ends in a lone backslash");
                joined.pop_back();
                auto more = lines.next();
                if (!more) break;  // a continuation onto nothing ends the line
                last = *more;
                std::string_view part = skipWhite(more->text);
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

        // A part without escapes in a line of the file is used in place.
        const bool inPlace = logical.data() != joined.data();
        auto decoded = [&](std::string_view part, std::string& scratch) -> std::optional<std::string_view> {
            if (inPlace && part.find('\\') == std::string_view::npos) return part;
            if (unescape(part, scratch)) return std::nullopt;
            return pool.store(scratch);
        };
        auto keyText = decoded(logical.substr(0, keyEnd), key);
        if (!keyText) {
            auto bad = unescape(logical.substr(0, keyEnd), key);
            return lineFault(lineAt(pieces, *bad), "\"\\u\" must be followed by four hexadecimal digits");
        }
        auto valueText = decoded(logical.substr(valueStart), value);
        if (!valueText) {
            auto bad = unescape(logical.substr(valueStart), value);
            return lineFault(lineAt(pieces, valueStart + *bad),
                         "\"\\u\" must be followed by four hexadecimal digits");
        }
        if (valueText->find("${") != std::string_view::npos) references = true;
        entries.push_back(Entry{*keyText, *valueText, first->number});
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
    Expander(Entries& entries, Pool& pool, KeyIndex& index, std::size_t budget)
        : entries_(entries), pool_(pool), index_(index), state_(entries.size(), State::New),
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
        const std::string_view raw = entries_[k].value;
        const std::size_t line = entries_[k].line;
        std::size_t pos = raw.find("${");
        if (pos == std::string_view::npos) {
            state_[k] = State::Done;
            return std::nullopt;
        }
        std::string out;
        std::size_t literalFrom = 0;
        std::size_t height = 0;
        while (pos != std::string_view::npos) {
            out.append(raw, literalFrom, pos - literalFrom);
            std::size_t close = raw.find('}', pos + 2);
            if (close == std::string_view::npos) return lineFault(line, "\"${\" has no closing \"}\"");
            std::string_view name = raw.substr(pos + 2, close - pos - 2);
            if (depth + 1 > kMaxReferenceDepth) return tooDeep(line);

            std::string_view substitute;
            std::size_t below = 1;
            if (auto found = index_.find(name)) {
                std::size_t n = *found;
                if (state_[n] == State::Active)
                    return lineFault(line, "\"${" + std::string(name) + "}\" refers back to \"" +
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
                return lineFault(line, "expanding references grows past " + std::to_string(budget_) + " bytes");
            used_ += substitute.size();
            out.append(substitute);
            literalFrom = close + 1;
            pos = raw.find("${", literalFrom);
        }
        out.append(raw.substr(literalFrom));
        entries_[k].value = pool_.store(out);
        height_[k] = static_cast<std::uint8_t>(height);
        state_[k] = State::Done;
        return std::nullopt;
    }

    static Error tooDeep(std::size_t line) {
        return lineFault(line, "references nested more than " + std::to_string(kMaxReferenceDepth) + " deep");
    }

    Entries& entries_;
    Pool& pool_;
    KeyIndex& index_;
    std::vector<State> state_;
    std::vector<std::uint8_t> height_;  // reference levels below each done value
    std::size_t budget_;
    std::size_t used_ = 0;
};

// Orders keys by their "."-separated segments: a key before every key that
// extends it ("a", "a.b", "a.c", "a-b"), so the keys of each table stand
// together.
bool segmentsLess(std::string_view a, std::string_view b) {
    auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (x == a.end() || y == b.end()) return x == a.end() && y != b.end();
    if (*x == '.' || *y == '.') return *x == '.';
    return static_cast<unsigned char>(*x) < static_cast<unsigned char>(*y);
}

// The first sixteen bytes of a key as two numbers that order keys as
// segmentsLess does, or ties them: the end of the key counts 0, a "." 1,
// and a byte below "." 2, after which the bytes are left out (they would
// no longer order alike).
std::array<std::uint64_t, 2> segmentPrefix(std::string_view key) {
    std::array<std::uint64_t, 2> p{};
    for (std::size_t i = 0; i < 16 && i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        const std::uint64_t mapped = c == '.' ? 1 : c < '.' ? 2 : c;
        p[i / 8] |= mapped << (56 - 8 * (i % 8));
        if (mapped == 2) break;
    }
    return p;
}

// Builds the nested tables the keys name, as if each line were applied in
// file order: a value replaces whatever its key held, and a longer key
// turns a text in its way into a table. So a key ends up a text when its
// last line comes after every line of a longer key, and otherwise a table
// of what those later longer keys hold.
void buildTree(const Entries& entries, const std::vector<bool>& superseded, Builder& out) {
    struct Sorted {
        std::array<std::uint64_t, 2> prefix;  // orders most keys without reading them
        std::size_t entry;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (superseded.empty() || !superseded[i]) sorted.push_back({segmentPrefix(entries[i].key), i});
    std::sort(sorted.begin(), sorted.end(), [&](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        std::string_view x = entries[a.entry].key, y = entries[b.entry].key;
        if (x == y) return a.entry < b.entry;
        return segmentsLess(x, y);
    });
    std::vector<std::uint32_t> order;
    order.reserve(sorted.size());
    for (const Sorted& s : sorted) order.push_back(static_cast<std::uint32_t>(s.entry));
    std::vector<Sorted>().swap(sorted);
    auto keyOf = [&](std::size_t k) -> std::string_view { return entries[order[k]].key; };

    // One table being filled: the keys in [next, end) of `order`, all
    // beginning with the same segments, which end at `offset`; lines up to
    // `after` no longer count.
    struct Frame {
        std::size_t next, end, offset;
        std::int64_t after;
    };
    std::vector<Frame> stack{{0, order.size(), 0, -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            if (!stack.empty()) out.end();
            continue;
        }
        // The group of keys whose next segment is the same.
        const std::size_t lo = f.next, offset = f.offset;
        std::string_view first = keyOf(lo);
        std::size_t dot = first.find('.', offset);
        const std::size_t segmentEnd = dot == std::string_view::npos ? first.size() : dot;
        std::string_view segment = first.substr(offset, segmentEnd - offset);
        std::size_t hi = lo + 1;
        while (hi < f.end) {
            std::string_view k = keyOf(hi);
            if (k.size() < segmentEnd || k.substr(offset, segmentEnd - offset) != segment ||
                (k.size() > segmentEnd && k[segmentEnd] != '.'))
                break;
            ++hi;
        }
        f.next = hi;
        // Keys that end here come first, in file order; the last one that
        // still counts is the candidate text.
        std::int64_t last = f.after;
        std::size_t text = hi, i = lo;
        for (; i < hi && keyOf(i).size() == segmentEnd; ++i)
            if (static_cast<std::int64_t>(order[i]) > last) {
                last = order[i];
                text = i;
            }
        bool longerLater = false;
        for (std::size_t j = i; j < hi && !longerLater; ++j) longerLater = static_cast<std::int64_t>(order[j]) > last;
        if (longerLater) {
            out.key(segment);
            out.beginTable();
            stack.push_back({i, hi, segmentEnd + 1, last});  // f is not used past this
        } else if (text < hi) {
            out.key(segment);
            out.string(entries[order[text]].value);
        }
    }
}

}  // namespace

// Values and keys are read as slices of the text, which is needed to the
// end: there is no progress to report.
Expected<Settings> properties(std::string_view text, Keys keys, Progress) {
    std::optional<std::string> cleaned = replaceInvalidUtf8(text);
    if (cleaned) text = *cleaned;

    Entries entries;
    Pool pool;
    bool references = false;
    if (auto error = parseLines(text, entries, pool, references)) return *error;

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
        Expander expander(entries, pool, index, std::max(kMinExpansionBudget, 4 * text.size()));
        if (auto error = expander.run(superseded)) return *error;
    }  // the index views the keys, so it goes before they are moved away

    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (references && superseded[i]) continue;
        const std::string_view key = entries[i].key;
        if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) >= kMaxDepth)
            return lineFault(entries[i].line, "key nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    Builder out(keys);
    buildTree(entries, superseded, out);
    return std::move(out).finish();
}

}  // namespace velmo::config::decode
