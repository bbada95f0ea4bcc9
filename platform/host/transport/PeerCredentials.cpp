/*
 * Reads a socket peer's identity from the kernel and accepts it by uid alone; pid and gid play no
 * part in the check.
 */
#include "platform/host/transport/PeerCredentials.h"

#include <sys/socket.h>

#include <string>

std::optional<PeerCredentials> PeerCredentials::of(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

Status checkPeer(const std::optional<PeerCredentials>& peer, uid_t owner) {
    // Missing credentials count as a refusal, and this must come before peer is dereferenced
    // below.
    if (!peer) return Error{"the peer's credentials are unknown"};
    if (peer->uid != owner)
        return Error{"the peer runs as uid " + std::to_string(peer->uid) + ", not as uid " +
                     std::to_string(owner)};
    return success();
}
