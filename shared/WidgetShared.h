#pragma once

#include "platform/foundation/ApplicationIdentity.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The names the host app and the extension agree on: the app group whose container
// they share, the files in it, and the deep link into the host app's player.
struct WidgetShared {
    WidgetShared() = delete;

    // Who the programs are to the platform: the folders it keeps for them ($XDG_DATA_HOME/
    // tovana, $XDG_RUNTIME_DIR/tovana, ...) and the TOVANA_ variables that move them. Every
    // program sets it first thing (setApplicationIdentity), so that the host app, the
    // extension and the tools meet in the same folders.
    static inline const ApplicationIdentity application{"tovana", "TOVANA"};

    static constexpr std::string_view appGroup = "group.app.tovana.shared";
    // The kind of the home-screen widget: apps name it to reload its timelines, the
    // extension configures it, the host shows it.
    static constexpr std::string_view widgetKind = "TovanaContinueListening";
    static constexpr std::string_view stateFile = "widget_state.json";
    static constexpr std::string_view artFile = "widget_art.jpg";

    // The most the extension reads of each file; a larger one counts as unreadable. A
    // state is a few hundred bytes, so 1 MiB leaves room for any real title.
    //
    // The artwork is never held whole: the image reads it a chunk at a time as it decodes,
    // and ImageLimits bounds the pixels, so its limit bounds reading time, not memory. 256
    // MiB holds the largest image ImageLimits allows (25 megapixels) as 16-bit RGBA
    // stored without any compression (200 MB), so every cover a decoder accepts fits;
    // reading that much takes about a second. The size on record is checked before a byte is read, so a
    // sparse file of a terabyte is refused at once.
    static constexpr std::size_t stateFileByteLimit = 1024 * 1024;
    static constexpr std::size_t artworkByteLimit = 256 * 1024 * 1024;

    // The shared container folder, or none while the platform gives none. Looked up
    // anew at every call.
    static std::optional<URL> containerURL();
    static URL stateURL(const URL& container);
    static URL artURL(const URL& container);

    // tovana://player, with ?id=<the identifier, percent-encoded> when it is not empty.
    static URL playerURL(std::string_view id);
};
