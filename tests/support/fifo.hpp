// FIFOs for tests of readers that must not wait for a writer, and of readers
// that must read a writer's output to its end.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::test {

inline void makeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

// Runs `work`; should it still be busy after a few seconds, a writer opens
// and closes the FIFO, which frees a reader stuck waiting for one. Returns
// whether that was needed, so a reader that waits shows as a failed check
// rather than a hung test.
inline bool neededAWriter(const std::string& fifo, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool needed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                needed = true;
            }
        }
    });
    work();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return needed;
}

// Writes pieces into a FIFO from a thread of its own, each once the one
// before it has been read, and closes the FIFO once the last has been read.
// A reader finds a writer there from before it opens until the end, and must
// wait for the later pieces. A reader that stops early is no trouble: the
// feeder gives up when it goes, or after ten seconds.
class FifoFeeder {
public:
    FifoFeeder(const std::string& fifo, std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
        // Read and write: this open waits for no reader, and the FIFO keeps
        // what is written until one comes.
        fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + fifo);
        thread_ = std::thread([this] { feed(); });
    }
    ~FifoFeeder() {
        stop_ = true;
        thread_.join();
    }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

private:
    bool goOn() const { return !stop_ && std::chrono::steady_clock::now() < deadline_; }

    void feed() {
        for (const auto& piece : pieces_) {
            std::size_t done = 0;
            while (done < piece.size() && goOn()) {
                ssize_t n = ::write(fd_, piece.data() + done, piece.size() - done);
                if (n > 0) done += static_cast<std::size_t>(n);
                else std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            int unread = 0;
            while (goOn() && ::ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd_);
    }

    std::vector<std::string> pieces_;
    int fd_ = -1;
    std::atomic<bool> stop_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::thread thread_;
};

}  // namespace velmo::test
