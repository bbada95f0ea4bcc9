#include "apps/tovana/CommandSupport.h"

#include "extension/ExtensionMain.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "shared/WidgetShared.h"

#include <cstdio>
#include <filesystem>

void useContainerFolder(const std::string& folder) {
    std::error_code ignored;
    FileManager::defaultManager().overrideContainer(
        WidgetShared::appGroup, URL::fileURL(std::filesystem::absolute(folder, ignored).string()));
}

Expected<JSON> readJSONFile(const std::string& path, const std::string& what) {
    const Expected<Data> data = Data::contentsOf(URL::fileURL(path));
    if (!data) return Error{"cannot read the " + what + " file " + path + ": " + data.error().message};
    Expected<JSON> json = JSONSerialization::parse(data->text());
    if (!json) return Error{"the " + what + " file " + path + " is not JSON: " + json.error().message};
    return json;
}

Expected<std::vector<WidgetConfiguration>> startTheExtension() {
    Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
    if (!widgets) return Error{"the extension did not start: " + widgets.error().message};
    return widgets;
}

const DeviceProfile* deviceProfileNamed(const std::string& name, const std::string& command) {
    if (const DeviceProfile* profile = DeviceProfile::named(name)) return profile;
    std::string names;
    for (const DeviceProfile& known : DeviceProfile::all()) names += " " + known.name;
    std::fprintf(stderr, "%s: no device profile named %s; there are:%s\n", command.c_str(), name.c_str(),
                 names.c_str());
    return nullptr;
}

Expected<std::unique_ptr<WidgetHost>> startWidgetHost(const std::string& runtimeDirectory,
                                                      const DeviceProfile* profile,
                                                      std::function<void(const std::string&)> log) {
    WidgetHost::Options options;
    options.entry = &extensionMain;
    options.runtimeDirectory = runtimeDirectory;
    options.profile = profile;
    options.log = std::move(log);
    return WidgetHost::start(std::move(options));
}
