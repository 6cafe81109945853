// The "${name}" references of a properties file: an index of its keys and
// the expansion of every value that counts, each key expanded once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/decode/properties_lines.hpp"
#include "config/decode/text_pool.hpp"

namespace velmo::config::decode::properties_detail {

// Where a key/value line starts, so it can be read again instead of kept.
struct LineAt {
    static constexpr std::uint32_t kDecoded = UINT32_MAX;

    std::uint32_t start;      // of its key
    std::uint32_t keyLength;  // kDecoded when the key is not as in the text
};

// Reads the key or value of a line met before, decoded. The text is
// unchanged since, so neither can fail.
class Reread {
public:
    Reread(std::string_view text, bool crs) : text_(text), lines_(text, crs) {}

    // In the text, or else in `scratch`.
    std::string_view key(LineAt at, std::string& scratch) {
        if (at.keyLength != LineAt::kDecoded) return text_.substr(at.start, at.keyLength);
        return read(at, true, scratch);
    }
    std::string_view value(LineAt at, std::string& scratch) { return read(at, false, scratch); }
    // The number of its first natural line, which takes reading the text
    // from its start: for a fault.
    std::size_t number(LineAt at) { return lines_.numberAt(at.start); }

private:
    std::string_view read(LineAt at, bool key, std::string& scratch);

    std::string_view text_;
    KeyValueLines lines_;
};

// Finds lines by key. Open addressing over line numbers (counted from 0),
// which keeps a large file's lookups to about one cache line each.
class KeyIndex {
public:
    // Indexes every line by its key; of lines with the same key, the last is
    // kept and the others are marked in `superseded`.
    KeyIndex(const std::vector<LineAt>& lines, Reread& reread, std::vector<bool>& superseded);

    // The last line of `key`. Most references name a key a few lines away
    // from theirs, `near`: those are found among the neighbouring lines
    // without a look at the index.
    std::optional<std::uint32_t> find(std::string_view key, std::uint32_t near);

private:
    // A slot packs the line with the top half of the key's hash, which also
    // places it: a probe that meets another key mostly tells without reading
    // it.
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};

    std::size_t home(std::uint32_t tag) const {
        return static_cast<std::size_t>((std::uint64_t{tag} * slots_.size()) >> 32);
    }

    const std::vector<LineAt>& lines_;
    Reread& reread_;
    const std::vector<bool>& superseded_;
    std::vector<std::uint64_t> slots_;
    std::string scratch_;
};

// The values of the lines in `referencing` with their references expanded.
struct Expanded {
    std::vector<std::string_view> values;  // by place in `referencing`; only of lines that count
    TextPool pool;
};

// Expands the references of the lines in `referencing` (those whose value
// holds "${", in file order) that count (are not superseded), each once,
// from the values of the lines `index` names for their keys (the last), or
// else from the environment; all of them together add at most `budget`
// bytes. In file order, so the first fault in the file is the one reported.
std::optional<Error> expandReferences(const std::vector<LineAt>& lines, const std::vector<std::uint32_t>& referencing,
                                      const std::vector<bool>& superseded, KeyIndex& index, Reread& reread,
                                      std::size_t budget, Expanded& out);

}  // namespace velmo::config::decode::properties_detail
