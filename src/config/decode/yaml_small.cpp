// The reader of small plain files: a line at a time, each line one of a few
// shapes whose meaning in YAML is beyond doubt. Anything else, even a fault,
// is left to the library, which sets up far more than such a file needs.
#include <vector>

#include "config/decode/yaml_detail.hpp"
#include "config/decode/yaml_scalar.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Characters a plain scalar here may hold anywhere; quotes, backslashes,
// backquotes and flow indicators are left to the library wherever they
// stand, and ":" and "#" are judged by their neighbours.
bool isValueChar(char c) {
    return c >= ' ' && c <= '~' && c != '"' && c != '\'' && c != '\\' && c != '`' && c != '[' && c != ']' &&
           c != '{' && c != '}' && c != ',';
}
bool isKeyChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == ' '; }

// How a value may begin: never with an indicator, and "-" or "." only
// before a letter, a digit or a dot ("-1", ".5", "-.inf").
bool startsValue(std::string_view v) {
    const char c = v[0];
    if (isAlnum(c) || c == '_' || c == '/' || c == '~' || c == '(' || c == '+' || c == '$' || c == '=') return true;
    if (c != '-' && c != '.') return false;
    return v.size() > 1 && (isAlnum(v[1]) || v[1] == '.');
}

// Blanks, a plain one-line value and an optional comment after it, up to
// the end of the line: the value without the blanks around it, or nothing
// when the text is not that (an empty value counts as none).
std::optional<std::string_view> plainValue(std::string_view rest) {
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    std::size_t end = 0;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const char c = rest[k];
        if (c == '#' && (k == 0 || rest[k - 1] == ' ')) break;
        if (!isValueChar(c)) return std::nullopt;
        if (c == ':' && (k + 1 == rest.size() || rest[k + 1] == ' ' || k == 0 || rest[k - 1] == ' ')) {
            return std::nullopt;
        }
        if (c != ' ') end = k + 1;
    }
    const std::string_view value = rest.substr(0, end);
    if (value.empty() || !startsValue(value)) return std::nullopt;
    return value;
}

// Blanks, then nothing or a comment.
bool onlyComment(std::string_view rest) {
    std::size_t k = 0;
    while (k < rest.size() && rest[k] == ' ') ++k;
    return k == rest.size() || (k > 0 && rest[k] == '#');
}

struct Block {
    std::size_t indent;
    bool list;
};

}  // namespace

std::optional<Settings> readSmallPlain(std::string_view text, Keys keys) {
    if (text.size() > kSmallPlainBytes) return std::nullopt;
    for (const char c : text) {
        if ((c < ' ' || c > '~') && c != '\n') return std::nullopt;
    }
    Builder out(keys);
    std::vector<Block> open{{0, false}};
    bool keyWithoutValue = false;  // the last key's value may be a block below it
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        std::string_view rest = line.substr(indent);
        if (rest.empty() || rest[0] == '#') continue;

        if (keyWithoutValue) {
            keyWithoutValue = false;
            if (indent > open.back().indent) {
                const bool list = rest.starts_with("- ");
                if (list) out.beginList();
                else out.beginTable();
                open.push_back({indent, list});
            } else {
                out.null();
            }
        }
        while (open.back().indent > indent) {
            out.end();
            open.pop_back();
        }
        if (open.back().indent != indent) return std::nullopt;

        if (open.back().list) {
            if (!rest.starts_with("- ")) return std::nullopt;
            const auto value = plainValue(rest.substr(2));
            if (!value) return std::nullopt;
            out.node(resolveScalar({*value, true, {}}, out));
            continue;
        }
        const std::size_t colon = rest.find(':');
        if (colon == 0 || colon == std::string_view::npos || colon > kMaxSimpleKey || !isAlnum(rest[0])) {
            return std::nullopt;
        }
        const std::string_view key = rest.substr(0, colon);
        for (const char c : key) {
            if (!isKeyChar(c)) return std::nullopt;
        }
        if (key.back() == ' ') return std::nullopt;
        rest.remove_prefix(colon + 1);
        if (!rest.empty() && rest[0] != ' ') return std::nullopt;
        out.key(key);
        if (onlyComment(rest)) {
            keyWithoutValue = true;
            continue;
        }
        const auto value = plainValue(rest.substr(1));
        if (!value) return std::nullopt;
        out.node(resolveScalar({*value, true, {}}, out));
    }
    if (keyWithoutValue) out.null();
    while (open.size() > 1) {
        out.end();
        open.pop_back();
    }
    return std::move(out).finish();
}

}  // namespace velmo::config::decode::yaml_detail
