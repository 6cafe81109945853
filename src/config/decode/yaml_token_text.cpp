// Scalar values out of libfyaml 0.8. Its own text of a token
// (fy_token_get_text) leaks buffers, on a block scalar at column 0 that ends
// in blank lines and on runs of "''" in a single-quoted scalar, so values are
// read through its chunk iterator instead. Both garble those runs of "''",
// so single-quoted values are read from the source between the token's
// marks. Tags and anchors come from fy_token_get_text: fuzzing finds no
// fault on that path for them.
#include "config/decode/yaml_token_text.hpp"

#include <libfyaml.h>

namespace velmo::config::decode::yaml_detail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

// The value of a single-quoted scalar whose text between the quotes is `raw`:
// "''" stands for a quote, and line breaks fold as in any flow scalar (one
// between two lines of text reads as a space, each empty line as a line
// break; white space around a break is dropped).
std::string unquoteSingle(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    auto append = [&out](std::string_view piece) {
        for (std::size_t k = 0; k < piece.size(); ++k) {
            out += piece[k];
            if (piece[k] == '\'' && k + 1 < piece.size() && piece[k + 1] == '\'') ++k;
        }
    };
    auto trimLeft = [](std::string_view t) {
        while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
        return t;
    };
    auto trimRight = [](std::string_view t) {
        while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
        return t;
    };
    bool first = true;
    std::size_t emptyLines = 0;
    while (true) {
        std::size_t end = 0;
        while (end < raw.size() && !isBreak(raw[end])) ++end;
        const bool last = end == raw.size();
        std::string_view line = raw.substr(0, end);
        if (!last) line = trimRight(line);
        if (!first) line = trimLeft(line);
        if (first) {
            append(line);
        } else if (line.empty() && !last) {
            ++emptyLines;
        } else {
            if (emptyLines == 0) {
                out += ' ';
            } else {
                out.append(emptyLines, '\n');
            }
            emptyLines = 0;
            append(line);
        }
        if (last) break;
        if (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
        raw.remove_prefix(end + 1);
        first = false;
    }
    return out;
}

std::optional<std::string> singleQuoted(fy_token* token, std::string_view source) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start == nullptr || end == nullptr) return std::nullopt;
    // The marks lie just inside the quotes.
    const std::size_t from = start->input_pos, to = end->input_pos;
    if (from == 0 || from > to || to >= source.size() || source[from - 1] != '\'' || source[to] != '\'') {
        return std::nullopt;
    }
    return unquoteSingle(source.substr(from, to - from));
}

}  // namespace

TokenText::TokenText(std::string_view source) : source_(source), iter_(fy_token_iter_create(nullptr)) {}

TokenText::~TokenText() {
    if (iter_ != nullptr) fy_token_iter_destroy(iter_);
}

std::optional<std::string> TokenText::scalar(fy_token* token) {
    if (token == nullptr) return std::nullopt;
    if (fy_token_scalar_style(token) == FYSS_SINGLE_QUOTED) {
        if (auto text = singleQuoted(token, source_)) return text;
    }
    if (iter_ == nullptr) return std::nullopt;
    std::string out;
    fy_token_iter_start(token, iter_);
    const fy_iter_chunk* chunk = nullptr;
    int error = 0;
    while ((chunk = fy_token_iter_chunk_next(iter_, chunk, &error)) != nullptr) out.append(chunk->str, chunk->len);
    fy_token_iter_finish(iter_);
    if (error != 0) return std::nullopt;
    return out;
}

std::string_view TokenText::name(fy_token* token) {
    if (token == nullptr) return {};
    std::size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string_view{} : std::string_view(text, length);
}

}  // namespace velmo::config::decode::yaml_detail
