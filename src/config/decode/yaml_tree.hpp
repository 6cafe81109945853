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
#include "config/builder.hpp"
#include "config/decode/yaml_detail.hpp"
#include "config/decode/yaml_scalar.hpp"

namespace velmo::config::decode::yaml_detail {

// The events of one document in order: every start is matched by an end,
// and in a mapping nodes alternate between key and value. The first node
// must be a mapping or a null document. A node as a key reads as its text:
// a scalar's as written, a collection's in its compact text form (keys as
// written); the last of two equal keys wins.
//
// An alias stands for the node its anchor names, which the tree then holds
// in both places. Every alias, and every anchored node kept for one, is
// charged its size against a budget that grows with the text, so an alias
// bomb fails long before any walk of the tree hurts.
class TreeBuilder {
public:
    // `text` is the whole stream: anchors that no "*" in it can name are
    // not kept.
    TreeBuilder(std::string_view text, Keys keys);

    // `anchor` is empty when the node has none.
    std::optional<Error> startCollection(bool mapping, std::string_view anchor, Mark mark);
    std::optional<Error> endCollection(Mark mark);
    std::optional<Error> scalar(const Scalar& scalar, std::string_view anchor, Mark mark);
    std::optional<Error> alias(std::string_view name, Mark mark);

    Settings result() &&;

private:
    enum class Role : unsigned char { Top, Value, Key };
    struct Frame {
        bool mapping;
        Role role;
        bool folds;      // keys of tables placed here are folded
        bool recorded;   // the copy as written is being built too
        bool recordRoot; // ... starting at this collection
        bool haveKey = false;  // the builders were given the key of the next value
        std::string anchor;
    };
    // An anchored node. A table whose keys were folded keeps a copy as
    // written beside it, for an alias where keys are not folded (in a list,
    // in a key) and for its text form; anything else is the same wherever
    // it stands.
    struct Anchored {
        Node node;
        Node asWritten;
        bool folded = false;
        std::size_t weight = 0;
        std::optional<std::string> keyText;  // a scalar's written text
    };

    bool aliasable(std::string_view anchor) const {
        return !anchor.empty() && aliasNames_.contains(std::string(anchor));
    }
    std::optional<Error> spend(std::size_t weight, Mark mark);
    std::optional<Error> remember(const std::string& name, Anchored anchored, Mark mark);
    // Names the next value of the innermost mapping (in the copy too).
    void nameNext(Frame& parent, std::string_view key);
    void placeAlias(const Anchored& anchored, const Frame& parent);

    Keys keys_;
    Builder out_;
    // Copies as written of folded anchored tables, while they are built.
    std::optional<Builder> copies_;
    // Copies: the text behind the parser may be given back as it reads on.
    std::unordered_set<std::string> aliasNames_;
    std::unordered_map<std::string, Anchored> anchors_;
    std::vector<Frame> stack_;
    std::size_t budget_;
    std::size_t spent_ = 0;
};

}  // namespace velmo::config::decode::yaml_detail
