#pragma once

#include "platform/foundation/Expected.h"

#include <string>
#include <string_view>

// The per-user folder that holds the widget host's socket.
//
// Only its owner may enter it: the sockets inside are the door into a host app's
// playback and a widget host's screen, so the folder is mode 0700 and owned by the
// effective user, and a folder found in any other shape is refused, never repaired.
class RuntimeDirectory {
public:
    // The override for tests and tools, <PREFIX>_RUNTIME_DIR for the application's
    // prefix (platform/foundation/ApplicationIdentity.h); when set and not empty it wins.
    static std::string overrideVariable();
    static constexpr std::string_view hostSocketName = "host.sock";

    // $<PREFIX>_RUNTIME_DIR, else $XDG_RUNTIME_DIR/<name>, else /run/user/<uid>/<name> when
    // /run/user/<uid> is the user's private folder, else $XDG_CACHE_HOME/<name>/runtime
    // ($XDG_CACHE_HOME defaulting to ~/.cache), with the application's name and prefix. The folder is created
    // (mode 0700) when missing and checked in every case. The root of the login manager's folders is an
    // argument for tests.
    static Expected<std::string> resolve(const std::string& userRuntimeRoot = "/run/user");

    // The folder at path, created when missing (its parent must exist), then checked:
    // a real folder (no symlink), owned by the effective user, no access for others.
    static Expected<std::string> prepare(const std::string& path);

    // The widget host's socket in the given folder, or in the resolved one when empty.
    static Expected<std::string> hostSocketPath(const std::string& folder = {});
};
