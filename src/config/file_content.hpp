// Reading a configuration file whole, with a bound on its size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velmo::config {

// The bytes of one file, read whole and owned until the decoder is done.
class FileContent {
public:
    std::string_view text() const { return {data_.get(), size_}; }

    // The first `bytes` will not be looked at again: the memory of the whole
    // pages among them goes back to the system (they would read as zeros).
    // Worth it only for a large file, which it is left to.
    void giveBack(std::size_t bytes);

private:
    friend Expected<FileContent> readWholeFile(const std::string& path, std::size_t limit);
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

// Reads the file at `path` to its end. A regular file goes straight into a
// buffer of its size; anything else (a FIFO, a character device) into one
// that grows. More than `limit` bytes are refused ("read PATH: file too
// large"). Opening never waits: a FIFO without a writer reads as empty, one
// with a writer is read until the last writer closes. A path holding NUL
// names no file.
Expected<FileContent> readWholeFile(const std::string& path, std::size_t limit);

}  // namespace velmo::config
