// The tree builder: events in, settings out, aliases charged to a budget.
#include "config/decode/yaml_tree.hpp"

#include <algorithm>

namespace velmo::config::decode::yaml_detail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// What an alias may cost: a node, or 32 bytes of text, counts one. Copies made
// to remember anchored nodes count too, so nested anchors can't go quadratic.
std::size_t textWeight(std::size_t bytes) { return bytes / 32; }

// The weight that aliases and anchors may add to a document: generous for
// configuration files, yet small enough (some tens of megabytes) that an
// alias bomb fails long before it hurts. A large file gets more.
constexpr std::size_t kAliasBudget = 250'000;

// A deep copy without recursion, also giving the copy's weight.
Value copyTree(const Value& source, std::size_t& weight) {
    auto shallow = [&weight](const Value& v) -> Value {
        ++weight;
        switch (v.kind()) {
        case Value::Kind::List: return Value(List{});
        case Value::Kind::Table: return Value(Table{});
        case Value::Kind::String: weight += textWeight(v.asString().size()); return v;
        default: return v;
        }
    };
    struct Frame {
        const Value* from;
        Value* to;
        std::size_t next = 0;
        Table::const_iterator at{};
    };
    Value root = shallow(source);
    std::vector<Frame> stack;
    auto open = [&stack](const Value& from, Value& to) {
        if (from.kind() == Value::Kind::List) {
            to.asList().reserve(from.asList().size());
            stack.push_back({&from, &to});
        } else if (from.kind() == Value::Kind::Table) {
            stack.push_back({&from, &to, 0, from.asTable().begin()});
        }
    };
    open(source, root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.from->kind() == Value::Kind::List) {
            const List& from = f.from->asList();
            if (f.next == from.size()) {
                stack.pop_back();
                continue;
            }
            const Value& item = from[f.next++];
            List& to = f.to->asList();
            to.push_back(shallow(item));  // reserved: earlier items stay put
            open(item, to.back());
        } else {
            const Table& from = f.from->asTable();
            if (f.at == from.end()) {
                stack.pop_back();
                continue;
            }
            const auto& [key, item] = *f.at++;
            weight += textWeight(key.size());
            Value& slot = f.to->asTable().emplace(key, shallow(item)).first->second;
            open(item, slot);
        }
    }
    return root;
}

// The names that follow a "*" anywhere in the text: a superset of the aliases,
// so anchors nobody refers to need no copy.
std::unordered_set<std::string_view> possibleAliases(std::string_view text) {
    std::unordered_set<std::string_view> names;
    for (std::size_t k = text.find('*'); k != std::string_view::npos; k = text.find('*', k)) {
        const std::size_t start = ++k;
        while (k < text.size() && !isBlank(text[k]) && !isBreak(text[k]) && !isFlowIndicator(text[k])) ++k;
        if (k > start) names.insert(text.substr(start, k - start));
    }
    return names;
}

}  // namespace

TreeBuilder::TreeBuilder(std::string_view text)
    : aliasNames_(possibleAliases(text)), budget_(std::max<std::size_t>(kAliasBudget, text.size() / 8)) {}

std::optional<Error> TreeBuilder::startCollection(bool mapping, std::string_view anchor, Mark mark) {
    if (stack_.empty() && !mapping) return faultAt(mark, "the top level must be a mapping, not a sequence");
    stack_.push_back({mapping ? Value(Table{}) : Value(List{}), {}, false, std::string(anchor)});
    return std::nullopt;
}

std::optional<Error> TreeBuilder::endCollection(Mark mark) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.anchor.empty()) {
        if (auto error = remember(frame.anchor, frame.node, std::nullopt, mark)) return error;
    }
    return deliver(std::move(frame.node), std::nullopt, mark);
}

std::optional<Error> TreeBuilder::scalar(const Scalar& scalar, std::string_view anchor, Mark mark) {
    if (stack_.empty() && !isNullDocument(scalar)) {
        return faultAt(mark, "the top level must be a mapping, not a scalar");
    }
    Value value = resolveScalar(scalar);
    if (!anchor.empty()) {
        if (auto error = remember(anchor, value, scalar.text, mark)) return error;
    }
    return deliver(std::move(value), scalar.text, mark);
}

std::optional<Error> TreeBuilder::alias(std::string_view name, Mark mark) {
    auto found = anchors_.find(std::string(name));
    if (found == anchors_.end()) return faultAt(mark, "unknown anchor " + std::string(name));
    if (auto error = spend(found->second.weight, mark)) return error;
    std::size_t ignored = 0;
    return deliver(copyTree(found->second.value, ignored), found->second.keyText, mark);
}

Table TreeBuilder::result() && { return std::move(root_); }

std::optional<Error> TreeBuilder::spend(std::size_t weight, Mark mark) {
    spent_ += weight;
    if (spent_ > budget_) return faultAt(mark, "aliases expand to too much data");
    return std::nullopt;
}

// `scalarText` is the written text of a scalar; collections have none.
std::optional<Error> TreeBuilder::remember(std::string_view name, const Value& value,
                                           std::optional<std::string_view> scalarText, Mark mark) {
    if (!aliasNames_.contains(name)) return std::nullopt;
    Anchored entry;
    entry.value = copyTree(value, entry.weight);
    if (auto error = spend(entry.weight, mark)) return error;
    entry.keyText = scalarText ? std::string(*scalarText) : describe(value);
    anchors_.insert_or_assign(std::string(name), std::move(entry));
    return std::nullopt;
}

// `keyText` is how the node reads as a key, when it differs from its compact
// text form (a scalar's written text).
std::optional<Error> TreeBuilder::deliver(Value value, std::optional<std::string_view> keyText, Mark mark) {
    if (stack_.empty()) {
        if (value.kind() == Value::Kind::Table) {
            root_ = std::move(value.asTable());
        } else if (!value.isNull()) {
            return faultAt(mark, "the top level must be a mapping");
        }
        return std::nullopt;
    }
    Frame& parent = stack_.back();
    if (parent.node.kind() == Value::Kind::List) {
        parent.node.asList().push_back(std::move(value));
    } else if (!parent.haveKey) {
        parent.key = keyText ? std::string(*keyText) : describe(value);
        parent.haveKey = true;
    } else {
        parent.node.asTable().insert_or_assign(std::move(parent.key), std::move(value));
        parent.key.clear();
        parent.haveKey = false;
    }
    return std::nullopt;
}

}  // namespace velmo::config::decode::yaml_detail
