// tovana desktop: the widget host's surfaces in a window on the desktop. This part
// opens the window and lives in the program tovana-desktop, which alone links GTK;
// `tovana desktop` checks its arguments and hands over to it.
// The window attaches to the host that answers on the runtime folder (the user's
// service), else runs one in this process, as `tovana host` runs it; it shows the
// chosen widget family and, while an activity runs, its lock-screen presentation and
// the island, and lets a click or the keyboard tap them.

#include "apps/common/CommandLine.h"
#include "apps/common/DataDirectory.h"
#include "apps/common/Log.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"
#include "apps/tovana/DesktopArguments.h"
#include "apps/tovana/PlaybackVocabulary.h"

#include "platform/host/DeviceProfile.h"
#include "platform/host/desktop/DesktopSettings.h"
#include "platform/host/desktop/DesktopWindow.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const Log logger{"tovana desktop"};

// $XDG_CONFIG_HOME/tovana/desktop.json, else ~/.config/tovana/desktop.json.
std::string settingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        folder = std::filesystem::path(home) / ".config";
    }
    return (folder / "tovana" / "desktop.json").string();
}

}  // namespace

int runDesktopWindowCommand(int argc, char** argv) {
    DesktopArguments arguments;
    if (const std::optional<int> stop = parseDesktopArguments(argc, argv, arguments)) return *stop;
    const auto& [family, device, runtimeDirectory, container, widget, verbose, ownHost] = arguments;
    Log::setVerbose(verbose);
    // Before GTK or the host starts a thread.
    StopSignal& stop = StopSignal::install();

    const std::string remembered = settingsPath();
    DesktopSettings settings = remembered.empty() ? DesktopSettings{} : DesktopSettings::load(remembered);
    if (!family.empty()) settings.family = family;
    if (!device.empty()) settings.device = device;
    if (widget) settings.widget = true;
    if (widgetSurfacesFor(settings.family).empty()) settings.family = "medium";
    const DeviceProfile* profile = DeviceProfile::named(settings.device);
    if (!profile) {
        profile = &DeviceProfile::defaultProfile();
        settings.device = profile->name;
    }
    // GTK's cairo renderer, unless the user names another: the window only paints the
    // host's pictures, and measured with an activity playing (Xvfb, 10 s) it took 0.5 %
    // of a core and 93 MB against the GL renderer's 0.6 % and 204 MB.
    ::setenv("GSK_RENDERER", "cairo", 0);
    if (!canOpenDesktopWindow())
        return runtimeFailure("tovana desktop",
                              "cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY) answers");
    if (!container.empty()) useContainerFolder(container);

    Expected<FaceHost> face = FaceHost::attachOrStart({.runtimeDirectory = runtimeDirectory,
                                                       .profile = profile,
                                                       .ownHost = ownHost,
                                                       .faceName = "tovana desktop",
                                                       .program = "tovana desktop",
                                                       .log = logger.sink(Log::Level::info),
                                                       .debugLog = logger.sink(Log::Level::debug)});
    if (!face) return runtimeFailure("tovana desktop", face.error().message);
    if (face->attached() && face->source().device().name != settings.device)
        logger.info("the window shows the running host's device, " + face->source().device().name);

    const auto remember = [&](const DesktopSettings& chosen) {
        if (remembered.empty()) return;
        if (Status saved = chosen.save(remembered); !saved) logger.warning(saved.error().message);
    };
    remember(settings);

    DesktopOptions options;
    options.applicationId = "org.tovana.Widgets";
    options.title = "Tovana Widgets";
    options.family = settings.family;
    options.familyChosen = [&](const std::string& chosen) {
        settings.family = chosen;
        remember(settings);
    };
    // The icon drawn at build time, installed into the hicolor theme beside the data.
    options.iconName = "org.tovana.Widgets";
    options.iconFolder = (dataRoot().parent_path() / "icons").string();
    options.widgetMode = settings.widget;
    options.widgetModeChosen = [&](bool chosen) {
        settings.widget = chosen;
        remember(settings);
    };
    options.placement = settings.placement;
    options.placementChanged = [&](const WindowPlacement& placement) {
        settings.placement = placement;
        remember(settings);
    };
    options.log = logger.sink(Log::Level::info);
    options.debugLog = logger.sink(Log::Level::debug);
    const int status = runDesktopWindow(face->source(), options, stop);
    face->stop();
    logger.info("stopped");
    const int exitStatus = status == 0 ? ExitStatus::success : ExitStatus::failure;
    if (face->ownHost()) endIfWorkWasLeftBehind(*face->ownHost(), exitStatus);
    return exitStatus;
}
