#include "config/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"

namespace velmo::config {
namespace {

using Decoder = Expected<Settings> (*)(std::string_view, Keys);

struct DecoderEntry {
    std::string_view type;
    Decoder decode;
};

// The one place that says which decoder reads which type.
constexpr DecoderEntry kDecoders[] = {
    {"json", decode::json},       {"toml", decode::toml},     {"yaml", decode::yamlSettings},
    {"yml", decode::yamlSettings},        {"properties", decode::properties},
    {"props", decode::properties}, {"prop", decode::properties}, {"hcl", decode::hcl},
    {"dotenv", decode::dotenv},   {"env", decode::dotenv},    {"ini", decode::ini},
};

Decoder decoderFor(std::string_view type) {
    for (const auto& entry : kDecoders)
        if (entry.type == type) return entry.decode;
    return nullptr;
}

bool isSupported(std::string_view type) {
    for (auto ext : kSupportedExtensions)
        if (ext == type) return true;
    return false;
}

std::string envValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

// The text after the last "." of the path's last element, or nothing when
// that element has no "." or ends in one.
std::string extensionOf(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

std::string systemError(const char* op, const std::string& path, int err) {
    return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Anything beyond this is not a configuration file (think of a link to
// /dev/zero); refusing it keeps memory bounded.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

Expected<std::string> readWholeFile(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{systemError("open", path, errno)};
    std::string content;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::size_t>(st.st_size) <= kMaxFileSize)
        content.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error{systemError("read", path, err)};
        }
        if (n == 0) break;
        if (content.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            ::close(fd);
            return Error{"read " + path + ": file too large"};
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace

ConfigStore::ConfigStore()
    : errorLog_([](std::string_view line) {
          std::fwrite(line.data(), 1, line.size(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
      }) {}

void ConfigStore::setBaseName(std::string name) {
    baseName_ = std::move(name);
    filePath_.clear();
}

void ConfigStore::addSearchFolder(std::string_view folder) {
    if (folder.empty()) return;
    std::string text(folder);
    if (text == "$HOME" || text.starts_with("$HOME/")) text = envValue("HOME") + text.substr(5);
    if (text.starts_with("$")) {
        auto slash = text.find('/');
        auto end = slash == std::string::npos ? text.size() : slash;
        text = envValue(text.substr(1, end - 1)) + text.substr(end);
    }
    if (text.starts_with("/")) {
        text = cleanPath(text);
    } else {
        std::string cwd;
        std::vector<char> buf(4096);
        for (;;) {
            if (::getcwd(buf.data(), buf.size()) != nullptr) {
                cwd = buf.data();
                break;
            }
            if (errno == ERANGE && buf.size() < (std::size_t{1} << 20)) {
                buf.resize(buf.size() * 2);
                continue;
            }
            int err = errno;
            if (errorLog_) {
                errorLog_("ERROR " + timestamp() + " Couldn't discover absolute path");
                errorLog_("ERROR " + timestamp() + " " + std::strerror(err));
            }
            break;
        }
        text = cwd.empty() ? std::string() : joinPath(cwd, text);
    }
    for (const auto& known : searchFolders_)
        if (known == text) return;
    searchFolders_.push_back(std::move(text));
}

std::optional<Error> ConfigStore::readConfigFile() {
    if (filePath_.empty()) {
        std::vector<std::string> names;
        for (auto ext : kSupportedExtensions) names.push_back(baseName_ + "." + std::string(ext));
        if (!fileType_.empty()) names.push_back(baseName_);
        bool found = false;
        for (const auto& folder : searchFolders_) {
            for (const auto& name : names) {
                std::string candidate = joinPath(folder, name);
                struct stat st{};
                if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                    filePath_ = std::move(candidate);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        if (!found) {
            std::string folders = "[";
            for (std::size_t i = 0; i < searchFolders_.size(); ++i) {
                if (i > 0) folders += ' ';
                folders += searchFolders_[i];
            }
            folders += ']';
            return Error{"Config File " + quote(baseName_) + " Not Found in " + quote(folders)};
        }
    }

    std::string type = fileType_.empty() ? extensionOf(filePath_) : fileType_;
    Decoder decoder = isSupported(type) ? decoderFor(type) : nullptr;
    if (decoder == nullptr) return Error{"Unsupported Config Type " + quote(type)};

    auto content = readWholeFile(filePath_);
    if (!content) return content.error();

    // Keys are folded to lower case as the tree is built.
    auto decoded = decoder(content.value(), Keys::Folded);
    if (!decoded) return Error{"While parsing config: " + decoded.error().message};
    settings_ = std::move(decoded.value());
    return std::nullopt;
}

std::string cleanPath(std::string_view path) {
    const bool rooted = path.starts_with("/");
    std::vector<std::string_view> parts;
    std::size_t leadingUps = 0;  // ".." a relative path can't resolve
    std::size_t i = 0;
    while (i < path.size()) {
        auto next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        auto part = path.substr(i, next - i);
        i = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            else if (!rooted) ++leadingUps;
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    if (rooted) out = "/";
    for (std::size_t k = 0; k < leadingUps; ++k) {
        if (!out.empty()) out += '/';
        out += "..";
    }
    for (auto part : parts) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
    }
    return out.empty() ? std::string(".") : out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return cleanPath(name);
    std::string joined(folder);
    joined += '/';
    joined += name;
    return cleanPath(joined);
}

}  // namespace velmo::config
