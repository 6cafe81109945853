/*
 * Lays out the nodes of a settings tree, supplies the memory they can live in, and copies,
 * compares and prints whole trees. The arena hands out pieces by moving `next_` towards `end_` and
 * takes none back singly; everything goes at once in `release()`, through `free` for `blocks_` and
 * `munmap` for `regions_`. Table entries must stand in key order, since lookup halves the range
 * and equality pairs entries by position. Equality and `describe` walk with a stack of their own,
 * so deep nesting costs heap, not call stack.
 */
#include "config/settings.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "config/builder.hpp"

namespace velmo::config {

// Packs the tag into the low 8 bits of the head and the size into the 56 above: size 3 gives 0x300
// | tag. A size of 2^56 or more would lose its top bits.
Node Node::make(Tag tag, std::uint64_t size, std::uint64_t payload) {
    Node n;
    std::uint64_t head = static_cast<std::uint64_t>(tag) | size << 8;
    std::memcpy(n.raw_, &head, 8);
    std::memcpy(n.raw_ + 8, &payload, 8);
    return n;
}

// The text lies inside the node itself, after one tag byte and one length byte, so the caller must
// pass only a string that fits in the rest of `raw_`. No terminator is stored.
Node Node::shortString(std::string_view s) {
    Node n;
    n.raw_[0] = static_cast<unsigned char>(Tag::ShortString);
    n.raw_[1] = static_cast<unsigned char>(s.size());
    if (!s.empty()) std::memcpy(n.raw_ + 2, s.data(), s.size());
    return n;
}

// Binary search by the byte order of `string_view`; an absent key gives null, and entries out of
// order could hide a key that is there.
const Node* Node::Table::find(std::string_view key) const {
    const Entry* at = std::lower_bound(begin(), end(), key,
                                       [](const Entry& e, std::string_view k) { return e.key() < k; });
    return at != end() && at->key() == key ? &at->value : nullptr;
}

const Node& Node::Table::at(std::string_view key) const {
    if (const Node* n = find(key)) return *n;
    std::abort();  // a caller's bug: the key was promised to be there
}

// --- memory ------------------------------------------------------------------

namespace {

constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
// Past a few small blocks, blocks are huge pages: a large tree then costs
// a page fault per 2 MiB instead of per 4 KiB, which is much of the time of
// building it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargestBlock = kHugePage;

// Rounds up to whole pages: 5000 becomes 8192, 4096 stays, and 0 stays 0.
std::size_t pageRounded(std::size_t bytes) {
    constexpr std::size_t kPage = 4096;
    return (bytes + kPage - 1) / kPage * kPage;
}

}  // namespace

// Only ownership moves: the blocks stay where they are, so pointers into them remain good. The
// source is left empty, so its destructor releases nothing.
Arena::Arena(Arena&& other) noexcept
    : blocks_(std::move(other.blocks_)), regions_(std::move(other.regions_)), next_(other.next_),
      end_(other.end_), blockBytes_(other.blockBytes_) {
    other.blocks_.clear();
    other.regions_.clear();
    other.next_ = other.end_ = nullptr;
    other.blockBytes_ = 0;
}

Arena& Arena::operator=(Arena&& other) noexcept {
    // Without this test, assigning an arena to itself would free the very blocks it is to keep.
    if (this != &other) {
        release();
        blocks_ = std::move(other.blocks_);
        regions_ = std::move(other.regions_);
        next_ = other.next_;
        end_ = other.end_;
        blockBytes_ = other.blockBytes_;
        other.blocks_.clear();
        other.regions_.clear();
        other.next_ = other.end_ = nullptr;
        other.blockBytes_ = 0;
    }
    return *this;
}

Arena::~Arena() { release(); }

void Arena::release() {
    for (void* b : blocks_) std::free(b);
    for (const Region& r : regions_) ::munmap(r.start, r.bytes);
    blocks_.clear();
    regions_.clear();
    next_ = end_ = nullptr;
}

void* Arena::allocate(std::size_t bytes) {
    // `allocateBytes` can leave `next_` at any address, so this steps to the next multiple of 8:
    // an address ending in 5 gets a pad of 3, an aligned one 0. A fresh arena has both pointers
    // null, hence no room, and its first piece opens a block.
    const std::size_t pad = (8 - reinterpret_cast<std::uintptr_t>(next_) % 8) % 8;
    if (static_cast<std::size_t>(end_ - next_) >= pad + bytes) {
        void* p = next_ + pad;
        next_ += pad + bytes;
        return p;
    }
    return fromNewBlock(bytes);
}

// No padding, so pieces pack tightly; the result suits only data without alignment needs, such as
// characters.
void* Arena::allocateBytes(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - next_) >= bytes) {
        void* p = next_;
        next_ += bytes;
        return p;
    }
    return fromNewBlock(bytes);
}

// Blocks come from malloc, so they start aligned.
void* Arena::fromNewBlock(std::size_t bytes) {
    // The size doubles on every call, those for a large piece included: 16 KiB, 32 KiB, and so on
    // to 2 MiB from the eighth call. The limit for a large piece grows with it, from 4 KiB to 512
    // KiB.
    blockBytes_ = blockBytes_ == 0 ? kFirstBlock : std::min(blockBytes_ * 2, kLargestBlock);
    // A large piece gets a block of its own, so the current block keeps
    // serving small ones.
    if (bytes > blockBytes_ / 4) {
        void* p = std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        blocks_.push_back(p);
        return p;
    }
    unsigned char* block;
    // Mapped memory is recorded in `regions_` by `mapHugePages`, so it must not go into `blocks_`
    // too, where `release()` would pass it to `free`.
    if (blockBytes_ == kHugePage) {
        block = static_cast<unsigned char*>(mapHugePages(kHugePage));
    } else {
        block = static_cast<unsigned char*>(std::malloc(blockBytes_));
        if (block == nullptr) throw std::bad_alloc();
        blocks_.push_back(block);
    }
    // The piece fits, being at most a quarter of the block. What was left of the previous block is
    // not used again, but stays allocated until `release()`.
    next_ = block + bytes;
    end_ = block + blockBytes_;
    return block;
}

void* Arena::mapHugePages(std::size_t bytes) {
    // Mapped with room to spare, then cut to a start on a huge-page boundary.
    const std::size_t mapped = bytes + kHugePage;
    // For 2 MiB this maps 4 MiB. If that starts at 3 MiB, the aligned start is 4 MiB, and the
    // parts from 3 to 4 and from 6 to 7 MiB are unmapped.
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    regions_.push_back({reinterpret_cast<void*>(aligned), bytes});
    return reinterpret_cast<void*>(aligned);
}

void* Arena::openRegion(std::size_t bytes) {
    bytes = pageRounded(bytes);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    regions_.push_back({p, bytes});
    return p;
}

// The region may move: the caller must go on with the returned address, and pointers into the old
// one are dead. Contents survive up to the smaller size. `region` must be the exact start last
// returned for it.
void* Arena::resizeRegion(void* region, std::size_t bytes) {
    // At least one byte, so that shrinking to nothing keeps a page; `mremap` refuses a new size of
    // zero.
    bytes = pageRounded(std::max<std::size_t>(bytes, 1));
    // The region being resized is nearly always one of the last opened.
    for (auto r = regions_.rbegin(); r != regions_.rend(); ++r) {
        if (r->start != region) continue;
        if (bytes == r->bytes) return region;
        void* p = ::mremap(r->start, r->bytes, bytes, MREMAP_MAYMOVE);
        // The record is still unchanged here, so after a failure the old region stays valid and is
        // released as usual.
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (bytes >= kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);
        r->start = p;
        r->bytes = bytes;
        return p;
    }
    std::abort();  // not a region of this arena
}

// --- walking -----------------------------------------------------------------

Settings Settings::clone() const {
    Builder builder(Keys::AsWritten);
    builder.replay(root_);
    return std::move(builder).finish();
}

// Kinds must match first, so integer 1 differs from float 1.0.
bool operator==(const Node& a, const Node& b) {
    std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
        case Node::Kind::Null: break;
        case Node::Kind::Bool:
            if (x->asBool() != y->asBool()) return false;
            break;
        case Node::Kind::Integer:
            if (x->asInteger() != y->asInteger()) return false;
            break;
        case Node::Kind::Float:
            // NaN equals nothing, so a tree holding one is not even equal to itself; 0.0 and -0.0
            // are equal.
            if (!(x->asFloat() == y->asFloat())) return false;
            break;
        case Node::Kind::String:
            if (x->asString() != y->asString()) return false;
            break;
        case Node::Kind::List: {
            auto l = x->asList(), m = y->asList();
            if (l.size() != m.size()) return false;
            for (std::size_t i = 0; i < l.size(); ++i) pending.emplace_back(&l[i], &m[i]);
            break;
        }
        case Node::Kind::Table: {
            auto t = x->asTable(), u = y->asTable();
            if (t.size() != u.size()) return false;
            for (std::size_t i = 0; i < t.size(); ++i) {
                if (t.begin()[i].key() != u.begin()[i].key()) return false;
                pending.emplace_back(&t.begin()[i].value, &u.begin()[i].value);
            }
            break;
        }
        }
    }
    return true;
}

namespace {

// Escapes only quotes and backslashes; a line break goes out as it is.
void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string describe(const Node& root) {
    struct Frame {
        const Node* node;
        std::size_t next = 0;
    };
    std::string out;
    std::vector<Frame> stack;
    // Writes a scalar whole, but of a collection only the opening bracket; the loop below writes
    // its children and closes it.
    auto open = [&](const Node& v) {
        switch (v.kind()) {
        case Node::Kind::Null: out += "null"; return;
        case Node::Kind::Bool: out += v.asBool() ? "true" : "false"; return;
        case Node::Kind::Integer: out += std::to_string(v.asInteger()); return;
        case Node::Kind::Float: {
            char buf[40];
            // 17 significant digits tell any two doubles apart, at the price of 0.1 reading
            // 0.10000000000000001. A float 1.0 prints as 1, like the integer.
            std::snprintf(buf, sizeof buf, "%.17g", v.asFloat());
            out += buf;
            return;
        }
        case Node::Kind::String: appendQuoted(out, v.asString()); return;
        case Node::Kind::List: out += '['; stack.push_back({&v}); return;
        case Node::Kind::Table: out += '{'; stack.push_back({&v}); return;
        }
    };
    open(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const bool isList = f.node->kind() == Node::Kind::List;
        const std::size_t size = isList ? f.node->asList().size() : f.node->asTable().size();
        if (f.next == size) {
            out += isList ? ']' : '}';
            stack.pop_back();
            continue;
        }
        // Advance before `open`: it may push a frame and reallocate the stack, after which `f`
        // dangles.
        if (f.next++ > 0) out += ", ";
        if (isList) {
            open(f.node->asList()[f.next - 1]);
        } else {
            const Entry& e = f.node->asTable().begin()[f.next - 1];
            out += e.key();
            out += ": ";
            open(e.value);
        }
    }
    return out;
}

}  // namespace velmo::config
