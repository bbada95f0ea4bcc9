/*
 * Gathers the steps the subcommands share: starting the extension or a widget host, finding a face
 * its surfaces, and turning command-line options into a laid-out surface. addSurfaceSubcommands
 * binds the options to a SurfaceSelection, and layOutSelection later takes that selection to
 * ExtensionSurfaces, which asks the widget's provider or the activity for content and lays it out.
 * The option checks and the name lookups read the same tables, so a name that passed the check is
 * found again. The container override holds for the whole process, so it has to be set before the
 * provider is asked for a timeline.
 */
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/PlaybackVocabulary.h"

#include "extension/ExtensionMain.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/host/FolderContents.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "platform/host/transport/TransportClient.h"
#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

// The path is made absolute here, so a later change of working directory does not move the
// container. The error_code overload keeps a failure to resolve it from throwing.
void useContainerFolder(const std::string& folder) {
    std::error_code ignored;
    FileManager::defaultManager().overrideContainer(
        WidgetShared::appGroup, URL::fileURL(std::filesystem::absolute(folder, ignored).string()));
}

// The limit goes to the read itself, so it applies before any parsing. Both failures, reading and
// parsing, name the file's role and its path, because a command may take two such files at once.
Expected<JSON> readJSONFile(const std::string& path, const std::string& what, std::size_t byteLimit) {
    const Expected<Data> data = Data::contentsOf(URL::fileURL(path), byteLimit);
    if (!data) return Error{"cannot read the " + what + " file " + path + ": " + data.error().message};
    Expected<JSON> json = JSONSerialization::parse(data->text());
    if (!json) return Error{"the " + what + " file " + path + " is not JSON: " + json.error().message};
    return json;
}

// Uses the same entry function that startWidgetHost hands to the host, so a tool and the host run
// the same extension code.
Expected<std::vector<WidgetConfiguration>> startTheExtension() {
    Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
    if (!widgets) return Error{"the extension did not start: " + widgets.error().message};
    return widgets;
}

// Each name is added with a space before it, which is why the message has none after its colon:
// two profiles A and B print as "there are: A B". The caller has to test for null, and need not
// print an error of its own.
const DeviceProfile* deviceProfileNamed(const std::string& name, const std::string& command) {
    if (const DeviceProfile* profile = DeviceProfile::named(name)) return profile;
    std::string names;
    for (const DeviceProfile& known : DeviceProfile::all()) names += " " + known.name;
    std::fprintf(stderr, "%s: no device profile named %s; there are:%s\n", command.c_str(), name.c_str(),
                 names.c_str());
    return nullptr;
}

// The error stays a ListenError rather than a plain Error, because FaceHost::attachOrStart reads
// its code to tell a socket taken by a live host from other failures.
Expected<std::unique_ptr<WidgetHost>, ListenError> startWidgetHost(
    const std::string& runtimeDirectory, const DeviceProfile* profile,
    std::function<void(const std::string&)> log, std::function<void(const std::string&)> debugLog) {
    WidgetHost::Options options;
    options.entry = &extensionMain;
    options.runtimeDirectory = runtimeDirectory;
    options.profile = profile;
    options.log = std::move(log);
    options.debugLog = std::move(debugLog);
    return WidgetHost::start(std::move(options));
}

namespace {

// "widget_state.json, widget_art.jpg and others", for the log.
std::string describeChanges(const FolderChanges& changes, const std::string& folder) {
    std::string which;
    for (const std::string& name : changes.names) which += (which.empty() ? "" : ", ") + name;
    if (changes.more) which += " and others";
    // The folder's own path stands in when no name was reported, and also when the whole folder
    // changed, where single names would tell too little.
    return which.empty() || changes.wholeFolder ? folder : which;
}

// The file name of the cover the container's state names, if it names one.
std::optional<std::string> artNamedIn(const FolderContents& contents) {
    const std::optional<std::string> bytes =
        contents.read(std::string(WidgetShared::stateFile), WidgetShared::stateFileByteLimit);
    if (!bytes) return std::nullopt;
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object. A state file caught half written therefore counts as naming no cover.
    const nlohmann::json state = nlohmann::json::parse(*bytes, nullptr, false);
    if (!state.is_object() || !state.contains("art") || !state["art"].is_string()) return std::nullopt;
    std::string art = state["art"].get<std::string>();
    // The name must be a plain file name within the container, since it joins the list of files to
    // compare: "cover.jpg" passes, while "../cover.jpg", ".." and an empty name count as no cover.
    if (art.empty() || art.find('/') != std::string::npos || art == "." || art == "..") return std::nullopt;
    return art;
}

}  // namespace

// Tries to attach first, unless ownHost forbids it, and otherwise starts a host here. A failed
// attach is not an error yet: the socket file may be there with nobody behind it, so control falls
// through to starting a host, and that step finds out whether another one listens.
Expected<FaceHost> FaceHost::attachOrStart(Options options) {
    const Expected<std::string> path = RuntimeDirectory::hostSocketPath(options.runtimeDirectory);
    if (!path) return path.error();
    const auto say = [&](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", options.program.c_str(), line.c_str());
    };
    FaceHost face;
    std::error_code error;
    // The error_code overload answers false when the path cannot be examined, so that case also
    // goes on to starting a host.
    if (!options.ownHost && std::filesystem::exists(*path, error)) {
        Expected<std::unique_ptr<HostLink>> link =
            HostLink::attach({.socketPath = *path, .name = options.faceName, .log = options.log});
        if (link) {
            face.m_link = std::move(*link);
            say("attached to the widget host on " + *path + " (device " + face.m_link->device().name + ")");
            return face;
        }
    }
    Expected<std::unique_ptr<WidgetHost>, ListenError> host =
        startWidgetHost(options.runtimeDirectory, options.profile, options.log, options.debugLog);
    if (!host) {
        // The advice depends on what the user asked for: busyAdvice by default suggests dropping
        // --own-host, which would be no help to someone who never gave it.
        if (host.error().code == ListenError::Code::anotherListens)
            return Error{"a widget host already answers on " + *path + ": " +
                         (options.ownHost
                              ? options.busyAdvice
                              : "it does not take faces (an older tovana?); stop it, or give this one "
                                "another --runtime-dir")};
        return host.error();
    }
    // The service is built on a reference to the host, so the host must be in place first. The
    // host lives on the heap, so moving the FaceHost out to the caller leaves that reference
    // valid.
    face.m_own = std::move(*host);
    face.m_faces = std::make_unique<FaceService>(*face.m_own, playbackVocabulary());
    // sayWhich silences this line only; the line about attaching is printed regardless.
    if (options.sayWhich)
        say(std::string(options.ownHost ? "runs a widget host of its own (--own-host)"
                                        : "no widget host answers; runs one of its own") +
            " on " + face.m_own->socketPath());
    return face;
}

// The service goes before the host it was built on. m_own is stopped but kept, so ownHost() still
// answers afterwards and can be passed to endIfWorkWasLeftBehind. source() must not be called
// after this, as both the link and the service are gone.
void FaceHost::stop() {
    m_faces.reset();
    if (m_own) m_own->stop();
    m_link.reset();
}

// The callback keeps a reference to the host, so the returned watcher must be destroyed before the
// host is. The contents record is shared with the callback, as it has to outlive this function and
// carry over from one change to the next.
Expected<std::unique_ptr<FolderWatcher>> watchContainer(WidgetHost& host, const std::string& container,
                                                        std::function<void(const std::string&)> log) {
    std::error_code ignored;
    // The app group's container is watched for even before it exists: the app makes it
    // when it first runs.
    const std::string folder =
        !container.empty() ? std::filesystem::absolute(container, ignored).string()
                           : (std::filesystem::path(FileManager::defaultManager().groupContainersRoot()) /
                              std::string(WidgetShared::appGroup))
                                 .string();
    // The widget reads its state and the cover the state names: a change that leaves
    // both as they were (a writer saving the same state again and again) reloads nothing.
    auto contents = std::make_shared<FolderContents>(folder);
    Expected<std::unique_ptr<FolderWatcher>> watcher =
        FolderWatcher::start(folder, [&host, folder, log, contents](const FolderChanges& changes) {
            // The list is built anew on each change, because a new state may name another cover.
            // Without a readable state only the state file is compared.
            std::vector<std::string> read{std::string(WidgetShared::stateFile)};
            if (std::optional<std::string> art = artNamedIn(*contents)) read.push_back(std::move(*art));
            // A change to some third file in the folder leaves both compared files alike and stops
            // here. A change of the whole folder reloads even when they compare equal.
            if (!contents->changed(read) && !changes.wholeFolder) return;
            if (log)
                log("the container changed (" + describeChanges(changes, folder) + "): reloading the widget");
            host.reloadAllTimelines();
        });
    // The log function may be empty, so it is tested before use here and in the callback. A
    // missing folder is no failure, only a different message.
    if (watcher && log) {
        std::error_code error;
        log((std::filesystem::is_directory(folder, error) ? "watching "
                                                          : "waiting for the container to appear: ") +
            folder);
    }
    return watcher;
}

// The table feeds both the --family check and familyFromOption, so a family added here is accepted
// and resolved together. It is built on the first call and lives until the program ends, so
// callers may keep the reference.
const std::vector<std::pair<const char*, WidgetFamily>>& widgetFamilyNames() {
    static const std::vector<std::pair<const char*, WidgetFamily>> names = {
        {"small", WidgetFamily::systemSmall},
        {"medium", WidgetFamily::systemMedium},
        {"large", WidgetFamily::systemLarge},
    };
    return names;
}

// Serves --presentation as widgetFamilyNames serves --family: one table for the check and for the
// lookup.
const std::vector<PresentationName>& presentationNames() {
    static const std::vector<PresentationName> names = {
        {"lock", SurfaceKind::lockScreen},
        {"expanded", SurfaceKind::dynamicIslandExpanded},
        {"compact-leading", SurfaceKind::dynamicIslandCompactLeading},
        {"compact-trailing", SurfaceKind::dynamicIslandCompactTrailing},
        {"minimal", SurfaceKind::dynamicIslandMinimal},
    };
    return names;
}

// Compares the text exactly, case included: "small" gives systemSmall, "Small" gives nothing. So
// does "all", which the desktop command accepts for its --family, so that value needs handling
// before a lookup.
std::optional<WidgetFamily> familyFromOption(std::string_view name) {
    for (const auto& [known, family] : widgetFamilyNames())
        if (name == known) return family;
    return std::nullopt;
}

// An unknown name gives nothing rather than a default; layOutSelection relies on the option check
// having ruled that out.
std::optional<SurfaceKind> presentationFromOption(std::string_view name) {
    for (const PresentationName& known : presentationNames())
        if (name == known.name) return known.kind;
    return std::nullopt;
}

std::vector<std::string> deviceProfileNames() {
    std::vector<std::string> names;
    for (const DeviceProfile& profile : DeviceProfile::all()) names.push_back(profile.name);
    return names;
}

// The options hold references to the fields of `selection` and fill them during parsing, so it
// must live at least until the app has parsed. Nothing is read from it here.
SurfaceSubcommands addSurfaceSubcommands(CLI::App& app, SurfaceSelection& selection, const std::string& verb,
                                         DeviceOption device) {
    std::vector<std::string> families;
    for (const auto& [name, family] : widgetFamilyNames()) families.emplace_back(name);
    std::vector<std::string> presentations;
    for (const PresentationName& presentation : presentationNames())
        presentations.emplace_back(presentation.name);

    SurfaceSubcommands commands;
    commands.widget =
        app.add_subcommand("widget", "the home-screen widget, from the provider's timeline entry");
    // Being required is what makes SurfaceSelection::namesWidget() hold for each widget command
    // line that parses.
    commands.widget->add_option("--family", selection.family, "the widget family to " + verb)
        ->required()
        ->check(CLI::IsMember(families));
    commands.widget
        ->add_option("--container", selection.container, "read the shared files from this folder instead")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    commands.widget->footer(
        "Without --container the app group's container is used, as the extension finds it.");

    commands.activity = app.add_subcommand("activity", "one presentation of the Live Activity");
    commands.activity->add_option("--presentation", selection.presentation, "which presentation to " + verb)
        ->required()
        ->check(CLI::IsMember(presentations));
    // Neither file is checked at parse time; a missing or malformed one is reported by
    // readJSONFile when the records are read.
    commands.activity
        ->add_option("--attributes", selection.attributesPath, "the activity's attributes as JSON")
        ->required()
        ->option_text("FILE");
    commands.activity->add_option("--state", selection.statePath, "the activity's content state as JSON")
        ->required()
        ->option_text("FILE");
    // Both spellings fill the same field with the raw text. instantOf parses it later, so a
    // malformed instant passes the command line and fails there.
    commands.activity
        ->add_option("--time,--at", selection.at,
                     "the instant the frame is " + std::string(verb == "print" ? "printed" : "drawn") +
                         " for, ISO 8601 with its zone (default: now)")
        ->option_text("INSTANT");

    // Both subcommands write to the same selection.device. It stays empty when the option is left
    // out or not offered, so the default named in the help text is the caller's to apply.
    if (device == DeviceOption::offered)
        for (CLI::App* command : {commands.widget, commands.activity})
            command
                ->add_option("--device", selection.device,
                             "the device profile to " + verb +
                                 " for (default: " + DeviceProfile::defaultProfile().name + ")")
                ->option_text("D")
                ->check(CLI::IsMember(deviceProfileNames()));
    return commands;
}

// An empty text reads the clock at each call, so a command that needs one instant throughout
// should call this once and keep the result.
Expected<Date> instantOf(const std::string& at) {
    if (at.empty()) return Date::now();
    const std::optional<Date> parsed = Date::fromISO8601(at);
    if (!parsed)
        return Error{
            "--time (or --at) takes an ISO 8601 instant with its zone, such as 2026-12-22T10:00:10Z; got '" +
            at + "'"};
    return *parsed;
}

Expected<ExtensionSurfaces> ExtensionSurfaces::start() {
    Expected<std::vector<WidgetConfiguration>> widgets = startTheExtension();
    if (!widgets) return Error{widgets.error().message};
    ExtensionSurfaces extension;
    // The first match of each sort wins; a later widget of the same kind or a second activity is
    // passed over.
    for (const WidgetConfiguration& configuration : *widgets) {
        if (const auto* widget = configuration.staticConfiguration();
            widget && widget->kind() == TovanaWidget::kind && !extension.m_widget)
            extension.m_widget = *widget;
        if (const auto* activity = configuration.activityConfiguration(); activity && !extension.m_activity)
            extension.m_activity = *activity;
    }
    // Both must be present before the object is handed out, because the accessors and the layout
    // methods dereference the optionals without a test. The private constructor leaves start() as
    // the way to get one.
    if (!extension.m_widget)
        return Error{"the extension has no widget of kind " + std::string(TovanaWidget::kind)};
    if (!extension.m_activity) return Error{"the extension declares no Live Activity"};
    return extension;
}

// Checks from the cheapest to the dearest: whether the device has a size for the family, whether
// the widget supports it, and only then whether the provider answers with at least one entry. Each
// has its own error, so a user can tell a device's limit from a widget's.
Expected<LaidOutSurface> ExtensionSurfaces::widget(WidgetFamily family, const SurfaceLayoutOptions& options,
                                                   const TextMeasurer& measurer) const {
    const DeviceProfile& profile = options.profile ? *options.profile : DeviceProfile::defaultProfile();
    const std::optional<Size> size = profile.widgetSize(family);
    if (!size)
        return Error{"the device " + profile.name + " offers no " + std::string(widgetFamilyName(family)) +
                     " widgets"};
    if (!m_widget->supports(family))
        return Error{"the widget does not offer the " + std::string(widgetFamilyName(family)) + " family"};
    // isPreview is false so that the provider is asked as for a placed widget, with the size this
    // device gives the family.
    const TimelineProviderContext context{.family = family, .isPreview = false, .displaySize = *size};
    const std::optional<AnyTimeline> timeline = m_widget->timeline(context);
    if (!timeline) return Error{"the provider did not answer the timeline request"};
    if (timeline->entries.empty()) return Error{"the provider's timeline holds no entry"};
    // The first entry is drawn whatever its date; the instant in the options does not choose among
    // entries.
    return layoutWidget(timeline->entries.front().view(family), family, measurer, options);
}

Expected<LaidOutSurface> ExtensionSurfaces::activity(SurfaceKind kind, const JSON& attributes,
                                                     const JSON& state, const SurfaceLayoutOptions& options,
                                                     const TextMeasurer& measurer) const {
    // One call decodes both records and yields all the presentations, so a bad record fails even
    // when the presentation asked for would not use it.
    const Expected<ActivityPresentation> presented = m_activity->present(attributes, state);
    if (!presented) return Error{presented.error().message};
    // The lock screen has a layout of its own. The other kinds share the island's content, and
    // `kind` picks the part to lay out.
    if (kind == SurfaceKind::lockScreen) return layoutLockScreen(presented->lockScreen, measurer, options);
    return layoutDynamicIsland(presented->dynamicIsland, kind, measurer, options);
}

// Attributes are read first, so when both files are bad the error names the attributes. The size
// limit applies to each file separately.
Expected<ActivityRecords> readActivityRecords(const SurfaceSelection& selection) {
    Expected<JSON> attributes =
        readJSONFile(selection.attributesPath, "attributes", activityRecordFileByteLimit);
    if (!attributes) return Error{attributes.error().message};
    Expected<JSON> state = readJSONFile(selection.statePath, "content state", activityRecordFileByteLimit);
    if (!state) return Error{state.error().message};
    return ActivityRecords{std::move(attributes).value(), std::move(state).value()};
}

// The lookups are dereferenced untested because the option checks accept only names from the same
// tables. A selection filled by hand must keep to those names.
Expected<LaidOutSurface> layOutSelection(const ExtensionSurfaces& extension,
                                         const SurfaceSelection& selection,
                                         const SurfaceLayoutOptions& options, const TextMeasurer& measurer) {
    if (selection.namesWidget()) {
        // Has to come before the timeline request, during which the provider may read the
        // container. The switch is not undone afterwards.
        if (!selection.container.empty()) useContainerFolder(selection.container);
        return extension.widget(*familyFromOption(selection.family), options, measurer);
    }
    const Expected<ActivityRecords> records = readActivityRecords(selection);
    if (!records) return Error{records.error().message};
    return extension.activity(*presentationFromOption(selection.presentation), records->attributes,
                              records->state, options, measurer);
}

Expected<nlohmann::json> askTheHost(const std::string& runtimeDirectory, const std::string& toolName,
                                    nlohmann::json request, std::chrono::milliseconds timeout) {
    const Expected<std::string> path = RuntimeDirectory::hostSocketPath(runtimeDirectory);
    if (!path) return path.error();
    // Made once for two cases that look the same to the user: no socket file, and a file on which
    // no connection comes up within two seconds.
    const auto nobody = Error{"no widget host answers at " + *path +
                              " (is `tovana host`, `tovana preview` or `tovana desktop` running?)"};
    std::error_code error;
    if (!std::filesystem::exists(*path, error)) return nobody;
    TransportClient client(*path, {},
                           {.initialBackoff = std::chrono::milliseconds(100),
                            .maxBackoff = std::chrono::milliseconds(1000),
                            .reconnect = false});
    if (Status started = client.start(); !started) return started.error();
    if (!client.waitUntilConnected(std::chrono::seconds(2))) return nobody;
    // The host hears who is asking before anything else.
    const Expected<nlohmann::json> hello = client.requestAndWait(
        HostProtocol::hello(HostProtocol::Role::tool, toolName, std::to_string(::getpid())),
        std::chrono::seconds(5));
    if (!hello) {
        client.stop();
        return Error{"the widget host at " + *path + " refused the hello: " + hello.error().message};
    }
    // The caller's timeout covers this request alone. The waits before it have their own limits, 2
    // s to connect and 5 s for the hello, so a timeout of 10 s can mean about 17 s in all.
    Expected<nlohmann::json> reply = client.requestAndWait(std::move(request), timeout);
    client.stop();
    return reply;
}

// Call this after the host was stopped and the command's output is written. std::_Exit runs no
// destructors or exit handlers and need not flush the C streams, hence the flush of all of them
// just before it.
void endIfWorkWasLeftBehind(const WidgetHost& host, int status) {
    if (!host.leftWorkBehind()) return;
    // Static objects are not destroyed under the call still running.
    std::fflush(nullptr);
    std::_Exit(status);
}
