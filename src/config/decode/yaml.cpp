// YAML: libfyaml's event parser drives an explicit stack that builds the
// settings tree, so no input can recurse through our code or the library's
// document builder. The whole stream is parsed, so a broken later document
// fails the file; only the first document yields settings.
#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config::decode {
namespace {

Error failAt(std::size_t line, std::size_t column, std::string_view message) {
    return Error{"yaml: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                 std::string(message)};
}

// ---------------------------------------------------------------------------
// Characters. YAML streams hold printable Unicode, and libfyaml reads invalid
// UTF-8 or stray control bytes loosely (dropping values, or worse), so the
// text is checked before it gets there.

std::optional<Error> checkCharacters(std::string_view text) {
    const auto starts = [&text](std::string_view head) { return text.substr(0, head.size()) == head; };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv) || starts("\0\0\xFE\xFF"sv) ||
        (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'))) {
        return failAt(1, 1, "only UTF-8 text is read, not UTF-16 or UTF-32");
    }
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            continue;
        }
        if (byte == '\n') {
            ++line;
            lineStart = ++i;
            continue;
        }
        if (byte == '\t' || byte == '\r') {
            ++i;
            continue;
        }
        const std::size_t column = i - lineStart + 1;
        if (byte < 0x20) return failAt(line, column, "control character " + std::to_string(byte) + " in the text");
        const Decoded decoded = decodeUtf8(text.substr(i));
        if (decoded.codePoint < 0) return failAt(line, column, "invalid UTF-8");
        i += decoded.length;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// A lexical pass before the parser.
//
// libfyaml queues every token of a flow collection that could still turn out
// to be an implicit key, so a long run of "[" or "{" costs hundreds of bytes
// per level before the first event arrives. This pass follows just enough of
// the grammar (quoted, plain and block scalars, comments) to know which
// brackets are flow indicators, and stops the file before libfyaml sees it
// when they nest deeper than we build. It also stops the tab placements that
// libfyaml mishandles.

bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

class PreScan {
public:
    explicit PreScan(std::string_view text) : s_(text) {}

    std::optional<Error> run() {
        while (i_ < s_.size()) {
            if (atLineStart_) {
                startLine();
                continue;
            }
            const char c = s_[i_];
            if (isBreak(c)) {
                lineBreak();
                continue;
            }
            if (inPlain_) {
                if (auto error = plainChar(c)) return error;
                continue;
            }
            if (auto error = tokenChar(c)) return error;
        }
        return std::nullopt;
    }

private:
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\n'; }
    bool endsToken(char c) const { return isBlank(c) || isBreak(c) || (depth_ > 0 && isFlowIndicator(c)); }

    void lineBreak() {
        if (s_[i_] == '\r' && at(i_ + 1) == '\n') ++i_;
        ++i_;
        ++line_;
        atLineStart_ = true;
        if (inPlain_) {
            inPlain_ = false;
            plainPending_ = true;  // the next line may continue the scalar
        }
    }

    void skipToLineEnd() {
        while (i_ < s_.size() && !isBreak(s_[i_])) ++i_;
    }

    void startLine() {
        atLineStart_ = false;
        firstOnLine_ = true;
        prevBlank_ = true;
        jsonLike_ = false;
        lineStart_ = i_;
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
            explicitKeyColumn_ = -1;
            lineIndent_ = -1;  // a node after the marker belongs to the document itself
            nodeColumn_ = -1;
            i_ += 3;
            return;
        }
        if (blankLine) return;
        // An explicit key's content is indented past its "?", or is a block
        // sequence at its column; anything else ends the key.
        if (explicitKeyColumn_ >= 0 && s_[k] != '#' &&
            (indent < explicitKeyColumn_ ||
             (indent == explicitKeyColumn_ && !(s_[k] == '-' && endsToken(at(k + 1)))))) {
            explicitKeyColumn_ = -1;
        }
        if (!plainPending_) return;
        plainPending_ = false;
        const char c = s_[k];
        if (c == '#') return;  // a comment ends the scalar
        if (depth_ > 0) {
            if (isFlowIndicator(c) || (c == ':' && endsToken(at(k + 1)))) return;
        } else {
            if (indent < plainMinIndent_ || (c == ':' && endsToken(at(k + 1)))) return;
        }
        i_ = k;
        inPlain_ = true;
        firstOnLine_ = false;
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

    long columnOf(std::size_t k) const { return static_cast<long>(k - lineStart_); }

    // Where the node now starting begins, if it is the first since the last
    // indicator: a block mapping it keys is indented to there.
    void noteNode() {
        if (depth_ == 0 && nodeStart_ < 0) nodeStart_ = columnOf(i_);
    }

    // A block collection after a tab on the same line is never valid (tabs
    // can't indent). libfyaml 0.7.12 frees a key twice on those, and inside
    // an explicit key also on a block scalar after a tab ("? x:\t|", valid
    // but never seen in practice) and on a "?" or ":" opening a scalar after
    // a key's colon and a tab ("? x:\t:y"), so all of these stop here.
    std::optional<Error> tabBeforeIndicator(std::size_t k, bool afterColon) const {
        if (depth_ > 0) return std::nullopt;
        bool tab = false;
        for (; k < s_.size() && isBlank(s_[k]); ++k) tab = tab || s_[k] == '\t';
        if (!tab) return std::nullopt;
        const char c = at(k);
        const bool inKey = explicitKeyColumn_ >= 0;
        const bool collection = (c == '-' || c == '?' || c == ':') && (isBlank(at(k + 1)) || isBreak(at(k + 1)));
        const bool blockScalar = (c == '|' || c == '>') && inKey;
        const bool scalarAfterKey = (c == '?' || c == ':') && inKey && afterColon;
        if (!(collection || blockScalar || scalarAfterKey)) return std::nullopt;
        return failAt(line_, static_cast<std::size_t>(columnOf(k)) + 1, "a block indicator after a tab");
    }

    // A ":" after a key: a mapping in block context is indented to its first
    // key.
    std::optional<Error> keyColon() {
        if (depth_ == 0) {
            nodeColumn_ = nodeStart_ >= 0 ? nodeStart_ : columnOf(i_ - 1);
            nodeStart_ = -1;
        }
        return tabBeforeIndicator(i_, true);
    }

    std::optional<Error> plainChar(char c) {
        if (c == ':' && endsToken(at(i_ + 1))) {
            inPlain_ = false;
            ++i_;
            prevBlank_ = false;
            return keyColon();
        }
        if (c == '#' && prevBlank_) {
            inPlain_ = false;
            skipToLineEnd();
            return std::nullopt;
        }
        if (depth_ > 0 && isFlowIndicator(c)) {
            inPlain_ = false;  // the indicator is handled as a token
            return std::nullopt;
        }
        prevBlank_ = isBlank(c);
        ++i_;
        return std::nullopt;
    }

    void startPlain() {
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
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n' || (c == '\r' && at(i_ + 1) != '\n')) ++line_, lineStart_ = i_ + 1;
            if (quote == '"' && c == '\\') {
                ++i_;
                if (i_ < s_.size() && (s_[i_] == '\n' || (s_[i_] == '\r' && at(i_ + 1) != '\n'))) {
                    ++line_;
                    lineStart_ = i_ + 1;
                }
                if (i_ < s_.size()) ++i_;
                continue;
            }
            ++i_;
            if (c == quote) {
                if (quote == '\'' && i_ < s_.size() && s_[i_] == '\'') {
                    ++i_;
                    continue;
                }
                return;
            }
        }
    }

    std::optional<Error> tokenChar(char c) {
        switch (c) {
        case ' ':
        case '\t':
            prevBlank_ = true;
            ++i_;
            return std::nullopt;
        case '#':
            if (prevBlank_) {
                skipToLineEnd();
                return std::nullopt;
            }
            break;
        case '[':
        case '{':
            noteNode();
            if (++depth_ > kMaxDepth) {
                return failAt(line_, column(), "flow collections nested more than " + std::to_string(kMaxDepth) +
                                                   " deep");
            }
            advanceToken(false);
            return std::nullopt;
        case ']':
        case '}':
            if (depth_ > 0) --depth_;
            advanceToken(true);
            return std::nullopt;
        case ',':
            advanceToken(false);
            return std::nullopt;
        case '\'':
        case '"':
            noteNode();
            skipQuoted(c);
            firstOnLine_ = false;
            jsonLike_ = true;
            prevBlank_ = false;
            return std::nullopt;
        case '|':
        case '>':
            if (depth_ > 0) break;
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
            return std::nullopt;
        case '-':
        case '?':
        case ':':
            if (endsToken(at(i_ + 1)) || (c == ':' && jsonLike_ && depth_ > 0)) {
                if (c == ':') {
                    advanceToken(false);
                    return keyColon();
                }
                if (depth_ == 0) {
                    const long here = columnOf(i_);
                    nodeColumn_ = here;
                    nodeStart_ = -1;
                    if (c == '?' && (explicitKeyColumn_ < 0 || here < explicitKeyColumn_)) explicitKeyColumn_ = here;
                }
                advanceToken(false);
                return tabBeforeIndicator(i_, false);
            }
            break;
        case '&':
        case '*':
        case '!':
            noteNode();
            skipProperty();
            return std::nullopt;
        default:
            break;
        }
        startPlain();
        return std::nullopt;
    }

    void advanceToken(bool jsonLike) {
        ++i_;
        firstOnLine_ = false;
        jsonLike_ = jsonLike;
        prevBlank_ = false;
    }

    // Anchors, aliases and tags: a run of characters up to a blank or a flow
    // indicator; a verbatim tag runs to its ">".
    void skipProperty() {
        const bool verbatim = s_[i_] == '!' && at(i_ + 1) == '<';
        ++i_;
        while (i_ < s_.size() && !isBlank(s_[i_]) && !isBreak(s_[i_])) {
            if (verbatim) {
                if (s_[i_++] == '>') break;
                continue;
            }
            if (isFlowIndicator(s_[i_])) break;
            ++i_;
        }
        firstOnLine_ = false;
        jsonLike_ = false;
        prevBlank_ = false;
    }

    std::size_t column() const {
        std::size_t start = i_;
        while (start > 0 && !isBreak(s_[start - 1])) --start;
        return i_ - start + 1;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::size_t depth_ = 0;
    long lineIndent_ = 0;
    bool atLineStart_ = true;
    bool firstOnLine_ = true;
    bool prevBlank_ = true;
    bool jsonLike_ = false;  // just after a quoted scalar or a closing bracket
    std::size_t lineStart_ = 0;
    long nodeColumn_ = 0;   // indentation of the block collection innermost on the line
    long nodeStart_ = -1;   // column of the node since the last indicator, if any
    long explicitKeyColumn_ = -1;  // column of the outermost "?" whose key is open
    long blockIndent_ = -1;  // the block scalar's content indentation, once known
    bool inPlain_ = false;
    bool plainPending_ = false;
    long plainMinIndent_ = 0;
    bool blockScalar_ = false;
    long blockParent_ = 0;
};

// ---------------------------------------------------------------------------
// Scalars: the YAML 1.2 core schema.

bool allOf(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits in the given base; past the range of int64 the number is kept as a
// float rather than failing a file nothing reads the value of.
Value integer(std::string_view digits, int base, bool negative) {
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (ec == std::errc{} && end == digits.data() + digits.size() && magnitude <= limit) {
        return negative ? Value(static_cast<std::int64_t>(0 - magnitude)) : Value(static_cast<std::int64_t>(magnitude));
    }
    double approx = 0;
    if (base == 10) {
        std::from_chars(digits.data(), digits.data() + digits.size(), approx);  // rounds correctly
    } else {
        for (char c : digits) approx = approx * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return Value(negative ? -approx : approx);
}

bool isDecimalFloat(std::string_view s) {
    // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit
    // before the exponent.
    std::size_t k = 0, digits = 0;
    while (k < s.size() && isDigit(s[k])) ++k, ++digits;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (k < s.size() && isDigit(s[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (!allOf(s.substr(std::min(k, s.size())), isDigit)) return false;
        k = s.size();
    }
    return k == s.size();
}

Value resolvePlain(std::string_view s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value(nullptr);
    if (s == "true" || s == "True" || s == "TRUE") return Value(true);
    if (s == "false" || s == "False" || s == "FALSE") return Value(false);
    const std::string_view digits = s.size() > 2 && s[0] == '0' ? s.substr(2) : std::string_view{};
    if (!digits.empty() && s[1] == 'o' && allOf(digits, isOctal)) return integer(digits, 8, false);
    if (!digits.empty() && s[1] == 'x' && allOf(digits, isHex)) return integer(digits, 16, false);
    const bool negative = s[0] == '-';
    const std::string_view body = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (allOf(body, isDigit)) return integer(body, 10, negative);
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return Value(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value(std::numeric_limits<double>::quiet_NaN());
    if (isDecimalFloat(body)) {
        double d = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
        if (ec == std::errc::result_out_of_range) d = std::numeric_limits<double>::infinity();
        if (ec == std::errc{} || ec == std::errc::result_out_of_range) {
            (void)end;
            return Value(negative ? -d : d);
        }
    }
    return Value(std::string(s));
}

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

Value resolveScalar(std::string_view text, bool plain, std::string_view tag) {
    if (tag.empty()) return plain ? resolvePlain(text) : Value(std::string(text));
    if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
        const std::string_view type = tag.substr(kCoreTagPrefix.size());
        if (type == "null" || type == "bool" || type == "int" || type == "float") return resolvePlain(text);
        return Value(std::string(text));
    }
    // "!" asks for no resolution; an application tag we don't know keeps the
    // scalar as it would be untagged.
    if (tag == "!") return Value(std::string(text));
    return plain ? resolvePlain(text) : Value(std::string(text));
}

// ---------------------------------------------------------------------------
// Anchors and the cost of aliases.

// What an alias may cost: a node, or 32 bytes of text, counts one. Copies made
// to remember anchored nodes count too, so nested anchors can't go quadratic.
std::size_t textWeight(std::size_t bytes) { return bytes / 32; }

// The weight that aliases and anchors may add to a document: generous for
// configuration files, yet small enough (some tens of megabytes) that an
// alias bomb fails long before it hurts. A large file gets more.
constexpr std::size_t kAliasBudget = 250'000;

// A deep copy without recursion, also giving the copy's weight.
Value copyTree(const Value& source, std::size_t& weight) {
    auto shallow = [&weight](const Value& v) -> Value {
        ++weight;
        switch (v.kind()) {
        case Value::Kind::List: return Value(List{});
        case Value::Kind::Table: return Value(Table{});
        case Value::Kind::String: weight += textWeight(v.asString().size()); return v;
        default: return v;
        }
    };
    struct Frame {
        const Value* from;
        Value* to;
        std::size_t next = 0;
        Table::const_iterator at{};
    };
    Value root = shallow(source);
    std::vector<Frame> stack;
    auto open = [&stack](const Value& from, Value& to) {
        if (from.kind() == Value::Kind::List) {
            to.asList().reserve(from.asList().size());
            stack.push_back({&from, &to});
        } else if (from.kind() == Value::Kind::Table) {
            stack.push_back({&from, &to, 0, from.asTable().begin()});
        }
    };
    open(source, root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.from->kind() == Value::Kind::List) {
            const List& from = f.from->asList();
            if (f.next == from.size()) {
                stack.pop_back();
                continue;
            }
            const Value& item = from[f.next++];
            List& to = f.to->asList();
            to.push_back(shallow(item));  // reserved: earlier items stay put
            open(item, to.back());
        } else {
            const Table& from = f.from->asTable();
            if (f.at == from.end()) {
                stack.pop_back();
                continue;
            }
            const auto& [key, item] = *f.at++;
            weight += textWeight(key.size());
            Value& slot = f.to->asTable().emplace(key, shallow(item)).first->second;
            open(item, slot);
        }
    }
    return root;
}

// The names that follow a "*" anywhere in the text: a superset of the aliases,
// so anchors nobody refers to need no copy.
std::unordered_set<std::string_view> possibleAliases(std::string_view text) {
    std::unordered_set<std::string_view> names;
    for (std::size_t k = text.find('*'); k != std::string_view::npos; k = text.find('*', k)) {
        const std::size_t start = ++k;
        while (k < text.size() && !isBlank(text[k]) && !isBreak(text[k]) && !isFlowIndicator(text[k])) ++k;
        if (k > start) names.insert(text.substr(start, k - start));
    }
    return names;
}

struct Anchored {
    Value value;
    std::string keyText;  // how the node reads as a mapping key
    std::size_t weight = 0;
};

// ---------------------------------------------------------------------------
// Building the tree from events.

std::string_view tokenText(fy_token* token) {
    if (token == nullptr) return {};
    std::size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string_view{} : std::string_view(text, length);
}

// Reads scalar values through libfyaml's chunk iterator, one iterator reused
// for every scalar. The token's own text (fy_token_get_text) is not used for
// values: in libfyaml 0.7.12 it drops the last lines of a block scalar that
// starts at column 0 and ends in a line of blanks, and leaks a buffer there.
class ScalarReader {
public:
    ScalarReader() : iter_(fy_token_iter_create(nullptr)) {}
    ~ScalarReader() {
        if (iter_ != nullptr) fy_token_iter_destroy(iter_);
    }
    ScalarReader(const ScalarReader&) = delete;
    ScalarReader& operator=(const ScalarReader&) = delete;

    // The value's text, or nothing when the iterator can't give it.
    std::optional<std::string> read(fy_token* token) {
        if (iter_ == nullptr || token == nullptr) return std::nullopt;
        std::string out;
        fy_token_iter_start(token, iter_);
        const fy_iter_chunk* chunk = nullptr;
        int error = 0;
        while ((chunk = fy_token_iter_chunk_next(iter_, chunk, &error)) != nullptr) out.append(chunk->str, chunk->len);
        fy_token_iter_finish(iter_);
        if (error != 0) return std::nullopt;
        return out;
    }

private:
    fy_token_iter* iter_;
};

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

// The value of a single-quoted scalar, read from the source: libfyaml 0.7.12
// garbles long runs of "''" and leaks a buffer when asked for their text.
// The token's marks lie just inside the quotes.
std::optional<std::string> singleQuotedText(fy_token* token, std::string_view source) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start == nullptr || end == nullptr) return std::nullopt;
    const std::size_t from = start->input_pos, to = end->input_pos;
    if (from == 0 || from > to || to >= source.size() || source[from - 1] != '\'' || source[to] != '\'') {
        return std::nullopt;
    }
    return unquoteSingle(source.substr(from, to - from));
}

struct Mark {
    std::size_t line;
    std::size_t column;
};

Mark startOf(fy_event* event) {
    const fy_mark* mark = fy_event_start_mark(event);
    if (mark == nullptr) return {1, 1};
    return {static_cast<std::size_t>(mark->line) + 1, static_cast<std::size_t>(mark->column) + 1};
}

class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view text)
        : source_(text), aliasNames_(possibleAliases(text)), budget_(std::max<std::size_t>(kAliasBudget, text.size() / 8)) {}

    // Handles one event of the first document.
    std::optional<Error> add(fy_event* event) {
        const Mark mark = startOf(event);
        switch (event->type) {
        case FYET_MAPPING_START:
        case FYET_SEQUENCE_START: {
            const bool mapping = event->type == FYET_MAPPING_START;
            if (stack_.empty() && !mapping) {
                return failAt(mark.line, mark.column, "the top level must be a mapping, not a sequence");
            }
            fy_token* anchor = mapping ? event->mapping_start.anchor : event->sequence_start.anchor;
            Frame frame{mapping ? Value(Table{}) : Value(List{}), {}, false, std::string(tokenText(anchor))};
            stack_.push_back(std::move(frame));
            return std::nullopt;
        }
        case FYET_MAPPING_END:
        case FYET_SEQUENCE_END: {
            Frame frame = std::move(stack_.back());
            stack_.pop_back();
            if (!frame.anchor.empty()) {
                if (auto error = remember(frame.anchor, frame.node, std::nullopt, mark)) return error;
            }
            return deliver(std::move(frame.node), std::nullopt, mark);
        }
        case FYET_SCALAR: {
            const auto& scalar = event->scalar;
            const fy_scalar_style style = fy_token_scalar_style(scalar.value);
            std::optional<std::string> read =
                style == FYSS_SINGLE_QUOTED ? singleQuotedText(scalar.value, source_) : std::nullopt;
            if (!read) read = scalars_.read(scalar.value);
            const std::string_view text = read ? std::string_view(*read) : tokenText(scalar.value);
            const bool plain = style == FYSS_PLAIN;
            Value value = resolveScalar(text, plain, tokenText(scalar.tag));
            if (stack_.empty() && !value.isNull()) {
                return failAt(mark.line, mark.column, "the top level must be a mapping, not a scalar");
            }
            const std::string_view anchor = tokenText(scalar.anchor);
            if (!anchor.empty()) {
                if (auto error = remember(anchor, value, text, mark)) return error;
            }
            return deliver(std::move(value), text, mark);
        }
        case FYET_ALIAS: {
            const std::string_view name = tokenText(event->alias.anchor);
            auto found = anchors_.find(std::string(name));
            if (found == anchors_.end()) return failAt(mark.line, mark.column, "unknown anchor " + std::string(name));
            if (auto error = spend(found->second.weight, mark)) return error;
            std::size_t ignored = 0;
            return deliver(copyTree(found->second.value, ignored), found->second.keyText, mark);
        }
        default:
            return std::nullopt;
        }
    }

    Table result() && { return std::move(root_); }

private:
    struct Frame {
        Value node;  // a List or a Table
        std::string key;
        bool haveKey = false;
        std::string anchor;
    };

    std::optional<Error> spend(std::size_t weight, Mark mark) {
        spent_ += weight;
        if (spent_ > budget_) return failAt(mark.line, mark.column, "aliases expand to too much data");
        return std::nullopt;
    }

    // `scalarText` is the written text of a scalar; collections have none.
    std::optional<Error> remember(std::string_view name, const Value& value, std::optional<std::string_view> scalarText,
                                  Mark mark) {
        if (!aliasNames_.contains(name)) return std::nullopt;
        Anchored entry;
        entry.value = copyTree(value, entry.weight);
        if (auto error = spend(entry.weight, mark)) return error;
        entry.keyText = scalarText ? std::string(*scalarText) : describe(value);
        anchors_.insert_or_assign(std::string(name), std::move(entry));
        return std::nullopt;
    }

    // `keyText` is how the node reads as a key, when it differs from its
    // compact text form (a scalar's written text).
    std::optional<Error> deliver(Value value, std::optional<std::string_view> keyText, Mark mark) {
        if (stack_.empty()) {
            if (value.kind() == Value::Kind::Table) {
                root_ = std::move(value.asTable());
            } else if (!value.isNull()) {
                return failAt(mark.line, mark.column, "the top level must be a mapping");
            }
            return std::nullopt;
        }
        Frame& parent = stack_.back();
        if (parent.node.kind() == Value::Kind::List) {
            parent.node.asList().push_back(std::move(value));
        } else if (!parent.haveKey) {
            // A collection as a key reads as its compact text form.
            parent.key = keyText ? std::string(*keyText) : describe(value);
            parent.haveKey = true;
        } else {
            parent.node.asTable().insert_or_assign(std::move(parent.key), std::move(value));  // last one wins
            parent.key.clear();
            parent.haveKey = false;
        }
        return std::nullopt;
    }

    std::string_view source_;
    ScalarReader scalars_;
    std::unordered_set<std::string_view> aliasNames_;
    std::unordered_map<std::string, Anchored> anchors_;
    std::vector<Frame> stack_;
    Table root_;
    std::size_t budget_;
    std::size_t spent_ = 0;
};

void discardOutput(fy_diag*, void*, const char*, std::size_t) {}

struct ParserDeleter {
    void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};
struct DiagDeleter {
    void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};

std::optional<Error> firstDiagnostic(fy_diag* diag) {
    void* iter = nullptr;
    while (fy_diag_error* e = fy_diag_errors_iterate(diag, &iter)) {
        if (e->type < FYET_ERROR) continue;
        return failAt(static_cast<std::size_t>(std::max(e->line, 1)), static_cast<std::size_t>(std::max(e->column, 1)),
                      e->msg != nullptr ? e->msg : "invalid YAML");
    }
    return std::nullopt;
}

}  // namespace

Expected<Table> yaml(std::string_view text) {
    if (auto error = checkCharacters(text)) return *error;
    if (auto error = PreScan(text).run()) return *error;

    fy_diag_cfg diagCfg;
    fy_diag_cfg_default(&diagCfg);
    diagCfg.fp = nullptr;
    diagCfg.output_fn = discardOutput;
    diagCfg.colorize = false;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diagCfg));
    if (!diag) return Error{"yaml: cannot set up the parser"};
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = diag.get();
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser) return Error{"yaml: cannot set up the parser"};
    static const char kEmpty[] = "";
    if (fy_parser_set_string(parser.get(), text.empty() ? kEmpty : text.data(), text.size()) != 0) {
        return Error{"yaml: cannot set up the parser"};
    }

    auto freeEvent = [&parser](fy_event* event) { fy_parser_event_free(parser.get(), event); };
    TreeBuilder builder(text);
    std::size_t documents = 0;
    std::size_t depth = 0;
    Mark last{1, 1};
    while (fy_event* raw = fy_parser_parse(parser.get())) {
        std::unique_ptr<fy_event, decltype(freeEvent)> event(raw, freeEvent);
        last = startOf(raw);
        switch (raw->type) {
        case FYET_DOCUMENT_START: ++documents; continue;
        case FYET_MAPPING_START:
        case FYET_SEQUENCE_START:
            // Later documents are only checked, but block nesting costs the
            // parser memory there too.
            if (++depth > kMaxDepth) {
                return failAt(last.line, last.column,
                              "collections nested more than " + std::to_string(kMaxDepth) + " deep");
            }
            break;
        case FYET_MAPPING_END:
        case FYET_SEQUENCE_END: --depth; break;
        default: break;
        }
        if (documents == 1) {
            if (auto error = builder.add(raw)) return *error;
        }
    }
    if (fy_parser_get_stream_error(parser.get())) {
        if (auto error = firstDiagnostic(diag.get())) return *error;
        return failAt(last.line, last.column, "invalid YAML");
    }
    return std::move(builder).result();
}

}  // namespace velmo::config::decode
