#include "config/value.hpp"

#include <cstdio>

namespace velmo::config {

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value old(std::move(*this));  // torn down iteratively by its destructor
        data_ = std::move(other.data_);
        other.data_ = std::monostate{};
    }
    return *this;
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
