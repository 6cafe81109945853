#include "config/file_content.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/unique_fd.hpp"

namespace velmo::config {
namespace {

// The first buffer for a file whose size is not known beforehand.
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A buffer of many megabytes is laid on huge pages where the file fills
// them: a 16 MiB file is then read with 8 page faults instead of 4,096,
// which are much of the time of reading it.
char* allocateFor(std::size_t capacity) {
    if (capacity < 2 * kHugePage) return static_cast<char*>(std::malloc(capacity));
    void* p = std::aligned_alloc(kHugePage, (capacity + kHugePage - 1) / kHugePage * kHugePage);
    if (p != nullptr) ::madvise(p, capacity / kHugePage * kHugePage, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}

Error systemError(const char* op, const std::string& path, int err) {
    return Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

Error tooLarge(const std::string& path) { return Error{"read " + path + ": file too large"}; }

// Opens for reading without waiting: a blocking open of a FIFO waits for a
// writer, perhaps forever. Reads wait again, so a FIFO with a writer is read
// to its end.
Expected<UniqueFd> openForReading(const std::string& path) {
    // The system would see only the part before a NUL, another file.
    if (path.find('\0') != std::string::npos) return systemError("open", path, EINVAL);
    UniqueFd fd;
    do fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    while (!fd && errno == EINTR);
    if (!fd) return systemError("open", path, errno);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return systemError("read", path, errno);
    return fd;
}

}  // namespace

void FileContent::giveBack(std::size_t bytes) {
    constexpr std::size_t kWorthIt = std::size_t{1} << 20;
    constexpr std::uintptr_t kPage = 4096;
    if (size_ < kWorthIt) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data_.get());
    const std::uintptr_t from = (start + kPage - 1) / kPage * kPage;
    const std::uintptr_t to = (start + std::min(bytes, size_)) / kPage * kPage;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

Expected<FileContent> readWholeFile(const std::string& path, std::size_t limit) {
    auto opened = openForReading(path);
    if (!opened) return opened.error();
    const UniqueFd fd = std::move(opened).value();

    std::size_t capacity = kFirstChunk;
    struct stat st{};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uintmax_t>(st.st_size) > limit) return tooLarge(path);
        // One byte more, so the read that meets the end needs no larger buffer.
        capacity = static_cast<std::size_t>(st.st_size) + 1;
    }
    // Room for one byte past the limit tells a file of exactly the limit
    // from a larger one.
    const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
    capacity = std::min(capacity, most);

    // malloc, not a std::string: the bytes are read straight in, never
    // zero-filled first, and realloc may grow a large buffer without a copy.
    FileContent content;
    content.data_.reset(allocateFor(capacity));
    if (!content.data_) return systemError("read", path, ENOMEM);
    for (;;) {
        if (content.size_ == capacity) {
            std::size_t grown = capacity > most / 2 ? most : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(content.data_.get(), grown));
            if (bigger == nullptr) return systemError("read", path, ENOMEM);
            content.data_.release();
            content.data_.reset(bigger);
            capacity = grown;
        }
        ssize_t n = ::read(fd.get(), content.data_.get() + content.size_, capacity - content.size_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError("read", path, errno);
        }
        if (n == 0) break;
        content.size_ += static_cast<std::size_t>(n);
        if (content.size_ > limit) return tooLarge(path);
    }
    return content;
}

}  // namespace velmo::config
