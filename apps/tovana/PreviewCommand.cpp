// tovana preview: a live preview of the widget host's surfaces in the browser. It
// attaches to the host that answers on the runtime folder (the user's service), else
// runs one in this process, as `tovana host` runs it; a web server on 127.0.0.1 shows
// the surfaces as they change and lets a click tap them.

#include "apps/common/CommandLine.h"
#include "apps/common/DataDirectory.h"
#include "apps/common/Log.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"
#include "apps/tovana/PlaybackVocabulary.h"

#include "platform/host/DeviceProfile.h"
#include "platform/host/HostSession.h"
#include "platform/host/PreviewServer.h"
#include "platform/host/SurfaceSnapshots.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

const Log logger{"tovana preview"};

// The page's folder: share/tovana/web beside the program, installed or in the build.
std::string findWebDirectory() {
    // The search succeeds only when index.html itself is there, so a data folder without the page
    // counts as not found. A filesystem error lands in error and reads as absent instead of
    // throwing, and the empty string tells the caller that nothing was found.
    const std::optional<std::filesystem::path> web = dataDirectory("web");
    std::error_code error;
    if (web && std::filesystem::exists(*web / "index.html", error)) return web->string();
    return {};
}

}  // namespace

// Settles the page's folder, the container and the output folder before a host is attached or
// started, so a mistake in them ends the command with nothing to take down.
int runPreviewCommand(int argc, char** argv) {
    CLI::App app{"Run the widget host with a live preview of its surfaces in the browser.", "tovana preview"};
    int port = 8765;
    std::string runtimeDirectory;
    std::string container;
    std::string device = DeviceProfile::defaultProfile().name;
    std::string webDirectory;
    std::string out;
    app.add_option("--port", port, "the port on 127.0.0.1 (0 picks a free one and prints it)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--runtime-dir", runtimeDirectory, "the folder of the host's socket (default: the user's)")
        ->option_text("DIR");
    app.add_option("--container", container, "the extension finds the app group's container here")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    bool watch = false;
    app.add_flag("--watch", watch,
                 "reload the widget whenever a file in the container changes (the state file, the artwork)");
    app.add_option("--device", device, "the device profile whose surfaces are drawn")->capture_default_str();
    app.add_option("--web-dir", webDirectory, "the folder of the preview page (default: found by itself)")
        ->option_text("DIR");
    app.add_option("--out", out, "also write a PNG of every surface here whenever it changes")
        ->option_text("DIR");
    bool ownHost = false;
    app.add_flag("--own-host", ownHost,
                 "run a widget host of its own even when one answers on the runtime folder");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "also log debug lines");
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;
    Log::setVerbose(verbose);
    const DeviceProfile* profile = deviceProfileNamed(device, "tovana preview");
    if (!profile) return ExitStatus::usageError;
    // A folder given with --web-dir is taken as it stands; the check for index.html belongs to the
    // search alone.
    if (webDirectory.empty()) webDirectory = findWebDirectory();
    if (webDirectory.empty()) {
        logger.error("cannot find the preview page in " + (dataRoot() / "web").string() +
                     "; name its folder with --web-dir");
        return ExitStatus::failure;
    }
    // Set before attachOrStart, because a host started in this process starts the extension, which
    // looks for its container there.
    if (!container.empty()) useContainerFolder(container);
    if (!out.empty())
        if (Status usable = checkOutFolder(out); !usable)
            return runtimeFailure("tovana preview", "--out: " + usable.error().message);

    // Installed before the host or the web server can start a thread, so that those threads leave
    // the stop signals to the session.
    StopSignal& stop = StopSignal::install();
    Expected<FaceHost> face = FaceHost::attachOrStart({.runtimeDirectory = runtimeDirectory,
                                                       .profile = profile,
                                                       .ownHost = ownHost,
                                                       .faceName = "tovana preview",
                                                       .program = "tovana preview",
                                                       .log = logger.sink(Log::Level::info),
                                                       .debugLog = logger.sink(Log::Level::debug)});
    if (!face) {
        logger.error(face.error().message);
        return ExitStatus::failure;
    }
    // Only a warning: the preview goes on with the running host's data, and the watcher below is
    // left out because ownHost() is null then.
    if (face->attached() && (watch || !container.empty()))
        logger.warning("--container and --watch are the running host's own; they do nothing while attached");
    // The server reads from face->source(), so it works the same whether the host is attached or
    // runs in this process.
    Expected<std::unique_ptr<PreviewServer>> preview =
        PreviewServer::start(face->source(), {.webDirectory = webDirectory, .port = port});
    if (!preview) {
        logger.error(preview.error().message);
        return ExitStatus::failure;
    }
    // Without --watch, or when attached, this is a success holding a null pointer, so the check
    // below stops the command only when watchContainer itself fails.
    Expected<std::unique_ptr<FolderWatcher>> watcher =
        watch && face->ownHost() ? watchContainer(*face->ownHost(), container, logger.sink(Log::Level::info))
                                 : Expected<std::unique_ptr<FolderWatcher>>(nullptr);
    if (!watcher) {
        logger.error(watcher.error().message);
        return ExitStatus::failure;
    }
    // On standard output, flushed, for the scripts and tests that start the preview.
    std::printf("preview: %s\n", (*preview)->url().c_str());
    // Standard output into a pipe is fully buffered, so without the flush a script would wait for
    // the address while the session below runs.
    std::fflush(stdout);

    HostSessionOptions session;
    session.outDirectory = out;
    session.log = logger.sink(Log::Level::info);
    const int status = runHostSession(face->source(), face->ownHost(), session, stop);
    // The watcher works on the own host and the server on the face's source, so both are stopped
    // before the face is.
    watcher->reset();
    (*preview)->stop();
    face->stop();
    logger.info("stopped");
    // Asked of a host run in this process only; an attached one keeps its own work and goes on
    // without this command.
    if (face->ownHost()) endIfWorkWasLeftBehind(*face->ownHost(), status);
    return status;
}
