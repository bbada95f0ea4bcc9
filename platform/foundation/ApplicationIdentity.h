#pragma once

#include <string>
#include <string_view>

// Whose programs run in this process, as the platform names the files and settings it
// keeps for them: the folder under the XDG directories ($XDG_DATA_HOME/<name>,
// $XDG_RUNTIME_DIR/<name>, $XDG_CACHE_HOME/<name>), the gettext text domain, the
// preview's cookie, and the prefix of the environment variables that move those folders
// (<PREFIX>_GROUP_CONTAINERS, <PREFIX>_RUNTIME_DIR, <PREFIX>_LOCALEDIR).
//
// A program sets it once at its start, before any thread starts and before the platform
// looks anything up; the platform itself names no application.
struct ApplicationIdentity {
    std::string name;               // a folder name, e.g. "example"
    std::string environmentPrefix;  // e.g. "EXAMPLE"
};

void setApplicationIdentity(ApplicationIdentity identity);
// The identity set, or {"application", "APPLICATION"} before one is.
const ApplicationIdentity& applicationIdentity();
// The prefix, "_" and the suffix: "EXAMPLE_RUNTIME_DIR" for "RUNTIME_DIR".
std::string applicationVariable(std::string_view suffix);
