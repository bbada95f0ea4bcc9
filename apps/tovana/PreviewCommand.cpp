// tovana preview: runs the widget host with a live preview in the browser. The host is
// the same as `tovana host` runs, in this process; a web server on 127.0.0.1 shows its
// surfaces as they change and lets a click tap them.

#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "platform/host/DeviceProfile.h"
#include "platform/host/HostSession.h"
#include "platform/host/PreviewServer.h"
#include "platform/host/WidgetHost.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TOVANA_WEB_DIR
#define TOVANA_WEB_DIR ""
#endif

namespace {

constexpr int failure = 1;
constexpr int usageError = 2;

void say(const std::string& line) {
    std::fprintf(stderr, "tovana preview: %s\n", line.c_str());
}

// The page's folder: beside an installed binary, in the source tree above a build's
// bin/ folder, or where this binary was built from.
std::string findWebDirectory() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> candidates;
    if (!error) {
        const std::filesystem::path bin = binary.parent_path();
        candidates.push_back(bin.parent_path() / "share" / "tovana" / "web");
        candidates.push_back(bin.parent_path().parent_path() / "web");
    }
    candidates.emplace_back(TOVANA_WEB_DIR);
    for (const auto& candidate : candidates)
        if (!candidate.empty() && std::filesystem::exists(candidate / "index.html", error))
            return candidate.string();
    return {};
}

}  // namespace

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
    app.add_option("--device", device, "the device profile whose surfaces are drawn")->capture_default_str();
    app.add_option("--web-dir", webDirectory, "the folder of the preview page (default: found by itself)")
        ->option_text("DIR");
    app.add_option("--out", out, "also write a PNG of every surface here whenever it changes")
        ->option_text("DIR");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : usageError;
    }
    const DeviceProfile* profile = deviceProfileNamed(device, "tovana preview");
    if (!profile) return usageError;
    if (webDirectory.empty()) webDirectory = findWebDirectory();
    if (webDirectory.empty()) {
        say("cannot find the preview page's folder (web/); name it with --web-dir");
        return failure;
    }
    if (!container.empty()) useContainerFolder(container);

    blockStopSignals();
    Expected<std::unique_ptr<WidgetHost>> host = startWidgetHost(runtimeDirectory, profile, say);
    if (!host) {
        say(host.error().message);
        return failure;
    }
    Expected<std::unique_ptr<PreviewServer>> preview =
        PreviewServer::start(**host, {.webDirectory = webDirectory, .port = port});
    if (!preview) {
        say(preview.error().message);
        return failure;
    }
    // On standard output, flushed, for the scripts and tests that start the preview.
    std::printf("preview: %s\n", (*preview)->url().c_str());
    std::fflush(stdout);

    HostSessionOptions session;
    session.outDirectory = out;
    session.log = say;
    const int status = runHostSession(**host, session);
    (*preview)->stop();
    (*host)->stop();
    say("stopped");
    return status;
}
