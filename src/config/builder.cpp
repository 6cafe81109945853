#include "config/builder.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/text.hpp"

namespace velmo::config {

namespace {

// A container with more children than this moves them to a region of its
// own; below it, gathering on the shared stack and copying once is cheaper.
constexpr std::size_t kOwnRegionAt = 1024;
// Tables up to this size are sorted by insertion.
constexpr std::size_t kSortInPlaceAt = 16;
// A larger table out of order is sorted when its runs in order are on
// average shorter than this, else its runs are merged.
constexpr std::size_t kSortAbove = 32;
// Pending::writtenAt, unless it is an offset into written_: the key is kept
// as written, which is already its folded form, or whose ASCII letters are
// lowered in place once it is known to stay.
constexpr std::uint32_t kAsWritten = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kLowerLater = kAsWritten - 1;

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = 0x8080808080808080;

// Eight bytes of a key from `at`, big-endian (so words order as the bytes
// do), zeros past its end. Fewer than eight are put together from loads
// that overlap inside the key: bytes gathered in memory and read as one word
// would wait for each store.
std::uint64_t wordAt(std::string_view key, std::size_t at) {
    if (at >= key.size()) return 0;
    const char* p = key.data() + at;
    const std::size_t n = key.size() - at;
    if (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return __builtin_bswap64(w);
    }
    const unsigned tail = static_cast<unsigned>(64 - 8 * n);  // where the last byte goes, from the bottom
    if (n >= 4) {
        std::uint32_t head, last;
        std::memcpy(&head, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return std::uint64_t{__builtin_bswap32(head)} << 32 | std::uint64_t{__builtin_bswap32(last)} << tail;
    }
    if (n >= 2) {
        std::uint16_t head, last;
        std::memcpy(&head, p, 2);
        std::memcpy(&last, p + n - 2, 2);
        return std::uint64_t{__builtin_bswap16(head)} << 48 | std::uint64_t{__builtin_bswap16(last)} << tail;
    }
    return std::uint64_t{static_cast<unsigned char>(*p)} << 56;
}

// A high bit in each byte of the word that is an ASCII capital.
std::uint64_t capitals(std::uint64_t w) {
    const std::uint64_t low7 = w & ~kHigh;
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    return atLeastA & ~aboveZ & ~w & kHigh;
}

// The word with its ASCII capitals lowered, eight bytes at once.
std::uint64_t lowerWord(std::uint64_t w) { return w | capitals(w) >> 2; }

// Lowers the ASCII capitals of a text eight bytes at a time; the last word
// may overlap the one before, which lowering again leaves as it is.
void lowerInPlace(char* text, std::size_t n) {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(lowerAscii(static_cast<unsigned char>(text[i])));
        return;
    }
    for (std::size_t at = 0;; at += 8) {
        at = std::min(at, n - 8);
        std::uint64_t w;
        std::memcpy(&w, text + at, 8);
        w = lowerWord(w);
        std::memcpy(text + at, &w, 8);
        if (at == n - 8) return;
    }
}

// Eight bytes from `at`, ASCII letters lowered when asked.
std::uint64_t prefixOf(std::string_view key, std::size_t at, bool lower) {
    const std::uint64_t w = wordAt(key, at);
    return lower ? lowerWord(w) : w;
}

std::uint32_t length32(std::size_t n) {
    // Keys and texts come from a file the store caps far below 4 GiB.
    if (n > std::numeric_limits<std::uint32_t>::max()) std::abort();
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::string foldKey(std::string_view key) {
    std::string out(key);
    for (char& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return toLowerUnicode(key);
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + 32);
    }
    return out;
}

Builder::Builder(Keys keys) : keys_(keys) {
    frames_.push_back({true, false, keys == Keys::Folded, 0, 0});
}

const unsigned char* Builder::storeKey(std::string_view key) {
    const std::uint32_t n = length32(key.size());
    const std::size_t head = n < 255 ? 1 : 5;
    auto* p = static_cast<unsigned char*>(tree_.arena_.allocateBytes(head + n));
    if (n < 255) {
        p[0] = static_cast<unsigned char>(n);
    } else {
        p[0] = 255;
        std::memcpy(p + 1, &n, 4);
    }
    if (n > 0) std::memcpy(p + head, key.data(), n);
    return p;
}

void Builder::key(std::string_view key) {
    next_.writtenAt = kAsWritten;
    std::string_view stored = key;
    bool lower = false;
    if (frames_.back().fold) {
        std::uint64_t high = 0, upper = 0;
        for (std::size_t at = 0; at < key.size(); at += 8) {
            const std::uint64_t w = wordAt(key, at);
            high |= w & kHigh;
            upper |= capitals(w);
        }
        const bool ascii = high == 0;
        if (!ascii) {
            // Rare: folded now, and kept as written on the side for clashes.
            folded_ = toLowerUnicode(key);
            if (folded_ != key) {
                next_.writtenAt = length32(written_.size());
                const std::uint32_t n = length32(key.size());
                written_.append(reinterpret_cast<const char*>(&n), 4);
                written_.append(key);
                stored = folded_;
            }
        } else if (upper != 0) {
            next_.writtenAt = kLowerLater;
            lower = true;
        }
    }
    next_.prefix[0] = prefixOf(stored, 0, lower);
    next_.prefix[1] = prefixOf(stored, 8, lower);
    next_.key = storeKey(stored);
}

Node Builder::nullValue() { return Node::make(Node::Tag::Null, 0, 0); }
Node Builder::booleanValue(bool b) { return Node::make(Node::Tag::Bool, 0, b ? 1 : 0); }
Node Builder::integerValue(std::int64_t i) { return Node::make(Node::Tag::Integer, 0, static_cast<std::uint64_t>(i)); }

Node Builder::realValue(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Node::make(Node::Tag::Float, 0, bits);
}

Node Builder::text(std::string_view s) {
    if (s.size() <= Node::kShortString) return Node::shortString(s);
    void* p = tree_.arena_.allocateBytes(s.size());
    std::memcpy(p, s.data(), s.size());
    return Node::make(Node::Tag::String, s.size(), reinterpret_cast<std::uintptr_t>(p));
}

void Builder::null() { add(nullValue()); }
void Builder::boolean(bool b) { add(booleanValue(b)); }
void Builder::integer(std::int64_t i) { add(integerValue(i)); }
void Builder::real(double d) { add(realValue(d)); }
void Builder::string(std::string_view s) { add(text(s)); }

void Builder::node(Node n) { add(n); }

namespace {

// Appends to a container's children: on the shared stack while few, in the
// container's own region once many.
template <class T, class Frame, class Arena>
void push(std::vector<T>& shared, Frame& f, Arena& arena, const T& item) {
    if (f.region != nullptr) {
        if (f.regionCount == f.regionCapacity) {
            f.regionCapacity *= 2;
            f.region = arena.resizeRegion(f.region, f.regionCapacity * sizeof(T));
        }
        static_cast<T*>(f.region)[f.regionCount++] = item;
        return;
    }
    shared.push_back(item);
    const std::size_t count = shared.size() - f.start;
    if (count > kOwnRegionAt) {
        f.regionCapacity = 2 * kOwnRegionAt;
        f.region = arena.openRegion(f.regionCapacity * sizeof(T));
        std::memcpy(f.region, shared.data() + f.start, count * sizeof(T));
        f.regionCount = count;
        shared.resize(f.start);
    }
}

}  // namespace

void Builder::add(Node value) {
    Frame& f = frames_.back();
    if (f.isTable) {
        next_.value = value;
        next_.seq = f.seq++;
        push(entries_, f, tree_.arena_, next_);
    } else {
        push(items_, f, tree_.arena_, value);
    }
}

void Builder::open(bool isTable, bool inList) {
    frames_.push_back({isTable, inList, isTable && !inList && keys_ == Keys::Folded,
                       isTable ? entries_.size() : items_.size(), written_.size()});
    frames_.back().parentKey = next_;
}

void Builder::beginList() { open(false, true); }
void Builder::beginTable() { open(true, frames_.back().inList || !frames_.back().isTable); }
void Builder::beginTable(bool inList) { open(true, inList); }

Node Builder::end() {
    Node n = close();
    add(n);
    return n;
}

Node Builder::endDetached() { return close(); }

Node Builder::close() {
    Frame& f = frames_.back();
    Node done = f.isTable ? closeTable(f) : closeList(f);
    next_ = f.parentKey;
    frames_.pop_back();
    return done;
}

Node Builder::closeList(Frame& f) {
    if (f.region != nullptr) {
        void* at = tree_.arena_.resizeRegion(f.region, f.regionCount * sizeof(Node));
        return Node::make(Node::Tag::List, f.regionCount, reinterpret_cast<std::uintptr_t>(at));
    }
    const std::size_t n = items_.size() - f.start;
    void* at = nullptr;
    if (n > 0) {
        at = tree_.arena_.allocate(n * sizeof(Node));
        std::memcpy(at, items_.data() + f.start, n * sizeof(Node));
    }
    items_.resize(f.start);
    return Node::make(Node::Tag::List, n, reinterpret_cast<std::uintptr_t>(at));
}

namespace {

// A key stored with its length before it: one byte below 255, else 255 and
// four bytes.
std::string_view storedKey(const unsigned char* key) {
    if (key[0] < 255) return {reinterpret_cast<const char*>(key + 1), key[0]};
    std::uint32_t n;
    std::memcpy(&n, key + 1, 4);
    return {reinterpret_cast<const char*>(key + 5), n};
}

// Compares folded keys whose ASCII letters may not be lowered yet, and
// whose first sixteen bytes are known to agree.
int compareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t at = 16; at < n; at += 8) {
        const std::uint64_t x = lowerWord(wordAt(a, at)), y = lowerWord(wordAt(b, at));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string_view Builder::writtenKey(const Pending& p) const {
    if (p.writtenAt >= kLowerLater) return storedKey(p.key);
    std::uint32_t n;
    std::memcpy(&n, written_.data() + p.writtenAt, 4);
    return std::string_view(written_).substr(p.writtenAt + 4, n);
}

Node Builder::closeTable(Frame& f) {
    Pending* p = f.region != nullptr ? static_cast<Pending*>(f.region) : entries_.data() + f.start;
    const std::size_t n = f.region != nullptr ? f.regionCount : entries_.size() - f.start;

    // Orders by folded key (in a table that folds) or by key. Keys mostly
    // come in order, or in runs of keys that fold alike; only a table out of
    // order is sorted, and only by that key: each run is resolved below.
    auto compareKeys = [&](const Pending& a, const Pending& b) {
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0] ? -1 : 1;
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1] ? -1 : 1;
        std::string_view x = storedKey(a.key), y = storedKey(b.key);
        return f.fold ? compareFolded(x, y) : x.compare(y);
    };
    auto less = [&](const Pending& a, const Pending& b) { return compareKeys(a, b) < 0; };
    std::size_t run = n == 0 ? 0 : 1;
    while (run < n && compareKeys(p[run - 1], p[run]) <= 0) ++run;
    if (run < n && n <= kSortInPlaceAt) {
        // A small table is put in order in place: sorting and merging would
        // take a buffer from the heap for each one.
        for (std::size_t i = run; i < n; ++i) {
            const Pending item = p[i];
            std::size_t j = i;
            for (; j > 0 && less(item, p[j - 1]); --j) p[j] = p[j - 1];
            p[j] = item;
        }
    } else if (run < n) {
        // Keys mostly come in a few runs in order (numbered keys, groups
        // written one after another), which are merged; only a table of many
        // short runs is sorted.
        std::vector<std::size_t> starts{0, run};
        for (std::size_t i = run + 1; i < n && starts.size() <= n / kSortAbove; ++i)
            if (less(p[i], p[i - 1])) starts.push_back(i);
        if (starts.size() > n / kSortAbove) {
            std::sort(p + run, p + n, less);
            std::inplace_merge(p, p + run, p + n, less);
        } else {
            starts.push_back(n);
            while (starts.size() > 2) {
                std::size_t kept = 1;
                for (std::size_t r = 0; r + 2 < starts.size(); r += 2) {
                    std::inplace_merge(p + starts[r], p + starts[r + 1], p + starts[r + 2], less);
                    starts[kept++] = starts[r + 2];
                }
                if (starts.size() % 2 == 0) starts[kept++] = starts.back();
                starts.resize(kept);
            }
        }
    }

    // Of keys that are alike once folded, the smallest as written wins; of
    // repeats of one key, the last.
    auto* out = f.region != nullptr ? reinterpret_cast<unsigned char*>(p)
                                    : static_cast<unsigned char*>(n > 0 ? tree_.arena_.allocate(n * sizeof(Entry)) : nullptr);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t win = i;
        std::size_t j = i + 1;
        for (; j < n && compareKeys(p[j], p[i]) == 0; ++j) {
            const int c = writtenKey(p[j]).compare(writtenKey(p[win]));
            if (c < 0 || (c == 0 && p[j].seq > p[win].seq)) win = j;
        }
        if (p[win].writtenAt == kLowerLater) {
            std::string_view key = storedKey(p[win].key);
            lowerInPlace(const_cast<char*>(key.data()), key.size());
        }
        Entry e;
        e.key_ = p[win].key;
        e.value = p[win].value;
        // Entries are smaller than pending ones, so the write stays behind
        // every pending entry still to be read.
        std::memcpy(out + kept * sizeof(Entry), &e, sizeof(Entry));
        ++kept;
        i = j;
    }
    written_.resize(f.writtenMark);

    void* at = out;
    if (f.region != nullptr) at = tree_.arena_.resizeRegion(f.region, kept * sizeof(Entry));
    else entries_.resize(f.start);
    return Node::make(Node::Tag::Table, kept, reinterpret_cast<std::uintptr_t>(at));
}

void Builder::replay(const Node& top) {
    struct Walk {
        const Node* node;
        std::size_t next = 0;
    };
    std::vector<Walk> stack{{&top}};
    while (!stack.empty()) {
        Walk& w = stack.back();
        const bool isList = w.node->kind() == Node::Kind::List;
        const std::size_t size = isList ? w.node->asList().size() : w.node->asTable().size();
        if (w.next == size) {
            stack.pop_back();
            if (!stack.empty()) end();
            continue;
        }
        const Node* child;
        if (isList) {
            child = &w.node->asList()[w.next++];
        } else {
            const Entry& e = w.node->asTable().begin()[w.next++];
            key(e.key());
            child = &e.value;
        }
        switch (child->kind()) {
        case Node::Kind::List:
            beginList();
            stack.push_back({child});
            break;
        case Node::Kind::Table:
            beginTable();
            stack.push_back({child});
            break;
        case Node::Kind::String: string(child->asString()); break;
        default: add(*child); break;
        }
    }
}

Settings Builder::finish() && {
    tree_.root_ = close();
    return std::move(tree_);
}

}  // namespace velmo::config
