// Copies of many small texts, kept in large chunks until the pool goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace velmo::config::decode {

class TextPool {
public:
    // A copy of `s`, valid as long as the pool.
    std::string_view store(std::string_view s) {
        if (s.size() > left_) {
            // Chunks double from a small one, so a small file takes little;
            // they are not zero-filled, as every byte is written before use.
            nextChunk_ = std::min(2 * nextChunk_, kChunk);
            const std::size_t size = std::max(s.size(), nextChunk_);
            chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
            next_ = chunks_.back().get();
            left_ = size;
        }
        if (!s.empty()) std::memcpy(next_, s.data(), s.size());
        std::string_view kept(next_, s.size());
        next_ += s.size();
        left_ -= s.size();
        return kept;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{64} << 10;
    std::size_t nextChunk_ = 512;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace velmo::config::decode
