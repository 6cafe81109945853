/*
 * Copies, compares, destroys and prints trees of nested values, keeping the nodes still to visit
 * in a vector on the heap so that depth adds no call levels. The code leans on a moved-from Value
 * being null: content has one owner at a time, and what a move leaves behind is cheap to destroy.
 * A copy makes the parent first and fills it through pointers, so a child must keep its address
 * once queued. Both assignments end in the move assignment, which leaves the old content to the
 * destructor.
 */
#include "config/value.hpp"

#include <cstdio>
#include <utility>
#include <vector>

namespace velmo::config {

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value old(std::move(*this));  // torn down iteratively by its destructor
        // The old content has left data_ but is still alive here, so a node can take over its own
        // child: in v = std::move(v.asList()[0]) the element sits in the buffer that old owns
        // until the block ends.
        data_ = std::move(other.data_);
        other.data_ = std::monostate{};
    }
    return *this;
}

namespace {

// The value without its children: a list or a table comes out empty.
Value shallow(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::List: {
        List items;
        items.reserve(v.asList().size());  // so the copies below never move
        return Value(std::move(items));
    }
    case Value::Kind::Table: return Value(Table{});
    case Value::Kind::Null: return Value(nullptr);
    case Value::Kind::Bool: return Value(v.asBool());
    case Value::Kind::Integer: return Value(v.asInteger());
    case Value::Kind::Float: return Value(v.asFloat());
    case Value::Kind::String: return Value(v.asString());
    }
    return Value();
}

}  // namespace

// Each pair is a source node and its copy that still lacks children. For {a: [1, 2]} the root
// starts as an empty table; its pair adds a as an empty list with room for two, and that pair
// appends 1 and 2. The delegated constructor has finished by then, so an exception in the loop
// still destroys the partial copy.
Value::Value(const Value& other) : Value(shallow(other)) {
    std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (from->kind() == Kind::List) {
            for (const Value& item : from->asList()) {
                to->asList().push_back(shallow(item));
                pending.emplace_back(&item, &to->asList().back());
            }
        } else if (from->kind() == Kind::Table) {
            // Map nodes keep their address while others are inserted, so the queued pointers hold
            // without a reserve.
            for (const auto& [key, item] : from->asTable())
                pending.emplace_back(&item, &to->asTable().emplace(key, shallow(item)).first->second);
        }
    }
}

Value& Value::operator=(const Value& other) {
    // The copy is complete before this node changes, so a failed allocation leaves it as it was.
    if (this != &other) *this = Value(other);
    return *this;
}

bool operator==(const Value& a, const Value& b) {
    std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
        case Value::Kind::List: {
            const List &l = x->asList(), &m = y->asList();
            if (l.size() != m.size()) return false;
            for (std::size_t i = 0; i < l.size(); ++i) pending.emplace_back(&l[i], &m[i]);
            break;
        }
        case Value::Kind::Table: {
            const Table &t = x->asTable(), &u = y->asTable();
            if (t.size() != u.size()) return false;
            for (auto i = t.begin(), j = u.begin(); i != t.end(); ++i, ++j) {
                if (i->first != j->first) return false;
                pending.emplace_back(&i->second, &j->second);
            }
            break;
        }
        case Value::Kind::Null: break;
        case Value::Kind::Bool: if (x->asBool() != y->asBool()) return false; break;
        case Value::Kind::Integer: if (x->asInteger() != y->asInteger()) return false; break;
        // NaN fails this even against itself, so a tree holding one is unequal to its own copy.
        case Value::Kind::Float: if (!(x->asFloat() == y->asFloat())) return false; break;
        case Value::Kind::String: if (x->asString() != y->asString()) return false; break;
        }
    }
    return true;
}

namespace {

// Only a child that holds children of its own needs the pending list; the
// rest are destroyed in place, which cannot recurse.
bool holdsChildren(const Value& v) {
    return (v.kind() == Value::Kind::List && !v.asList().empty()) ||
           (v.kind() == Value::Kind::Table && !v.asTable().empty());
}

}  // namespace

void Value::releaseChildren(std::vector<Value>& out) {
    if (auto* list = std::get_if<List>(&data_)) {
        for (auto& item : *list)
            if (holdsChildren(item)) out.push_back(std::move(item));
        list->clear();
    } else if (auto* table = std::get_if<Table>(&data_)) {
        for (auto& entry : *table)
            if (holdsChildren(entry.second)) out.push_back(std::move(entry.second));
        table->clear();
    }
}

Value::~Value() {
    const auto* list = std::get_if<List>(&data_);
    const auto* table = std::get_if<Table>(&data_);
    if ((list == nullptr || list->empty()) && (table == nullptr || table->empty())) return;
    std::vector<Value> pending;
    releaseChildren(pending);
    while (!pending.empty()) {
        // Taken out before the pop, because releaseChildren pushes onto this same vector; node's
        // own destructor then finds no children and returns early.
        Value node(std::move(pending.back()));
        pending.pop_back();
        node.releaseChildren(pending);
    }
}

namespace {

void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// next counts the children already started, which in a list is also the index of the coming one;
// at serves tables only.
struct Frame {
    const Value* value;
    std::size_t next = 0;
    Table::const_iterator at{};
};

}  // namespace

std::string describe(const Value& root) {
    std::string out;
    std::vector<Frame> stack;
    auto open = [&](const Value& v) {
        switch (v.kind()) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return;
        case Value::Kind::Integer: out += std::to_string(v.asInteger()); return;
        case Value::Kind::Float: {
            char buf[40];
            // 17 significant digits tell finite doubles apart: 0.1 gives 0.10000000000000001. The
            // float 1.0 prints as 1, just like the integer.
            std::snprintf(buf, sizeof buf, "%.17g", v.asFloat());
            out += buf;
            return;
        }
        case Value::Kind::String: appendQuoted(out, v.asString()); return;
        case Value::Kind::List: out += '['; stack.push_back({&v}); return;
        case Value::Kind::Table: out += '{'; stack.push_back({&v, 0, v.asTable().begin()}); return;
        }
    };
    open(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.value->kind() == Value::Kind::List) {
            const List& l = f.value->asList();
            if (f.next == l.size()) { out += ']'; stack.pop_back(); continue; }
            // Counted before open runs, since open may push a frame and so move the one f refers
            // to. The first child sees 0, gets no comma and is l[0].
            if (f.next++ > 0) out += ", ";
            open(l[f.next - 1]);
        } else {
            const Table& t = f.value->asTable();
            if (f.at == t.end()) { out += '}'; stack.pop_back(); continue; }
            if (f.next++ > 0) out += ", ";
            const auto& entry = *f.at++;
            out += entry.first;
            out += ": ";
            open(entry.second);
        }
    }
    return out;
}

}  // namespace velmo::config
