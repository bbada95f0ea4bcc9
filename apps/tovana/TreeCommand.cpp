// tovana tree: prints the view description of a widget family or of one presentation of
// the Live Activity as its canonical JSON dump. The extension is started through its
// entry, as the widget host starts it, and the views come from the configurations it
// hands over.

#include "apps/common/CommandLine.h"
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

int fail(const std::string& message) {
    std::fprintf(stderr, "tovana tree: %s\n", message.c_str());
    return ExitStatus::failure;
}

void print(const JSON& value) {
    std::printf("%s\n", JSONSerialization::write(value, 2).c_str());
}

// The geometry reader of every layout holds the progress bar: the width of the
// widget inside its outer padding, 3 high.
Size progressBarSize(WidgetFamily family, Size widget) {
    const double padding = family == WidgetFamily::systemMedium  ? 13
                           : family == WidgetFamily::systemLarge ? 14
                                                                 : 12;
    return {widget.width - 2 * padding, 3};
}

int printWidgetTree(const ExtensionSurfaces& extension, const SurfaceSelection& selection) {
    if (!selection.container.empty()) useContainerFolder(selection.container);
    const WidgetFamily family = *familyFromOption(selection.family);
    // The sizes of the default device, which the host draws on too.
    const Size size = DeviceProfile::defaultProfile().widgetSize(family).value_or(Size{});
    const AnyStaticConfiguration& widget = extension.widgetConfiguration();
    if (!widget.supports(family))
        return fail("the widget does not offer the " + selection.family + " family");

    const TimelineProviderContext context{.family = family, .isPreview = false, .displaySize = size};
    const std::optional<AnyTimeline> timeline = widget.timeline(context);
    if (!timeline) return fail("the provider did not answer the timeline request");
    if (timeline->entries.empty()) return fail("the provider's timeline holds no entry");

    ViewDumpOptions options;
    options.environment.widgetFamily = family;
    options.size = progressBarSize(family, size);
    print(dumpView(timeline->entries.front().view(family), options));
    return 0;
}

int printActivityTree(const ExtensionSurfaces& extension, const SurfaceSelection& selection) {
    const Expected<Date> instant = instantOf(selection.at);
    if (!instant) {
        std::fprintf(stderr, "tovana tree: %s\n", instant.error().message.c_str());
        return ExitStatus::usageError;
    }
    const Expected<ActivityRecords> records = readActivityRecords(selection);
    if (!records) return fail(records.error().message);

    // The records are decoded strictly, as the activity framework does: the first bad
    // key fails the whole record, and its message is the decoder's.
    const Expected<ActivityPresentation> presented =
        extension.activityConfiguration().present(records->attributes, records->state);
    if (!presented) return fail(presented.error().message);

    ViewDumpOptions options;
    options.environment.date = *instant;
    if (selection.presentation == "lock") {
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
    const std::string& key = islandKeys.at(selection.presentation);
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
    SurfaceSelection selection;
    addSurfaceSubcommands(app, selection, "print", DeviceOption::none);

    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;
    const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
    if (!extension) return fail(extension.error().message);
    if (selection.namesWidget()) return printWidgetTree(*extension, selection);
    return printActivityTree(*extension, selection);
}
