/*
 * Opens a Unix domain socket at a path, admits peers that pass a credential check, and hands each
 * admitted descriptor to a MessageEndpoint that carries the messages. listen builds the server
 * step by step and returns it once the loop thread runs; a step that fails destroys the half-built
 * server, whose destructor calls stop to clean up. Accepting happens in onAcceptable on the loop
 * thread, while the request, send and notify calls simply forward to the endpoint. The inode
 * recorded after bind ties the socket file to this server, so stop can tell whether to remove it.
 */
#include "platform/host/transport/TransportServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads errno when it runs, so call it before anything else that may overwrite errno.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

Expected<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: where sun_path holds 108 bytes, as on Linux, 107
    // characters pass and 108 are refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return Error{"the socket path '" + path + "' is empty or too long for a local socket"};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether something still answers at the socket: a host that is running.
bool someoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // The result is settled before close, which may itself change errno.
    const bool answered =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(probe);
    return answered;
}

}  // namespace

// Touches no system resource; the steps that can fail are in listen, which can report an error.
TransportServer::TransportServer(std::string path, Handlers handlers, Options options)
    : m_path(std::move(path)), m_handlers(std::move(handlers)), m_options(options) {}

Expected<std::unique_ptr<TransportServer>, ListenError> TransportServer::listen(const std::string& path,
                                                                                Handlers handlers,
                                                                                Options options) {
    auto address = socketAddress(path);
    if (!address) return ListenError(address.error());

    struct stat existing {};
    // lstat does not follow links, so a symlink at the path is refused as not a socket, even if it
    // points to one.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return ListenError(Error{path + " exists and is not a socket"});
        if (someoneListens(*address))
            return ListenError{Error{"a widget host is already listening on " + path},
                               ListenError::Code::anotherListens};
        // bind fails while a file exists at the path, so the stale one has to go first.
        if (::unlink(path.c_str()) != 0)
            return ListenError(Error{systemError("cannot remove the stale socket " + path)});
    }

    std::unique_ptr<TransportServer> server(new TransportServer(path, std::move(handlers), options));
    server->m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (server->m_listenFd < 0) return ListenError(Error{systemError("cannot make a socket")});
    if (::bind(server->m_listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return ListenError(Error{systemError("cannot bind " + path)});
    // The folder is private already; the socket's own mode keeps it so if the folder is
    // ever shared.
    struct stat made {};
    if (::chmod(path.c_str(), options.socketMode) != 0 || ::lstat(path.c_str(), &made) != 0) {
        // The text is built before unlink can change errno. The file is removed by hand here
        // because m_socketInode is not recorded yet, so stop would leave it behind.
        Error error{systemError("cannot set the mode of " + path)};
        ::unlink(path.c_str());
        return ListenError(std::move(error));
    }
    // From here on a failed return also removes the socket file, through the destructor and stop.
    server->m_socketInode = made.st_ino;
    // Clients cannot connect before this call, so the mode set above already applies to the first
    // one.
    if (::listen(server->m_listenFd, 16) != 0)
        return ListenError(Error{systemError("cannot listen on " + path)});

    // The size limits mirror those in TransportClient: what one side may send is what the other
    // accepts.
    server->m_endpoint = MessageEndpoint::make(server->m_handlers.endpoint,
                                               {.inboundLineBytes = MessageCodec::maxMessageBytes,
                                                .outboundLineBytes = MessageCodec::maxServerMessageBytes});
    if (auto started = server->m_endpoint->loop().start("hostloop"); !started)
        return ListenError(started.error());
    // The pointer stays valid when the unique_ptr is moved to the caller, since the object itself
    // does not move.
    auto* raw = server.get();
    server->m_endpoint->loop().post([raw] {
        raw->m_endpoint->loop().watch(raw->m_listenFd, POLLIN, [raw](short) { raw->onAcceptable(); });
    });
    return server;
}

TransportServer::~TransportServer() {
    stop();
}

void TransportServer::onAcceptable() {
    // Take what is waiting, but a bounded number at a time, so connections already open get served.
    for (int round = 0; round < 16; ++round) {
        // On Linux an accepted socket does not inherit the listener's flags, so they are given
        // again.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listener is non-blocking, so an empty queue ends the round here instead of stalling
        // the loop.
        if (fd < 0) return;
        const auto peer = PeerCredentials::of(fd);
        std::string reason;
        // The peer check comes before the count, so a peer that fails it never costs an open
        // connection its slot.
        if (auto allowed = checkPeer(peer, ::geteuid()); !allowed)
            reason = allowed.error().message;
        else if (m_endpoint->connections().size() >= m_options.maxConnections) {
            // With the default limit of 64, the 65th connection is the first to get here.
            const std::optional<ConnectionId> victim =
                m_handlers.evict ? m_handlers.evict() : std::optional<ConnectionId>();
            // Closed on this thread at once, so the slot is free before the newcomer is adopted.
            if (victim)
                m_endpoint->close(*victim);
            else
                reason = "too many connections (" + std::to_string(m_options.maxConnections) + ")";
        }
        if (!reason.empty()) {
            // Nothing is read from or written to a refused peer.
            ::close(fd);
            if (m_handlers.refused) m_handlers.refused(peer, reason);
            continue;
        }
        // From here the descriptor is the endpoint's to manage; this function closes just the ones
        // it refuses.
        m_endpoint->adopt(fd, *peer);
    }
}

void TransportServer::request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                              std::chrono::milliseconds timeout) {
    m_endpoint->request(connection, std::move(message), std::move(onReply), timeout);
}

Reply TransportServer::requestAndWait(ConnectionId connection, nlohmann::json message,
                                      std::chrono::milliseconds timeout) {
    return m_endpoint->requestAndWait(connection, std::move(message), timeout);
}

void TransportServer::send(ConnectionId connection, nlohmann::json message) {
    m_endpoint->send(connection, std::move(message));
}

void TransportServer::notify(ConnectionId connection, nlohmann::json message) {
    m_endpoint->notify(connection, std::move(message));
}

void TransportServer::close(ConnectionId connection) {
    m_endpoint->close(connection);
}

std::vector<ConnectionId> TransportServer::connections() const {
    return m_endpoint->connections();
}

void TransportServer::stop() {
    // The endpoint is null when listen failed before making it. Shutdown comes before the close
    // below, because a closed descriptor's number can be reused while a loop still watches it.
    if (m_endpoint) m_endpoint->shutdown();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // Makes a second stop, such as the destructor's after an explicit one, skip the close and
        // the unlink.
        m_listenFd = -1;
        // A newer host may have taken the path over since; its socket is left alone.
        struct stat current {};
        // After a failed bind m_socketInode is still 0, so a file someone else put at the path
        // does not match and stays.
        if (::lstat(m_path.c_str(), &current) == 0 && current.st_ino == m_socketInode)
            ::unlink(m_path.c_str());
    }
}
