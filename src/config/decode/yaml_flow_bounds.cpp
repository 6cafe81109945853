// The flow-collection pass: a lexical walk that follows just enough of YAML
// (quoted, plain and block scalars, comments, properties, directives) to
// tell which brackets are flow indicators, and where a key may start. It
// need not be exact: a misreading costs a bound that comes early or late,
// never a wrong value, and the pass runs only on text that could reach a
// bound at all.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/eight_bytes.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/yaml_detail.hpp"

namespace velmo::config::decode::yaml_detail {
namespace {

bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// Characters that end a run of ordinary ones: in a plain scalar (kInFlow
// only inside a flow collection), in a single- or a double-quoted one.
enum : unsigned char { kPlain = 1, kInFlow = 2, kSingle = 4, kDouble = 8 };
constexpr auto kStops = [] {
    std::array<unsigned char, 256> table{};
    for (const unsigned char c : {':', '#', '\n', '\r'}) table[c] |= kPlain;
    for (const unsigned char c : {',', '[', ']', '{', '}'}) table[c] |= kInFlow;
    for (const unsigned char c : {'\n', '\r', '\''}) table[c] |= kSingle;
    for (const unsigned char c : {'\n', '\r', '"', '\\'}) table[c] |= kDouble;
    return table;
}();
bool stops(char c, unsigned char kinds) { return (kStops[static_cast<unsigned char>(c)] & kinds) != 0; }

// The characters libfyaml takes into a tag.
bool isTagChar(char c) { return isAsciiAlnum(c) || (c != '\0' && std::strchr("-_;/?:@&=+$,.!~*'()[]%", c)); }

class FlowScan {
public:
    FlowScan(std::string_view text, std::size_t depthLimit, std::size_t keyTokenLimit)
        : s_(text), depthLimit_(depthLimit), keyTokenLimit_(keyTokenLimit) {}

    FlowNesting run() {
        while (i_ < s_.size() && deepest_ <= depthLimit_ && !longKey_) {
            if (atLineStart_) {
                startLine();
                continue;
            }
            const char c = s_[i_];
            if (isBreak(c)) {
                lineBreak();
            } else if (inPlain_) {
                plainChar(c);
            } else {
                tokenChar(c);
            }
        }
        return {deepest_, markOf(deepestAt_)};
    }

    // Where a flow collection that may be a key started, if it holds more
    // tokens on its line than the limit.
    std::optional<Mark> longKey() const {
        if (!longKey_) return std::nullopt;
        return markOf(*longKey_);
    }

private:
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\n'; }
    bool endsToken(char c) const { return isBlank(c) || isBreak(c) || (depth_ > 0 && isFlowIndicator(c)); }
    long columnOf(std::size_t k) const { return static_cast<long>(k - lineStart_); }

    void newLine(std::size_t next) {
        key_.reset();  // libfyaml gives up a flow collection as a key at the line's end
        ++line_;
        lineStart_ = next;
    }

    // A place, and its line and column when reported (the column counts
    // characters, so it is worked out only then).
    struct Place {
        std::size_t line, lineStart, offset;
    };
    Place here() const { return {line_, lineStart_, i_}; }
    Mark markOf(Place p) const {
        std::size_t column = 1;
        for (std::size_t k = p.lineStart; k < p.offset; ++k) {
            column += (static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80;
        }
        return {p.line, column};
    }

    // One more token read while a flow collection may still turn out a key.
    void token() {
        if (key_ && ++key_->tokens > keyTokenLimit_) longKey_ = key_->start;
    }

    void lineBreak() {
        if (s_[i_] == '\r' && at(i_ + 1) == '\n') ++i_;
        newLine(++i_);
        atLineStart_ = true;
        if (inPlain_) {
            inPlain_ = false;
            plainPending_ = true;  // the next line may continue the scalar
        }
    }

    // Where the run of characters from `k` that none of `kinds` stops ends.
    std::size_t skipOrdinary(std::size_t k, unsigned char kinds) const {
        const std::size_t n = s_.size();
        while (k < n && !stops(s_[k], kinds)) ++k;
        return k;
    }

    void skipToLineEnd() {
        while (i_ < s_.size() && !isBreak(s_[i_])) ++i_;
    }

    void startLine() {
        atLineStart_ = false;
        firstOnLine_ = true;
        keyMayStart_ = true;
        prevBlank_ = true;
        jsonLike_ = false;
        nodeStart_ = -1;
        std::size_t j = i_;
        while (j < s_.size() && s_[j] == ' ') ++j;
        const auto indent = static_cast<long>(j - i_);
        std::size_t k = j;
        while (k < s_.size() && isBlank(s_[k])) ++k;
        const bool blankLine = k >= s_.size() || isBreak(s_[k]);
        const bool marker = indent == 0 && isDocumentMarker(j);

        if (blockScalar_ && !marker && (blankLine || inBlockScalar(indent))) {
            i_ = k;
            skipToLineEnd();
            return;
        }
        blockScalar_ = false;
        i_ = j;
        lineIndent_ = indent;
        nodeColumn_ = indent;
        if (marker) {
            plainPending_ = false;
            lineIndent_ = -1;  // a node after the marker belongs to the document itself
            nodeColumn_ = -1;
            i_ += 3;
            return;
        }
        if (blankLine) return;
        const char c = s_[k];
        if (plainPending_) {
            plainPending_ = false;
            if (continuesPlain(c, k)) {
                i_ = k;
                inPlain_ = true;
                firstOnLine_ = false;
                return;
            }
        }
        // libfyaml reads a "%" at the start of a line as a directive
        // wherever a token may start, even inside a flow collection.
        if (columnOf(k) == 0 && c == '%') skipToLineEnd();
    }

    // libfyaml counts a tab before the text as one column here, as a blank.
    bool continuesPlain(char c, std::size_t k) const {
        if (c == '#' || (c == ':' && endsToken(at(k + 1)))) return false;
        if (depth_ > 0) return !isFlowIndicator(c);
        return columnOf(k) >= plainMinIndent_;
    }

    bool isDocumentMarker(std::size_t k) const {
        if (s_.size() - k < 3) return false;
        const std::string_view head = s_.substr(k, 3);
        return (head == "---" || head == "...") && (isBlank(at(k + 3)) || isBreak(at(k + 3)));
    }

    // Whether a line indented this much is still content of the block scalar.
    // Without an indentation indicator the first non-blank line sets it.
    bool inBlockScalar(long indent) {
        if (blockIndent_ < 0) {
            if (indent <= blockParent_) return false;
            blockIndent_ = indent;
        }
        return indent >= blockIndent_;
    }

    // Where the node now starting begins, if it is the first since the last
    // indicator: a block mapping it keys is indented to there.
    void noteNode() {
        if (depth_ == 0 && nodeStart_ < 0) nodeStart_ = columnOf(i_);
    }

    // A ":" after a key: a mapping in block context is indented to its first key.
    void keyColon() {
        keyMayStart_ = false;
        if (depth_ == 0) {
            nodeColumn_ = nodeStart_ >= 0 ? nodeStart_ : columnOf(i_ - 1);
            nodeStart_ = -1;
        }
    }

    void plainChar(char c) {
        if (c == ':' && endsToken(at(i_ + 1))) {
            inPlain_ = false;
            ++i_;
            prevBlank_ = false;
            token();
            keyColon();
        } else if (c == '#' && prevBlank_) {
            inPlain_ = false;
            skipToLineEnd();
        } else if (depth_ > 0 && isFlowIndicator(c)) {
            inPlain_ = false;  // the indicator is read as a token
        } else {
            // The scalar's ordinary characters, in one go.
            const unsigned char kinds = depth_ > 0 ? kPlain | kInFlow : kPlain;
            i_ = skipOrdinary(i_ + 1, kinds);
            prevBlank_ = isBlank(s_[i_ - 1]);
        }
    }

    void startPlain() {
        token();
        keyMayStart_ = false;
        inPlain_ = true;
        // A scalar that opens its line may be continued at its own indentation
        // (its parent sits further left); one after an indicator only deeper.
        plainMinIndent_ = firstOnLine_ ? std::max(lineIndent_, 0L) : lineIndent_ + 1;
        noteNode();
        firstOnLine_ = false;
        jsonLike_ = false;
        prevBlank_ = false;
        ++i_;
    }

    void skipQuoted(char quote) {
        const unsigned char kinds = quote == '"' ? kDouble : kSingle;
        ++i_;
        while (i_ < s_.size()) {
            i_ = skipOrdinary(i_, kinds);
            if (i_ == s_.size()) return;
            const char c = s_[i_++];
            if (c == '\n' || (c == '\r' && at(i_) != '\n')) {
                newLine(i_);
            } else if (quote == '"' && c == '\\') {
                if (i_ < s_.size() && !isBreak(s_[i_])) ++i_;  // an escaped break is still a break
            } else if (c == quote) {
                return;  // "''" closes and at once reopens the scalar: the same here
            }
        }
    }

    void openFlow() {
        noteNode();
        if (!key_ && keyMayStart_) key_ = Key{here(), depth_};
        token();
        if (++depth_ > deepest_) {
            deepest_ = depth_;
            deepestAt_ = here();
        }
        advanceToken(false);
        keyMayStart_ = true;
    }

    void closeFlow() {
        token();
        if (depth_ > 0) --depth_;
        if (key_ && depth_ <= key_->depth) key_.reset();
        advanceToken(true);
        keyMayStart_ = false;
    }

    void blockScalarHeader() {
        blockParent_ = firstOnLine_ ? lineIndent_ - 1 : nodeColumn_;
        blockIndent_ = -1;
        // The header may give the content's indentation past the parent's.
        for (std::size_t h = i_ + 1; h < i_ + 3 && h < s_.size(); ++h) {
            if (s_[h] >= '1' && s_[h] <= '9') {
                blockIndent_ = std::max(blockParent_, -1L) + (s_[h] - '0');
                break;
            }
            if (s_[h] != '+' && s_[h] != '-') break;
        }
        blockScalar_ = true;
        skipToLineEnd();
    }

    void tokenChar(char c) {
        switch (c) {
        case ' ':
        case '\t':
            prevBlank_ = true;
            ++i_;
            return;
        case '#':
            if (!prevBlank_) break;
            skipToLineEnd();
            return;
        case '[':
        case '{':
            openFlow();
            return;
        case ']':
        case '}':
            closeFlow();
            return;
        case ',':
            token();
            advanceToken(false);
            keyMayStart_ = depth_ > 0;
            return;
        case '\'':
        case '"':
            token();
            keyMayStart_ = false;
            noteNode();
            skipQuoted(c);
            firstOnLine_ = false;
            jsonLike_ = true;
            prevBlank_ = false;
            return;
        case '|':
        case '>':
            if (depth_ > 0) break;
            blockScalarHeader();
            return;
        case '-':
        case '?':
        case ':':
            if (!endsToken(at(i_ + 1)) && !(c == ':' && jsonLike_ && depth_ > 0)) break;
            token();
            if (c == ':') {
                advanceToken(false);
                keyColon();
                return;
            }
            if (depth_ == 0) {
                nodeColumn_ = columnOf(i_);
                nodeStart_ = -1;
            }
            advanceToken(false);
            keyMayStart_ = true;
            return;
        case '&':
        case '*':
        case '!':
            token();
            noteNode();
            skipProperty();
            keyMayStart_ = keyMayStart_ && c != '*';
            return;
        default:
            break;
        }
        startPlain();
    }

    void advanceToken(bool jsonLike) {
        ++i_;
        firstOnLine_ = false;
        jsonLike_ = jsonLike;
        prevBlank_ = false;
    }

    // Anchors and aliases run up to a blank or a flow indicator. A tag takes
    // what libfyaml takes: its URI characters, brackets included, up to a
    // ",", "]" or "}" before a blank; a verbatim tag runs to its ">".
    void skipProperty() {
        const char kind = s_[i_++];
        if (kind == '!' && at(i_) == '<') {
            while (i_ < s_.size() && !isBreak(s_[i_]) && s_[i_++] != '>') {
            }
        } else if (kind == '!') {
            while (i_ < s_.size() && isTagChar(s_[i_]) &&
                   !(std::strchr(",]}", s_[i_]) != nullptr && (isBlank(at(i_ + 1)) || isBreak(at(i_ + 1))))) {
                ++i_;
            }
        } else {
            while (i_ < s_.size() && !isBlank(s_[i_]) && !isBreak(s_[i_]) && !isFlowIndicator(s_[i_])) ++i_;
        }
        firstOnLine_ = false;
        jsonLike_ = false;
        prevBlank_ = false;
    }

    // A flow collection opened where a key may start, while its line lasts:
    // libfyaml keeps every token from there until it knows.
    struct Key {
        Place start;
        std::size_t depth;  // the nesting around it
        std::size_t tokens = 0;
    };

    std::string_view s_;
    std::size_t depthLimit_;
    std::size_t keyTokenLimit_;
    std::size_t deepest_ = 0;
    Place deepestAt_{1, 0, 0};
    std::optional<Key> key_;
    std::optional<Place> longKey_;
    bool keyMayStart_ = true;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
    std::size_t depth_ = 0;
    bool atLineStart_ = true;
    bool firstOnLine_ = true;
    bool prevBlank_ = true;
    bool jsonLike_ = false;  // just after a quoted scalar or a closing bracket
    long lineIndent_ = 0;
    long nodeColumn_ = 0;   // indentation of the block collection innermost on the line
    long nodeStart_ = -1;   // column of the node since the last indicator, if any
    bool inPlain_ = false;
    bool plainPending_ = false;
    long plainMinIndent_ = 0;
    bool blockScalar_ = false;
    long blockParent_ = 0;
    long blockIndent_ = -1;  // the block scalar's content indentation, once known
};

// The "[" and "{" in the text, eight bytes at a time: the two differ only in
// the bit 0x20, so each byte with that bit set is compared with "{".
std::size_t countOpeners(std::string_view text) {
    static_assert(('[' | 0x20) == '{');
    using namespace eight_bytes;
    std::size_t count = 0, i = 0;
    for (; i + 8 <= text.size(); i += 8) count += countMarked(equalTo(load(text.data() + i) | 0x20 * kOnes, '{'));
    for (; i < text.size(); ++i) count += text[i] == '[' || text[i] == '{';
    return count;
}

}  // namespace

FlowNesting flowNesting(std::string_view text, std::size_t limit) {
    return FlowScan(text, limit, text.size()).run();
}

std::optional<Error> checkFlowCollections(std::string_view text) {
    if (countOpeners(text) <= kMaxDepth) {
        std::size_t longestLine = 0;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            longestLine = std::max(longestLine, end - start);
            start = end + 1;
        }
        // Each token takes a byte at least, and only a line's tokens are kept.
        if (longestLine <= kMaxKeyTokens) return std::nullopt;
    }
    FlowScan scan(text, kMaxDepth, kMaxKeyTokens);
    const FlowNesting nesting = scan.run();
    if (nesting.depth > kMaxDepth) {
        return faultAt(nesting.mark, "flow collections nested more than " + std::to_string(kMaxDepth) + " deep");
    }
    if (const auto start = scan.longKey()) {
        return faultAt(*start, "a flow collection where a key may start holds more than " +
                                   std::to_string(kMaxKeyTokens) + " tokens on its line");
    }
    return std::nullopt;
}

}  // namespace velmo::config::decode::yaml_detail
