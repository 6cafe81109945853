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

    // The value of a scalar token, or nothing when the library can't give
    // it; valid until the next call.
    std::optional<std::string_view> scalar(fy_token* token);

    // The value of a plain scalar on one line of ASCII text, which is its
    // text in the source, sliced without asking the library; nothing for
    // any other token. What the library reads for such a token is the same
    // (a fuzz target compares the two).
    std::optional<std::string_view> sliced(fy_token* token) const;

    // The value through the library's chunk iterator alone.
    std::optional<std::string_view> chunks(fy_token* token);

    // The text of a tag or anchor token (empty for none), owned by the token.
    static std::string_view name(fy_token* token);

private:
    std::string_view source_;
    fy_token_iter* iter_;
    std::string buffer_;
};

}  // namespace velmo::config::decode::yaml_detail
