// The pieces of the YAML decoder around libfyaml: the passes that read the
// text before the library does, and how a fault is reported.
//
// Each workaround names the libfyaml version it was checked against. When
// the library changes, re-check every one of them (the fuzz target says
// which are still needed) and update kCheckedLibfyaml; a test fails until
// then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

struct fy_diag;

namespace velmo::config::decode::yaml_detail {

inline constexpr std::string_view kCheckedLibfyaml = "0.8";
// The version of the libfyaml velmo is built with.
std::string_view libfyamlVersion();

// A place in the text, counting from 1.
struct Mark {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A place the library reports, lines and columns counted from 1 there.
inline Mark markAt(int line, int column) {
    return {static_cast<std::size_t>(line < 1 ? 1 : line), static_cast<std::size_t>(column < 1 ? 1 : column)};
}

// "yaml: line L, column C: message".
inline Error faultAt(Mark mark, std::string_view message) {
    return Error{"yaml: line " + std::to_string(mark.line) + ", column " + std::to_string(mark.column) + ": " +
                 std::string(message)};
}

// UTF-16 or UTF-32 text that starts with a byte-order mark, as UTF-8 without
// the mark; nothing for any other text, which is read as it is.
Expected<std::optional<std::string>> transcodeToUtf8(std::string_view text);

// Fails text outside YAML's character set: invalid UTF-8, control
// characters other than tab, line feed, carriage return and U+0085, and
// U+FFFE and U+FFFF (escapes stand for them in a double-quoted scalar, so
// they never need to appear raw). libfyaml 0.8 reads such text loosely, and
// loops forever on invalid UTF-8 in a directive line.
std::optional<Error> checkCharacters(std::string_view text);

// How deep flow collections ("[" and "{" outside scalars and comments) nest,
// counting up to `limit + 1` at most, and where that depth was first reached.
struct FlowNesting {
    std::size_t depth = 0;
    Mark mark;
};
FlowNesting flowNesting(std::string_view text, std::size_t limit);

// Fails what libfyaml 0.8 would take much memory for before its first event
// tells anything. It queues every token from a flow collection that may
// still turn out to be a key until the collection ends or its line does (it
// doesn't stop at YAML's 1,024 characters for a key), some 200 bytes each:
// so flow collections nested deeper than the decoder builds fail, and a
// line that holds more than kMaxKeyTokens tokens of a flow collection
// opened where a key may start ("- [", "[[", "{" at the start of a line,
// but not "key: ["). Cheap for text with no more openers than the depth
// limit and no line longer than the token limit, which can reach neither.
inline constexpr std::size_t kMaxKeyTokens = 50000;
std::optional<Error> checkFlowCollections(std::string_view text);

// Fails text with more than kMaxDirectives lines that start with "%". libfyaml
// 0.8 takes quadratic time over "%TAG" directives (20,000 take 0.7 s), and
// keeps some 370 bytes for each directive it skips.
inline constexpr std::size_t kMaxDirectives = 1000;
std::optional<Error> checkDirectiveCount(std::string_view text);

// Where a document of the stream starts and ends.
struct DocumentSpan {
    Mark start, end;
};

// Fails a directive that libfyaml 0.8 skipped where no directive may stand:
// it reads a "%" at the start of a line as one wherever a token may start,
// and skips one it doesn't know with only a warning (its only warning), in
// the middle of a document too, where the line is no YAML and its content
// would be lost without a word, and with no document after it. Known
// directives fail in both places already. `documents` are in stream order.
std::optional<Error> misplacedDirective(fy_diag* diag, const std::vector<DocumentSpan>& documents);

}  // namespace velmo::config::decode::yaml_detail
