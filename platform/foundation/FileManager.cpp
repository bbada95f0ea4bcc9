/*
 * Finds the folder a group's programs share and answers path questions about the file system. A
 * lookup takes an in-process override first, then builds a path under a root read from the
 * environment, and either result must be an existing directory. The overrides are the only state
 * the methods share, guarded by the mutex; everything else is read afresh on each call.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/ApplicationIdentity.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Unset and empty variables both come back as an empty string, so callers need a single test;
// building a std::string from a null pointer would be undefined.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Accepts exactly one path component, because the identifier is appended to the root as text:
// "../x" would otherwise name a folder outside it.
bool isFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

std::string FileManager::groupContainersRoot() const {
    if (std::string root = environment(applicationVariable("GROUP_CONTAINERS").c_str()); !root.empty())
        return root;
    std::string dataHome = environment("XDG_DATA_HOME");
    // The XDG rules ask to ignore a relative XDG_DATA_HOME.
    if (dataHome.empty() || dataHome.front() != '/') {
        // With HOME=/home/u the data folder becomes /home/u/.local/share; without HOME the empty
        // result tells containerURL there is no root.
        const std::string home = environment("HOME");
        if (home.empty()) return {};
        dataHome = home + "/.local/share";
    }
    return dataHome + "/" + applicationIdentity().name + "/group-containers";
}

std::optional<URL> FileManager::containerURL(std::string_view groupIdentifier) const {
    std::optional<URL> folder;
    {
        // The lock covers only copying the override out, so the file system is queried without
        // holding it.
        std::lock_guard lock(m_mutex);
        if (const auto found = m_overrides.find(groupIdentifier); found != m_overrides.end())
            folder = found->second;
    }
    if (!folder) {
        // Only identifiers without an override are checked here, since an overridden one never
        // becomes part of a path.
        if (!isFolderName(groupIdentifier)) return std::nullopt;
        const std::string root = groupContainersRoot();
        if (root.empty()) return std::nullopt;
        folder = URL::fileURL(root + "/" + std::string(groupIdentifier));
    }
    if (!directoryExists(*folder)) return std::nullopt;
    return folder;
}

void FileManager::overrideContainer(std::string_view groupIdentifier, std::optional<URL> folder) {
    std::lock_guard lock(m_mutex);
    if (folder)
        m_overrides.insert_or_assign(std::string(groupIdentifier), std::move(*folder));
    else if (const auto found = m_overrides.find(groupIdentifier); found != m_overrides.end())
        m_overrides.erase(found);
}

bool FileManager::urlStaysInside(const URL& fileURL, const URL& folder) const {
    if (!fileURL.isFileURL() || !folder.isFileURL()) return false;
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder.path(), error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(fileURL.path(), error);
    if (error) return false;
    // Both paths are absolute and free of "." and "..", so comparing them element by
    // element decides: the target must begin with every element of the folder.
    auto targetElement = target.begin();
    // For folder /data/g, /data/g/a matches both names and is inside, while /data/gx/a fails at
    // "gx", which a plain string prefix test would accept. The folder itself counts as inside.
    for (const auto& element : base) {
        if (element.empty()) continue;  // a trailing separator of the folder
        if (targetElement == target.end() || *targetElement != element) return false;
        ++targetElement;
    }
    return true;
}

bool FileManager::fileExists(const URL& fileURL) const {
    // Passing an error code selects the overload that reports failure as false instead of
    // throwing.
    std::error_code error;
    return fileURL.isFileURL() && fs::exists(fileURL.path(), error);
}

bool FileManager::directoryExists(const URL& fileURL) const {
    std::error_code error;
    return fileURL.isFileURL() && fs::is_directory(fileURL.path(), error);
}
