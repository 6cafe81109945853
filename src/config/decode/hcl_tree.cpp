/*
 * Gathers a body's items in arrival order and settles repeated keys only when the body ends.
 * Emitting sorts the items, folds each key's run into one value and writes it to the table open in
 * the builder. Label wrapping shares no state with this and builds its nodes detached.
 */
#include "config/decode/hcl_tree.hpp"

#include <algorithm>

namespace velmo::config::decode::hcl_detail {

void BodyBuilder::assign(std::string key, Node value, bool allTables) {
    items_.push_back({std::move(key), value, false, allTables});
}

void BodyBuilder::appendBlock(std::string key, Node block) {
    items_.push_back({std::move(key), block, true, false});
}

void BodyBuilder::emit(Builder& out) {
    // The sort must be stable: the fold below depends on arrival order within a key.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    std::vector<Node> blocks;
    for (std::size_t i = 0; i < items_.size();) {
        // The items of one key, in the order they came.
        std::size_t end = i + 1;
        while (end < items_.size() && items_[end].key == items_[i].key) ++end;
        const Item* assigned = nullptr;
        bool extending = false;  // blocks are being gathered into a list
        blocks.clear();
        for (std::size_t k = i; k < end; ++k) {
            const Item& item = items_[k];
            if (!item.block) {
                assigned = &item;
                // Drops blocks gathered so far: block A, then `x = 1`, then block B leaves just
                // [B].
                extending = false;
                continue;
            }
            if (!extending) {
                blocks.clear();
                // A list of tables only is extended; anything else is replaced.
                if (assigned != nullptr && assigned->value.kind() == Node::Kind::List && assigned->allTables)
                    for (const Node& n : assigned->value.asList()) blocks.push_back(n);
                extending = true;
            }
            blocks.push_back(item.value);
        }
        out.key(items_[i].key);
        if (extending) {
            out.beginList();
            for (const Node& n : blocks) out.node(n);
            out.end();
        } else {
            // Never null here: a run has at least one item, and without `extending` its last one
            // was an assignment.
            out.node(assigned->value);
        }
        i = end;
    }
    items_.clear();
}

Node wrapInLabels(Node block, const std::vector<std::string>& labels, Builder& out) {
    // Goes from the innermost label outwards, each pass wrapping the previous result; with no
    // labels the block returns unchanged.
    for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
        out.beginList();
        out.node(block);
        Node one = out.endDetached();
        out.beginTable(true);
        out.key(*label);
        out.node(one);
        block = out.endDetached();
    }
    return block;
}

}  // namespace velmo::config::decode::hcl_detail
