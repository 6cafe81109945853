#include "config/decode/properties_tables.hpp"

#include <functional>
#include <utility>

namespace velmo::config::decode::properties_detail {
namespace {

std::uint64_t hashOf(std::uint32_t parent, std::string_view segment) {
    // Never 0, which marks a free slot.
    return (std::hash<std::string_view>{}(segment) ^ (parent * 0x9E3779B97F4A7C15u)) | 1;
}

bool lessByLength(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

// Grows the hash table, or only drops the tables left in tables that were
// left themselves, when that makes room enough.
void TableRuns::makeRoom() {
    auto stale = [&](const Left& l) {
        return l.hash == 0 || l.depth >= tables_.size() || tables_[l.depth].id != l.parent;
    };
    std::vector<Left> old;
    old.swap(slots_);
    std::size_t kept = 0;
    for (const Left& l : old) kept += !stale(l);
    std::size_t size = 64;
    while (size < 2 * (kept + 1)) size *= 2;
    slots_.assign(size, Left{});
    used_ = 0;
    const std::size_t mask = size - 1;
    for (const Left& l : old) {
        if (stale(l)) continue;
        std::size_t i = l.hash & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = l;
        ++used_;
    }
}

TableRuns::Left* TableRuns::find(std::uint32_t parent, std::string_view segment) {
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = hashOf(parent, segment);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Left& l = slots_[i];
        if (l.hash == 0) return nullptr;
        if (l.hash == hash && l.parent == parent && l.segment == segment) return &l;
    }
}

// `segment` stays where it is.
TableRuns::Left* TableRuns::insert(std::uint32_t parent, std::size_t depth, std::string_view segment) {
    if (4 * (used_ + 1) > 3 * slots_.size()) makeRoom();
    const std::uint64_t hash = hashOf(parent, segment);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Left& l = slots_[i];
        if (l.hash == 0) {
            ++used_;
            l.hash = hash;
            l.segment = segment;
            l.parent = parent;
            l.depth = static_cast<std::uint32_t>(depth);
            return &l;
        }
        if (l.hash == hash && l.parent == parent && l.segment == segment) return &l;
    }
}

bool TableRuns::mayBeLeft(Open& t, std::string_view segment, bool entering) {
    if (t.exact) return true;
    if (t.firstLeft == left_.size()) return false;
    const std::string_view last = left_.back();
    const bool rising = t.rising && last < segment;
    const bool risingByLength = t.risingByLength && lessByLength(last, segment);
    if (rising || risingByLength) {
        if (entering) {
            t.rising = rising;
            t.risingByLength = risingByLength;
        }
        return false;
    }
    // The order tells nothing now: from here on the tables left in `t` are
    // looked up.
    t.exact = true;
    const std::size_t depth = static_cast<std::size_t>(&t - tables_.data());
    for (std::size_t i = t.firstLeft; i < left_.size(); ++i) insert(t.id, depth, left_[i])->live = true;
    return true;
}

void TableRuns::add(std::string_view key) {
    if (!inOneRun_) return;
    const std::string_view last = open_.step(
        key,
        [&](std::string_view segment, bool last) {
            left_.resize(tables_.back().firstLeft);
            tables_.pop_back();
            // Tables left in one that is left as well can't be entered again.
            if (!last) return;
            Open& t = tables_.back();
            left_.push_back(segments_.store(segment));
            if (t.exact) insert(t.id, tables_.size() - 1, left_.back())->live = true;
        },
        [&](std::string_view segment) {
            Open& t = tables_.back();
            if (mayBeLeft(t, segment, true))
                if (const Left* l = find(t.id, segment); l != nullptr && l->live) inOneRun_ = false;
            tables_.push_back({nextId_++, left_.size()});
        });
    // A text in a left table's place: the table that comes next is a new one.
    if (Open& t = tables_.back(); mayBeLeft(t, last, false))
        if (Left* l = find(t.id, last)) l->live = false;
}

}  // namespace velmo::config::decode::properties_detail
