/*
 * Builds the locations that the host app and the extension share. File locations are resolved
 * against a container the caller has looked up first, while the deep link needs no container at
 * all.
 */
#include "shared/WidgetShared.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/URLComponents.h"

std::optional<URL> WidgetShared::containerURL() {
    return FileManager::defaultManager().containerURL(appGroup);
}

URL WidgetShared::stateURL(const URL& container) {
    return container.appendingPathComponent(stateFile);
}

URL WidgetShared::artURL(const URL& container) {
    return container.appendingPathComponent(artFile);
}

URL WidgetShared::playerURL(std::string_view id) {
    URLComponents components;
    components.scheme = "tovana";
    components.host = "player";
    // An empty identifier sets no query items at all, so the link has no "?".
    if (!id.empty()) components.queryItems = std::vector<URLQueryItem>{{"id", std::string(id)}};
    // url() may give nothing; the bare link then stands in, so the caller gets a link either way,
    // though without the identifier.
    if (auto url = components.url()) return *url;
    return *URL::string("tovana://player");
}
