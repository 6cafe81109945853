#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/decode/toml_library.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config::decode {
namespace {

// Workaround for toml++ 3.3.0 (see toml_library.hpp): it builds, fixes up
// and frees its tree
// recursively, one call per level, so its trees must stay shallow whatever
// the input: the parser caps nested arrays and inline tables itself, but not
// dotted keys and headers.
constexpr std::size_t kMaxTomlDepth = 2048;

// Whether the text has too few of the bytes that open a level to pass the
// bound: every level nestsTooDeep counts comes from a ".", "=" or "[" (a
// header's elements count twice and a header has one "[" more than its
// dots), and an open container from a "[" or "{".
bool cannotNestTooDeep(std::string_view text) {
    std::size_t dots = 0, equals = 0, brackets = 0, braces = 0;
    for (char c : text) {
        dots += c == '.';
        equals += c == '=';
        brackets += c == '[';
        braces += c == '{';
        if (3 * (dots + brackets) + equals > kMaxTomlDepth || brackets + braces > kMaxTomlDepth) return false;
    }
    return true;
}

// An upper bound on how deep the tree of a document (or of any prefix that
// the parser accepts before it meets an error) can nest: the table headers'
// elements (twice, since each may be an array of tables), the dotted keys'
// elements, and the open arrays and inline tables. Strings and comments are
// skipped; dots in values (floats, times) don't count. Gives the line where
// the bound is passed, or 0 when it never is.
std::size_t nestsTooDeep(std::string_view text) {
    enum class Mode { LineStart, Header, Key, Value };
    struct Open {
        char kind;          // '[' array, '{' inline table
        std::size_t level;  // the container's own level
    };
    std::vector<Open> open;
    Mode mode = Mode::LineStart;
    std::size_t headerDots = 0, headerLevel = 0, level = 0, deepest = 0;
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto note = [&](std::size_t l) {
        if (l > deepest) deepest = l;
    };
    // Skips the string starting at text[i]; leaves i on its last byte.
    auto skipString = [&]() {
        const char q = text[i];
        const bool basic = q == '"';
        if (i + 2 < n && text[i + 1] == q && text[i + 2] == q) {
            i += 3;
            while (i < n) {
                if (basic && text[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (i + 2 < n && text[i] == q && text[i + 1] == q && text[i + 2] == q) {
                    i += 2;
                    return;
                }
                ++i;
            }
            return;
        }
        ++i;
        while (i < n && text[i] != q && text[i] != '\n') {
            if (basic && text[i] == '\\') ++i;
            ++i;
        }
    };
    auto lineAt = [&](std::size_t at) {
        return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    for (; i < n; ++i) {
        if (deepest > kMaxTomlDepth || open.size() > kMaxTomlDepth) return lineAt(i);
        const char c = text[i];
        if (c == '"' || c == '\'') {
            if (mode == Mode::LineStart) {
                mode = Mode::Key;
                level = headerLevel;
            }
            skipString();
            continue;
        }
        if (c == '#') {
            while (i + 1 < n && text[i + 1] != '\n') ++i;
            continue;
        }
        if (c == '\n') {
            if (open.empty() || mode == Mode::Header) {
                open.clear();
                mode = Mode::LineStart;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') continue;
        switch (mode) {
        case Mode::LineStart:
            if (c == '[') {
                mode = Mode::Header;
                headerDots = 0;
                if (i + 1 < n && text[i + 1] == '[') ++i;
            } else {
                mode = Mode::Key;
                level = headerLevel;
            }
            break;
        case Mode::Header:
            if (c == '.') ++headerDots;
            if (c == ']') {
                headerLevel = 2 * (headerDots + 1);
                note(headerLevel);
                mode = Mode::Value;
            }
            break;
        case Mode::Key:
            if (c == '.') note(++level);
            else if (c == '=') {
                note(++level);
                mode = Mode::Value;
            } else if (c == '}' && !open.empty()) {
                level = open.back().level;
                open.pop_back();
                mode = Mode::Value;
            }
            break;
        case Mode::Value:
            if (c == '[') {
                open.push_back({'[', level});
                note(++level);
            } else if (c == '{') {
                open.push_back({'{', level});
                mode = Mode::Key;
            } else if (c == ',' && !open.empty()) {
                if (open.back().kind == '[') {
                    level = open.back().level + 1;
                } else {
                    level = open.back().level;
                    mode = Mode::Key;
                }
            } else if ((c == ']' || c == '}') && !open.empty()) {
                level = open.back().level;
                open.pop_back();
            }
            break;
        }
    }
    return deepest > kMaxTomlDepth || open.size() > kMaxTomlDepth ? lineAt(n) : 0;
}

std::string twoDigits(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v % 100);
    return buf;
}

std::string dateText(const toml::date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(d.year) % 10000,
                  static_cast<unsigned>(d.month) % 100, static_cast<unsigned>(d.day) % 100);
    return buf;
}

std::string timeText(const toml::time& t) {
    std::string out = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
    if (t.nanosecond != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(t.nanosecond) % 1000000000u);
        std::string frac = buf;
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out;
}

std::string dateTimeText(const toml::date_time& dt) {
    std::string out = dateText(dt.date) + "T" + timeText(dt.time);
    if (dt.offset) {
        int minutes = dt.offset->minutes;
        if (minutes == 0) {
            out += "Z";
        } else {
            out += minutes < 0 ? '-' : '+';
            unsigned m = static_cast<unsigned>(minutes < 0 ? -minutes : minutes);
            out += twoDigits(m / 60) + ":" + twoDigits(m % 60);
        }
    }
    return out;
}

// Adds a scalar, or opens a table or a list to be filled next; says which.
bool add(const toml::node& node, Builder& out) {
    switch (node.type()) {
    case toml::node_type::table: out.beginTable(); return true;
    case toml::node_type::array: out.beginList(); return true;
    case toml::node_type::string: out.string(node.as_string()->get()); break;
    case toml::node_type::integer: out.integer(node.as_integer()->get()); break;
    case toml::node_type::floating_point: out.real(node.as_floating_point()->get()); break;
    case toml::node_type::boolean: out.boolean(node.as_boolean()->get()); break;
    case toml::node_type::date: out.string(dateText(node.as_date()->get())); break;
    case toml::node_type::time: out.string(timeText(node.as_time()->get())); break;
    case toml::node_type::date_time: out.string(dateTimeText(node.as_date_time()->get())); break;
    default: out.null(); break;
    }
    return false;
}

// Copies the parser's tree into the builder, depth first with an explicit
// stack. The parser's tree is freed whole afterwards: freeing it piece by
// piece while the copy grows costs more time than the copy, and the copy is
// small beside it.
void convert(const toml::table& root, Builder& out) {
    struct Frame {
        const toml::node* node;  // the table or array being copied
        toml::table::const_iterator at{};  // tables: the next entry
        std::size_t next = 0;              // arrays: the next item
    };
    std::vector<Frame> stack{{&root, root.begin()}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const toml::node* child = nullptr;
        if (const auto* table = f.node->as_table()) {
            if (f.at != table->end()) {
                out.key(f.at->first.str());
                child = &f.at->second;
                ++f.at;
            }
        } else if (const auto* array = f.node->as_array(); f.next < array->size()) {
            child = array->get(f.next++);
        }
        if (child == nullptr) {
            stack.pop_back();
            if (!stack.empty()) out.end();
            continue;
        }
        if (add(*child, out)) {
            const auto* table = child->as_table();
            // The parser's nodes lie scattered on the heap: asking for a
            // container's children all at once lets their cache misses overlap.
            if (table != nullptr) {
                for (const auto& [key, value] : *table) __builtin_prefetch(&value);
            } else {
                const auto* array = child->as_array();
                for (std::size_t i = 0; i < array->size(); ++i) __builtin_prefetch(array->get(i));
            }
            stack.push_back({child, table != nullptr ? table->begin() : toml::table::const_iterator{}});
        }
    }
}

// A byte-order mark at the start: its length, or 0. A UTF-8 one is left to
// the parser, which skips it itself.
std::size_t foreignBomLength(std::string_view text) {
    if (text.starts_with(std::string_view("\x00\x00\xFE\xFF", 4))) return 4;
    if (text.starts_with("\xFF\xFE") && text.substr(2).starts_with(std::string_view("\x00\x00", 2)))
        return 4;
    if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return 2;
    return 0;
}

}  // namespace

Expected<Settings> toml(std::string_view text, Keys keys, Progress progress) {
    // After a UTF-16 or UTF-32 mark the text is not UTF-8, so anything but
    // an empty rest fails in the parser; the mark itself is no error.
    text.remove_prefix(foreignBomLength(text));
    std::size_t line = 0;
    if (!cannotNestTooDeep(text)) line = nestsTooDeep(text);
    if (line != 0)
        return Error{"line " + std::to_string(line) + ": tables, arrays or dotted keys nested deeper than " +
                     std::to_string(kMaxTomlDepth) + " levels"};
    toml::parse_result result = toml::parse(text);
    if (!result) {
        const auto& err = result.error();
        return Error{"line " + std::to_string(err.source().begin.line) + ", column " +
                     std::to_string(err.source().begin.column) + ": " +
                     std::string(err.description())};
    }
    // The parser's tree holds copies of everything it needs from the text.
    progress(text.size());
    Builder out(keys);
    convert(result.table(), out);
    return std::move(out).finish();
}

}  // namespace velmo::config::decode
