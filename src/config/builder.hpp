// Builds a settings tree from a stream of events, with an explicit stack of
// open lists and tables, and folds keys as they are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"

namespace velmo::config {

// Whether the keys of tables that are not inside a list are folded to lower
// case (ASCII directly, anything else through the Unicode case table).
enum class Keys { AsWritten, Folded };

// The top table is open from the start. In a table, key() names the next
// value; in a list, values are appended. When one table is given the same
// key twice, the later value wins; when keys of one table fold alike, the
// one smallest by its bytes as written wins (with its last value).
//
// Containers' children are gathered on a shared stack and copied into the
// tree when the container ends; one that grows large moves to a region of
// its own, which grows in place and becomes its storage, so a huge list or
// table is never copied or doubled. Each container costs its 16-byte node;
// each table entry 24 bytes plus its key; texts longer than 14 bytes their
// length.
class Builder {
public:
    explicit Builder(Keys keys);

    void key(std::string_view key);
    void null();
    void boolean(bool b);
    void integer(std::int64_t i);
    void real(double d);
    void string(std::string_view s);
    // A value made earlier: by endDetached() or one of the makers below.
    void node(Node n);

    // Values to be placed later with node().
    Node text(std::string_view s);
    static Node nullValue();
    static Node booleanValue(bool b);
    static Node integerValue(std::int64_t i);
    static Node realValue(double d);

    void beginList();
    void beginTable();
    // A table that is to be placed later (endDetached); `inList` says
    // whether it will be inside a list, where keys are not folded.
    void beginTable(bool inList);
    // Ends the innermost container and adds it to the one around it; gives
    // its node, which node() may add again elsewhere (the tree is never
    // changed once built, so a node can stand in several places).
    Node end();
    // Ends the innermost container without adding it anywhere.
    Node endDetached();

    // Copies a finished tree, or part of one, into the container open now
    // (into the top table: a table's entries).
    void replay(const Node& node);

    Settings finish() &&;

private:
    struct Pending {
        // The key's first sixteen bytes as two big-endian words, folded, so
        // most keys are ordered without reading them.
        std::uint64_t prefix[2];
        const unsigned char* key;   // length-prefixed, in the tree
        std::uint32_t seq;          // order of arrival in its table
        std::uint32_t writtenAt;    // offset in written_ of the key as written (length-prefixed), when folding changed it
        Node value;
    };

    struct Frame {
        bool isTable;
        bool inList;   // this container is inside a list (or is one)
        bool fold;     // keys folded here
        std::size_t start;            // first child in the shared stack
        std::size_t writtenMark;      // written_ size when the table opened
        void* region = nullptr;       // own storage once large
        std::size_t regionCount = 0;
        std::size_t regionCapacity = 0;
        std::uint32_t seq = 0;
        Pending parentKey{};          // the key this container goes under
    };

    void add(Node value);
    void open(bool isTable, bool inList);
    Node close();
    Node closeList(Frame& f);
    Node closeTable(Frame& f);
    std::string_view writtenKey(const Pending& p) const;
    const unsigned char* storeKey(std::string_view key);

    Keys keys_;
    Settings tree_;
    std::vector<Frame> frames_;
    std::vector<Node> items_;       // children of open lists
    std::vector<Pending> entries_;  // children of open tables
    std::string written_;           // keys as written, of open tables, where folding changed them
    Pending next_{};                // the key given for the next value
    std::string folded_;            // scratch for folding
};

// Folds one key as the store does: ASCII letters lowered in place, anything
// else through the Unicode case table.
std::string foldKey(std::string_view key);

}  // namespace velmo::config
