// Scalar values out of libfyaml 0.8. A plain scalar on one line is its text
// in the source, cheaper to slice than to ask for. The library's own text of
// a token (fy_token_get_text) leaks buffers, on a block scalar at column 0
// that ends in blank lines and on runs of "''" in a single-quoted scalar, so
// other values are read through its chunk iterator instead. Both garble those runs of "''",
// so single-quoted values are read from the source between the token's
// marks, and both read uninitialised memory on an empty block scalar at the
// end of the stream, which is known to be empty without asking. Tags and
// anchors come from fy_token_get_text: fuzzing finds no fault on that path
// for them.
#include "config/decode/yaml_token_text.hpp"

#include <libfyaml.h>

#include <cstdint>

#include "base/eight_bytes.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Whether the text is ASCII without a line break, eight bytes at a time.
bool asciiLine(std::string_view text) {
    using namespace eight_bytes;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t w = load(text.data() + i);
        if (((w & kHigh) | equalTo(w, '\n') | equalTo(w, '\r')) != 0) return false;
    }
    for (; i < text.size(); ++i) {
        if (isBreak(text[i]) || static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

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

// Whether the token is a block scalar without content that runs to the end
// of the stream and doesn't keep its line breaks: its value is empty, but
// libfyaml 0.8 reads uninitialised memory formatting it (the iterator then
// fails, or adds a stray line break).
bool isEmptyBlockScalarAtTheEnd(fy_token* token, std::string_view source) {
    const fy_scalar_style style = fy_token_scalar_style(token);
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if ((style != FYSS_LITERAL && style != FYSS_FOLDED) || start == nullptr || end == nullptr) return false;
    std::size_t at = start->input_pos;
    if (at > source.size() || end->input_pos < source.size()) return false;
    if (source.find_first_not_of(" \r\n", at) != std::string_view::npos) return false;
    // The header is the line before the content.
    if (at > 0 && source[at - 1] == '\n') --at;
    if (at > 0 && source[at - 1] == '\r') --at;
    const std::size_t lineStart = source.find_last_of("\r\n", at == 0 ? 0 : at - 1);
    std::string_view header = source.substr(0, at);
    if (lineStart != std::string_view::npos && lineStart < at) header.remove_prefix(lineStart + 1);
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (header[k] == '#' && (k == 0 || isBlank(header[k - 1]))) {
            header = header.substr(0, k);
            break;
        }
    }
    while (!header.empty() && isBlank(header.back())) header.remove_suffix(1);
    const std::size_t indicators = header.find_last_not_of("123456789+-");
    if (indicators == std::string_view::npos || (header[indicators] != '|' && header[indicators] != '>')) return false;
    return header.find('+', indicators) == std::string_view::npos;
}

}  // namespace

TokenText::TokenText(std::string_view source) : source_(source), iter_(fy_token_iter_create(nullptr)) {}

TokenText::~TokenText() {
    if (iter_ != nullptr) fy_token_iter_destroy(iter_);
}

std::optional<std::string_view> TokenText::sliced(fy_token* token) const {
    if (token == nullptr || fy_token_scalar_style(token) != FYSS_PLAIN) return std::nullopt;
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start == nullptr || end == nullptr || start->input_pos > end->input_pos || end->input_pos > source_.size()) {
        return std::nullopt;
    }
    const std::string_view text = source_.substr(start->input_pos, end->input_pos - start->input_pos);
    // Line breaks fold, and outside ASCII some characters count as breaks.
    if (!asciiLine(text)) return std::nullopt;
    return text;
}

std::optional<std::string_view> TokenText::scalar(fy_token* token) {
    if (token == nullptr) return std::nullopt;
    if (auto text = sliced(token)) return text;
    if (fy_token_scalar_style(token) == FYSS_SINGLE_QUOTED) {
        if (auto text = singleQuoted(token, source_)) {
            buffer_ = std::move(*text);
            return buffer_;
        }
    }
    if (isEmptyBlockScalarAtTheEnd(token, source_)) return std::string_view();
    return chunks(token);
}

std::optional<std::string_view> TokenText::chunks(fy_token* token) {
    if (token == nullptr || iter_ == nullptr) return std::nullopt;
    buffer_.clear();
    fy_token_iter_start(token, iter_);
    const fy_iter_chunk* chunk = nullptr;
    int error = 0;
    while ((chunk = fy_token_iter_chunk_next(iter_, chunk, &error)) != nullptr) buffer_.append(chunk->str, chunk->len);
    fy_token_iter_finish(iter_);
    if (error != 0) return std::nullopt;
    return buffer_;
}

std::string_view TokenText::name(fy_token* token) {
    if (token == nullptr) return {};
    std::size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string_view{} : std::string_view(text, length);
}

}  // namespace velmo::config::decode::yaml_detail
