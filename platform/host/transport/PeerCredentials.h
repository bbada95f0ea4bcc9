#pragma once

#include "platform/foundation/Expected.h"

#include <sys/types.h>

#include <optional>

// Who is at the other end of a local socket, as the kernel vouches for it.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;

    // The kernel's record of the peer of a connected local socket; none when it has none.
    static std::optional<PeerCredentials> of(int socket);

    bool operator==(const PeerCredentials&) const = default;
};

// Only the user who runs this process may talk to it: another user's program could
// otherwise press a stranger's playback buttons or read what they listen to.
Status checkPeer(const std::optional<PeerCredentials>& peer, uid_t owner);
