#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/decode/decoders.hpp"

namespace velmo::config::decode {
namespace {

// Builds the settings tree straight from the parser's events, keeping the
// open lists and tables on an explicit stack.
class TreeBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return add(Value(nullptr)); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(number_integer_t n) { return add(Value(std::int64_t{n})); }
    bool number_unsigned(number_unsigned_t n) {
        if (n <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<std::int64_t>(n)));
        return add(Value(static_cast<double>(n)));
    }
    bool number_float(number_float_t x, const string_t&) { return add(Value(x)); }
    bool string(string_t& s) { return add(Value(std::move(s))); }
    bool binary(binary_t&) { return add(Value(nullptr)); }  // never produced by JSON text

    bool start_object(std::size_t) { return open(Value(Table{})); }
    bool key(string_t& k) {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value(List{})); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what.front() == '[') {
            auto end = what.find("] ");
            if (end != std::string::npos) what.erase(0, end + 2);
        }
        error_ = what;
        errorPosition_ = position;
        return false;
    }

    std::size_t errorPosition() const { return errorPosition_; }

    const std::optional<std::string>& error() const { return error_; }
    std::optional<Value>& root() { return root_; }
    bool topLevelIsObject() const { return topKind_ == Value::Kind::Table || topKind_ == Value::Kind::Null; }
    Value::Kind topKind() const { return topKind_; }

private:
    struct Frame {
        Value container;
        std::string key;
    };

    bool add(Value v) {
        if (stack_.empty()) {
            topKind_ = v.kind();
            root_ = std::move(v);
            return true;
        }
        // A top level that is not an object is still parsed through, so a
        // syntax error anywhere is reported as such, but nothing is kept.
        if (!keep_) return true;
        Frame& top = stack_.back();
        if (top.container.kind() == Value::Kind::List)
            top.container.asList().push_back(std::move(v));
        else
            top.container.asTable().insert_or_assign(std::move(top.key), std::move(v));  // last wins
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= kMaxDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        if (stack_.empty()) {
            topKind_ = container.kind();
            keep_ = topKind_ == Value::Kind::Table;
        }
        stack_.push_back({keep_ ? std::move(container) : Value(List{}), {}});
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        if (stack_.empty()) {
            if (keep_) root_ = std::move(done);
            return true;
        }
        return add(std::move(done));
    }

    std::vector<Frame> stack_;
    std::optional<Value> root_;
    std::optional<std::string> error_;
    Value::Kind topKind_ = Value::Kind::Null;
    bool keep_ = true;
    std::size_t errorPosition_ = 0;
};

// Line and column (both from 1) of the byte at `position` (counted from 1).
std::string placeOf(std::string_view text, std::size_t position) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < position && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the brackets, counted outside strings, first pass the depth bound
// (counted from 1).
std::size_t tooDeepAt(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

const char* kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::List: return "an array";
    case Value::Kind::String: return "a string";
    case Value::Kind::Bool: return "a boolean";
    default: return "a number";
    }
}

}  // namespace

Expected<Table> json(std::string_view text) {
    TreeBuilder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, true, false);
    if (!ok || builder.error()) {
        std::string message = builder.error().value_or("malformed JSON");
        // Range errors (a number too large) and the depth bound come without
        // a place from the parser.
        if (message.find("line ") == std::string::npos) {
            std::size_t position = builder.errorPosition();
            if (position == 0) position = tooDeepAt(text);
            message += " at " + placeOf(text, position);
        }
        return Error{message};
    }
    if (!builder.topLevelIsObject())
        return Error{std::string("the top-level value is ") + kindName(builder.topKind()) +
                     ", not an object"};
    auto& root = builder.root();
    if (!root || root->isNull()) return Table{};
    return std::move(root->asTable());
}

}  // namespace velmo::config::decode
