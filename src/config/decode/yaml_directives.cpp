// Directives: what libfyaml 0.8 lets through that YAML doesn't.
#include <libfyaml.h>

#include <algorithm>

#include "config/decode/yaml_detail.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

// Checks directives at two moments: before parsing, by counting "%" lines in the raw text, and
// after it, by comparing the parser's warnings with the document spans. Both report the first
// offending line at column 1.
bool before(Mark a, Mark b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }

}  // namespace

std::optional<Error> checkDirectiveCount(std::string_view text) {
    std::size_t count = 0, line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r') && ++count > kMaxDirectives) {
            return faultAt({line, 1}, "more than " + std::to_string(kMaxDirectives) + " directives");
        }
        // A CR LF pair counts once, at its line feed; a lone carriage return counts as a break
        // itself.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    }
    return std::nullopt;
}

std::optional<Error> misplacedDirective(fy_diag* diag, const std::vector<DocumentSpan>& documents) {
    std::vector<Mark> skipped;
    void* iter = nullptr;
    while (fy_diag_error* e = fy_diag_errors_iterate(diag, &iter)) {
        if (e->type != FYET_WARNING) continue;
        skipped.push_back(markAt(e->line, e->column));
    }
    std::sort(skipped.begin(), skipped.end(), before);
    auto document = documents.begin();
    for (const Mark at : skipped) {
        while (document != documents.end() && before(document->end, at)) ++document;
        if (document == documents.end()) return faultAt({at.line, 1}, "a directive without a document");
        if (!before(at, document->start)) return faultAt({at.line, 1}, "a directive inside a document");
    }
    return std::nullopt;
}

}  // namespace velmo::config::decode::yaml_detail
