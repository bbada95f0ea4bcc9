// tovana layout: prints the laid-out frames of a widget family or of one presentation
// of the Live Activity as JSON, as the widget host lays them out before drawing: every
// box with its view kind, its frame in the surface's points and, for texts, the lines
// as they are shown. Text is measured with the renderer's own pango measurer, so the
// lines are the ones `tovana render` draws.

#include "apps/common/CommandLine.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"
#include "platform/render/Renderer.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "tovana layout: %s\n", message.c_str());
    return ExitStatus::failure;
}

}  // namespace

int runLayoutCommand(int argc, char** argv) {
    CLI::App app{"Print the laid-out frames of a widget family or of a Live Activity presentation as JSON.",
                 "tovana layout"};
    app.require_subcommand(1);
    SurfaceSelection selection;
    addSurfaceSubcommands(app, selection, "lay out", DeviceOption::offered);
    app.footer(
        "Frames are [x, y, width, height] in the surface's points, rounded to two decimals. Modifiers that "
        "move or size nothing (fonts, colours, clips, preferences) are listed under \"modifiers\" of the box "
        "they wrap.");
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;

    SurfaceLayoutOptions options;
    if (!selection.device.empty()) options.profile = DeviceProfile::named(selection.device);
    const Expected<Date> instant = instantOf(selection.at);
    if (!instant) {
        std::fprintf(stderr, "tovana layout: %s\n", instant.error().message.c_str());
        return ExitStatus::usageError;
    }
    options.instant = *instant;

    const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
    if (!extension) return fail(extension.error().message);
    const Renderer renderer;
    const Expected<LaidOutSurface> surface =
        layOutSelection(*extension, selection, options, renderer.measurer());
    if (!surface) return fail(surface.error().message);
    std::printf("%s\n", JSONSerialization::write(dumpSurface(*surface), 2).c_str());
    return 0;
}
