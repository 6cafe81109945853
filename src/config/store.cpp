#include "config/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "config/decode/decoders.hpp"
#include "config/file_content.hpp"

namespace velmo::config {
namespace {

using Decoder = Expected<Settings> (*)(std::string_view, Keys, decode::Progress);

struct FileType {
    std::string_view extension;
    Decoder decode;
};

// The types the store reads, each with its decoder, in the order the search
// tries them; an extension must match one exactly.
constexpr FileType kFileTypes[] = {
    {"json", decode::json},
    {"toml", decode::toml},
    {"yaml", decode::yaml},
    {"yml", decode::yaml},
    {"properties", decode::properties},
    {"props", decode::properties},
    {"prop", decode::properties},
    {"hcl", decode::hcl},
    {"dotenv", decode::dotenv},
    {"env", decode::dotenv},
    {"ini", decode::ini},
};

Decoder decoderFor(std::string_view type) {
    for (const auto& entry : kFileTypes)
        if (entry.extension == type) return entry.decode;
    return nullptr;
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

// Anything beyond this is not a configuration file (think of a link to
// /dev/zero); refusing it keeps memory bounded.
constexpr std::size_t kMaxFileSize = std::size_t{256} << 20;

// Whether the path names something that exists and is not a folder; a link
// counts as what it points to. A path holding NUL names no file: the system
// would look at the part before it.
bool isCandidateFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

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

std::optional<std::string> ConfigStore::searchFile() const {
    // The candidates of one folder differ only in their extension: the
    // folder and the base name are joined and cleaned once, and each
    // extension replaces the tail of one buffer. The search folders are
    // clean already; a base name holding "/" brings its own folder part.
    std::string_view base = baseName_;
    std::string_view baseFolder;
    if (auto slash = base.rfind('/'); slash != std::string_view::npos) {
        baseFolder = base.substr(0, slash + 1);
        base.remove_prefix(slash + 1);
    }
    std::string path;
    for (const auto& folder : searchFolders_) {
        path = baseFolder.empty() ? folder : joinPath(folder, baseFolder);
        if (path == ".") path.clear();
        else if (!path.empty() && path != "/") path += '/';
        path.append(base).append(".");
        const std::size_t stem = path.size();
        for (const auto& type : kFileTypes) {
            path.resize(stem);
            path.append(type.extension);
            if (isCandidateFile(path)) return path;
        }
        if (!fileType_.empty()) {
            path = joinPath(folder, baseName_);
            if (isCandidateFile(path)) return path;
        }
    }
    return std::nullopt;
}

std::optional<Error> ConfigStore::readConfigFile() {
    if (filePath_.empty()) {
        auto found = searchFile();
        if (!found) {
            std::string folders = "[";
            for (std::size_t i = 0; i < searchFolders_.size(); ++i) {
                if (i > 0) folders += ' ';
                folders += searchFolders_[i];
            }
            folders += ']';
            return Error{"Config File " + quote(baseName_) + " Not Found in " + quote(folders)};
        }
        filePath_ = std::move(*found);
    }

    std::string type = fileType_.empty() ? extensionOf(filePath_) : fileType_;
    Decoder decoder = decoderFor(type);
    if (decoder == nullptr) return Error{"Unsupported Config Type " + quote(type)};

    auto content = readWholeFile(filePath_, kMaxFileSize);
    if (!content) return content.error();

    // Keys are folded to lower case as the tree is built.
    auto decoded = decoder(content.value().text(), Keys::Folded,
                           {[](void* file, std::size_t bytes) { static_cast<FileContent*>(file)->giveBack(bytes); },
                            &content.value()});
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
