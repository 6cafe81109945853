// Builds the settings of a YAML document from its parse events, with an
// explicit stack, so no input can recurse through it. It knows nothing of
// the parser that produces the events.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/expected.hpp"
#include "config/decode/yaml_detail.hpp"
#include "config/decode/yaml_scalar.hpp"
#include "config/value.hpp"

namespace velmo::config::decode::yaml_detail {

// The events of one document in order: every start is matched by an end,
// and in a mapping nodes alternate between key and value. The first node
// must be a mapping or a null document. A node as a key reads as its text:
// a scalar's as written, a collection's in its compact text form; the last
// of two equal keys wins.
//
// Aliases copy the node their anchor names; every copy, and every copy kept
// for an anchor, is charged against a budget that grows with the text, so
// an alias bomb fails long before it hurts.
class TreeBuilder {
public:
    // `text` is the whole stream: anchors that no "*" in it can name are
    // not kept.
    explicit TreeBuilder(std::string_view text);

    // `anchor` is empty when the node has none.
    std::optional<Error> startCollection(bool mapping, std::string_view anchor, Mark mark);
    std::optional<Error> endCollection(Mark mark);
    std::optional<Error> scalar(const Scalar& scalar, std::string_view anchor, Mark mark);
    std::optional<Error> alias(std::string_view name, Mark mark);

    Table result() &&;

private:
    struct Frame {
        Value node;  // a List or a Table
        std::string key;
        bool haveKey = false;
        std::string anchor;
    };
    struct Anchored {
        Value value;
        std::string keyText;  // how the node reads as a mapping key
        std::size_t weight = 0;
    };

    std::optional<Error> spend(std::size_t weight, Mark mark);
    std::optional<Error> remember(std::string_view name, const Value& value,
                                  std::optional<std::string_view> scalarText, Mark mark);
    std::optional<Error> deliver(Value value, std::optional<std::string_view> keyText, Mark mark);

    std::unordered_set<std::string_view> aliasNames_;
    std::unordered_map<std::string, Anchored> anchors_;
    std::vector<Frame> stack_;
    Table root_;
    std::size_t budget_;
    std::size_t spent_ = 0;
};

}  // namespace velmo::config::decode::yaml_detail
