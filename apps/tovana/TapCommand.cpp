// tovana tap: hit-tests a point on a surface and prints what a tap there does: the
// intent of the button under it (its type and parameters) or the deep link. Without
// --perform the surface is laid out here, from the shared container or the activity
// records given; with --perform the running widget host taps its own surface and
// carries the tap out in the app's process.

#include "apps/common/CommandLine.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "extension/ExtensionMain.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/ActivitySurface.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/TapOutcome.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "platform/host/transport/TransportClient.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "platform/widgetkit/WidgetConfiguration.h"
#include "shared/WidgetShared.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// How long a tap that is carried out may take: the host gives the app five seconds.
constexpr std::chrono::milliseconds performTimeout{8000};

// Returning the status lets a caller write return fail(...) on one line. It stands for a tap or
// layout that did not work out; arguments that cannot be used are printed separately and give
// ExitStatus::usageError instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "tovana tap: %s\n", message.c_str());
    return ExitStatus::failure;
}

// Splits at the first comma and reads each half with stod, which has to consume the whole half.
// "150,120" gives {150, 120}. "1,2,3" gives nothing, because the second half is "2,3" and stod
// stops after one of its three characters. Signs and exponents pass, and so does a space after the
// comma, since stod skips leading whitespace and counts it in used.
std::optional<Point> parsePoint(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        std::size_t used = 0;
        const double x = std::stod(text.substr(0, comma), &used);
        // stod stops quietly at the first character it cannot read, so the count has to reach the
        // comma: "15x,20" reads 15 with used 2 while the comma is at 3, and is rejected.
        if (used != comma) return std::nullopt;
        const std::string rest = text.substr(comma + 1);
        const double y = std::stod(rest, &used);
        if (used != rest.size()) return std::nullopt;
        // stod reads "nan" and "inf" too; neither names a point.
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        return Point{x, y};
    } catch (const std::exception&) {
        // stod throws when a half holds no number, as in ",120", and when the value does not fit a
        // double, as in "1e999". Both come back as an unreadable point.
        return std::nullopt;
    }
}

// Starts the extension, asks its first static configuration for a timeline and lays out that
// timeline's first entry. Each step that yields nothing returns an error, which tapHere turns into
// the message and exit status.
Expected<LaidOutSurface> layoutWidgetHere(SurfaceKind kind, const SurfaceLayoutOptions& options,
                                          const TextMeasurer& measurer) {
    Expected<std::vector<WidgetConfiguration>> widgets = startTheExtension();
    if (!widgets) return widgets.error();
    const AnyStaticConfiguration* widget = nullptr;
    // The first static configuration wins; the !widget test keeps later ones from replacing it.
    // The elements are taken by reference, not copied, so a pointer into one stays good while
    // widgets lives.
    for (const WidgetConfiguration& configuration : *widgets)
        if (const auto* candidate = configuration.staticConfiguration(); candidate && !widget)
            widget = candidate;
    if (!widget) return Error{"the extension has no home-screen widget"};
    const WidgetFamily family = widgetFamilyOf(kind);
    const std::optional<Size> size = options.profile->widgetSize(family);
    // Two conditions share one message: the widget must support the family and the device profile
    // must have a size for it. This check also has to come before *size is read for the timeline
    // request.
    if (!widget->supports(family) || !size)
        return Error{"the widget is not offered in the " + std::string(surfaceShortName(kind)) + " family"};
    const std::optional<AnyTimeline> timeline =
        widget->timeline({.family = family, .isPreview = false, .displaySize = *size});
    // An empty timeline has to be turned away here, because front() on an empty vector is
    // undefined. Entries after the first are not looked at.
    if (!timeline || timeline->entries.empty()) return Error{"the provider gave no timeline entry"};
    return layoutWidget(timeline->entries.front().view(family), family, measurer, options);
}

// Both records are read before the extension is started, so a bad file is reported first. The
// first activity configuration then turns the two records into a presentation, from which the
// surface named by kind is laid out.
Expected<LaidOutSurface> layoutActivityHere(SurfaceKind kind, const std::string& attributesPath,
                                            const std::string& statePath, const SurfaceLayoutOptions& options,
                                            const TextMeasurer& measurer) {
    const Expected<JSON> attributes = readJSONFile(attributesPath, "attributes", activityRecordFileByteLimit);
    if (!attributes) return attributes.error();
    const Expected<JSON> state = readJSONFile(statePath, "content state", activityRecordFileByteLimit);
    if (!state) return state.error();
    Expected<std::vector<WidgetConfiguration>> widgets = startTheExtension();
    if (!widgets) return widgets.error();
    const AnyActivityConfiguration* activity = nullptr;
    for (const WidgetConfiguration& configuration : *widgets)
        if (const auto* candidate = configuration.activityConfiguration(); candidate && !activity)
            activity = candidate;
    if (!activity) return Error{"the extension declares no Live Activity"};
    // Decoded strictly, as the activity framework decodes them.
    const Expected<ActivityPresentation> presented = activity->present(*attributes, *state);
    if (!presented) return presented.error();
    return layoutActivitySurface(*presented, kind, measurer, options);
}

enum class Output { text, json };

// Prints what the tap hit (and, when it was carried out, what came of it), and gives
// the exit status: 1 when it hit nothing or could not be carried out.
int report(const TapOutcome& outcome, Point point, bool performing, Output output) {
    // In JSON mode the outcome is one compact line (indent -1). The replace handler puts U+FFFD in
    // place of invalid UTF-8, where the default handler would throw in the middle of the output.
    if (output == Output::json) {
        std::printf("%s\n",
                    outcome.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("%s\n", outcome.hitDescription().c_str());
        // The summary goes to standard output only for a tap that was carried out. For one that
        // was not, the same summary is the error message below, so it is not printed twice.
        if (performing && outcome.hit != TapOutcome::Hit::none && outcome.performed)
            std::printf("%s\n", outcome.summary().c_str());
    }
    // Flushing before anything goes to standard error keeps the outcome ahead of the error message
    // when both streams end up in the same file or pipe.
    std::fflush(stdout);
    if (outcome.hit == TapOutcome::Hit::none) {
        char where[64];
        // %g writes at most six significant digits, so 150.50 appears as 150.5, and two such
        // numbers with a comma fit well within the 64 bytes.
        std::snprintf(where, sizeof where, "%g,%g", point.x, point.y);
        return fail(std::string("nothing to tap at ") + where);
    }
    if (performing && !outcome.performed) return fail(outcome.summary());
    return ExitStatus::success;
}

// Takes the layout result with its error still inside, so widget and activity failures are
// reported in one place. Passing false for performing means a hit alone is success here.
int tapHere(const Expected<LaidOutSurface>& surface, Point point, Output output) {
    if (!surface) return fail(surface.error().message);
    return report(TapOutcome::of(hitTest(*surface, point)), point, false, output);
}

// Rebuilds a TapOutcome from the host's reply, so that report prints both kinds of tap and picks
// their exit status by the same rules.
int tapInTheHost(SurfaceKind kind, Point point, const std::string& runtimeDirectory, Output output) {
    const Expected<nlohmann::json> reply =
        askTheHost(runtimeDirectory, "tovana tap",
                   HostProtocol::tap(surfaceShortName(kind), point.x, point.y, true), performTimeout);
    if (!reply) return fail(reply.error().message);

    TapOutcome outcome;
    const std::string hit = reply->value("hit", std::string("none"));
    // Any word other than "intent" or "link", or no hit key at all, counts as hitting nothing,
    // which report turns into a failure.
    outcome.hit = hit == "intent" ? TapOutcome::Hit::intent
                  : hit == "link" ? TapOutcome::Hit::link
                                  : TapOutcome::Hit::none;
    outcome.intentType = reply->value("intentType", std::string());
    outcome.parameters = reply->value("parameters", nlohmann::json::object());
    // The key is looked up and its type tested because value() throws when the key holds null or
    // another type. A null url is thus treated like an absent one; error is read the same way
    // below.
    if (auto url = reply->find("url"); url != reply->end() && url->is_string())
        outcome.url = URL::string(url->get<std::string>());
    // A reply that does not mention performed counts as not carried out, so the command cannot
    // report success by default.
    outcome.performed = reply->value("performed", false);
    outcome.performedBy = reply->value("performedBy", std::string());
    if (auto error = reply->find("error"); error != reply->end() && error->is_string())
        outcome.error = error->get<std::string>();

    return report(outcome, point, true, output);
}

}  // namespace

// Parses the arguments, then checks the point and the surface name, which both ways of tapping
// need. Only after that does it branch to the host or to a layout in this process.
int runTapCommand(int argc, char** argv) {
    CLI::App app{"Hit-test a point on a surface and print the intent or the deep link a tap there gives.",
                 "tovana tap"};
    app.require_subcommand(1);
    std::string at;
    bool perform = false;
    bool json = false;
    std::string runtimeDirectory;
    std::string device = DeviceProfile::defaultProfile().name;
    // Both subcommands bind the same variables. That works because exactly one subcommand is
    // accepted per run, so just one of them fills these in.
    const auto common = [&](CLI::App* command) {
        command->add_option("--point,--at", at, "the point in the surface's points, origin top-left")
            ->required()
            ->option_text("X,Y");
        command->add_flag("--json", json, "print what was hit as one JSON object");
        command->add_flag("--perform", perform,
                          "let the running widget host tap its own surface and carry the tap out in the app");
        command
            ->add_option("--runtime-dir", runtimeDirectory, "the folder of the host's socket, with --perform")
            ->option_text("DIR");
        command->add_option("--device", device, "the device profile to lay the surface out for")
            ->capture_default_str();
    };

    CLI::App* widget =
        app.add_subcommand("widget", "a home-screen widget, from the provider's timeline entry");
    std::string family;
    std::string container;
    widget->add_option("--family", family, "the widget family")
        ->required()
        ->check(CLI::IsMember({"small", "medium", "large"}));
    widget->add_option("--container", container, "read the shared files from this folder instead")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    common(widget);

    CLI::App* activity = app.add_subcommand("activity", "one presentation of the Live Activity");
    std::string presentation;
    std::string attributesPath;
    std::string statePath;
    std::string atTime;
    activity->add_option("--presentation", presentation, "the presentation to tap")
        ->required()
        ->check(CLI::IsMember({"lock", "expanded", "compact-leading", "compact-trailing", "minimal"}));
    // Neither file is marked as required, since a tap with --perform does without them; their
    // absence is checked further down, once that case has returned.
    activity
        ->add_option("--attributes", attributesPath, "the activity's attributes as JSON (not with --perform)")
        ->option_text("FILE");
    activity->add_option("--state", statePath, "the activity's content state as JSON (not with --perform)")
        ->option_text("FILE");
    activity
        ->add_option("--time,--at-time", atTime,
                     "the instant to lay out for, ISO 8601 with its zone (default: now)")
        ->option_text("INSTANT");
    common(activity);
    app.footer(
        "With --perform the host's own state is tapped: its widget and its current activity. The exit status "
        "is 1 "
        "when the point hits nothing, or when the tap could not be carried out.");

    // A value here means the run ends now with that exit status; otherwise the options are filled
    // in and the command goes on.
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;

    const std::optional<Point> point = parsePoint(at);
    if (!point) {
        std::fprintf(stderr, "tovana tap: --point takes two numbers X,Y such as 150,120; got '%s'\n",
                     at.c_str());
        return ExitStatus::usageError;
    }
    // Each subcommand requires its own surface option, so the string chosen here was given on the
    // command line; the other one is still empty.
    const Expected<SurfaceKind> kind = surfaceNamed(widget->parsed() ? family : presentation);
    if (!kind) {
        std::fprintf(stderr, "tovana tap: %s\n", kind.error().message.c_str());
        return ExitStatus::usageError;
    }
    const Output output = json ? Output::json : Output::text;
    // Returns before the device, container, record files and time are used, so with --perform
    // those options have no effect on the tap.
    if (perform) return tapInTheHost(*kind, *point, runtimeDirectory, output);

    const DeviceProfile* profile = deviceProfileNamed(device, "tovana tap");
    if (!profile) return ExitStatus::usageError;
    SurfaceLayoutOptions options{.profile = profile, .instant = Date::now(), .environment = {}};
    const PangoTextMeasurer measurer;
    if (widget->parsed()) {
        // The folder has to be switched before layoutWidgetHere starts the extension and asks the
        // provider for its timeline.
        if (!container.empty()) useContainerFolder(container);
        return tapHere(layoutWidgetHere(*kind, options, measurer), *point, output);
    }
    if (attributesPath.empty() || statePath.empty()) {
        std::fprintf(stderr, "tovana tap: an activity is laid out from --attributes FILE and --state FILE\n");
        return ExitStatus::usageError;
    }
    // Only an activity has --time. Without it the instant stays at the Date::now() set above,
    // which is also what a widget is laid out with.
    if (!atTime.empty()) {
        const std::optional<Date> instant = Date::fromISO8601(atTime);
        if (!instant) {
            std::fprintf(stderr,
                         "tovana tap: --time takes an ISO 8601 instant with its zone, such as "
                         "2026-12-22T10:00:10Z; got '%s'\n",
                         atTime.c_str());
            return ExitStatus::usageError;
        }
        options.instant = *instant;
    }
    return tapHere(layoutActivityHere(*kind, attributesPath, statePath, options, measurer), *point, output);
}
