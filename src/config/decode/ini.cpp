// INI files: "[section]" headers and `key = value` / `key: value` lines.
// Each key becomes one flat setting named "section.key" (the dot is part of
// the name, not nesting); keys before the first header are in "DEFAULT".
//
// Kept deliberately plain: values are texts, ";" or "#" after a value is
// part of the value, and text after a header's "]" is ignored. The one
// convenience is that a value wrapped in double quotes loses them, so
// `name = " padded "` can keep its blanks.
#include <string>

#include "config/decode/decoders.hpp"
#include "config/decode/lines.hpp"

namespace velmo::config::decode {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

Error fault(std::size_t line, std::string_view what) {
    return Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

}  // namespace

Expected<Table> ini(std::string_view text) {
    // Editors on some systems put a byte-order mark first; it is not part of
    // the first line's text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Table table;
    std::string section = "DEFAULT";
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        const std::size_t lineNo = lines.number();

        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) return fault(lineNo, "section header has no \"]\"");
            std::string_view name = trim(line.substr(1, close - 1));
            if (name.empty()) return fault(lineNo, "section header has an empty name");
            section.assign(name);
            continue;
        }

        std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos)
            return fault(lineNo, "expected a section header or a key followed by \"=\" or \":\"");
        std::string_view key = trim(line.substr(0, sep));
        if (key.empty()) return fault(lineNo, "missing key before \"" + std::string(1, line[sep]) + "\"");
        std::string_view value = trim(line.substr(sep + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);

        std::string name;
        name.reserve(section.size() + 1 + key.size());
        name.append(section).append(1, '.').append(key);
        table.insert_or_assign(std::move(name), Value(std::string(value)));
    }
    return table;
}

}  // namespace velmo::config::decode
