#include "shared/WidgetCommandCenter.h"

#include <memory>
#include <utility>

namespace {

// The handler lives behind a shared pointer so that a dispatch can hold its own
// reference while it runs: the slot may be replaced meanwhile without destroying the
// callable that is executing.
std::shared_ptr<WidgetCommandCenter::Handler>& slot() {
    static std::shared_ptr<WidgetCommandCenter::Handler> installed;
    return installed;
}

std::shared_ptr<WidgetCommandCenter::Handler> makeSlotValue(
    std::optional<WidgetCommandCenter::Handler> handler) {
    if (!handler || !*handler) return nullptr;
    return std::make_shared<WidgetCommandCenter::Handler>(std::move(*handler));
}

}  // namespace

std::optional<WidgetCommandCenter::Handler> WidgetCommandCenter::handler() {
    std::shared_ptr<Handler> installed = slot();
    if (!installed) return std::nullopt;
    return Handler([installed](WidgetCommand command) { (*installed)(command); });
}

void WidgetCommandCenter::setHandler(std::optional<Handler> handler) {
    slot() = makeSlotValue(std::move(handler));
}

void WidgetCommandCenter::modifyHandler(const std::function<void(std::optional<Handler>&)>& modify) {
    // The slot is empty while the modification runs, so an access that breaks the
    // rule and overlaps it finds no handler rather than a half-moved one.
    std::shared_ptr<Handler> taken = std::exchange(slot(), nullptr);
    std::optional<Handler> value;
    if (taken) {
        // Move the callable out when the slot was its only owner; copy it when a
        // running dispatch still holds it, so that call keeps a whole callable.
        if (taken.use_count() == 1)
            value = std::move(*taken);
        else
            value = *taken;
    }
    modify(value);
    slot() = makeSlotValue(std::move(value));
}

void WidgetCommandCenter::dispatch(std::string_view text) {
    const std::optional<WidgetCommand> command = fromRawValue<WidgetCommand>(text);
    if (!command) return;
    const std::shared_ptr<Handler> running = slot();
    if (!running || !*running) return;
    (*running)(*command);
}
