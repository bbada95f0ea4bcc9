// tovana-mpris-bridge: a host app that makes the widgets follow any player on the
// D-Bus session bus.
//
// It follows one MPRIS player (the one asked for with --player, else whichever plays),
// keeps the widget's state file and cover in the app group's container, runs the Live
// Activity of what it plays, and sends the widget's and the activity's commands to the
// player.

#include "apps/common/Allocator.h"
#include "apps/common/CommandLine.h"
#include "apps/common/Log.h"
#include "apps/mpris_bridge/MprisBridge.h"
#include "apps/mpris_bridge/MprisBus.h"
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

const Log logger{"tovana-mpris-bridge"};

}  // namespace

int main(int argc, char** argv) {
    setApplicationIdentity(WidgetShared::application);
    configureAllocator();
    CLI::App cli{"a host app that shows the MPRIS player on the D-Bus session bus in the widgets"};
    cli.name("tovana-mpris-bridge");
    cli.footer(
        "It follows the player asked for with --player (org.mpris.MediaPlayer2.NAME or one of its "
        "NAME.instanceN), else the one that plays, else the one that played last. It prints one line on "
        "standard output for each thing a script may wait for: \"following BUSNAME\" (or \"following none\") "
        "whenever it follows another player, \"command NAME\" for each command of a widget or activity "
        "button, "
        "\"open URL\" for each link it opens, and \"stopped\" when it stops on SIGINT or SIGTERM. Its log "
        "goes "
        "to standard error.");
    std::string player;
    std::string container;
    std::string runtimeDirectory;
    bool dark = false;
    bool verbose = false;
    cli.add_option("--player", player, "follow only this player (default: whichever plays)")
        ->option_text("NAME");
    cli.add_option("--container", container, "the shared container folder (default: the app group's)")
        ->option_text("DIR");
    cli.add_option("--runtime-dir", runtimeDirectory, "the folder of the widget host's socket")
        ->option_text("DIR");
    cli.add_flag("--dark", dark, "show the widget and the activity in their dark colours");
    cli.add_flag("-v,--verbose", verbose, "also log debug lines");
    if (const std::optional<int> stop = parseCommandLine(cli, argc, argv)) return *stop;
    Log::setVerbose(verbose);
    if (!player.empty() && player.starts_with(PlayerChooser::busNamePrefix))
        player.erase(0, PlayerChooser::busNamePrefix.size());

    StopSignal& stop = StopSignal::install();

    const auto containerURL = prepareAppGroupContainer(container);
    if (!containerURL) {
        logger.error(containerURL.error().message);
        return ExitStatus::failure;
    }

    registerControlIntents();
    std::optional<MprisBridge> bridge;
    // The bus hands its events over on its own thread; the bridge takes them on the main actor.
    MprisBus bus({}, [&bridge](PlayerEvent event) {
        MainActor::post([&bridge, event = std::move(event)] { bridge->handle(event); });
    });
    bridge.emplace(MprisBridge::Options{
        .container = *containerURL, .player = player, .dark = dark, .control = &bus, .artwork = {}});
    // Installed before the connection exists, so no intent can arrive ahead of them.
    WidgetCommandCenter::setHandler([&bridge](WidgetCommand command) { bridge->handle(command); });
    HostApplication::setOpenURLHandler([&bridge](const URL& url) { bridge->openURL(url); });

    MainActor::post([&bridge] { bridge->start(); });
    if (auto connected = HostConnection::shared().connect(
            {.runtimeDirectory = runtimeDirectory, .appName = "tovana-mpris-bridge"});
        !connected) {
        logger.error(connected.error().message);
        return ExitStatus::failure;
    }
    bus.start();

    // Posted rather than called, so a signal that comes before the loop runs is not lost.
    stop.onStop([] { MainActor::post([] { MainActor::stop(); }); });

    if (auto ran = MainActor::run(); !ran) {
        logger.error(ran.error().message);
        return ExitStatus::failure;
    }

    MainActor::perform([&] {
        bridge->stop();
        WidgetCommandCenter::setHandler(std::nullopt);
    });
    HostApplication::setOpenURLHandler(std::nullopt);
    HostConnection::shared().disconnect(std::chrono::seconds(1));
    std::printf("stopped\n");
    std::fflush(stdout);
    return ExitStatus::success;
}
