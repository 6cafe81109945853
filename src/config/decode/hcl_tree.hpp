// Pieces shared by the two surface forms of HCL: how the items of a body
// land in its table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/builder.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config::decode::hcl_detail {

// The items of one body (the file, a block or an object value) while it is
// read; its table is built when it ends. Blocks turn into lists of tables,
// and a repeated block appends to the list its predecessor started; any
// other item replaces what its key held before.
class BodyBuilder {
public:
    // `key = value`. `allTables` says the value is a list holding only tables,
    // which a later block of the same key may extend.
    void assign(std::string key, Node value, bool allTables);
    // `key { ... }`: appends to the key's list of tables, or starts one.
    void appendBlock(std::string key, Node block);

    // Adds the body's settings, each key once, to the table open in `out`.
    void emit(Builder& out);

private:
    struct Item {
        std::string key;
        Node value;
        bool block;
        bool allTables;
    };
    std::vector<Item> items_;
};

// `block` placed under its labels, innermost label last: labels {a, b} give
// {a: [{b: [block]}]}. The tables made are inside lists.
Node wrapInLabels(Node block, const std::vector<std::string>& labels, Builder& out);

// The decoder of the JSON form; `text` starts (after white space) with "{".
Expected<Settings> decodeJsonForm(std::string_view text, Keys keys, Progress progress);

}  // namespace velmo::config::decode::hcl_detail
