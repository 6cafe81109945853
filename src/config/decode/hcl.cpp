// HCL version 1, native form: a hand-written lexer and a parser that keeps
// its own stack, so nesting depth is bounded by kMaxDepth rather than by the
// thread's stack. The JSON form lives in hcl_json.cpp.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/decode/hcl_tree.hpp"
#include "config/decode/place.hpp"
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode {
namespace {

using hcl_detail::BodyBuilder;

// Serves the encoding check in hcl(), which runs before a Parser exists. Faults found while
// parsing go through ReadBehind::faultAt, with columns counted in characters as well.
std::string faultAt(std::string_view text, std::size_t offset, std::string_view message) {
    return decode::faultAt(text, offset, message, Columns::Characters);
}

// The offset counts bytes from the start of the whole text. It becomes a readable place only once,
// in hcl() or Parser::run(), so the code below just passes faults upwards.
struct Fault {
    std::size_t offset;
    std::string message;
};

// NUL bytes and malformed UTF-8 are refused anywhere in the file, before
// either form looks at it.
std::optional<Fault> checkEncoding(std::string_view text) {
    // Later code leans on this pass: illegal() and escape() decode the character at an offset and
    // use its length without asking whether decoding failed.
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) return Fault{i, "illegal NUL byte"};
        if (byte < 0x80) {
            ++i;
            continue;
        }
        auto [c, length] = decodeUtf8(text.substr(i));
        if (c < 0) return Fault{i, "invalid UTF-8"};
        i += length;
    }
    return std::nullopt;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character isHexDigit accepts. Setting bit 0x20 lowers a letter, so 'F' becomes 'f' and
// gives 5 + 10 = 15.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool isUnicodeLetter(std::int32_t c) {
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        return true;
    default:
        return false;
    }
}

// Length of the identifier character at the front of `rest`, or 0. `first`
// selects the stricter rule for the first character.
std::size_t identChar(std::string_view rest, bool first) {
    if (rest.empty()) return 0;
    char c = rest[0];
    if (static_cast<unsigned char>(c) < 0x80) {
        if (isAsciiLetter(c) || c == '_') return 1;
        // Since "-" and "." may continue an identifier, `a.b-1` is one token and not a path or a
        // subtraction.
        if (!first && (isDigit(c) || c == '-' || c == '.')) return 1;
        return 0;
    }
    auto [cp, length] = decodeUtf8(rest);
    if (cp < 0) return 0;
    if (isUnicodeLetter(cp)) return length;
    if (!first && utf8proc_category(cp) == UTF8PROC_CATEGORY_ND) return length;
    return 0;
}

enum class Tok { End, Ident, Bool, String, Heredoc, Int, Float, LBrace, RBrace, LBrack, RBrack, Comma, Equal };

// One Token is reused for the whole file. next() resets only the offset and the text, so integer,
// real and boolean may hold values of an earlier token and mean something only under the matching
// kind.
struct Token {
    Tok kind = Tok::End;
    std::size_t offset = 0;
    std::string text;  // identifier, or the decoded string / heredoc
    std::int64_t integer = 0;
    double real = 0;
    bool boolean = false;
};

// Walks a borrowed text once from front to back, with pos_ at the first byte not yet consumed.
// Each call of next() skips blanks and comments, picks a reader by the first character and leaves
// pos_ just behind the token. A fault ends the parse, so readers need not restore pos_ when they
// fail.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token, or the fault that stops the file.
    std::optional<Fault> next(Token& tok) {
        // Blanks go first so that the offset taken next is that of the token itself, which faults
        // and open brackets are reported by.
        if (auto fault = skipBlanks()) return fault;
        tok.offset = pos_;
        tok.text.clear();
        if (pos_ >= text_.size()) {
            tok.kind = Tok::End;
            return std::nullopt;
        }
        char c = text_[pos_];
        switch (c) {
        case '{': return punct(tok, Tok::LBrace);
        case '}': return punct(tok, Tok::RBrace);
        case '[': return punct(tok, Tok::LBrack);
        case ']': return punct(tok, Tok::RBrack);
        case ',': return punct(tok, Tok::Comma);
        case '=': return punct(tok, Tok::Equal);
        case '"': return string(tok);
        case '<': return heredoc(tok);
        default: break;
        }
        if (c == '-' || isDigit(c)) return number(tok);
        if (std::size_t n = identChar(text_.substr(pos_), true)) {
            std::size_t start = pos_;
            pos_ += n;
            while (std::size_t m = identChar(text_.substr(pos_), false)) pos_ += m;
            std::string_view word = text_.substr(start, pos_ - start);
            if (word == "true" || word == "false") {
                tok.kind = Tok::Bool;
                tok.boolean = word == "true";
            } else {
                tok.kind = Tok::Ident;
            }
            // The word is kept for true and false too, because inBody() quotes it when one of them
            // stands where a key belongs.
            tok.text.assign(word);
            return std::nullopt;
        }
        return illegal(pos_);
    }

private:
    std::optional<Fault> illegal(std::size_t at) const {
        // Takes the whole character, so one of several bytes is quoted unbroken in the message.
        std::size_t length = decodeUtf8(text_.substr(at)).length;
        return Fault{at, "illegal character " + quote(text_.substr(at, length))};
    }

    std::optional<Fault> punct(Token& tok, Tok kind) {
        tok.kind = kind;
        ++pos_;
        return std::nullopt;
    }

    std::optional<Fault> skipBlanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // Line breaks are blanks like the others and yield no token, so `a = 1 b = 2` on one
            // line reads the same as on two.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos_;
            } else if (c == '#') {
                skipLine();
            } else if (c == '/') {
                char after = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
                if (after == '/') {
                    skipLine();
                } else if (after == '*') {
                    // Block comments don't nest: the first "*/" ends one.
                    std::size_t end = text_.find("*/", pos_ + 2);
                    if (end == std::string_view::npos) return Fault{pos_, "comment not terminated"};
                    pos_ = end + 2;
                } else {
                    return illegal(pos_);
                }
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    void skipLine() {
        std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    // Finds the extent of the literal first, then checks that nothing is glued to it, and only
    // then works out the value. Called with pos_ at a "-" or a digit.
    std::optional<Fault> number(Token& tok) {
        std::size_t start = pos_;
        bool negative = text_[pos_] == '-';
        if (negative) ++pos_;
        auto digitsFrom = [&](std::size_t at, bool (*accept)(char)) {
            while (at < text_.size() && accept(text_[at])) ++at;
            return at;
        };
        if (pos_ >= text_.size() || !isDigit(text_[pos_])) return Fault{start, "expected a digit after \"-\""};

        // The largest magnitude that fits in 64 signed bits: 2^63 after a minus sign, 2^63 - 1
        // without. So -9223372036854775808 is accepted and 9223372036854775808 is not.
        std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        auto finishInt = [&](std::uint64_t magnitude) {
            tok.kind = Tok::Int;
            // Negating in unsigned arithmetic wraps as wanted even for a magnitude of 2^63, which
            // has no positive signed counterpart to negate.
            tok.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        };
        auto accumulate = [&](std::size_t from, std::size_t to, unsigned base, std::uint64_t& out) {
            out = 0;
            for (std::size_t i = from; i < to; ++i) {
                unsigned d = static_cast<unsigned>(hexValue(text_[i]));
                if (d >= base) return false;
                // Asks before multiplying whether out * base + d would pass the limit, so the sum
                // can't wrap. In base 10 without a sign, 922337203685477580 may be followed by 7,
                // as (limit - 7) / 10 equals it, but not by 8, where the quotient is one less.
                if (out > (limit - d) / base) return false;
                out = out * base + d;
            }
            return true;
        };
        // A number must not run into an identifier character, which refuses `12ab`, `1.2.3` and
        // `5-3` instead of splitting them into two tokens.
        auto endsCleanly = [&]() { return identChar(text_.substr(pos_), false) == 0; };

        // Must come before the decimal path, which would read the "0" alone and then refuse the
        // "x". A sign is allowed, so `-0x10` is -16.
        if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] | 0x20) == 'x') {
            std::size_t from = pos_ + 2;
            pos_ = digitsFrom(from, isHexDigit);
            if (pos_ == from) return Fault{start, "hexadecimal number without digits"};
            if (!endsCleanly()) return Fault{start, "invalid number"};
            std::uint64_t magnitude;
            if (!accumulate(from, pos_, 16, magnitude)) return Fault{start, "number out of range"};
            finishInt(magnitude);
            return std::nullopt;
        }

        // intStart lies behind the sign and intEnd before any point or exponent, so the octal test
        // below sees just the integer digits.
        std::size_t intStart = pos_;
        pos_ = digitsFrom(pos_, isDigit);
        std::size_t intEnd = pos_;
        bool isFloat = false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            std::size_t from = pos_ + 1;
            pos_ = digitsFrom(from, isDigit);
            if (pos_ == from) return Fault{start, "expected a digit after the decimal point"};
            isFloat = true;
        }
        if (pos_ < text_.size() && (text_[pos_] | 0x20) == 'e') {
            std::size_t from = pos_ + 1;
            if (from < text_.size() && (text_[from] == '+' || text_[from] == '-')) ++from;
            pos_ = digitsFrom(from, isDigit);
            if (pos_ == from) return Fault{start, "expected a digit in the exponent"};
            isFloat = true;
        }
        if (!endsCleanly()) return Fault{start, "invalid number"};

        // strtod needs a terminated string, hence the copy. `1e999` becomes infinite and is
        // refused. A leading zero doesn't make a float octal: `010.5` is ten and a half.
        if (isFloat) {
            std::string literal(text_.substr(start, pos_ - start));
            double value = std::strtod(literal.c_str(), nullptr);
            if (!std::isfinite(value)) return Fault{start, "number out of range"};
            tok.kind = Tok::Float;
            tok.real = value;
            return std::nullopt;
        }
        // A leading zero makes the literal octal.
        bool octal = text_[intStart] == '0' && intEnd - intStart > 1;
        // `010` is 8, while a lone `0` is not treated as octal. The digits are checked here so
        // that `089` is reported at its 8; accumulate() would refuse it too, but as a number out
        // of range.
        if (octal) {
            for (std::size_t i = intStart; i < intEnd; ++i)
                if (text_[i] > '7') return Fault{i, "invalid digit in octal number"};
        }
        std::uint64_t magnitude;
        if (!accumulate(intStart, intEnd, octal ? 8 : 10, magnitude)) return Fault{start, "number out of range"};
        finishInt(magnitude);
        return std::nullopt;
    }

    // Alternates between copying a run of plain characters in one go and handling the character
    // that stopped it: the closing quote, a "$", a backslash or a line break. It appends to
    // tok.text, which next() has emptied.
    std::optional<Fault> string(Token& tok) {
        std::size_t open = pos_++;
        std::string& out = tok.text;
        while (true) {
            std::size_t run = pos_;
            while (run < text_.size()) {
                char c = text_[run];
                if (c == '"' || c == '\\' || c == '\n' || c == '$') break;
                ++run;
            }
            out.append(text_.substr(pos_, run - pos_));
            pos_ = run;
            // A line break ends the search, so a missing quote is reported where the string
            // opened. Only inside "${ ... }" may a string span lines, as interpolation() copies
            // line breaks too.
            if (pos_ >= text_.size() || text_[pos_] == '\n') return Fault{open, "string not terminated"};
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                tok.kind = Tok::String;
                return std::nullopt;
            }
            if (c == '$') {
                // A "$" without a brace after it is an ordinary character, as in "costs $5".
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '{') {
                    if (auto fault = interpolation(out)) return fault;
                } else {
                    out += '$';
                    ++pos_;
                }
                continue;
            }
            // escape() reads the character after the backslash unchecked, so a backslash that is
            // the last byte of the text has to stop here.
            if (pos_ + 1 >= text_.size()) return Fault{open, "string not terminated"};
            if (auto fault = escape(out)) return fault;
        }
    }

    // "${ ... }" is copied as written, up to the brace that balances it.
    std::optional<Fault> interpolation(std::string& out) {
        std::size_t open = pos_;
        // The scan starts at the opening brace itself, which raises the depth to 1 before any "}"
        // can lower it. In `${a{b}c}` the depth goes 1, 2, 1, 0. Quotes inside are copied and
        // don't end the string, and braces within them count as well.
        std::size_t depth = 0;
        for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
            if (text_[i] == '{') {
                ++depth;
            } else if (text_[i] == '}' && --depth == 0) {
                out.append(text_.substr(open, i + 1 - open));
                pos_ = i + 1;
                return std::nullopt;
            }
        }
        return Fault{open, "\"${\" not closed"};
    }

    std::optional<Fault> escape(std::string& out) {
        // Keeps the place of the backslash, since pos_ moves on while digits are read and a fault
        // has to quote the sequence from its start.
        std::size_t at = pos_;
        char c = text_[pos_ + 1];
        pos_ += 2;
        auto bad = [&]() {
            std::size_t length = 1 + decodeUtf8(text_.substr(at + 1)).length;
            return Fault{at, "invalid escape sequence " + quote(text_.substr(at, length))};
        };
        // Wants exactly `count` digits and moves pos_ only when all are accepted. Eight
        // hexadecimal digits just fit the 32 bits of `value`.
        auto fixedDigits = [&](std::size_t count, bool (*accept)(char), std::uint32_t& value, unsigned base) {
            if (pos_ + count > text_.size()) return false;
            value = 0;
            for (std::size_t i = 0; i < count; ++i) {
                char d = text_[pos_ + i];
                if (!accept(d)) return false;
                value = value * base + static_cast<std::uint32_t>(hexValue(d));
            }
            pos_ += count;
            return true;
        };
        switch (c) {
        case '"': out += '"'; return std::nullopt;
        case '\\': out += '\\'; return std::nullopt;
        case 'n': out += '\n'; return std::nullopt;
        case 'r': out += '\r'; return std::nullopt;
        case 't': out += '\t'; return std::nullopt;
        case 'f': out += '\f'; return std::nullopt;
        case 'b': out += '\b'; return std::nullopt;
        case 'a': out += '\a'; return std::nullopt;
        case 'v': out += '\v'; return std::nullopt;
        case 'u':
        case 'U': {
            std::uint32_t cp;
            if (!fixedDigits(c == 'u' ? 4 : 8, isHexDigit, cp, 16)) return bad();
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return bad();
            appendUtf8(out, static_cast<char32_t>(cp));
            return std::nullopt;
        }
        case 'x': {
            std::uint32_t byte;
            if (!fixedDigits(2, isHexDigit, byte, 16)) return bad();
            out += static_cast<char>(byte);
            return std::nullopt;
        }
        default: break;
        }
        if (c >= '0' && c <= '7') {
            // Steps back onto the first digit so that it counts as one of the three. `\101` is 65,
            // the letter A; `\400` would be 256, more than a byte holds, and is refused.
            pos_ -= 1;
            std::uint32_t byte;
            if (!fixedDigits(3, [](char d) { return d >= '0' && d <= '7'; }, byte, 8) || byte > 0377) return bad();
            out += static_cast<char>(byte);
            return std::nullopt;
        }
        return bad();
    }

    // Reads the anchor line, gathers views of the body lines until one holds just the anchor, and
    // only then copies them into tok.text, because whether to strip indentation depends on the
    // closing line and on every body line.
    std::optional<Fault> heredoc(Token& tok) {
        std::size_t open = pos_;
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '<') return illegal(pos_);
        pos_ += 2;
        bool indented = pos_ < text_.size() && text_[pos_] == '-';
        if (indented) ++pos_;
        std::size_t anchorStart = pos_;
        while (pos_ < text_.size() && (isAsciiLetter(text_[pos_]) || isDigit(text_[pos_]) || text_[pos_] == '_')) ++pos_;
        std::string_view anchor = text_.substr(anchorStart, pos_ - anchorStart);
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        // The anchor has to be followed directly by the line end. The checks inside only choose
        // which message fits best.
        if (pos_ >= text_.size() || text_[pos_] != '\n') {
            if (anchor.empty()) return Fault{open, "heredoc without an anchor"};
            if (pos_ >= text_.size()) return Fault{open, "heredoc not terminated"};
            return Fault{open, "invalid characters in heredoc anchor"};
        }
        if (anchor.empty()) return Fault{open, "heredoc without an anchor"};
        ++pos_;

        // Body lines, each without its line break but with a CR before it.
        std::vector<std::string_view> lines;
        while (true) {
            if (pos_ >= text_.size()) return Fault{open, "heredoc not terminated"};
            std::size_t end = text_.find('\n', pos_);
            std::size_t next = end == std::string_view::npos ? text_.size() : end + 1;
            // `next` is worked out before this, while `end` still tells whether a line break was
            // found. An anchor on the last line thus closes the heredoc even without a line break.
            if (end == std::string_view::npos) end = text_.size();
            std::string_view line = text_.substr(pos_, end - pos_);
            pos_ = next;
            std::string_view bare = line;
            if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
            // The closing anchor may be indented by spaces or tabs with "<<" as well as "<<-", but
            // nothing may follow it except a CR: with the anchor EOT, a line `EOT2` is body text.
            std::size_t indent = bare.find_first_not_of(" \t");
            if (indent != std::string_view::npos && bare.substr(indent) == anchor) {
                std::string_view prefix = bare.substr(0, indent);
                // The closing line's own indentation is what gets stripped, and only if each body
                // line starts with it; a single empty line keeps them all as written. With `  EOT`
                // closing, the lines `    a` and `  b` become `  a` and `b`.
                bool strip = indented && !prefix.empty();
                for (auto l : lines)
                    if (!l.starts_with(prefix)) strip = false;
                std::string& out = tok.text;
                for (auto l : lines) {
                    if (strip) l.remove_prefix(prefix.size());
                    out.append(l);
                    out += '\n';
                }
                tok.kind = Tok::Heredoc;
                return std::nullopt;
            }
            lines.push_back(line);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string tooDeep() { return "nesting deeper than " + std::to_string(kMaxDepth) + " levels"; }

// One open body or list on the parser's stack.
struct Frame {
    enum class Kind { Body, List } kind = Kind::Body;
    // Where the finished value goes: the file itself, an item of the body
    // below, or an element of the list below.
    enum class Into { Root, Item, Element } into = Into::Root;
    std::size_t open = 0;   // offset of the opening bracket
    // At the top of the file, `a "b" "c" {` opens a body of depth 3: one level for each label and
    // one for the body.
    std::size_t depth = 0;  // nesting levels, labels included
    std::string key;        // Into::Item
    std::vector<std::string> labels;

    // Items of a body are gathered here and reach the builder only when the body closes, or at the
    // end of the file for the root.
    BodyBuilder body;
    bool afterItem = false;  // a comma may follow

    // A list is built in the builder as it is read; these say what it holds.
    bool allTables = true;
    // "]" is accepted in each state, which allows an empty list and a trailing comma. A comma is
    // accepted only in AfterValue, so `[,]` and `[1,,2]` are refused.
    enum class ListState { Start, AfterValue, AfterComma } listState = ListState::Start;
};

// Feeds each token to the frame on top of the stack. Lists are opened in the builder at their
// bracket, but bodies only while close() writes them out, so between tokens the builder holds its
// top table and one open list per List frame, in the same order. Changing when either is opened or
// ended would put values into the wrong container.
class Parser {
public:
    Parser(std::string_view text, Keys keys, Progress progress)
        : text_(text), lexer_(text), out_(keys), behind_(text, progress) {}

    Expected<Settings> run() {
        // This frame stays at the bottom throughout, as inBody() refuses a "}" in it. close() can
        // therefore count on a parent below the frame it removes.
        frames_.emplace_back();  // the file's own body
        if (auto fault = loop()) return Error{behind_.faultAt(fault->offset, fault->message, Columns::Characters)};
        return std::move(out_).finish();
    }

private:
    std::optional<Fault> lex(Token& tok) { return lexer_.next(tok); }

    std::optional<Fault> loop() {
        Token tok;
        while (true) {
            if (auto fault = lex(tok)) return fault;
            // Never past an open bracket: a fault may name where it opened.
            behind_.readTo(frames_.size() > 1 ? frames_[1].open : tok.offset);
            Frame& f = frames_.back();
            std::optional<Fault> fault;
            bool done = false;
            if (f.kind == Frame::Kind::Body) fault = inBody(f, tok, done);
            else fault = inList(f, tok);
            if (fault) return fault;
            if (done) return std::nullopt;
        }
    }

    std::optional<Fault> inBody(Frame& f, Token& tok, bool& done) {
        switch (tok.kind) {
        case Tok::End:
            // The file may end only in its own body. The items go into the table the builder
            // opened at construction, which finish() then closes.
            if (f.into == Frame::Into::Root) {
                f.body.emit(out_);
                done = true;
                return std::nullopt;
            }
            return Fault{tok.offset, "expected \"}\" to close the \"{\" at " + where(f.open)};
        case Tok::RBrace:
            if (f.into == Frame::Into::Root) return Fault{tok.offset, "unexpected \"}\""};
            return close();
        case Tok::Comma:
            // Commas between items are optional, at most one after each finished item: `a = 1,` is
            // fine, a leading or doubled comma is not.
            if (!f.afterItem) return Fault{tok.offset, "unexpected \",\""};
            f.afterItem = false;
            return std::nullopt;
        case Tok::Ident:
        case Tok::String: return item(f, tok);
        case Tok::Bool: return Fault{tok.offset, quote(tok.text) + " is a keyword, not a key"};
        default: return Fault{tok.offset, "expected a key"};
        }
    }

    std::optional<Fault> item(Frame& f, Token& tok) {
        f.afterItem = false;
        // The key has to be moved out before lex() reuses the same token for what follows.
        std::string key = std::move(tok.text);
        if (auto fault = lex(tok)) return fault;
        // `a = { ... }` and `a { ... }` call value() with the same arguments, so close() appends
        // both as blocks.
        if (tok.kind == Tok::Equal) {
            if (auto fault = lex(tok)) return fault;
            return value(tok, Frame::Into::Item, std::move(key), {});
        }
        std::vector<std::string> labels;
        while (tok.kind == Tok::Ident || tok.kind == Tok::String) {
            // Counts the labels so far, this one and the body still to open, and stops a long run
            // of labels before it is gathered. At the top of the file 9999 labels pass, giving a
            // body of depth 10000; one more is refused.
            if (f.depth + labels.size() + 1 >= kMaxDepth) return Fault{tok.offset, tooDeep()};
            labels.push_back(std::move(tok.text));
            if (auto fault = lex(tok)) return fault;
        }
        if (tok.kind == Tok::LBrace) return value(tok, Frame::Into::Item, std::move(key), std::move(labels));
        if (labels.empty()) return Fault{tok.offset, "expected \"=\" or \"{\" after the key " + quote(key)};
        if (tok.kind == Tok::Equal) return Fault{tok.offset, "labels are allowed only before \"{\""};
        return Fault{tok.offset, "expected \"{\" after the labels of " + quote(key)};
    }

    // A value starting at `tok`, for the frame on top of the stack.
    std::optional<Fault> value(Token& tok, Frame::Into into, std::string key, std::vector<std::string> labels) {
        switch (tok.kind) {
        case Tok::String:
        // text() puts the characters into the node or the tree, so tok.text is free for the next
        // token.
        case Tok::Heredoc: return deliver(into, key, out_.text(tok.text), false);
        case Tok::Int: return deliver(into, key, Builder::integerValue(tok.integer), false);
        case Tok::Float: return deliver(into, key, Builder::realValue(tok.real), false);
        case Tok::Bool: return deliver(into, key, Builder::booleanValue(tok.boolean), false);
        case Tok::LBrace:
        case Tok::LBrack: {
            std::size_t depth = frames_.back().depth + labels.size() + 1;
            if (depth > kMaxDepth) return Fault{tok.offset, tooDeep()};
            Frame& child = frames_.emplace_back();
            child.kind = tok.kind == Tok::LBrace ? Frame::Kind::Body : Frame::Kind::List;
            child.into = into;
            child.open = tok.offset;
            child.depth = depth;
            child.key = std::move(key);
            child.labels = std::move(labels);
            // Opened at once, so elements go straight into it. A body needs nothing from the
            // builder yet.
            if (child.kind == Frame::Kind::List) out_.beginList();
            return std::nullopt;
        }
        case Tok::Ident: return Fault{tok.offset, quote(tok.text) + " is not a value"};
        case Tok::End: return Fault{tok.offset, "expected a value, found the end of the file"};
        default: return Fault{tok.offset, "expected a value"};
        }
    }

    // Hands a finished value to the frame on top of the stack: an item of
    // its body, or the next element of the list the builder has open.
    std::optional<Fault> deliver(Frame::Into into, std::string& key, Node v, bool allTables) {
        Frame& parent = frames_.back();
        if (into == Frame::Into::Item) {
            parent.body.assign(std::move(key), v, allTables);
            parent.afterItem = true;
        } else {
            // Can only turn from true to false, so one element that is not a table settles it. An
            // empty list keeps it true.
            parent.allTables = parent.allTables && v.kind() == Node::Kind::Table;
            out_.node(v);
            parent.listState = Frame::ListState::AfterValue;
        }
        return std::nullopt;
    }

    // Ends the body or list on top of the stack and hands it down. Lists and
    // bodies under a key are finished apart and placed by their body; those
    // in a list go straight into it.
    std::optional<Fault> close() {
        // Taken off the stack before anything is delivered, so that the top frame is the one that
        // receives the value. `done` keeps the key, labels and items alive meanwhile.
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        Frame& parent = frames_.back();
        if (done.kind == Frame::Kind::List) {
            if (done.into == Frame::Into::Element) {
                // Adds the list to the one around it, which is now the builder's innermost
                // container. A list is not a table, hence allTables below.
                out_.end();
                parent.allTables = false;
                parent.listState = Frame::ListState::AfterValue;
                return std::nullopt;
            }
            return deliver(done.into, done.key, out_.endDetached(), done.allTables);
        }
        if (done.into == Frame::Into::Element) {
            // The builder's innermost container is the parent list here, so it sees that the table
            // is inside a list and leaves its keys unfolded.
            out_.beginTable();
            done.body.emit(out_);
            out_.end();
            parent.listState = Frame::ListState::AfterValue;
            return std::nullopt;
        }
        // Passing true leaves the block's keys as written even with Keys::Folded, as for a table
        // inside a list. The table is finished detached, since the parent body is not open in the
        // builder.
        out_.beginTable(true);
        done.body.emit(out_);
        Node block = hcl_detail::wrapInLabels(out_.endDetached(), done.labels, out_);
        parent.body.appendBlock(std::move(done.key), block);
        parent.afterItem = true;
        return std::nullopt;
    }

    std::optional<Fault> inList(Frame& f, Token& tok) {
        switch (tok.kind) {
        case Tok::RBrack: return close();
        case Tok::Comma:
            if (f.listState != Frame::ListState::AfterValue) return Fault{tok.offset, "unexpected \",\" in a list"};
            f.listState = Frame::ListState::AfterComma;
            return std::nullopt;
        case Tok::End: return Fault{tok.offset, "expected \"]\" to close the \"[\" at " + where(f.open)};
        default:
            if (f.listState == Frame::ListState::AfterValue)
                return Fault{tok.offset, "expected \",\" or \"]\" after a list element"};
            // The state is left as it is here; deliver() or close() sets AfterValue once the
            // element is complete.
            return value(tok, Frame::Into::Element, {}, {});
        }
    }

    std::string where(std::size_t offset) const {
        // Asks for a fault with an empty message and cuts the last two characters, leaving just
        // the place, to be set inside another message.
        std::string at = behind_.faultAt(offset, "", Columns::Characters);
        return at.substr(0, at.size() - 2);
    }

    std::string_view text_;
    Lexer lexer_;
    Builder out_;
    ReadBehind behind_;
    // A deque leaves references to the other frames valid when one is added or removed at its end,
    // such as the one loop() holds while value() opens a child.
    std::deque<Frame> frames_;
};

}  // namespace

Expected<Settings> hcl(std::string_view text, Keys keys, Progress progress) {
    // Runs ahead of the choice of form, so both forms get text that has passed it.
    if (auto fault = checkEncoding(text)) return Error{faultAt(text, fault->offset, fault->message)};
    // A native file can't start with "{", as its body expects a key first, so that brace selects
    // the JSON form. Only blanks are skipped: with a comment before the brace the file is read as
    // native and refused. An empty file goes to the native parser.
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '{') return hcl_detail::decodeJsonForm(text, keys, progress);
    return Parser(text, keys, progress).run();
}

}  // namespace velmo::config::decode
