// Reading the text of a token out of libfyaml, by the library's paths that
// survive fuzzing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct fy_token;
struct fy_token_iter;

namespace velmo::config::decode::yaml_detail {

class TokenText {
public:
    // `source` is the text the parser reads.
    explicit TokenText(std::string_view source);
    ~TokenText();
    TokenText(const TokenText&) = delete;
    TokenText& operator=(const TokenText&) = delete;

    // The value of a scalar token, or nothing when the library can't give it.
    std::optional<std::string> scalar(fy_token* token);

    // The text of a tag or anchor token (empty for none), owned by the token.
    static std::string_view name(fy_token* token);

private:
    std::string_view source_;
    fy_token_iter* iter_;
};

}  // namespace velmo::config::decode::yaml_detail
