// tovana timeline: asks the widget's timeline provider for an entry and prints it as JSON.

#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaProvider.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

void print(const OrderedJSON& value) {
    std::printf("%s\n", JSONSerialization::write(value, 2).c_str());
}

}  // namespace

int runTimelineCommand(int argc, char** argv) {
    CLI::App app{
        "Ask the widget's timeline provider for an entry and print it as JSON: its date, every "
        "state field, the artwork's pixel size (or null) and, for a timeline, the reload policy.",
        "tovana timeline"};
    app.footer("Without --container the app group's container is used: the folder " +
               std::string(WidgetShared::appGroup) +
               " under $TOVANA_GROUP_CONTAINERS, else under $XDG_DATA_HOME/tovana/group-containers.\n");
    std::string container;
    std::string request = "timeline";
    app.add_option("--container", container, "read the shared files from this folder instead")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_option("--request", request, "which request to make of the provider (default: timeline)")
        ->check(CLI::IsMember({"placeholder", "snapshot", "timeline"}));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is a ParseError too, and succeeds.
        return app.exit(error) == 0 ? 0 : 2;
    }

    if (!container.empty()) useContainerFolder(container);

    const TovanaProvider provider;
    const TimelineProviderContext context;
    if (request == "placeholder") {
        print(provider.placeholder(context).debugDump());
    } else if (request == "snapshot") {
        provider.getSnapshot(context, [](TovanaEntry entry) { print(entry.debugDump()); });
    } else {
        provider.getTimeline(context, [](Timeline<TovanaEntry> timeline) {
            // The provider's timelines hold one entry; its fields are printed at the top level.
            OrderedJSON dump =
                timeline.entries.empty() ? OrderedJSON::object() : timeline.entries.front().debugDump();
            if (timeline.entries.size() > 1) {
                dump["entries"] = OrderedJSON::array();
                for (const auto& entry : timeline.entries) dump["entries"].push_back(entry.debugDump());
            }
            dump["policy"] = timeline.policy.description();
            print(dump);
        });
    }
    return 0;
}
