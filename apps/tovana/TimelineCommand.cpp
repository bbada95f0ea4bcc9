// tovana timeline: asks the widget's timeline provider for an entry and prints it as JSON.

#include "apps/common/CommandLine.h"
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

// Shared by the three kinds of request so their output has one form. It writes to stdout, while
// the --explain messages go to stderr, so the JSON can be piped on its own.
void print(const OrderedJSON& value) {
    std::printf("%s\n", JSONSerialization::write(value, 2).c_str());
}

}  // namespace

// Makes one request of the provider and prints the answer from inside the callback, or directly
// for a placeholder. With --explain it also reports fallbacks.
int runTimelineCommand(int argc, char** argv) {
    CLI::App app{
        "Ask the widget's timeline provider for an entry and print it as JSON: its date, every "
        "state field, the artwork's pixel size (or null) and, for a timeline, the reload policy.",
        "tovana timeline"};
    app.footer("Without --container the app group's container is used: the folder " +
               std::string(WidgetShared::appGroup) +
               " under $TOVANA_GROUP_CONTAINERS, else under $XDG_DATA_HOME/tovana/group-containers.\n");
    std::string container;
    // Holds the request made when the option is absent. The allowed values are limited to three,
    // so the last branch below can treat whatever is left as "timeline".
    std::string request = "timeline";
    app.add_option("--container", container, "read the shared files from this folder instead")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    bool explain = false;
    app.add_flag("--explain", explain,
                 "say on stderr why the provider fell back (a state file that is not JSON, missing artwork, "
                 "an image over the size limit); the entry printed is the same");
    app.add_option("--request", request, "which request to make of the provider (default: timeline)")
        ->check(CLI::IsMember({"placeholder", "snapshot", "timeline"}));
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;

    // Comes before the provider is built and asked, so that the request reads from the chosen
    // folder. An empty string means the option was not given.
    if (!container.empty()) useContainerFolder(container);

    // Declared ahead of the provider because the callback keeps a reference to it and must not
    // outlive it.
    bool fellBack = false;
    // With --explain the callback prints each reason as it is reported and records that there was
    // one. Otherwise the provider is built without a callback and stays quiet.
    const TovanaProvider provider = explain ? TovanaProvider([&fellBack](const std::string& reason) {
        fellBack = true;
        std::fprintf(stderr, "tovana timeline: %s\n", reason.c_str());
    })
                                            : TovanaProvider();
    const TimelineProviderContext context;
    if (request == "placeholder") {
        print(provider.placeholder(context).debugDump());
    } else if (request == "snapshot") {
        // The function returns soon after this and reads fellBack on the way, so it counts on the
        // provider finishing its work before the call returns.
        provider.getSnapshot(context, [](TovanaEntry entry) { print(entry.debugDump()); });
    } else {
        provider.getTimeline(context, [](Timeline<TovanaEntry> timeline) {
            // The provider's timelines hold one entry; its fields are printed at the top level.
            OrderedJSON dump =
                timeline.entries.empty() ? OrderedJSON::object() : timeline.entries.front().debugDump();
            // With three entries, the array holds all three and the first one's fields also stay
            // at the top level, so readers of the single-entry form keep working.
            if (timeline.entries.size() > 1) {
                dump["entries"] = OrderedJSON::array();
                for (const auto& entry : timeline.entries) dump["entries"].push_back(entry.debugDump());
            }
            // Added for an empty timeline too, where it is the only field printed.
            dump["policy"] = timeline.policy.description();
            print(dump);
        });
    }
    // Speaks up when no reason was reported, so that silence is not mistaken for a missing answer.
    // A placeholder gets its own wording, as the other message would claim that the state had been
    // read.
    if (explain && !fellBack)
        std::fprintf(stderr, request == "placeholder"
                                 ? "tovana timeline: the placeholder reads no file\n"
                                 : "tovana timeline: no fallback: the state and its artwork "
                                   "were read as they are\n");
    // A fallback is still a printed entry, so it does not change the exit status; scripts have to
    // look at stderr to notice one.
    return ExitStatus::success;
}
