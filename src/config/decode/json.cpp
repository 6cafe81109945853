#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "config/decode/decoders.hpp"
#include "config/decode/json_reader.hpp"
#include "config/decode/read_behind.hpp"

namespace velmo::config::decode {
namespace {

using json_detail::Fault;

// Feeds the reader's events to the builder. A top level that is not an
// object is still read through, so a syntax error anywhere is reported as
// such, but nothing of it is kept.
class Handler : public json_detail::NumbersAsText {
public:
    Handler(Builder& builder, ReadBehind& behind, std::size_t base)
        : builder_(builder), behind_(behind), base_(base) {}

    bool Null() { return scalar("null", [&] { builder_.null(); }); }
    bool Bool(bool b) { return scalar("a boolean", [&] { builder_.boolean(b); }); }
    // An integer that fits 64 bits stays one, anything else becomes the
    // nearest double.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string_view literal(s, n);
        if (auto i = json_detail::integerValue(literal)) return scalar("a number", [&] { builder_.integer(*i); });
        const double d = json_detail::numberValue(literal);
        if (std::isinf(d)) {
            fault = Fault{stream->Tell() - n, rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig)};
            return false;
        }
        return scalar("a number", [&] { builder_.real(d); });
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        if (checkSurrogates && json_detail::holdsLoneSurrogate(text)) return fail(json_detail::kLoneSurrogate);
        return scalar("a string", [&] { builder_.string(text); });
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        std::string_view text(s, n);
        if (checkSurrogates && json_detail::holdsLoneSurrogate(text)) return fail(json_detail::kLoneSurrogate);
        if (keep_) builder_.key(text);
        behind_.readTo(base_ + stream->Tell());
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // What the top-level value was, when it was not an object: "a string",
    // "null" and so on; empty for an object.
    const char* top() const { return top_; }

    rapidjson::MemoryStream* stream = nullptr;
    bool checkSurrogates = true;
    std::optional<Fault> fault;

private:
    template <class Add>
    bool scalar(const char* kind, Add add) {
        if (depth_ == 0) top_ = kind;
        else if (keep_) add();
        return true;
    }

    bool open(bool isObject) {
        if (depth_ == 0) {
            // The builder's top table stands for a top-level object.
            keep_ = isObject;
            if (!isObject) top_ = "an array";
        } else if (depth_ >= kMaxDepth) {
            fault = Fault{stream->Tell() - 1, "nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
            return false;
        } else if (keep_) {
            if (isObject) builder_.beginTable();
            else builder_.beginList();
        }
        ++depth_;
        return true;
    }

    bool close() {
        if (--depth_ > 0 && keep_) builder_.end();
        return true;
    }

    bool fail(std::string message) {
        fault = Fault{stream->Tell(), std::move(message)};
        return false;
    }

    Builder& builder_;
    ReadBehind& behind_;
    std::size_t base_;  // where the reader's text starts in the file's
    std::size_t depth_ = 0;
    bool keep_ = false;
    const char* top_ = "";
};

}  // namespace

Expected<Settings> json(std::string_view text, Keys keys, Progress progress) {
    // A UTF-8 byte-order mark is no part of the JSON text.
    const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Builder builder(keys);
    ReadBehind behind(text, progress);
    Handler handler(builder, behind, mark);
    if (auto fault = json_detail::read(text.substr(mark), handler))
        return Error{behind.faultAt(mark + fault->offset, fault->message, Columns::Bytes)};
    std::string_view top = handler.top();
    if (!top.empty() && top != "null")
        return Error{"the top-level value is " + std::string(top) + ", not an object"};
    return std::move(builder).finish();
}

}  // namespace velmo::config::decode
