#pragma once

#include "platform/foundation/URL.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The file system, as programs of this machine see it.
//
// Group containers: every program of an application group shares one folder. The
// container of group G is the folder G under the group-containers root, which is
// $<PREFIX>_GROUP_CONTAINERS when set and not empty, else
// $XDG_DATA_HOME/<name>/group-containers ($XDG_DATA_HOME defaulting to ~/.local/share),
// with the name and prefix of the application (ApplicationIdentity.h).
// A group whose folder does not exist has no container.
class FileManager {
public:
    static FileManager& defaultManager();

    // The container folder of an application group, or none when it does not exist
    // (or the identifier could not name a folder: empty, ".", "..", or holding "/").
    // It is looked up anew at every call, so a container made later is found.
    std::optional<URL> containerURL(std::string_view groupIdentifier) const;

    // Points the lookup of one group at a given folder for the rest of this process,
    // as a tool's --container option does; none removes the override. An overridden
    // folder that does not exist still yields no container.
    void overrideContainer(std::string_view groupIdentifier, std::optional<URL> folder);

    // The group-containers root for the current environment; it need not exist.
    std::string groupContainersRoot() const;

    // Whether a file URL still lies inside a folder once symbolic links and ".." are
    // resolved. Parts of the path that do not exist yet are taken as written.
    bool urlStaysInside(const URL& fileURL, const URL& folder) const;

    bool fileExists(const URL& fileURL) const;
    bool directoryExists(const URL& fileURL) const;

private:
    FileManager() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, URL, std::less<>> m_overrides;
};
