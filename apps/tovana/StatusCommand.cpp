// tovana status: asks the running widget host what it holds (the apps connected to
// it, their Live Activities and the widgets' timelines) and prints it for people, or
// as the host's JSON with --json.

#include "apps/common/CommandLine.h"
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/Commands.h"

#include "platform/host/transport/HostProtocol.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Reads one field for printing. A string comes out without its JSON quotes, a missing or null
// field gives the fallback, and anything else is printed as JSON, so a numeric pid of 412 becomes
// "412". A value that is not an object has no fields to find and gives the fallback too.
std::string text(const nlohmann::json& value, const char* key, const std::string& fallback = "?") {
    const auto found = value.find(key);
    if (found == value.end()) return fallback;
    if (found->is_string()) return found->get<std::string>();
    if (found->is_null()) return fallback;
    return found->dump();
}

// Gives the array under a key by reference, or an empty one when the field is missing or has
// another type, so callers can count and loop without checks. The empty array is static because a
// reference to a local one would dangle. Otherwise the result points into the argument, which has
// to outlive it.
const nlohmann::json& listOf(const nlohmann::json& status, const char* key) {
    static const nlohmann::json empty = nlohmann::json::array();
    const auto found = status.find(key);
    // Both arms are const lvalues of one type, so this picks a reference and copies no array.
    return found != status.end() && found->is_array() ? *found : empty;
}

// The host's status, a few lines a thing. The host's JSON is read leniently: a field
// an older or newer host leaves out shows as "?".
std::string describe(const nlohmann::json& status) {
    std::string out = "device " + text(status, "device") + "\n";
    const nlohmann::json& apps = listOf(status, "apps");
    out += "apps: " + std::to_string(apps.size()) + "\n";
    for (const nlohmann::json& app : apps) {
        out += "  " + text(app, "name") + " (pid " + text(app, "pid") + ")";
        // An app whose intent types are missing or not an array still gets its line, only without
        // the "performs" part.
        if (const auto intents = app.find("intentTypes"); intents != app.end() && intents->is_array()) {
            std::string names;
            for (const nlohmann::json& name : *intents)
                if (name.is_string()) names += (names.empty() ? "" : ", ") + name.get<std::string>();
            // Stays empty when the array holds no strings. With "A" and "B" the line ends in "
            // performs A, B".
            if (!names.empty()) out += " performs " + names;
        }
        out += "\n";
    }
    const nlohmann::json& activities = listOf(status, "activities");
    out += "activities: " + std::to_string(activities.size()) + "\n";
    for (const nlohmann::json& activity : activities) {
        // An activity that does not say whether it is active is listed as ended.
        const bool active = activity.value("active", false);
        out += "  " + text(activity, "activityId") + " " + text(activity, "attributesType") + " of " +
               text(activity, "app") + (active ? ", running" : ", ended") + "\n";
        if (const auto state = activity.find("contentState"); state != activity.end() && state->is_object()) {
            // Without a "playing" field the state reads as paused.
            const bool playing = state->value("playing", false);
            out += "    " + std::string(playing ? "playing " : "paused ") + text(*state, "title") + " · " +
                   text(*state, "podcast") + "\n";
        }
    }
    const nlohmann::json& widgets = listOf(status, "widgets");
    out += "widgets: " + std::to_string(widgets.size()) + "\n";
    for (const nlohmann::json& widget : widgets) {
        out += "  " + text(widget, "kind") + "\n";
        // The same lenient lookup works one level down, so a widget without families prints just
        // its kind.
        for (const nlohmann::json& family : listOf(widget, "families")) {
            // A missing source means something to the reader here, so the fallback is "nothing
            // shown" and not the usual "?".
            out += "    " + text(family, "family") + ": " + text(family, "source", "nothing shown");
            if (family.contains("entryDate")) out += " of " + text(family, "entryDate");
            if (const auto entry = family.find("entry"); entry != family.end() && entry->is_object()) {
                const auto state = entry->find("state");
                // The title is looked up in the entry's nested "state" object when there is one,
                // otherwise in the entry itself, so both shapes print alike.
                const nlohmann::json& fields = state != entry->end() && state->is_object() ? *state : *entry;
                if (fields.contains("title")) out += ", \"" + text(fields, "title") + "\"";
            }
            if (family.contains("policy")) out += ", reload " + text(family, "policy");
            out += "\n";
        }
    }
    return out;
}

}  // namespace

// Fetches the status first and prints only once a reply is in hand, so a failed request leaves
// stdout empty and its exit status comes from runtimeFailure.
int runStatusCommand(int argc, char** argv) {
    CLI::App app{
        "Print what the running widget host holds: the apps connected to it, their Live Activities "
        "and the widgets' timelines.",
        "tovana status"};
    std::string runtimeDirectory;
    bool json = false;
    app.add_option("--runtime-dir", runtimeDirectory, "the folder of the host's socket (default: the user's)")
        ->option_text("DIR");
    app.add_flag("--json", json, "print the host's answer as JSON");
    // A value means the command ends here with that exit status; an empty result lets it carry on.
    if (const std::optional<int> stop = parseCommandLine(app, argc, argv)) return *stop;

    // Not const, because the envelope keys are erased from the reply in place before either form
    // of output.
    Expected<nlohmann::json> reply =
        askTheHost(runtimeDirectory, "tovana status", HostProtocol::status(), std::chrono::seconds(5));
    if (!reply) return runtimeFailure("tovana status", reply.error().message);
    // The reply's envelope is the transport's, not the host's status.
    for (const char* key : {"type", "id", "ok"}) reply->erase(key);
    // The replace handler matters for text that is not valid UTF-8: the default one would throw
    // out of dump, while this one writes a replacement character. Valid non-ASCII text is left
    // unescaped.
    if (json)
        std::printf("%s\n", reply->dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    else
        std::fputs(describe(*reply).c_str(), stdout);
    return ExitStatus::success;
}
