// tovana tree: prints the view description of a widget family or of one presentation of
// the Live Activity as its canonical JSON dump. The extension is started through its
// entry, as the widget host starts it, and the views come from the configurations it
// hands over.

#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "extension/ExtensionMain.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/DynamicIslandDump.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "platform/widgetkit/WidgetConfiguration.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int failure = 1;
constexpr int usageError = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "tovana tree: %s\n", message.c_str());
    return failure;
}

void print(const JSON& value) {
    std::printf("%s\n", JSONSerialization::write(value, 2).c_str());
}

const std::map<std::string, WidgetFamily> families = {
    {"small", WidgetFamily::systemSmall},
    {"medium", WidgetFamily::systemMedium},
    {"large", WidgetFamily::systemLarge},
};

// The geometry reader of every layout holds the progress bar: the width of the
// widget inside its outer padding, 3 high.
Size progressBarSize(WidgetFamily family, Size widget) {
    const double padding = family == WidgetFamily::systemMedium  ? 13
                           : family == WidgetFamily::systemLarge ? 14
                                                                 : 12;
    return {widget.width - 2 * padding, 3};
}

int printWidgetTree(const std::string& familyName, const std::string& container) {
    if (!container.empty()) useContainerFolder(container);
    const WidgetFamily family = families.at(familyName);
    // The sizes of the default device, which the host draws on too.
    const Size size = DeviceProfile::defaultProfile().widgetSize(family).value_or(Size{});

    const Expected<std::vector<WidgetConfiguration>> widgets = startTheExtension();
    if (!widgets) return fail(widgets.error().message);
    const AnyStaticConfiguration* widget = nullptr;
    for (const WidgetConfiguration& configuration : *widgets)
        if (const auto* candidate = configuration.staticConfiguration();
            candidate && candidate->kind() == TovanaWidget::kind)
            widget = candidate;
    if (!widget) return fail("the extension has no widget of kind " + std::string(TovanaWidget::kind));
    if (!widget->supports(family)) return fail("the widget does not offer the " + familyName + " family");

    const TimelineProviderContext context{.family = family, .isPreview = false, .displaySize = size};
    const std::optional<AnyTimeline> timeline = widget->timeline(context);
    if (!timeline) return fail("the provider did not answer the timeline request");
    if (timeline->entries.empty()) return fail("the provider's timeline holds no entry");

    ViewDumpOptions options;
    options.environment.widgetFamily = family;
    options.size = progressBarSize(family, size);
    print(dumpView(timeline->entries.front().view(family), options));
    return 0;
}

int printActivityTree(const std::string& presentation, const std::string& attributesPath,
                      const std::string& statePath, const std::string& at) {
    Date instant = Date::now();
    if (!at.empty()) {
        const std::optional<Date> parsed = Date::fromISO8601(at);
        if (!parsed) {
            std::fprintf(stderr,
                         "tovana tree: --at takes an ISO 8601 instant with its zone, such as "
                         "2026-12-22T10:00:10Z; got '%s'\n",
                         at.c_str());
            return usageError;
        }
        instant = *parsed;
    }
    const Expected<JSON> attributes = readJSONFile(attributesPath, "attributes");
    if (!attributes) return fail(attributes.error().message);
    const Expected<JSON> state = readJSONFile(statePath, "content state");
    if (!state) return fail(state.error().message);

    const Expected<std::vector<WidgetConfiguration>> widgets = startTheExtension();
    if (!widgets) return fail(widgets.error().message);
    const AnyActivityConfiguration* activity = nullptr;
    for (const WidgetConfiguration& configuration : *widgets)
        if (const auto* candidate = configuration.activityConfiguration()) activity = candidate;
    if (!activity) return fail("the extension declares no Live Activity");

    // The records are decoded strictly, as the activity framework does: the first bad
    // key fails the whole record, and its message is the decoder's.
    const Expected<ActivityPresentation> presented = activity->present(*attributes, *state);
    if (!presented) return fail(presented.error().message);

    ViewDumpOptions options;
    options.environment.date = instant;
    if (presentation == "lock") {
        print(dumpView(presented->lockScreen, options));
        return 0;
    }
    // An island presentation is printed with the island's own preferences beside it.
    static const std::map<std::string, std::string> islandKeys = {
        {"expanded", "expanded"},
        {"compact-leading", "compactLeading"},
        {"compact-trailing", "compactTrailing"},
        {"minimal", "minimal"},
    };
    const std::string& key = islandKeys.at(presentation);
    const JSON island = dumpDynamicIsland(presented->dynamicIsland, options);
    print(JSON{{key, island.at(key)},
               {"widgetURL", island.at("widgetURL")},
               {"keylineTint", island.at("keylineTint")}});
    return 0;
}

}  // namespace

int runTreeCommand(int argc, char** argv) {
    CLI::App app{"Print the view description of a widget family or of a Live Activity presentation as JSON.",
                 "tovana tree"};
    app.require_subcommand(1);

    CLI::App* widget =
        app.add_subcommand("widget", "the home-screen widget, from the provider's timeline entry");
    std::string family;
    std::string container;
    widget->add_option("--family", family, "the widget family to draw")
        ->required()
        ->check(CLI::IsMember({"small", "medium", "large"}));
    widget->add_option("--container", container, "read the shared files from this folder instead")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    widget->footer("Without --container the app group's container is used, as the extension finds it.");

    CLI::App* activity = app.add_subcommand("activity", "one presentation of the Live Activity");
    std::string presentation;
    std::string attributesPath;
    std::string statePath;
    std::string at;
    activity->add_option("--presentation", presentation, "which presentation to print")
        ->required()
        ->check(CLI::IsMember({"lock", "expanded", "compact-leading", "compact-trailing", "minimal"}));
    activity->add_option("--attributes", attributesPath, "the activity's attributes as JSON")
        ->required()
        ->option_text("FILE REQUIRED");
    activity->add_option("--state", statePath, "the activity's content state as JSON")
        ->required()
        ->option_text("FILE REQUIRED");
    activity
        ->add_option("--at", at, "the instant the frame is drawn for, ISO 8601 with its zone (default: now)")
        ->option_text("INSTANT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is a ParseError too, and succeeds.
        return app.exit(error) == 0 ? 0 : usageError;
    }
    if (widget->parsed()) return printWidgetTree(family, container);
    return printActivityTree(presentation, attributesPath, statePath, at);
}
