#include "config/decode/hcl_tree.hpp"

#include <algorithm>

namespace velmo::config::decode::hcl_detail {

Value& BodyBuilder::slot(std::string&& key) {
    // Files often list keys in order; the hint makes that case linear.
    if (table_.empty() || table_.rbegin()->first < key)
        return table_.emplace_hint(table_.end(), std::move(key), Value{})->second;
    return table_.try_emplace(std::move(key)).first->second;
}

void BodyBuilder::assign(std::string key, Value value, bool allTables) {
    Value& at = slot(std::move(key));
    at = std::move(value);
    if (at.kind() == Value::Kind::List && !allTables) mixedLists_.insert(&at);
    else if (!mixedLists_.empty()) mixedLists_.erase(&at);
}

void BodyBuilder::appendBlock(std::string key, Table block) {
    Value& at = slot(std::move(key));
    if (at.kind() != Value::Kind::List || mixedLists_.contains(&at)) {
        at = Value(List{});
        if (!mixedLists_.empty()) mixedLists_.erase(&at);
    }
    at.asList().emplace_back(std::move(block));
}

Table wrapInLabels(Table block, std::vector<std::string>& labels) {
    for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
        List one;
        one.emplace_back(std::move(block));
        Table outer;
        outer.emplace(std::move(*label), Value(std::move(one)));
        block = std::move(outer);
    }
    return block;
}

std::string faultAt(std::string_view text, std::size_t offset, std::string_view message) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    std::string out = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    out += message;
    return out;
}

}  // namespace velmo::config::decode::hcl_detail
