// HCL version 1, JSON form: nlohmann's event parser validates the JSON, and
// the events are mapped onto the same tree the native form builds (objects
// under a key become lists of tables, as blocks do). The event interface
// keeps repeated member names, which the DOM would drop.
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/decode/decoders.hpp"
#include "config/decode/hcl_tree.hpp"

namespace velmo::config::decode::hcl_detail {
namespace {

// Byte offset of the `index`th event-producing token (string, number,
// literal or bracket) of a JSON text that parsed fine up to that point. Only
// used to place a fault our handler found, so speed doesn't matter much.
std::size_t eventOffset(std::string_view text, std::size_t index) {
    std::size_t i = 0;
    std::size_t seen = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == ',') {
            ++i;
            continue;
        }
        if (seen++ == index) return i;
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '{' || c == '}' || c == '[' || c == ']') {
            ++i;
        } else {
            while (i < text.size() && std::string_view(" \t\r\n:,{}[]\"").find(text[i]) == std::string_view::npos) ++i;
        }
    }
    return text.size();
}

struct JsonFrame {
    bool isObject = true;
    BodyBuilder body;
    std::string key;  // member being read
    List list;
    bool allTables = true;
};

class Handler {
public:
    using json = nlohmann::json;

    bool null() { return scalar(Value(std::string())); }
    bool boolean(bool b) { return scalar(Value(b)); }
    bool number_integer(json::number_integer_t v) { return scalar(Value(static_cast<std::int64_t>(v))); }
    bool number_unsigned(json::number_unsigned_t v) {
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return fail("integer out of range");
        return scalar(Value(static_cast<std::int64_t>(v)));
    }
    bool number_float(json::number_float_t v, const std::string& literal) {
        // The event parser falls back to a float for integers too big for
        // 64 bits; those fail, as they do in the native form.
        if (literal.find_first_of(".eE") == std::string::npos) return fail("integer out of range");
        if (!std::isfinite(v)) return fail("number out of range");
        return scalar(Value(static_cast<double>(v)));
    }
    bool string(std::string& s) { return scalar(Value(std::move(s))); }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(std::string& k) {
        ++events_;
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        std::size_t at = position > 0 ? position - 1 : 0;
        if (e.id == 406) {
            // A float beyond the double range; the position is past the
            // literal, which is the last token read.
            faultOffset_ = at >= token.size() ? at + 1 - token.size() : 0;
            faultMessage_ = "number out of range";
            return false;
        }
        // Keep the parser's reason, without its own "[json.exception...] parse
        // error at ...:" prefix.
        std::string_view what = e.what();
        std::size_t lead = what.find("parse error");
        if (lead != std::string_view::npos) {
            std::size_t colon = what.find(": ", lead);
            if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
        }
        faultOffset_ = at;
        faultMessage_ = what;
        return false;
    }

    std::optional<std::pair<std::size_t, std::string>> fault(std::string_view text) const {
        if (faultMessage_.empty()) return std::nullopt;
        std::size_t at = faultOffset_ ? *faultOffset_ : eventOffset(text, faultEvent_);
        return std::pair{at, faultMessage_};
    }

    Table take() { return std::move(result_); }

private:
    bool fail(std::string message) {
        faultEvent_ = events_;
        faultMessage_ = std::move(message);
        return false;
    }

    bool open(bool isObject) {
        // The root object is level 0, as the file's own body is natively.
        if (frames_.size() > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        ++events_;
        JsonFrame& f = frames_.emplace_back();
        f.isObject = isObject;
        return true;
    }

    bool close() {
        ++events_;
        JsonFrame done = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty()) {
            result_ = done.body.take();
            return true;
        }
        JsonFrame& parent = frames_.back();
        if (!done.isObject) return deliver(Value(std::move(done.list)), done.allTables);
        if (!parent.isObject) return deliver(Value(done.body.take()), false);
        // A member holding an object is a block.
        parent.body.appendBlock(std::move(parent.key), done.body.take());
        return true;
    }

    bool scalar(Value v) {
        ++events_;
        return deliver(std::move(v), false);
    }

    bool deliver(Value v, bool allTables) {
        JsonFrame& parent = frames_.back();
        if (parent.isObject) {
            parent.body.assign(std::move(parent.key), std::move(v), allTables);
        } else {
            parent.allTables = parent.allTables && v.kind() == Value::Kind::Table;
            parent.list.push_back(std::move(v));
        }
        return true;
    }

    std::deque<JsonFrame> frames_;
    Table result_;
    std::size_t events_ = 0;
    std::size_t faultEvent_ = 0;
    std::optional<std::size_t> faultOffset_;
    std::string faultMessage_;
};

}  // namespace

Expected<Table> decodeJsonForm(std::string_view text) {
    Handler handler;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
    if (auto fault = handler.fault(text)) return Error{faultAt(text, fault->first, fault->second)};
    if (!ok) return Error{faultAt(text, 0, "invalid JSON")};
    return handler.take();
}

}  // namespace velmo::config::decode::hcl_detail
