#pragma once

#include "shared/WidgetCommand.h"

#include <functional>
#include <optional>
#include <string_view>

// The process-wide meeting point between the control intents and the host app's
// player: the app installs a handler, and dispatch() turns a command text back into
// a command and hands it to that handler.
//
// Threads: the slot has no lock. Every read, write, modification and dispatch must
// happen on the main thread (the intents perform on the main actor), or at least
// never overlap another access to the slot.
class WidgetCommandCenter {
public:
    using Handler = std::function<void(WidgetCommand)>;

    WidgetCommandCenter() = delete;

    // The installed handler, or none. The callable returned shares the installed
    // one's captured state rather than copying it.
    static std::optional<Handler> handler();
    // Installs a handler, or with none (or an empty function) removes it. The previous
    // one is released, unless a dispatch that is running it still holds it.
    static void setHandler(std::optional<Handler> handler);
    // Changes the slot in place; nothing else may touch the slot until it returns.
    static void modifyHandler(const std::function<void(std::optional<Handler>&)>& modify);

    // Calls the handler once, synchronously on this thread, when the text is exactly
    // "toggle", "previous" or "next" and a handler is installed; otherwise does
    // nothing. A handler that replaces itself while it runs finishes its call.
    static void dispatch(std::string_view text);
};
