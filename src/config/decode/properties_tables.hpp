// The tables of a properties file as its lines are applied one after
// another: each key names a table at every "." and a text at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/decode/text_pool.hpp"

namespace velmo::config::decode::properties_detail {

// The tables open for the last key: the path of segments that led to its
// text, kept as a copy, so the key's own bytes may go.
class OpenTables {
public:
    // Steps to the tables `key` leads through (every segment but its last):
    // leaves, innermost first, those of the last key it does not share
    // (leave(segment, last), `last` for the one whose table stays open),
    // then enters the rest (enter(segment)). Returns its last segment.
    template <class Leave, class Enter>
    std::string_view step(std::string_view key, Leave&& leave, Enter&& enter) {
        // Mostly a key is in the same tables as the one before.
        const std::size_t n = path_.size();
        if (ends_.empty() ? key.find('.') == std::string_view::npos
                          : key.size() > n && key[n] == '.' && key.starts_with(path_) &&
                                key.find('.', n + 1) == std::string_view::npos)
            return ends_.empty() ? key : key.substr(n + 1);

        std::size_t depth = 0, from = 0;
        for (std::size_t dot; (dot = key.find('.', from)) != std::string_view::npos; from = dot + 1) {
            if (depth == ends_.size() || segment(depth) != key.substr(from, dot - from)) break;
            ++depth;
        }
        while (ends_.size() > depth) {
            leave(segment(ends_.size() - 1), ends_.size() == depth + 1);
            ends_.pop_back();
            path_.resize(ends_.empty() ? 0 : ends_.back());
        }
        for (std::size_t dot; (dot = key.find('.', from)) != std::string_view::npos; from = dot + 1) {
            const std::string_view s = key.substr(from, dot - from);
            enter(s);
            if (!ends_.empty()) path_ += '.';
            path_.append(s);
            ends_.push_back(path_.size());
        }
        return key.substr(from);
    }

    // Leaves every table still open, innermost first.
    template <class Leave>
    void leaveAll(Leave&& leave) {
        while (!ends_.empty()) {
            leave(segment(ends_.size() - 1), ends_.size() == 1);
            ends_.pop_back();
        }
        path_.clear();
    }

private:
    std::string_view segment(std::size_t depth) const {
        const std::size_t from = depth == 0 ? 0 : ends_[depth - 1] + 1;
        return std::string_view(path_).substr(from, ends_[depth] - from);
    }

    std::string path_;               // the open segments joined by "."
    std::vector<std::size_t> ends_;  // where each ends in path_
};

// Whether the lines fill each table in one run, so that building the tree
// line by line comes out as applying them in order does: not when a key
// returns to a table that was left for another, unless a text took that
// table's place in between (which starts it afresh).
class TableRuns {
public:
    // The key of the next line, decoded.
    void add(std::string_view key);
    bool inOneRun() const { return inOneRun_; }

private:
    // A table left: its segment in the table it is in, told apart by an id
    // given to each table when it is entered. Only those in a table still
    // open can be entered again.
    struct Left {
        std::uint64_t hash;  // 0 for a free slot
        std::string_view segment;
        std::uint32_t parent;
        std::uint32_t depth : 31;  // of the table it is in
        std::uint32_t live : 1;    // no text took its place since
    };
    struct Open {
        std::uint32_t id;
        std::size_t firstLeft;  // where the tables left in it start in left_
        // While the tables in it come in a rising order (by bytes, or by
        // length and then bytes), a table greater than the last is none of
        // them, and none need be looked up; once neither holds, they are
        // kept in the hash table (`exact`).
        bool rising = true;
        bool risingByLength = true;
        bool exact = false;
    };

    // Whether `segment` may name a table left in `t`; updates t's order
    // when `entering` it.
    bool mayBeLeft(Open& t, std::string_view segment, bool entering);
    Left* find(std::uint32_t parent, std::string_view segment);
    Left* insert(std::uint32_t parent, std::size_t depth, std::string_view segment);
    void makeRoom();

    OpenTables open_;
    std::vector<Open> tables_{{0, 0}};      // the open tables, the top one first
    std::vector<std::string_view> left_;    // the tables left in each open table, in turn
    std::uint32_t nextId_ = 1;
    std::vector<Left> slots_;
    std::size_t used_ = 0;
    TextPool segments_;
    bool inOneRun_ = true;
};

}  // namespace velmo::config::decode::properties_detail
