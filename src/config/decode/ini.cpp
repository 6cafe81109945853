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
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

Expected<Settings> ini(std::string_view text, Keys keys, Progress progress) {
    ReadBehind behind(text, progress);
    const char* start = text.data();
    // Editors on some systems put a byte-order mark first; it is not part of
    // the first line's text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Builder out(keys);
    std::string section = "DEFAULT";
    std::string name;
    Lines lines(text, LineEnds::Lf);
    while (auto next = lines.next()) {
        const std::size_t lineNo = next->number;
        behind.readTo(static_cast<std::size_t>(next->text.data() - start));
        std::string_view line = trim(next->text);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) return lineFault(lineNo, "section header has no \"]\"");
            std::string_view name = trim(line.substr(1, close - 1));
            if (name.empty()) return lineFault(lineNo, "section header has an empty name");
            section.assign(name);
            continue;
        }

        std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos)
            return lineFault(lineNo, "expected a section header or a key followed by \"=\" or \":\"");
        std::string_view key = trim(line.substr(0, sep));
        if (key.empty()) return lineFault(lineNo, "missing key before \"" + std::string(1, line[sep]) + "\"");
        std::string_view value = trim(line.substr(sep + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);

        name.assign(section).append(1, '.').append(key);
        out.key(name);
        out.string(value);
    }
    return std::move(out).finish();
}

}  // namespace velmo::config::decode
