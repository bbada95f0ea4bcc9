// tovana-sample-player: a host app stand-in for the widget host.
//
// It plays a short playlist on a clock, keeps the widget's state file and artwork in
// the app group's container, runs the Live Activity of what it plays, and carries out
// the commands the widget's and the activity's buttons send.

#include "apps/common/Allocator.h"
#include "apps/common/CommandLine.h"
#include "apps/common/Log.h"
#include "apps/sample_player/SamplePlayer.h"
#include "intents/ControlIntents.h"
#include "platform/appintents/MainActor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StopSignal.h"
#include "platform/host/kit/HostApplication.h"
#include "platform/host/kit/HostConnection.h"
#include "shared/AppGroupContainer.h"
#include "shared/WidgetCommandCenter.h"
#include "shared/WidgetShared.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace {

const Log logger{"tovana-sample-player"};

}  // namespace

int main(int argc, char** argv) {
    setApplicationIdentity(WidgetShared::application);
    configureAllocator();
    CLI::App cli{"a host app stand-in: plays a sample playlist and serves the widget host"};
    cli.name("tovana-sample-player");
    cli.footer(
        "It prints one line on standard output for each thing it does that a script may wait for: \"ready "
        "EPISODE\" once it published its first episode, \"command NAME\" for each command of a widget or "
        "activity button, \"open URL\" for each link it opens, and \"stopped\" when it stops on SIGINT or "
        "SIGTERM. Its log goes to standard error.");
    std::string container;
    std::string runtimeDirectory;
    bool dark = false;
    bool startPaused = false;
    bool verbose = false;
    cli.add_option("--container", container, "the shared container folder (default: the app group's)")
        ->option_text("DIR");
    cli.add_option("--runtime-dir", runtimeDirectory, "the folder of the widget host's socket")
        ->option_text("DIR");
    cli.add_flag("--dark", dark, "show the widget and the activity in their dark colours");
    cli.add_flag("--start-paused", startPaused, "start paused instead of playing");
    cli.add_flag("-v,--verbose", verbose, "also log debug lines");
    if (const std::optional<int> stop = parseCommandLine(cli, argc, argv)) return *stop;
    Log::setVerbose(verbose);

    StopSignal& stop = StopSignal::install();

    const auto containerURL = prepareAppGroupContainer(container);
    if (!containerURL) {
        logger.error(containerURL.error().message);
        return ExitStatus::failure;
    }

    registerControlIntents();
    SamplePlayer player({.container = *containerURL, .player = {.dark = dark, .playing = !startPaused}});
    // Installed before the connection exists, so no intent can arrive ahead of them.
    WidgetCommandCenter::setHandler([&player](WidgetCommand command) { player.handle(command); });
    HostApplication::setOpenURLHandler([&player](const URL& url) { player.openURL(url); });

    bool started = true;
    MainActor::post([&] {
        if (auto status = player.start(); !status) {
            logger.error(status.error().message);
            started = false;
            MainActor::stop();
        }
    });
    if (auto connected = HostConnection::shared().connect(
            {.runtimeDirectory = runtimeDirectory, .appName = "tovana-sample-player"});
        !connected) {
        logger.error(connected.error().message);
        return ExitStatus::failure;
    }

    // Posted rather than called, so a signal that comes before the loop runs is not lost.
    stop.onStop([] { MainActor::post([] { MainActor::stop(); }); });

    if (auto ran = MainActor::run(); !ran) {
        logger.error(ran.error().message);
        return ExitStatus::failure;
    }

    // The loop is over; main-actor work now runs here, still one piece at a time, so
    // an intent that arrives meanwhile does not overlap the shutdown.
    MainActor::perform([&] {
        if (started) player.stop();
        WidgetCommandCenter::setHandler(std::nullopt);
    });
    HostApplication::setOpenURLHandler(std::nullopt);
    // A second for the last messages (the activity's end, the final reload) to leave.
    HostConnection::shared().disconnect(std::chrono::seconds(1));
    std::printf("stopped\n");
    std::fflush(stdout);
    return started ? ExitStatus::success : ExitStatus::failure;
}
