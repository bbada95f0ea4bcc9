#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/FaceService.h"
#include "platform/host/FolderWatcher.h"
#include "platform/host/HostLink.h"
#include "platform/host/LocalSurfaces.h"
#include "platform/host/Surface.h"
#include "platform/host/WidgetHost.h"
#include "platform/layout/TextMeasurer.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

// What several subcommands do alike.

// Points the app group's container at a folder, for this process only (--container).
void useContainerFolder(const std::string& folder);

// The most a tool reads of an activity record file. An encoded record is at most 4096
// bytes; the rest leaves room for one written out by hand with indentation.
constexpr std::size_t activityRecordFileByteLimit = 64 * 1024;

// Reads a whole file as JSON, at most byteLimit bytes; `what` names it in the error
// ("attributes", "content state").
Expected<JSON> readJSONFile(const std::string& path, const std::string& what, std::size_t byteLimit);

// Starts the extension through its entry, as the widget host does, and returns its widgets.
Expected<std::vector<WidgetConfiguration>> startTheExtension();

// The device profile of that name; none, after telling the user on stderr which there are.
const DeviceProfile* deviceProfileNamed(const std::string& name, const std::string& command);

// Starts the widget host on the extension's entry, telling `log` what it does. The host
// answers faces (FaceService) from then on; the service must go before the host.
Expected<std::unique_ptr<WidgetHost>, ListenError> startWidgetHost(
    const std::string& runtimeDirectory, const DeviceProfile* profile,
    std::function<void(const std::string&)> log, std::function<void(const std::string&)> debugLog = {});

// Where a face (the preview, the window, the out folder) gets its surfaces: the widget
// host that answers on the runtime folder, else a host of its own, started as
// startWidgetHost starts it. It says on stderr which it did.
class FaceHost {
public:
    struct Options {
        std::string runtimeDirectory;
        const DeviceProfile* profile = nullptr;
        // Never attach: start a host of its own, which fails when one already listens.
        bool ownHost = false;
        // How the face introduces itself to the host, and in its log ("tovana preview").
        std::string faceName;
        std::string program;
        // Whether to say on stderr which it did (a face does; the host itself need not).
        bool sayWhich = true;
        // What to tell a user whose own host finds the socket taken by a live host.
        std::string busyAdvice =
            "leave out --own-host to attach to it, or give this one another --runtime-dir";
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> debugLog;
    };
    static Expected<FaceHost> attachOrStart(Options options);

    SurfaceSource& source() { return m_link ? static_cast<SurfaceSource&>(*m_link) : m_faces->surfaces(); }
    // The host of this process; none when attached to another's.
    WidgetHost* ownHost() { return m_own.get(); }
    bool attached() const { return m_link != nullptr; }
    // Stops the host of this process, if any; the attached host runs on.
    void stop();

private:
    std::unique_ptr<HostLink> m_link;
    std::unique_ptr<WidgetHost> m_own;
    // The host's answers to faces of other processes; this face sees the same.
    std::unique_ptr<FaceService> m_faces;
};

// With --watch: reloads the widget's timelines whenever a file in its container
// changes (the state file, the artwork), the container being the folder --container
// named, else the app group's. A container that does not exist yet, or is removed and
// made again, is watched once it is there.
Expected<std::unique_ptr<FolderWatcher>> watchContainer(WidgetHost& host, const std::string& container,
                                                        std::function<void(const std::string&)> log);

// The surface that `tree`, `layout` and `render` work on, as their command lines name it:
//
//   widget   --family small|medium|large [--container DIR]
//   activity --presentation lock|expanded|compact-leading|compact-trailing|minimal
//            --attributes FILE --state FILE [--at INSTANT]
//
// and, where the command offers it, --device D on both.
struct SurfaceSelection {
    std::string family;
    std::string container;
    std::string presentation;
    std::string attributesPath;
    std::string statePath;
    std::string at;
    std::string device;

    // --family is required of the widget, so only a widget selection has one.
    bool namesWidget() const { return !family.empty(); }
};

struct SurfaceSubcommands {
    CLI::App* widget = nullptr;
    CLI::App* activity = nullptr;
};

enum class DeviceOption { none, offered };

// Adds the `widget` and `activity` subcommands to `app`, their options filling
// `selection`; `verb` says what the command does with the surface ("print", "draw").
SurfaceSubcommands addSurfaceSubcommands(CLI::App& app, SurfaceSelection& selection, const std::string& verb,
                                         DeviceOption device);

struct PresentationName {
    const char* name;  // as the command line spells it
    SurfaceKind kind;
};
const std::vector<std::pair<const char*, WidgetFamily>>& widgetFamilyNames();
const std::vector<PresentationName>& presentationNames();
std::optional<WidgetFamily> familyFromOption(std::string_view name);
std::optional<SurfaceKind> presentationFromOption(std::string_view name);
std::vector<std::string> deviceProfileNames();

// The instant --at names, ISO 8601 with its zone; now when it is empty.
Expected<Date> instantOf(const std::string& at);

// The extension's widget and Live Activity as the host starts them: through the entry,
// once per run.
class ExtensionSurfaces {
public:
    static Expected<ExtensionSurfaces> start();

    // The widget of one family, laid out from the first entry of a new timeline, as
    // the host shows it once the provider has answered.
    Expected<LaidOutSurface> widget(WidgetFamily family, const SurfaceLayoutOptions& options,
                                    const TextMeasurer& measurer) const;
    // One presentation of the Live Activity for the records in their JSON form, decoded
    // strictly as the activity framework decodes them.
    Expected<LaidOutSurface> activity(SurfaceKind kind, const JSON& attributes, const JSON& state,
                                      const SurfaceLayoutOptions& options,
                                      const TextMeasurer& measurer) const;

    const AnyStaticConfiguration& widgetConfiguration() const { return *m_widget; }
    const AnyActivityConfiguration& activityConfiguration() const { return *m_activity; }

private:
    ExtensionSurfaces() = default;
    std::optional<AnyStaticConfiguration> m_widget;
    std::optional<AnyActivityConfiguration> m_activity;
};

// The records an activity selection names, read as JSON.
struct ActivityRecords {
    JSON attributes;
    JSON state;
};
Expected<ActivityRecords> readActivityRecords(const SurfaceSelection& selection);

// The selected surface laid out at the options' instant; the widget's container is
// switched to the selection's, when it names one.
Expected<LaidOutSurface> layOutSelection(const ExtensionSurfaces& extension,
                                         const SurfaceSelection& selection,
                                         const SurfaceLayoutOptions& options, const TextMeasurer& measurer);
// One request to the running widget host, as a tool: connects to its socket in the
// runtime folder, says hello, sends the request and waits for its reply. Fails with a
// line for people when no host answers or the host refuses.
// Ends the program at once with status once a stopped host has left a provider call
// running (see WidgetHost::leftWorkBehind); returns otherwise.
void endIfWorkWasLeftBehind(const WidgetHost& host, int status);

Expected<nlohmann::json> askTheHost(const std::string& runtimeDirectory, const std::string& toolName,
                                    nlohmann::json request, std::chrono::milliseconds timeout);
