// Building the tables of a properties file from its lines in any order: for
// lines that return to a table they left for another.
#pragma once

#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/builder.hpp"
#include "config/settings.hpp"

namespace velmo::config::decode::properties_detail {

// A line's key and value, decoded and expanded.
struct KeyText {
    std::string_view key;
    std::string_view value;
};

// Builds the nested tables the keys name, as if each line were applied in
// file order; lines marked in `superseded` (when it is not empty) are left
// out.
void buildSorted(const std::vector<KeyText>& entries, const std::vector<bool>& superseded, Builder& out);

// The properties decoder building every file this way, as if it returned
// to its tables: for tests that compare it with the line-by-line build.
Expected<Settings> propertiesBuiltFromAll(std::string_view text, Keys keys);

}  // namespace velmo::config::decode::properties_detail
