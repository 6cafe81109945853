// The configuration store: where to look for one configuration file, how to
// read and decode it, and the settings it held.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/settings.hpp"

namespace velmo::config {

class ConfigStore {
public:
    // Receives each line the store logs at ERROR level, already formatted
    // ("ERROR 2026/12/31 08:57:00 message"), without its line break. Until
    // one is set, the lines are dropped.
    using ErrorLog = std::function<void(std::string_view line)>;

    void setErrorLog(ErrorLog log) { errorLog_ = std::move(log); }

    // An explicit file, which replaces the search.
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    // Also empties the file path, so the search runs again.
    void setBaseName(std::string name);
    void setFileType(std::string type) { fileType_ = std::move(type); }
    void addSearchFolder(std::string_view folder);
    void setEnvLookup(bool on) { envLookup_ = on; }

    // Finds, reads and decodes the file; on success replaces the settings.
    // The types read, in the order the search tries them: json, toml, yaml,
    // yml, properties, props, prop, hcl, dotenv, env, ini.
    std::optional<Error> readConfigFile();

    const std::string& fileUsed() const { return filePath_; }
    const std::vector<std::string>& searchFolders() const { return searchFolders_; }
    const std::string& baseName() const { return baseName_; }
    const std::string& fileType() const { return fileType_; }
    bool envLookup() const { return envLookup_; }
    const Settings& settings() const { return settings_; }

private:
    // The first candidate of the search that exists and is not a folder.
    std::optional<std::string> searchFile() const;

    ErrorLog errorLog_;
    std::vector<std::string> searchFolders_;
    std::string baseName_ = "config";
    std::string filePath_;
    std::string fileType_;
    bool envLookup_ = false;
    Settings settings_;
};

// Lexical clean-up of a path: one "/" between elements, no "." elements,
// ".." resolved against the element before it, no trailing "/". The root
// stays "/", a relative path keeps its leading ".." elements, and a path
// that cleans to nothing becomes ".".
std::string cleanPath(std::string_view path);

// The folder and the name with one "/" between them, cleaned; an empty
// folder gives the name alone.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace velmo::config
