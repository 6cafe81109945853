// A fresh folder for one test, shared by the unit and end-to-end tests.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velmo::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Give back permissions taken away by a test so the folder can go.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            ::chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file (making folders on the way); mode as for chmod. Returns
    // the file's path.
    std::string write(const std::string& relative, const std::string& content, int mode = 0644) const {
        std::filesystem::path file = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(file.parent_path());
        {
            std::ofstream stream(file, std::ios::binary | std::ios::trunc);
            stream << content;
        }
        ::chmod(file.c_str(), static_cast<mode_t>(mode));
        return file.string();
    }
    // Returns the folder's path.
    std::string makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(path_) / relative);
        return pathOf(relative);
    }
    void symlink(const std::string& target, const std::string& relative) const {
        std::filesystem::create_symlink(target, std::filesystem::path(path_) / relative);
    }
    // A socket's name: there, and not a folder, but no one can open it, not
    // even root. Returns its path.
    std::string socket(const std::string& relative) const {
        std::string file = pathOf(relative);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (file.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + file);
        file.copy(addr.sun_path, file.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0) ::close(fd);
        if (!bound) throw std::runtime_error("socket " + file + ": " + std::strerror(errno));
        return file;
    }

private:
    std::string path_;
};

}  // namespace velmo::test
