#pragma once

#include "platform/foundation/URL.h"

#include <functional>
#include <optional>

// The app's side of deep links: when the user taps a widget or an activity outside
// its buttons, the host asks the app to open the link, and the app's handler runs on
// its main actor. An app that installs no handler opens no links (the host is told).
class HostApplication {
public:
    using OpenURLHandler = std::function<void(const URL&)>;

    HostApplication() = delete;

    static void setOpenURLHandler(std::optional<OpenURLHandler> handler);
    static std::optional<OpenURLHandler> openURLHandler();
};
