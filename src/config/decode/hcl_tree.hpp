// Pieces shared by the two surface forms of HCL: how items land in a table
// and how a fault is reported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/expected.hpp"
#include "config/value.hpp"

namespace velmo::config::decode::hcl_detail {

// The table of one body (the file, a block or an object value) while it is
// being built. Blocks turn into lists of tables, and a repeated block appends
// to the list its predecessor started; any other item replaces what its key
// held before.
class BodyBuilder {
public:
    // `key = value`. `allTables` says the value is a list holding only tables,
    // which a later block of the same key may extend.
    void assign(std::string key, Value value, bool allTables);
    // `key { ... }`: appends to the key's list of tables, or starts one.
    void appendBlock(std::string key, Table block);

    Table take() { return std::move(table_); }

private:
    Value& slot(std::string&& key);

    Table table_;
    // Values of table_ that are lists holding something other than tables;
    // any other list a block may extend. Kept on the side so a repeated block
    // needn't rescan the list, and small because blocks never land here. Map
    // nodes don't move, so the addresses stay valid.
    std::unordered_set<const Value*> mixedLists_;
};

// `block` placed under its labels, innermost label last: labels {a, b} give
// {a: [{b: [block]}]}.
Table wrapInLabels(Table block, std::vector<std::string>& labels);

// "line L, column C: message" for a byte offset into `text`; the column
// counts characters, not bytes.
std::string faultAt(std::string_view text, std::size_t offset, std::string_view message);

// The decoder of the JSON form; `text` starts (after white space) with "{".
Expected<Table> decodeJsonForm(std::string_view text);

}  // namespace velmo::config::decode::hcl_detail
