#include "platform/widgetkit/ExtensionPoint.h"

#include <optional>
#include <string>
#include <utility>

namespace {

struct ExtensionStart {
    std::optional<std::vector<WidgetConfiguration>> widgets;
    int handOvers = 0;
};

// The start in progress on this thread, if any. Each thread's start collects its own
// bundle, so hosts starting extensions on several threads do not mix them up.
thread_local ExtensionStart* currentStart = nullptr;

}  // namespace

Expected<std::vector<WidgetConfiguration>> startExtension(ExtensionEntry entry) {
    if (entry == nullptr) return Error{"The extension has no entry function."};
    ExtensionStart start;
    int status = 0;
    {
        // The slot is put back however the entry leaves, so a later start begins clean.
        struct Slot {
            ExtensionStart* outer;
            ~Slot() { currentStart = outer; }
        } slot{std::exchange(currentStart, &start)};
        status = entry();
    }

    if (status != 0) return Error{"The extension's entry function returned " + std::to_string(status) + "."};
    if (start.handOvers == 0) return Error{"The extension's entry function handed over no widget bundle."};
    if (start.handOvers > 1)
        return Error{"The extension's entry function handed over " + std::to_string(start.handOvers) +
                     " widget bundles; it must hand over one."};
    return std::move(*start.widgets);
}

void handOverWidgets(std::vector<WidgetConfiguration> widgets) {
    if (currentStart == nullptr) return;
    ++currentStart->handOvers;
    currentStart->widgets = std::move(widgets);
}
