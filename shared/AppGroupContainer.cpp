/*
 * Settles on one folder, strips group and other access where the user owns it, and returns its
 * URL. A named folder is made and registered as the group's container; otherwise the group's
 * existing container is looked up, and made only when that lookup finds none.
 */
#include "shared/AppGroupContainer.h"

#include "platform/foundation/FileManager.h"
#include "shared/WidgetShared.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

// The container is the user's alone (see StateFileWriter): one made here, or found open,
// is made 0700 when it is the user's.
void makePrivate(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), info.st_mode & 07700);
}

}  // namespace

Expected<URL> prepareAppGroupContainer(const std::string& folder) {
    std::error_code error;
    if (!folder.empty()) {
        const auto path = std::filesystem::absolute(folder, error);
        std::filesystem::create_directories(path, error);
        // The outcome is judged by whether a directory now stands there, so one that already
        // existed passes.
        if (!std::filesystem::is_directory(path)) return Error{"cannot make the container folder " + folder};
        makePrivate(path);
        const URL url = URL::fileURL(path.string());
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, url);
        return url;
    }
    if (auto found = WidgetShared::containerURL()) {
        makePrivate(found->path());
        return *found;
    }
    const auto path = std::filesystem::path(FileManager::defaultManager().groupContainersRoot()) /
                      std::string(WidgetShared::appGroup);
    std::filesystem::create_directories(path, error);
    makePrivate(path);
    // Looking up again, rather than returning the path, also catches a failed creation.
    if (auto made = WidgetShared::containerURL()) return *made;
    return Error{"cannot make the app group's container at " + path.string()};
}
