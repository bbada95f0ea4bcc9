// tovana host: runs the widget host. It starts the extension through its entry, listens
// on the runtime folder's socket for host apps, tools and faces, keeps the widgets'
// timelines and the apps' Live Activities, and carries taps out in the apps' processes.
// With --out it also writes the surfaces as PNGs; when a host already answers there,
// `tovana host --out` attaches to it and only writes them.

#include "apps/common/CommandLine.h"
#include "apps/common/Log.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "platform/host/DeviceProfile.h"
#include "platform/host/HostSession.h"
#include "platform/host/SurfaceSnapshots.h"
#include "platform/host/WidgetHost.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace {

const Log logger{"tovana host"};

}  // namespace

int runHostCommand(int argc, char** argv) {
    CLI::App app{"Run the widget host: the extension's widgets and Live Activities, for host apps and tools.",
                 "tovana host"};
    std::string runtimeDirectory;
    std::string container;
    std::string device = DeviceProfile::defaultProfile().name;
    std::string out;
    std::string prefix;
    bool once = false;
    double wait = 20;
    app.add_option("--runtime-dir", runtimeDirectory, "the folder of the host's socket (default: the user's)")
        ->option_text("DIR");
    app.add_option("--container", container, "the extension finds the app group's container here")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    bool watch = false;
    app.add_flag("--watch", watch,
                 "reload the widget whenever a file in the container changes (the state file, the artwork)");
    app.add_option("--device", device, "the device profile whose surfaces are drawn")->capture_default_str();
    app.add_option("--out", out, "write a PNG of every surface here whenever it changes")->option_text("DIR");
    app.add_option("--prefix", prefix, "put this before the names of the PNGs written to --out");
    app.add_flag("--once", once, "write the surfaces once an app has published, then stop (needs --out)");
    app.add_option("--wait", wait, "how many seconds --once waits for an app")
        ->capture_default_str()
        ->check(finiteRange(0, 86400));
    bool ownHost = false;
    app.add_flag("--own-host", ownHost,
                 "with --out: run a widget host of its own even when one answers on the runtime folder");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "also log debug lines");
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;
    Log::setVerbose(verbose);
    if (once && out.empty()) {
        return usageError("tovana host", "--once writes the surfaces, so it needs --out DIR");
    }
    const DeviceProfile* profile = deviceProfileNamed(device, "tovana host");
    if (!profile) return ExitStatus::usageError;
    if (!container.empty()) useContainerFolder(container);
    if (!out.empty())
        if (Status usable = checkOutFolder(out); !usable)
            return runtimeFailure("tovana host", "--out: " + usable.error().message);

    // Before any thread starts, so that every thread leaves the stop signals to the session.
    StopSignal& stop = StopSignal::install();
    // Without --out this is the host, and a host already there is an error.
    Expected<FaceHost> face =
        FaceHost::attachOrStart({.runtimeDirectory = runtimeDirectory,
                                 .profile = profile,
                                 .ownHost = ownHost || out.empty(),
                                 .faceName = "tovana host --out",
                                 .program = "tovana host",
                                 .sayWhich = !out.empty(),
                                 .busyAdvice = "one host runs per runtime folder: stop "
                                               "it, or give this one another --runtime-dir",
                                 .log = logger.sink(Log::Level::info),
                                 .debugLog = logger.sink(Log::Level::debug)});
    if (!face) {
        logger.error(face.error().message);
        return ExitStatus::failure;
    }
    Expected<std::unique_ptr<FolderWatcher>> watcher =
        watch && face->ownHost() ? watchContainer(*face->ownHost(), container, logger.sink(Log::Level::info))
                                 : Expected<std::unique_ptr<FolderWatcher>>(nullptr);
    if (!watcher) {
        logger.error(watcher.error().message);
        return ExitStatus::failure;
    }
    HostSessionOptions session;
    session.outDirectory = out;
    session.filePrefix = prefix;
    session.once = once;
    session.wait = std::chrono::milliseconds(static_cast<long>(wait * 1000));
    session.log = logger.sink(Log::Level::info);
    const int status = runHostSession(face->source(), face->ownHost(), session, stop);
    watcher->reset();
    face->stop();
    logger.info("stopped");
    if (face->ownHost()) endIfWorkWasLeftBehind(*face->ownHost(), status);
    return status;
}
