/*
 * Keeps the app's one link handler in a mutex-guarded slot; callers get a copy, so it runs without
 * the lock.
 */
#include "platform/host/kit/HostApplication.h"

#include <mutex>

namespace {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<HostApplication::OpenURLHandler>& handlerSlot() {
    static std::optional<HostApplication::OpenURLHandler> slot;
    return slot;
}

}  // namespace

void HostApplication::setOpenURLHandler(std::optional<OpenURLHandler> handler) {
    std::lock_guard lock(handlerMutex());
    // An empty std::function counts as no handler; calling it would throw.
    if (handler && !*handler) handler.reset();
    handlerSlot() = std::move(handler);
}

std::optional<HostApplication::OpenURLHandler> HostApplication::openURLHandler() {
    std::lock_guard lock(handlerMutex());
    return handlerSlot();
}
