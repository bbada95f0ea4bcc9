// tovana render: draws the surfaces of the extension to PNG or SVG, the way the widget
// host draws them. The extension is started through its entry, widgets are drawn from
// the entry of their provider's timeline and activities from records decoded strictly
// by the activity configuration; layout measures text with the renderer's own pango
// measurer, so what is drawn breaks where layout broke it.

#include "apps/common/CommandLine.h"
#include "apps/common/DataDirectory.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "extension/ExtensionMain.h"
#include "platform/activitykit/ActivityCoder.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"
#include "platform/layout/LayoutDump.h"
#include "platform/render/Renderer.h"
#include "platform/ui/ViewDump.h"
#include "platform/uikit/WebpAnimationEncoder.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "platform/widgetkit/WidgetConfiguration.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The sample data that `--all` draws when it is given none: share/tovana/examples
// beside the program.
std::string examplesFolder() {
    // When no examples folder is found the expected path is returned all the same, so the later
    // read error names a place the user can look at.
    return dataDirectory("examples").value_or(dataRoot() / "examples").string();
}

// For work that went wrong after the command line was accepted: reading data, laying out, drawing
// or writing.
int fail(const std::string& message) {
    std::fprintf(stderr, "tovana render: %s\n", message.c_str());
    return ExitStatus::failure;
}

// Prints like fail but returns the usage status, so a script can tell a wrong command line from a
// failed drawing.
int usage(const std::string& message) {
    std::fprintf(stderr, "tovana render: %s\n", message.c_str());
    return ExitStatus::usageError;
}

enum class Format { png, svg };

// Everything a frame needs besides its views.
struct FrameOptions {
    const DeviceProfile* profile = &DeviceProfile::defaultProfile();
    std::optional<double> scale;  // none: the device's own
    // Taken when the object is made; frameOptions replaces it with the instant asked for, and
    // drawAnimation with each frame's own.
    Date instant = Date::now();
};

// The scale is left out on purpose: layout works in points, and the scale comes in only when draw
// makes the image.
SurfaceLayoutOptions layoutOptions(const FrameOptions& options) {
    return {.profile = options.profile, .instant = options.instant};
}

// The image's format: the one --format names, else the output file's extension.
// Standard output ("-") takes PNG unless --format says otherwise.
Expected<Format> formatOf(const std::string& path, const std::string& named = {}) {
    // The named format wins over the file name, so --format svg with -o a.png writes SVG into
    // a.png.
    if (named == "png") return Format::png;
    if (named == "svg") return Format::svg;
    if (path == "-") return Format::png;
    // Only the last extension counts and its case matters: a.b.svg is SVG, while a.PNG is refised
    // unless --format is given.
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".png") return Format::png;
    if (extension == ".svg") return Format::svg;
    return Error{"the output file " + path + " must end in .png or .svg (or name the format with --format)"};
}

// Writes the bytes to the file, or to standard output for "-"; the error names the
// file and the system's reason.
Status writeFile(const std::string& path, std::string_view bytes) {
    // Flushing here brings out a full disk or a closed pipe as an error; left to the exit of the
    // program, it would go unreported.
    if (path == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            return Error{std::string("cannot write to standard output: ") + std::strerror(errno)};
        return success();
    }
    // An existing file is emptied as it is opened, so a write that fails later leaves a partial
    // file and not the old one. Empty bytes still create the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Error{"cannot write " + path + ": " + std::strerror(errno)};
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from the count written so
        // far.
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal that interrupts the call before a byte is written is no failure; the same piece
        // is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Kept before close, which may set errno itself and hide the reason of the failed
            // write.
            const int error = errno;
            ::close(fd);
            return Error{"cannot write " + path + ": " + std::strerror(error)};
        }
        written += static_cast<std::size_t>(count);
    }
    // Some file systems report a failed write only at close, so its result decides the outcome
    // too.
    if (::close(fd) != 0) return Error{"cannot write " + path + ": " + std::strerror(errno)};
    return success();
}

struct Drawing {
    std::string bytes;
    std::string extent;  // for the report: "474 x 474 pixels"
};

// Turns a laid-out surface into the bytes of one image. An explicit scale replaces the surface's
// own and changes the pixel count, never the layout.
Expected<Drawing> draw(const Renderer& renderer, const LaidOutSurface& surface, const FrameOptions& options,
                       Format format) {
    const RenderSurface target = renderSurfaceOf(surface, options.scale.value_or(surface.scale));
    if (format == Format::svg) {
        Expected<std::string> svg = renderer.renderSVG(target, surface.trees);
        if (!svg) return Error{svg.error().message};
        // An SVG has no pixels of its own, so its extent is told in points, whatever the scale.
        return Drawing{std::move(svg).value(), dumpLength(surface.size.width).dump() + " x " +
                                                   dumpLength(surface.size.height).dump() + " points"};
    }
    const Expected<Data> png = renderer.renderPNG(target, surface.trees);
    if (!png) return Error{png.error().message};
    // A partly covered pixel counts as a whole one: 100.2 points at scale 2 are 200.4, reported as
    // 201.
    const auto pixels = [&](double length) {
        return std::to_string(static_cast<long>(std::ceil(length * target.scale)));
    };
    return Drawing{std::string(png->text()),
                   pixels(surface.size.width) + " x " + pixels(surface.size.height) + " pixels"};
}

// Takes the layout's result unopened, so callers can pass the call straight in and a layout error
// comes back from here. The format is settled before drawing, and nothing is written unless the
// drawing succeeded.
Status drawTo(const Renderer& renderer, const Expected<LaidOutSurface>& surface, const FrameOptions& options,
              const std::string& path, const std::string& formatName = {}) {
    if (!surface) return Error{surface.error().message};
    const Expected<Format> format = formatOf(path, formatName);
    if (!format) return Error{format.error().message};
    const Expected<Drawing> drawing = draw(renderer, *surface, options, *format);
    if (!drawing) return Error{"cannot draw " + path + ": " + drawing.error().message};
    if (Status written = writeFile(path, drawing->bytes); !written) return written;
    // Standard output holds the image itself; the report would spoil it.
    if (path != "-") std::printf("wrote %s (%s)\n", path.c_str(), drawing->extent.c_str());
    return success();
}

// An animation of one surface moving with its clock: a frame every 1/fps seconds from
// `from` to `to`, each laid out and drawn at its instant, played back in real time.
struct AnimationOptions {
    // Empty means not given. Either one being set makes the command an animation, which then
    // demands both.
    std::string from;
    std::string to;
    double fps = 10;
};

// Frames are held one at a time, but the file grows with their number; an hour at 1
// frame a second, or a minute at 60, is the most one run draws.
constexpr long maxAnimationFrames = 3600;

// Reads the activity's records once, then lays out and draws them anew for each frame's instant,
// feeding the bitmaps to one encoder. The end must not lie before the start: with no frame there
// would be no encoder to finish. options is a copy, so its instant can change here.
Status drawAnimation(const Renderer& renderer, const ExtensionSurfaces& extension,
                     const SurfaceSelection& selection, FrameOptions options, Date from, Date to, double fps,
                     const std::string& path) {
    const Expected<ActivityRecords> records = readActivityRecords(selection);
    if (!records) return Error{records.error().message};
    // Dereferenced unchecked, so the selection must already hold a known presentation name.
    const SurfaceKind kind = *presentationFromOption(selection.presentation);
    // Both ends get a frame: 2 seconds at 10 a second give 20 + 1 = 21. The 1e-9 keeps a product
    // such as 19.9999999999 from losing the last one.
    const long frames = static_cast<long>(std::floor(to.timeIntervalSince(from) * fps + 1e-9)) + 1;
    // Milliseconds worked out from the frame's number, so rounding doesn't add up: at 30 a second,
    // frames 1, 2 and 3 fall on 33, 67 and 100. With at most 3600 frames and at least 0.1 a second
    // the result stays within an int.
    const auto timestamp = [&](long frame) { return static_cast<int>(std::lround(frame * 1000.0 / fps)); };

    // Stays empty until the first frame is drawn, because the size the encoder starts with comes
    // from that bitmap.
    std::optional<WebpAnimationEncoder> encoder;
    std::string extent;
    for (long frame = 0; frame < frames; ++frame) {
        options.instant = from.addingTimeInterval(frame / fps);
        const Expected<LaidOutSurface> surface = extension.activity(
            kind, records->attributes, records->state, layoutOptions(options), renderer.measurer());
        if (!surface) return Error{surface.error().message};
        const RenderSurface target = renderSurfaceOf(*surface, options.scale.value_or(surface->scale));
        const Expected<Bitmap> pixels = renderer.renderBitmap(target, surface->trees);
        if (!pixels) return Error{"cannot draw " + path + ": " + pixels.error().message};
        if (!encoder) {
            Expected<WebpAnimationEncoder> started =
                WebpAnimationEncoder::start(pixels->width, pixels->height);
            if (!started) return Error{started.error().message};
            encoder.emplace(std::move(*started));
            extent = std::to_string(pixels->width) + " x " + std::to_string(pixels->height) + " pixels";
        }
        if (Status added = encoder->add(*pixels, timestamp(frame)); !added)
            return Error{"cannot draw " + path + ": " + added.error().message};
    }
    // The end lies one interval after the last frame's start, which gives that frame its time on
    // screen: 21 frames at 10 a second start at 0 to 2000 ms and end at 2100.
    const Expected<Data> file = encoder->finish(timestamp(frames));
    if (!file) return Error{"cannot draw " + path + ": " + file.error().message};
    if (Status written = writeFile(path, file->text()); !written) return written;
    if (path != "-")
        std::printf("wrote %s (%ld frames at %g a second, %s)\n", path.c_str(), frames, fps, extent.c_str());
    return success();
}

// A copy of a container whose state has the other colour scheme: the state file with
// `dark` flipped, and the artwork it names, copied so that it stays inside the copy.
class FlippedContainer {
public:
    // Reads the original's state, flips it in memory and writes it to a new temporary folder; the
    // original container is only read. The folder lives as long as the returned object.
    static Expected<FlippedContainer> make(const fs::path& original) {
        const fs::path stateFile = original / WidgetShared::stateFile;
        Expected<JSON> state =
            readJSONFile(stateFile.string(), "widget state", WidgetShared::stateFileByteLimit);
        if (!state) return Error{state.error().message};
        if (!state->is_object())
            return Error{"the widget state file " + stateFile.string() +
                         " holds no JSON object, so it has no colour scheme to flip"};
        // The state is read leniently: anything but true is the light scheme.
        const bool dark = state->contains("dark") && (*state)["dark"] == true;
        (*state)["dark"] = !dark;

        // mkdtemp replaces the six X in place, so afterwards pattern holds the path of the folder
        // it made.
        std::string pattern = (fs::temp_directory_path() / "tovana-render-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return Error{"cannot make a temporary folder"};
        // Owns the folder from here on, so each error return below removes it through the
        // destructor. It is given the flipped scheme, not the original's.
        FlippedContainer copy(pattern, !dark);
        if (Status written = writeFile((copy.m_folder / WidgetShared::stateFile).string(),
                                       JSONSerialization::write(*state, 2));
            !written)
            return Error{written.error().message};
        // A state without artwork, or with something other than a string there, still makes a
        // valid copy, just without a picture.
        if (state->contains("art") && (*state)["art"].is_string()) {
            const std::string art = (*state)["art"].get<std::string>();
            const fs::path from = original / art;
            std::error_code error;
            // The provider refuses names that lead out of the container; so does the copy.
            if (!art.empty() && fs::path(art).is_relative() && fs::is_regular_file(from, error)) {
                // An artwork name with a folder in it, such as images/cover.png, needs that folder
                // first. copy_file sets error again, so a folder that couldn't be made shows up as
                // a failed copy.
                fs::create_directories((copy.m_folder / art).parent_path(), error);
                fs::copy_file(from, copy.m_folder / art, fs::copy_options::overwrite_existing, error);
                if (error) return Error{"cannot copy the artwork " + from.string() + ": " + error.message()};
            }
        }
        return copy;
    }

    // The source is left with an empty path, which its destructor skips. Without the exchange the
    // moved-from object could still name the folder and delete it under the new owner.
    FlippedContainer(FlippedContainer&& other) noexcept
        : m_folder(std::exchange(other.m_folder, {})), m_dark(other.m_dark) {}
    // Assigning would have to remove the folder already held; nothing here needs that, so it is
    // ruled out.
    FlippedContainer& operator=(FlippedContainer&&) = delete;
    // Removal takes an error code because a destructor must not throw; a folder that can't be
    // removed is left behind silently.
    ~FlippedContainer() {
        std::error_code ignored;
        if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
    }

    const fs::path& folder() const { return m_folder; }
    // The scheme of the copy, so the original's is the opposite.
    bool dark() const { return m_dark; }

private:
    // Takes over a folder that already exists and will delete it; private, so that make is the way
    // to get one.
    FlippedContainer(fs::path folder, bool dark) : m_folder(std::move(folder)), m_dark(dark) {}
    fs::path m_folder;
    bool m_dark;
};

// Part of the file names that --all writes, as in widget-small-dark.png.
const char* schemeName(bool dark) {
    return dark ? "dark" : "light";
}

// drawAll expects the paths to be filled in; runRenderCommand puts the samples where the user gave
// none.
struct AllOptions {
    std::string outputDirectory;
    std::string container;
    std::string attributesPath;
    std::string statePath;
    Format format = Format::png;
};

// Every family and every presentation, in the scheme of the data as it is and in the
// other one.
int drawAll(const ExtensionSurfaces& extension, const Renderer& renderer, const FrameOptions& options,
            const AllOptions& all) {
    std::error_code error;
    // The error isn't looked at, since the check below decides: a folder that already existed is
    // as good as a new one.
    fs::create_directories(all.outputDirectory, error);
    if (!fs::is_directory(all.outputDirectory))
        return fail("cannot make the output folder " + all.outputDirectory);
    // drawTo gets no format name from drawAll, so this ending is also what makes formatOf choose
    // SVG or PNG.
    const std::string suffix = all.format == Format::svg ? ".svg" : ".png";
    const auto output = [&](const std::string& name, bool dark) {
        return (fs::path(all.outputDirectory) / (name + "-" + schemeName(dark) + suffix)).string();
    };

    // The widget's data as it is first, then with its scheme flipped.
    const Expected<FlippedContainer> flipped = FlippedContainer::make(all.container);
    // Held until the function returns, because the widgets of the second round are drawn from its
    // folder.
    if (!flipped) return fail(flipped.error().message);
    // With light data this is {original, false}, {copy, true}, so the first round writes the
    // -light files and the second the -dark ones.
    const std::vector<std::pair<fs::path, bool>> containers = {{all.container, !flipped->dark()},
                                                               {flipped->folder(), flipped->dark()}};
    for (const auto& [folder, dark] : containers) {
        // The folder is a setting of the process, not an argument of widget(), so it has to be
        // switched before the family loop draws.
        useContainerFolder(folder);
        for (const auto& [name, family] : widgetFamilyNames()) {
            // The profile gives no size for a family the device doesn't offer; that one is skipped
            // and is no error.
            if (!options.profile->widgetSize(family)) continue;
            const Status drawn =
                drawTo(renderer, extension.widget(family, layoutOptions(options), renderer.measurer()),
                       options, output(std::string("widget-") + name, dark));
            // The first failure ends the run; images written before it stay in the output folder.
            if (!drawn) return fail(drawn.error().message);
        }
    }
    // Back to the original before the activities are drawn, so that the setting doesn't go on
    // naming the copy, which is deleted on return.
    useContainerFolder(all.container);

    const Expected<JSON> attributes =
        readJSONFile(all.attributesPath, "attributes", activityRecordFileByteLimit);
    if (!attributes) return fail(attributes.error().message);
    const Expected<JSON> state = readJSONFile(all.statePath, "content state", activityRecordFileByteLimit);
    if (!state) return fail(state.error().message);
    // Strict decoding decides whether the records can be drawn at all, before any
    // scheme is flipped.
    if (const auto presented = extension.activity(SurfaceKind::lockScreen, *attributes, *state,
                                                  layoutOptions(options), renderer.measurer());
        !presented)
        return fail(presented.error().message);
    // Leans on the strict decoding above: get<bool> throws on a value of another type, so this
    // mustn't move ahead of that check.
    const bool dark = (*state)["dark"].get<bool>();
    JSON flippedState = *state;
    flippedState["dark"] = !dark;
    // The state as it is, then the flipped one. The attributes are the same in both rounds, as the
    // scheme is read from the state.
    for (const auto& [record, recordDark] : {std::pair{*state, dark}, std::pair{flippedState, !dark}}) {
        for (const PresentationName& presentation : presentationNames()) {
            // Presentations the device can't show are left out, and the note at the end says so
            // when the Dynamic Island is missing.
            if (!options.profile->supports(presentation.kind)) continue;
            const Status drawn =
                drawTo(renderer,
                       extension.activity(presentation.kind, *attributes, record, layoutOptions(options),
                                          renderer.measurer()),
                       options, output(std::string("activity-") + presentation.name, recordDark));
            if (!drawn) return fail(drawn.error().message);
        }
    }
    if (!options.profile->hasDynamicIsland)
        std::printf("the device %s has no Dynamic Island: only the lock screen was drawn of the activity\n",
                    options.profile->name.c_str());
    return 0;
}

// Options several forms of the command share.
struct CommonOptions {
    // Zero stands for not given; it can't clash with a real value, since the option accepts 0.25
    // to 8.
    double scale = 0;
    std::string output;
    std::string format;  // empty: from the output's name
};

// The parser writes into options while it parses, so the object has to outlive the parsing.
// --output is made required here, and the --all form takes that back.
void addCommonOptions(CLI::App* command, CommonOptions& options, const std::string& outputHelp) {
    command
        ->add_option("--scale", options.scale,
                     "pixels per point of the image (default: the device's own); the layout stays in points")
        ->option_text("S")
        ->check(finiteRange(0.25, 8.0));
    command->add_option("-o,--output", options.output, outputHelp)->required();
}

// Turns the option texts into values. An empty device keeps the default profile and a scale of 0
// stays unset, so that draw takes the surface's own; the one error that can come back is an
// instant that can't be read.
Expected<FrameOptions> frameOptions(const std::string& device, const CommonOptions& common,
                                    const std::string& at) {
    FrameOptions options;
    if (!device.empty()) options.profile = DeviceProfile::named(device);
    if (common.scale > 0) options.scale = common.scale;
    const Expected<Date> instant = instantOf(at);
    if (!instant) return Error{instant.error().message};
    options.instant = *instant;
    return options;
}

}  // namespace

// Serves three forms after one parse: --all, an animation of an activity, and a single image. Each
// form finishes its usage checks before the extension is started, and the order of the branches
// matters, since --all fills in the very strings that the other forms require to be empty.
int runRenderCommand(int argc, char** argv) {
    CLI::App app{
        "Draw the extension's surfaces to PNG or SVG, as the widget host draws them, or an activity as an "
        "animated WebP.",
        "tovana render"};
    // No subcommand is allowed too, because --all works without one; the case of neither is caught
    // after parsing.
    app.require_subcommand(0, 1);

    bool drawEverything = false;
    CommonOptions allCommon;
    AllOptions all;
    std::string allDevice;
    std::string allAt;
    std::string allFormat = "png";
    app.add_flag("--all", drawEverything, "draw every surface of the sample data (or the data given)");
    app.add_option("--device", allDevice,
                   "with --all: the device profile to draw for (default: " +
                       DeviceProfile::defaultProfile().name + ")")
        ->option_text("D")
        ->check(CLI::IsMember(deviceProfileNames()));
    addCommonOptions(&app, allCommon, "with --all: the folder to write the images into");
    // These options sit on the command itself, so a required --output here would also be demanded
    // of the widget and activity forms, which have their own.
    app.get_option("--output")->required(false)->option_text("DIR");
    app.add_option("--container", all.container,
                   "with --all: the widget's shared files (default: the sample)")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_option("--attributes", all.attributesPath, "with --all: the activity's attributes as JSON")
        ->option_text("FILE");
    app.add_option("--state", all.statePath, "with --all: the activity's content state as JSON")
        ->option_text("FILE");
    app.add_option("--time,--at", allAt, "with --all: the instant the activity is drawn for (default: now)")
        ->option_text("INSTANT");
    app.add_option("--format", allFormat, "with --all: png or svg")->check(CLI::IsMember({"png", "svg"}));

    SurfaceSelection selection;
    const SurfaceSubcommands surfaces = addSurfaceSubcommands(app, selection, "draw", DeviceOption::offered);
    CLI::App* widget = surfaces.widget;
    CLI::App* activity = surfaces.activity;
    AnimationOptions animation;
    activity
        ->add_option(
            "--from", animation.from,
            "with --to: draw an animated WebP of the surface moving with its clock from this instant")
        ->option_text("INSTANT");
    activity->add_option("--to", animation.to, "the instant the animation ends")->option_text("INSTANT");
    activity->add_option("--fps", animation.fps, "frames a second of the animation")
        ->capture_default_str()
        ->check(finiteRange(0.1, 60.0));
    activity->footer(
        "With --from and --to, -o names a .webp file (or -): an animated WebP that plays the time "
        "between them at its own pace, a frame every 1/FPS seconds.");
    CommonOptions common;
    // Both subcommands fill the same common object. At most one of them can be given, so they
    // don't overwrite each other.
    for (CLI::App* command : {widget, activity}) {
        addCommonOptions(command, common,
                         "the image to write: FILE.png or FILE.svg, or - for standard output");
        command->get_option("--output")->option_text("FILE");
        command->add_option("--format", common.format, "png or svg (default: from FILE's name; png for -)")
            ->check(CLI::IsMember({"png", "svg"}));
    }

    app.footer(
        "With --all, every widget family and every activity presentation is drawn in both colour schemes of "
        "the data, as DIR/widget-small-light.png ... DIR/activity-minimal-dark.png; the dark ones are the "
        "same "
        "data with `dark` flipped. Without --container, --attributes and --state it draws the samples "
        "installed with tovana, in share/tovana/examples under its prefix (/usr/share/tovana/examples "
        "from the package).");
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;

    if (drawEverything) {
        if (widget->parsed() || activity->parsed())
            return usage("--all draws every surface; name no surface with it");
        // Checked by hand because the parser was told above that the option isn't required.
        if (allCommon.output.empty()) return usage("--all needs -o DIR, the folder to write the images into");
        Expected<FrameOptions> options = frameOptions(allDevice, allCommon, allAt);
        if (!options) return usage(options.error().message);
        all.outputDirectory = allCommon.output;
        all.format = allFormat == "svg" ? Format::svg : Format::png;
        const std::string examplesDirectory = examplesFolder();
        // Each path falls back to the sample separately, so one's own container can be drawn
        // together with the sample activity.
        if (all.container.empty()) all.container = examplesDirectory + "/container";
        if (all.attributesPath.empty()) all.attributesPath = examplesDirectory + "/activity/attributes.json";
        if (all.statePath.empty()) {
            all.statePath = examplesDirectory + "/activity/state_playing.json";
            // The sample was taken at a fixed moment; drawn "now", hours later, its episode
            // would long be over. Without --at it is drawn as it stood ten seconds on.
            if (allAt.empty()) {
                // Reached only when the sample state is used without --at; a state given with
                // --state is drawn for the present moment instead.
                const Expected<JSON> sample =
                    readJSONFile(all.statePath, "content state", activityRecordFileByteLimit);
                if (!sample) return fail(sample.error().message);
                // An anchor that can't be decoded leaves the instant at now.
                if (const auto anchor = ActivityCoder::decodeDate(sample->value("anchor", JSON())))
                    options->instant = anchor->addingTimeInterval(10);
            }
        }
        const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
        if (!extension) return fail(extension.error().message);
        const Renderer renderer;
        return drawAll(*extension, renderer, *options, all);
    }
    if (!widget->parsed() && !activity->parsed()) {
        return usage("name a surface (widget or activity) or give --all; see tovana render --help");
    }
    // Catches options placed before the surface's name, as in --device D widget, which would fill
    // the --all variables and have no effect on the surface. This must stay after the --all
    // branch, where the same strings are in use.
    for (const std::string* unused :
         {&all.container, &all.attributesPath, &all.statePath, &allAt, &allCommon.output, &allDevice})
        if (!unused->empty())
            return usage("options before the surface's name belong to --all; put them after it");

    // One of the two is enough to take this branch, so a forgotten partner is reported and not
    // silently ignored.
    const bool animated = !animation.from.empty() || !animation.to.empty();
    // A .webp output alone also leads into this branch, where the message names the options it
    // needs.
    const bool webp = fs::path(common.output).extension() == ".webp";
    if (animated || webp) {
        if (animation.from.empty() || animation.to.empty())
            return usage("an animation needs both --from and --to, and a .webp output");
        if (!selection.at.empty())
            return usage("an animation runs from --from to --to; give no --at with them");
        if (!webp && common.output != "-")
            return usage("an animation is written as FILE.webp, not " + common.output);
        if (!common.format.empty()) return usage("an animation is always WebP; give no --format with it");
        const Expected<Date> from = instantOf(animation.from);
        if (!from) return usage("--from: " + from.error().message);
        const Expected<Date> to = instantOf(animation.to);
        if (!to) return usage("--to: " + to.error().message);
        // Equal instants are refused as well, so drawAnimation gets a span above zero and draws at
        // least one frame.
        if (to->timeIntervalSince(*from) <= 0) return usage("--to must come after --from");
        // The 1 is the frame at the end instant: at 10 a second, 359 seconds give 3591 and pass,
        // 360 give 3601 and are refused. The comparison is made in double, before drawAnimation
        // converts the count to a long.
        if (to->timeIntervalSince(*from) * animation.fps + 1 > maxAnimationFrames)
            return usage("that is more than " + std::to_string(maxAnimationFrames) +
                         " frames; shorten the span or lower --fps");
        // No instant is passed on, since each frame sets its own.
        const Expected<FrameOptions> options = frameOptions(selection.device, common, {});
        if (!options) return usage(options.error().message);
        const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
        if (!extension) return fail(extension.error().message);
        const Renderer renderer;
        const Status drawn = drawAnimation(renderer, *extension, selection, *options, *from, *to,
                                           animation.fps, common.output);
        return drawn ? 0 : fail(drawn.error().message);
    }
    // drawTo works the format out again, but there a bad file name would count as a failed
    // drawing; here it is a usage error, found before the extension starts.
    if (const Expected<Format> format = formatOf(common.output, common.format); !format)
        return usage(format.error().message);
    const Expected<FrameOptions> options = frameOptions(selection.device, common, selection.at);
    if (!options) return usage(options.error().message);

    const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
    if (!extension) return fail(extension.error().message);
    const Renderer renderer;
    // A failed layout isn't checked here: it travels into drawTo as an error and comes back in
    // drawn.
    const Status drawn =
        drawTo(renderer, layOutSelection(*extension, selection, layoutOptions(*options), renderer.measurer()),
               *options, common.output, common.format);
    return drawn ? 0 : fail(drawn.error().message);
}
