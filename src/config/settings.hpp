// The compact settings tree every decoder builds: 16-byte nodes, 24-byte
// table entries, tables as arrays sorted by key, everything held in a few
// large blocks that the tree frees at once (so tearing down a deep tree
// costs no recursion). Built only through config::Builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::config {

class Entry;

// One value of the tree. A plain handle into the tree's memory: copying it
// copies 16 bytes, never the value's children.
class Node {
public:
    enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, List, Table };

    class List;
    class Table;

    Node() = default;

    Kind kind() const { return tag() == Tag::ShortString ? Kind::String : static_cast<Kind>(tag()); }
    bool isNull() const { return tag() == Tag::Null; }

    bool asBool() const { return payload() != 0; }
    std::int64_t asInteger() const { return static_cast<std::int64_t>(payload()); }
    double asFloat() const;
    // Valid as long as the tree, and this node within it, lives.
    std::string_view asString() const;
    List asList() const;
    Table asTable() const;

private:
    friend class Builder;
    friend class Arena;
    friend class Settings;

    // A string of up to kShortString bytes lives inside the node itself.
    enum class Tag : std::uint8_t { Null, Bool, Integer, Float, String, List, Table, ShortString };
    static constexpr std::size_t kShortString = 14;

    Tag tag() const { return static_cast<Tag>(raw_[0]); }
    std::uint64_t head() const;
    std::uint64_t payload() const;
    std::size_t count() const { return static_cast<std::size_t>(head() >> 8); }
    const void* pointer() const { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(payload())); }

    static Node make(Tag tag, std::uint64_t size, std::uint64_t payload);
    static Node shortString(std::string_view s);

    alignas(8) unsigned char raw_[16] = {};
};

// One key and its value in a table.
class Entry {
public:
    std::string_view key() const;
    Node value;

private:
    friend class Builder;
    // Length-prefixed bytes: one byte below 255, else 255 and four bytes.
    const unsigned char* key_ = nullptr;
};

static_assert(sizeof(Node) == 16 && sizeof(Entry) == 24);

class Node::List {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Node& operator[](std::size_t i) const { return items_[i]; }
    const Node& front() const { return items_[0]; }
    const Node* begin() const { return items_; }
    const Node* end() const { return items_ + size_; }

private:
    friend class Node;
    const Node* items_ = nullptr;
    std::size_t size_ = 0;
};

class Node::Table {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry* begin() const { return entries_; }
    const Entry* end() const { return entries_ + size_; }
    // Binary search over the sorted keys; nullptr when absent.
    const Node* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value of a key that must be there.
    const Node& at(std::string_view key) const;

private:
    friend class Node;
    const Entry* entries_ = nullptr;
    std::size_t size_ = 0;
};

// The memory a tree lives in: blocks handed out front to back, and regions
// of their own for arrays that grow large while they are built (grown in
// place by the kernel, so a large list is never copied or doubled).
class Arena {
public:
    Arena() = default;
    Arena(Arena&& other) noexcept;
    Arena& operator=(Arena&& other) noexcept;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // Aligned for nodes and entries; allocateBytes for texts, unaligned.
    void* allocate(std::size_t bytes);
    void* allocateBytes(std::size_t bytes);
    // A region of at least `bytes`, to be grown or shrunk by resize and
    // kept until the arena goes.
    void* openRegion(std::size_t bytes);
    void* resizeRegion(void* region, std::size_t bytes);

private:
    void* fromNewBlock(std::size_t bytes);
    void* mapHugePages(std::size_t bytes);
    void release();

    struct Region {
        void* start;
        std::size_t bytes;
    };
    std::vector<void*> blocks_;
    std::vector<Region> regions_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    std::size_t blockBytes_ = 0;
};

// A whole settings tree: a table at the top and the memory it lives in.
// Move-only; clone() makes an explicit deep copy.
class Settings {
public:
    Settings() = default;
    Settings(Settings&&) noexcept = default;
    Settings& operator=(Settings&&) noexcept = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    Node::Table table() const { return root_.asTable(); }
    const Node& root() const { return root_; }
    bool empty() const { return table().empty(); }
    std::size_t size() const { return table().size(); }
    const Node* find(std::string_view key) const { return table().find(key); }
    bool contains(std::string_view key) const { return table().contains(key); }
    const Node& at(std::string_view key) const { return table().at(key); }

    // A deep copy, walked with an explicit stack.
    Settings clone() const;

private:
    friend class Builder;
    Arena arena_;
    Node root_ = Node::make(Node::Tag::Table, 0, 0);
};

// Same shape and values, walked with an explicit stack; floats compare as
// numbers (NaN equals nothing), keys and texts byte for byte.
bool operator==(const Node& a, const Node& b);
inline bool operator==(const Settings& a, const Settings& b) { return a.root() == b.root(); }

// A compact, deterministic text form of a tree, for tests and diagnostics:
// {a: 1, b: [true, "x"]}.
std::string describe(const Node& node);
inline std::string describe(const Settings& settings) { return describe(settings.root()); }

inline std::uint64_t Node::head() const {
    std::uint64_t h;
    std::memcpy(&h, raw_, 8);
    return h;
}

inline std::uint64_t Node::payload() const {
    std::uint64_t p;
    std::memcpy(&p, raw_ + 8, 8);
    return p;
}

inline double Node::asFloat() const {
    double d;
    std::memcpy(&d, raw_ + 8, 8);
    return d;
}

inline std::string_view Node::asString() const {
    if (tag() == Tag::ShortString) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    return {static_cast<const char*>(pointer()), count()};
}

inline Node::List Node::asList() const {
    List l;
    l.items_ = static_cast<const Node*>(pointer());
    l.size_ = count();
    return l;
}

inline Node::Table Node::asTable() const {
    Table t;
    t.entries_ = static_cast<const Entry*>(pointer());
    t.size_ = count();
    return t;
}

inline std::string_view Entry::key() const {
    if (key_[0] < 255) return {reinterpret_cast<const char*>(key_ + 1), key_[0]};
    std::uint32_t n;
    std::memcpy(&n, key_ + 1, 4);
    return {reinterpret_cast<const char*>(key_ + 5), n};
}

}  // namespace velmo::config
