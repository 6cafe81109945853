#include "config/decode/properties_references.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "config/decode/lines.hpp"

namespace velmo::config::decode::properties_detail {
namespace {

constexpr std::size_t kMaxReferenceDepth = 64;
constexpr std::size_t kKeptBuffer = 4096;

std::uint32_t tagOf(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key) >> 32);
}

Error tooDeep(std::size_t line) {
    return lineFault(line, "references nested more than " + std::to_string(kMaxReferenceDepth) + " deep");
}

}  // namespace

std::string_view Reread::read(LineAt at, bool key, std::string& scratch) {
    lines_.seek(at.start);
    KeyValue line;
    lines_.next(line);
    const std::string_view decoded =
        key ? *lines_.decodeKey(line, scratch) : *lines_.decode(line.value, scratch);
    // A joined line's parts lie in the reader's buffer, which the next read reuses.
    if (line.joined && decoded.data() != scratch.data()) scratch.assign(decoded);
    return line.joined ? std::string_view(scratch) : decoded;
}

KeyIndex::KeyIndex(const std::vector<LineAt>& lines, Reread& reread, std::vector<bool>& superseded)
    : lines_(lines), reread_(reread), superseded_(superseded), slots_(lines.size() + lines.size() / 2 + 16, kFree) {
    // Each line's slot is fetched while the lines before it are stored: in a
    // large file nearly every slot is a miss in the cache.
    constexpr std::size_t kAhead = 16;
    std::uint32_t tags[kAhead];
    std::string key;
    auto tagAt = [&](std::size_t i) {
        const std::uint32_t tag = tagOf(reread_.key(lines_[i], key));
        __builtin_prefetch(&slots_[home(tag)]);
        return tag;
    };
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < std::min(kAhead, n); ++i) tags[i] = tagAt(i);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t tag = tags[i % kAhead];
        if (i + kAhead < n) tags[i % kAhead] = tagAt(i + kAhead);
        for (std::size_t s = home(tag);; s = s + 1 == slots_.size() ? 0 : s + 1) {
            std::uint64_t& slot = slots_[s];
            if (slot == kFree) {
                slot = std::uint64_t{tag} << 32 | i;
                break;
            }
            if (slot >> 32 != tag) continue;
            const auto other = static_cast<std::uint32_t>(slot);
            if (reread_.key(lines_[other], scratch_) != reread_.key(lines_[i], key)) continue;
            superseded[other] = true;
            slot = std::uint64_t{tag} << 32 | i;
            break;
        }
    }
}

std::optional<std::uint32_t> KeyIndex::find(std::string_view key, std::uint32_t near) {
    // A line that no later line supersedes is the last of its key.
    constexpr std::uint32_t kNear = 8;
    const std::uint32_t from = near > kNear ? near - kNear : 0;
    const auto to = static_cast<std::uint32_t>(std::min<std::size_t>(lines_.size(), std::size_t{near} + kNear + 1));
    for (std::uint32_t l = from; l < to; ++l)
        if (lines_[l].keyLength == key.size() && !superseded_[l] && reread_.key(lines_[l], scratch_) == key) return l;

    const std::uint32_t tag = tagOf(key);
    for (std::size_t s = home(tag);; s = s + 1 == slots_.size() ? 0 : s + 1) {
        const std::uint64_t slot = slots_[s];
        if (slot == kFree) return std::nullopt;
        if (slot >> 32 == tag && reread_.key(lines_[static_cast<std::uint32_t>(slot)], scratch_) == key)
            return static_cast<std::uint32_t>(slot);
    }
}

namespace {

class Expander {
public:
    Expander(const std::vector<LineAt>& lines, const std::vector<std::uint32_t>& referencing, KeyIndex& index,
             Reread& reread, std::size_t budget, Expanded& out)
        : lines_(lines), referencing_(referencing), index_(index), reread_(reread),
          state_(lines.size(), State::Plain), height_(lines.size(), 0), budget_(budget), out_(out) {
        for (std::uint32_t k : referencing_) state_[k] = State::New;
        out_.values.assign(referencing.size(), {});
    }

    std::optional<Error> run(const std::vector<bool>& superseded) {
        for (std::size_t i = 0; i < referencing_.size(); ++i) {
            const std::uint32_t k = referencing_[i];
            if (superseded[k] || state_[k] != State::New) continue;
            if (auto error = resolve(k, i, 0)) return error;
        }
        return std::nullopt;
    }

private:
    // A value without references is plain: done as it is, at no height.
    enum class State : std::uint8_t { Plain, New, Active, Done };

    // Where a line with references is in referencing.
    std::size_t slotOf(std::uint32_t k) const {
        return static_cast<std::size_t>(std::lower_bound(referencing_.begin(), referencing_.end(), k) -
                                        referencing_.begin());
    }

    // `depth` is the number of references followed to reach this value; the
    // recursion is therefore never deeper than kMaxReferenceDepth.
    std::optional<Error> resolve(std::uint32_t k, std::size_t slot, std::size_t depth) {
        state_[k] = State::Active;
        const std::string_view raw = reread_.value(lines_[k], raw_[depth]);
        auto line = [&] { return reread_.number(lines_[k]); };
        std::string& out = expanding_[depth];
        out.clear();
        std::size_t literalFrom = 0;
        std::size_t height = 0;
        for (std::size_t pos = raw.find("${"); pos != std::string_view::npos; pos = raw.find("${", literalFrom)) {
            out.append(raw, literalFrom, pos - literalFrom);
            std::size_t close = raw.find('}', pos + 2);
            if (close == std::string_view::npos) return lineFault(line(), "\"${\" has no closing \"}\"");
            std::string_view name = raw.substr(pos + 2, close - pos - 2);
            if (depth + 1 > kMaxReferenceDepth) return tooDeep(line());

            std::string_view substitute;
            std::size_t below = 1;
            if (auto found = index_.find(name, k)) {
                const std::uint32_t n = *found;
                switch (state_[n]) {
                case State::Active:
                    return lineFault(line(), "\"${" + std::string(name) + "}\" refers back to \"" + std::string(name) +
                                                 "\", which is being expanded");
                case State::New: {
                    const std::size_t at = slotOf(n);
                    if (auto error = resolve(n, at, depth + 1)) return error;
                    substitute = out_.values[at];
                    break;
                }
                case State::Done:
                    if (depth + 1 + height_[n] > kMaxReferenceDepth) return tooDeep(line());
                    substitute = out_.values[slotOf(n)];
                    break;
                case State::Plain: substitute = reread_.value(lines_[n], scratch_); break;
                }
                below = 1 + height_[n];
            } else if (name.find('\0') == std::string_view::npos) {
                std::string variable(name);
                if (const char* env = std::getenv(variable.c_str())) substitute = env;
            }
            height = std::max(height, below);

            if (substitute.size() > budget_ - used_)
                return lineFault(line(), "expanding references grows past " + std::to_string(budget_) + " bytes");
            used_ += substitute.size();
            out.append(substitute);
            literalFrom = close + 1;
        }
        out.append(raw.substr(literalFrom));
        out_.values[slot] = out_.pool.store(out);
        // Kept for the next value at this level, unless large: the budget
        // bounds the expanded values, not these copies.
        if (out.capacity() > kKeptBuffer) std::string().swap(out);
        if (raw_[depth].capacity() > kKeptBuffer) std::string().swap(raw_[depth]);
        height_[k] = static_cast<std::uint8_t>(height);
        state_[k] = State::Done;
        return std::nullopt;
    }

    const std::vector<LineAt>& lines_;
    const std::vector<std::uint32_t>& referencing_;
    KeyIndex& index_;
    Reread& reread_;
    std::vector<State> state_;
    std::vector<std::uint8_t> height_;  // reference levels below each done value
    // Each level of the recursion reads and expands into its own buffers.
    std::string raw_[kMaxReferenceDepth + 1];
    std::string expanding_[kMaxReferenceDepth + 1];
    std::string scratch_;
    std::size_t budget_;
    std::size_t used_ = 0;
    Expanded& out_;
};

}  // namespace

std::optional<Error> expandReferences(const std::vector<LineAt>& lines, const std::vector<std::uint32_t>& referencing,
                                      const std::vector<bool>& superseded, KeyIndex& index, Reread& reread,
                                      std::size_t budget, Expanded& out) {
    return Expander(lines, referencing, index, reread, budget, out).run(superseded);
}

}  // namespace velmo::config::decode::properties_detail
