// The older settings tree, which the YAML decoder still builds; the store
// keeps config::Settings (settings.hpp), and decode::yamlSettings carries a
// tree of this kind over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velmo::config {

class Value;
using List = std::vector<Value>;
using Table = std::map<std::string, Value, std::less<>>;

// One node of the settings tree: null, a boolean, a number, a text, a list or
// a table. Destruction is iterative, so a deep tree cannot exhaust the stack.
class Value {
public:
    enum class Kind { Null, Bool, Integer, Float, String, List, Table };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int v) : data_(std::int64_t{v}) {}
    Value(std::int64_t v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(List l) : data_(std::move(l)) {}
    Value(Table t) : data_(std::move(t)) {}

    Value(Value&& other) noexcept : data_(std::move(other.data_)) { other.data_ = std::monostate{}; }
    Value& operator=(Value&& other) noexcept;
    // Copies walk the tree with an explicit stack, so depth costs no stack.
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    bool asBool() const { return std::get<bool>(data_); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(data_); }
    double asFloat() const { return std::get<double>(data_); }
    const std::string& asString() const { return std::get<std::string>(data_); }
    std::string& asString() { return std::get<std::string>(data_); }
    const List& asList() const { return std::get<List>(data_); }
    List& asList() { return std::get<List>(data_); }
    const Table& asTable() const { return std::get<Table>(data_); }
    Table& asTable() { return std::get<Table>(data_); }

    // Walked with an explicit stack, like copies.
    friend bool operator==(const Value& a, const Value& b);

private:
    // Moves this node's children onto `out`, leaving it without any.
    void releaseChildren(std::vector<Value>& out);

    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Table> data_;
};

// A compact, deterministic text form of a tree, for tests and diagnostics:
// {a: 1, b: [true, "x"]}.
std::string describe(const Value& value);

}  // namespace velmo::config
