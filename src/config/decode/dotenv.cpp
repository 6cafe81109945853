// dotenv files: one `[export ]KEY=value` per line, blank lines and "#"
// comments. Keys stay flat (a "." is part of the name) and values are texts.
//
// Lines are read whole whatever their length: cutting a long line off (or
// silently stopping there) would lose settings without telling anyone.
#include <optional>
#include <string>

#include "config/decode/decoders.hpp"
#include "config/decode/lines.hpp"
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// Reads one line (without its line end) into the top table, or says what is
// wrong.
std::optional<std::string> parseLine(std::string_view s, Builder& out, std::string& value) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && isBlank(s[i])) ++i;
    };
    skipBlanks();
    if (i == s.size() || s[i] == '#') return std::nullopt;

    // "export" is a prefix only when white space and a key follow; otherwise
    // it is the key itself ("export=1").
    constexpr std::string_view kExport = "export";
    if (s.substr(i).starts_with(kExport) && i + kExport.size() < s.size() &&
        isBlank(s[i + kExport.size()])) {
        std::size_t j = i + kExport.size();
        while (j < s.size() && isBlank(s[j])) ++j;
        if (j < s.size() && isKeyChar(s[j])) i = j;
    }

    const std::size_t keyStart = i;
    while (i < s.size() && isKeyChar(s[i])) ++i;
    if (i == keyStart) return "expected a key of letters, digits, \"_\" or \".\"";
    std::string_view key = s.substr(keyStart, i - keyStart);

    // "=" may have white space on either side; ":" needs white space after it.
    std::size_t j = i;
    while (j < s.size() && isBlank(s[j])) ++j;
    if (j < s.size() && s[j] == '=') {
        i = j + 1;
    } else if (i < s.size() && s[i] == ':' && i + 1 < s.size() && isBlank(s[i + 1])) {
        i += 1;
    } else {
        return "expected \"=\" or \": \" after key \"" + std::string(key) + "\"";
    }
    skipBlanks();

    value.clear();
    if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
        const char quote = s[i++];
        bool closed = false;
        while (i < s.size()) {
            char c = s[i++];
            if (c == quote) {
                closed = true;
                break;
            }
            if (quote == '"' && c == '\\' && i < s.size()) {
                char e = s[i++];
                switch (e) {
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case 'r': value += '\r'; break;
                case '"': value += '"'; break;
                case '\\': value += '\\'; break;
                default:  // not an escape: kept as written
                    value += '\\';
                    value += e;
                }
                continue;
            }
            value += c;
        }
        if (!closed) return std::string("value has no closing ") + (quote == '"' ? "'\"'" : "\"'\"");
        skipBlanks();
        if (i < s.size() && s[i] != '#') return "unexpected text after the quoted value";
    } else {
        std::size_t end = s.find('#', i);
        if (end == std::string_view::npos) end = s.size();
        while (end > i && isBlank(s[end - 1])) --end;
        value.assign(s.substr(i, end - i));
    }
    out.key(key);
    out.string(value);
    return std::nullopt;
}

}  // namespace

Expected<Settings> dotenv(std::string_view text, Keys keys, Progress progress) {
    ReadBehind behind(text, progress);
    const char* start = text.data();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Builder out(keys);
    Lines lines(text, LineEnds::Lf);
    std::string value;
    while (auto line = lines.next()) {
        if (auto problem = parseLine(line->text, out, value)) return lineFault(line->number, *problem);
        behind.readTo(static_cast<std::size_t>(line->text.data() - start));
    }
    return std::move(out).finish();
}

}  // namespace velmo::config::decode
