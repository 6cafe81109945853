// The tree builder: events in, settings out, aliases charged to a budget.
#include "config/decode/yaml_tree.hpp"

#include <algorithm>

namespace velmo::config::decode::yaml_detail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// What an alias may cost: a node, or 32 bytes of text, counts one. Anchored
// nodes kept for aliases count too, so nested anchors can't go quadratic.
std::size_t textWeight(std::size_t bytes) { return bytes / 32; }

// The weight that aliases and anchors may add to a document: generous for
// configuration files, yet small enough (some tens of megabytes) that an
// alias bomb fails long before it hurts. A large file gets more.
constexpr std::size_t kAliasBudget = 250'000;

// The weight of a tree as written, shared subtrees counted wherever they
// stand; walked with an explicit stack.
std::size_t weightOf(const Node& top) {
    std::size_t weight = 0;
    std::vector<const Node*> pending{&top};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        ++weight;
        switch (n->kind()) {
        case Node::Kind::String: weight += textWeight(n->asString().size()); break;
        case Node::Kind::List:
            for (const Node& item : n->asList()) pending.push_back(&item);
            break;
        case Node::Kind::Table:
            for (const Entry& e : n->asTable()) {
                weight += textWeight(e.key().size());
                pending.push_back(&e.value);
            }
            break;
        default: break;
        }
    }
    return weight;
}

// The names that follow a "*" anywhere in the text: a superset of the aliases,
// so anchors nobody refers to need no copy.
std::unordered_set<std::string> possibleAliases(std::string_view text) {
    std::unordered_set<std::string> names;
    for (std::size_t k = text.find('*'); k != std::string_view::npos; k = text.find('*', k)) {
        const std::size_t start = ++k;
        while (k < text.size() && !isBlank(text[k]) && !isBreak(text[k]) && !isFlowIndicator(text[k])) ++k;
        if (k > start) names.emplace(text.substr(start, k - start));
    }
    return names;
}

}  // namespace

TreeBuilder::TreeBuilder(std::string_view text, Keys keys)
    : keys_(keys), out_(keys), aliasNames_(possibleAliases(text)),
      budget_(std::max<std::size_t>(kAliasBudget, text.size() / 8)) {}

void TreeBuilder::nameNext(Frame& parent, std::string_view key) {
    out_.key(key);
    if (parent.recorded) copies_->key(key);
    parent.haveKey = true;
}

std::optional<Error> TreeBuilder::startCollection(bool mapping, std::string_view anchor, Mark mark) {
    if (stack_.empty()) {
        if (!mapping) return faultAt(mark, "the top level must be a mapping, not a sequence");
        // The builder's top table stands for it; only its weight is needed
        // of a copy, as nothing can name it before the document ends.
        const bool record = aliasable(anchor);
        if (record) {
            if (!copies_) copies_.emplace(Keys::AsWritten);
            copies_->beginTable(true);
        }
        stack_.push_back({true, Role::Top, keys_ == Keys::Folded, record, record, false, std::string(anchor)});
        return std::nullopt;
    }
    Frame& parent = stack_.back();
    const bool asKey = parent.mapping && !parent.haveKey;
    const bool folds = mapping && !asKey && parent.folds;
    bool recorded = parent.recorded && !asKey, root = false;
    if (asKey) {
        // Built on its own for its text form, keys as written.
        if (mapping) out_.beginTable(true);
        else out_.beginList();
    } else {
        const bool copy = parent.recorded;
        parent.haveKey = false;
        if (mapping) out_.beginTable();
        else out_.beginList();
        if (copy) {
            if (mapping) copies_->beginTable();
            else copies_->beginList();
        } else if (folds && aliasable(anchor)) {
            if (!copies_) copies_.emplace(Keys::AsWritten);
            copies_->beginTable(true);
            recorded = root = true;
        }
    }
    stack_.push_back({mapping, asKey ? Role::Key : Role::Value, folds, recorded, root, false, std::string(anchor)});
    return std::nullopt;
}

std::optional<Error> TreeBuilder::endCollection(Mark mark) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Node copy;
    if (frame.recorded) copy = frame.recordRoot ? copies_->endDetached() : copies_->end();
    if (frame.role == Role::Top) {
        if (aliasable(frame.anchor)) return spend(weightOf(copy), mark);
        return std::nullopt;
    }
    const Node node = frame.role == Role::Key ? out_.endDetached() : out_.end();
    if (aliasable(frame.anchor)) {
        Anchored anchored;
        anchored.node = node;
        anchored.folded = frame.mapping && frame.folds;
        anchored.asWritten = anchored.folded ? copy : node;
        anchored.weight = weightOf(anchored.asWritten);
        if (auto error = remember(frame.anchor, std::move(anchored), mark)) return error;
    }
    if (frame.role == Role::Key) nameNext(stack_.back(), describe(node));
    return std::nullopt;
}

std::optional<Error> TreeBuilder::scalar(const Scalar& scalar, std::string_view anchor, Mark mark) {
    if (stack_.empty()) {
        if (!isNullDocument(scalar)) return faultAt(mark, "the top level must be a mapping, not a scalar");
        return std::nullopt;
    }
    Frame& parent = stack_.back();
    const bool asKey = parent.mapping && !parent.haveKey;
    Node value;
    if (!asKey || aliasable(anchor)) value = resolveScalar(scalar, out_);
    if (aliasable(anchor)) {
        Anchored anchored;
        anchored.node = anchored.asWritten = value;
        anchored.weight = weightOf(value);
        anchored.keyText = std::string(scalar.text);
        if (auto error = remember(std::string(anchor), std::move(anchored), mark)) return error;
    }
    if (asKey) {
        nameNext(parent, scalar.text);
        return std::nullopt;
    }
    parent.haveKey = false;
    out_.node(value);
    if (parent.recorded) copies_->node(value);
    return std::nullopt;
}

std::optional<Error> TreeBuilder::alias(std::string_view name, Mark mark) {
    auto found = anchors_.find(std::string(name));
    if (found == anchors_.end()) return faultAt(mark, "unknown anchor " + std::string(name));
    const Anchored& anchored = found->second;
    if (auto error = spend(anchored.weight, mark)) return error;
    // Nothing is anchored before the top node of the first document starts.
    Frame& parent = stack_.back();
    if (parent.mapping && !parent.haveKey) {
        nameNext(parent, anchored.keyText ? *anchored.keyText : describe(anchored.asWritten));
        return std::nullopt;
    }
    parent.haveKey = false;
    placeAlias(anchored, parent);
    // The copy lives no longer than the tree, so it may stand on its nodes.
    if (parent.recorded) copies_->node(anchored.asWritten);
    return std::nullopt;
}

void TreeBuilder::placeAlias(const Anchored& anchored, const Frame& parent) {
    // A table placed where keys fold reads folded, anywhere else as written;
    // a list, or a scalar, reads the same anywhere.
    if (anchored.node.kind() != Node::Kind::Table || anchored.folded == parent.folds) {
        out_.node(anchored.node);
        return;
    }
    out_.beginTable();
    out_.replay(anchored.asWritten);
    out_.end();
}

Settings TreeBuilder::result() && { return std::move(out_).finish(); }

std::optional<Error> TreeBuilder::spend(std::size_t weight, Mark mark) {
    spent_ += weight;
    if (spent_ > budget_) return faultAt(mark, "aliases expand to too much data");
    return std::nullopt;
}

std::optional<Error> TreeBuilder::remember(const std::string& name, Anchored anchored, Mark mark) {
    if (auto error = spend(anchored.weight, mark)) return error;
    anchors_.insert_or_assign(name, std::move(anchored));
    return std::nullopt;
}

}  // namespace velmo::config::decode::yaml_detail
