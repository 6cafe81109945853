// HCL version 1, JSON form: the shared JSON reader validates the JSON, and
// its events are mapped onto the same tree the native form builds (objects
// under a key become lists of tables, as blocks do). The event interface
// keeps repeated member names, which a document model would drop.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "config/decode/decoders.hpp"
#include "config/decode/hcl_tree.hpp"
#include "config/decode/json_reader.hpp"
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode::hcl_detail {
namespace {

using json_detail::Fault;

struct JsonFrame {
    bool isObject = true;
    BodyBuilder body;
    std::string key;  // member being read
    bool allTables = true;
};

// Objects gather their members and become tables when they end; arrays are
// built in the builder as they are read.
class Handler : public json_detail::NumbersAsText {
public:
    Handler(Builder& out, ReadBehind& behind) : out_(out), behind_(behind) {}

    bool Null() { return scalar(out_.text("")); }
    bool Bool(bool b) { return scalar(Builder::booleanValue(b)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view literal(s, n);
        const std::size_t start = stream->Tell() - n;
        if (literal.find_first_of(".eE") == std::string_view::npos) {
            auto v = json_detail::integerValue(literal);
            if (!v) return fail(start, "integer out of range");
            return scalar(Builder::integerValue(*v));
        }
        double d = json_detail::numberValue(literal);
        if (!std::isfinite(d)) return fail(start, "number out of range");
        return scalar(Builder::realValue(d));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        if (checkSurrogates && json_detail::holdsLoneSurrogate(text)) return fail(stream->Tell(), json_detail::kLoneSurrogate);
        return scalar(out_.text(text));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        if (checkSurrogates && json_detail::holdsLoneSurrogate(text)) return fail(stream->Tell(), json_detail::kLoneSurrogate);
        frames_.back().key.assign(text);
        behind_.readTo(stream->Tell());
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    rapidjson::MemoryStream* stream = nullptr;
    bool checkSurrogates = true;
    std::optional<Fault> fault;

private:
    bool fail(std::size_t at, std::string message) {
        fault = Fault{at, std::move(message)};
        return false;
    }

    bool open(bool isObject) {
        // The root object is level 0, as the file's own body is natively.
        if (frames_.size() > kMaxDepth)
            return fail(stream->Tell() - 1, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        frames_.emplace_back().isObject = isObject;
        if (!isObject) out_.beginList();
        return true;
    }

    bool close() {
        JsonFrame done = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty()) {
            done.body.emit(out_);  // into the top table
            return true;
        }
        JsonFrame& parent = frames_.back();
        if (!done.isObject) {
            if (parent.isObject) {
                parent.body.assign(std::move(parent.key), out_.endDetached(), done.allTables);
            } else {
                out_.end();
                parent.allTables = false;
            }
            return true;
        }
        if (!parent.isObject) {
            out_.beginTable();
            done.body.emit(out_);
            out_.end();
            return true;
        }
        // A member holding an object is a block.
        out_.beginTable(true);
        done.body.emit(out_);
        parent.body.appendBlock(std::move(parent.key), out_.endDetached());
        return true;
    }

    bool scalar(Node v) {
        JsonFrame& parent = frames_.back();
        if (parent.isObject) {
            parent.body.assign(std::move(parent.key), v, false);
        } else {
            parent.allTables = false;
            out_.node(v);
        }
        return true;
    }

    Builder& out_;
    ReadBehind& behind_;
    std::deque<JsonFrame> frames_;
};

}  // namespace

Expected<Settings> decodeJsonForm(std::string_view text, Keys keys, Progress progress) {
    Builder out(keys);
    ReadBehind behind(text, progress);
    Handler handler(out, behind);
    if (auto fault = json_detail::read(text, handler))
        return Error{behind.faultAt(fault->offset, fault->message, Columns::Characters)};
    return std::move(out).finish();
}

}  // namespace velmo::config::decode::hcl_detail
