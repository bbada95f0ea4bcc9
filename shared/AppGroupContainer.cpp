/*
 * Settles which folder serves as the app group's container, and reports failure as an Error once
 * the folder still cannot be found after trying to create it.
 */
#include "shared/AppGroupContainer.h"

#include "platform/foundation/FileManager.h"
#include "shared/WidgetShared.h"

#include <filesystem>
#include <system_error>

Expected<URL> prepareAppGroupContainer(const std::string& folder) {
    std::error_code error;
    if (!folder.empty()) {
        const auto path = std::filesystem::absolute(folder, error);
        std::filesystem::create_directories(path, error);
        // This check decides, not the error code: a folder that already existed passes, while a
        // path taken by a plain file fails.
        if (!std::filesystem::is_directory(path)) return Error{"cannot make the container folder " + folder};
        const URL url = URL::fileURL(path.string());
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, url);
        return url;
    }
    if (auto found = WidgetShared::containerURL()) return *found;
    const auto path = std::filesystem::path(FileManager::defaultManager().groupContainersRoot()) /
                      std::string(WidgetShared::appGroup);
    std::filesystem::create_directories(path, error);
    // The lookup is repeated so that success means the group now resolves to a container.
    if (auto made = WidgetShared::containerURL()) return *made;
    return Error{"cannot make the app group's container at " + path.string()};
}
