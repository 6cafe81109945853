// Carries the YAML decoder's tree of config::Value over into a settings
// tree, until that decoder builds one itself.
#include <vector>

#include "config/decode/decoders.hpp"

namespace velmo::config::decode {

// Replays an already decoded YAML tree as builder calls, depth first with an explicit stack, so
// nesting takes heap memory rather than call depth. A key comes before its value, and a nested
// container's contents fall between its begin and its end: {a: [1]} gives key a, beginList,
// integer 1, end, then finish.
Expected<Settings> yamlSettings(std::string_view text, Keys keys, Progress progress) {
    auto decoded = yaml(text);
    if (!decoded) return decoded.error();
    progress(text.size());  // the older tree holds copies of what it needs
    Builder builder(keys);
    struct Walk {
        const Value* value;
        std::size_t next = 0;
        Table::const_iterator at{};
    };
    // Frames keep pointers and iterators into this value, so it must outlive the stack and stay
    // unchanged during the walk.
    Value top(std::move(decoded).value());
    std::vector<Walk> stack{{&top, 0, top.asTable().begin()}};
    while (!stack.empty()) {
        // The cursor in w moves on before a child is pushed, because push_back may move the frames
        // and leave w dangling.
        Walk& w = stack.back();
        const Value* child;
        if (w.value->kind() == Value::Kind::List) {
            const List& list = w.value->asList();
            if (w.next == list.size()) child = nullptr;
            else child = &list[w.next++];
        } else if (w.at == w.value->asTable().end()) {
            child = nullptr;
        } else {
            builder.key(w.at->first);
            child = &w.at->second;
            ++w.at;
        }
        if (child == nullptr) {
            stack.pop_back();
            // The root was never begun on the builder, so it gets no end either.
            if (!stack.empty()) builder.end();
            continue;
        }
        switch (child->kind()) {
        case Value::Kind::Null: builder.null(); break;
        case Value::Kind::Bool: builder.boolean(child->asBool()); break;
        case Value::Kind::Integer: builder.integer(child->asInteger()); break;
        case Value::Kind::Float: builder.real(child->asFloat()); break;
        case Value::Kind::String: builder.string(child->asString()); break;
        case Value::Kind::List:
            builder.beginList();
            stack.push_back({child});
            break;
        case Value::Kind::Table:
            builder.beginTable();
            stack.push_back({child, 0, child->asTable().begin()});
            break;
        }
    }
    return std::move(builder).finish();
}

}  // namespace velmo::config::decode
