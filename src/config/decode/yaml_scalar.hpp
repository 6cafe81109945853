// What a YAML scalar means as a setting, by the YAML 1.2 core schema.
#pragma once

#include <string_view>

#include "config/value.hpp"

namespace velmo::config::decode::yaml_detail {

// A scalar as the parser read it.
struct Scalar {
    std::string_view text;  // its value, escapes and line folding applied
    bool plain = true;      // written without quotes or a block indicator
    std::string_view tag;   // the resolved tag; empty when it has none
};

// The value of a scalar: a plain one resolves to null, a boolean, a number
// or a text; a quoted or block one is a text. A core tag ("!!int") resolves
// the text as a plain scalar of that kind would, "!" and "!!str" keep it as
// a text, and an application tag leaves it as it would be untagged.
Value resolveScalar(const Scalar& scalar);

// Whether a document made of this scalar alone is a null document: only an
// untagged plain null, or a scalar tagged "!!null", counts.
bool isNullDocument(const Scalar& scalar);

}  // namespace velmo::config::decode::yaml_detail
