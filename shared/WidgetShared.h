#pragma once

#include "platform/foundation/URL.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The names the host app and the extension agree on: the app group whose container
// they share, the files in it, and the deep link into the host app's player.
struct WidgetShared {
    WidgetShared() = delete;

    static constexpr std::string_view appGroup = "group.app.tovana.shared";
    static constexpr std::string_view stateFile = "widget_state.json";
    static constexpr std::string_view artFile = "widget_art.jpg";

    // The most the extension reads of each file; a larger one counts as unreadable. A
    // state is a few hundred bytes, so 1 MiB leaves room for any real title. A cover of
    // 4000 × 4000 pixels is 2 to 6 MB as a JPEG; 32 MiB also takes a lossless one.
    static constexpr std::size_t stateFileByteLimit = 1024 * 1024;
    static constexpr std::size_t artworkByteLimit = 32 * 1024 * 1024;

    // The shared container folder, or none while the platform gives none. Looked up
    // anew at every call.
    static std::optional<URL> containerURL();
    static URL stateURL(const URL& container);
    static URL artURL(const URL& container);

    // tovana://player, with ?id=<the identifier, percent-encoded> when it is not empty.
    static URL playerURL(std::string_view id);
};
