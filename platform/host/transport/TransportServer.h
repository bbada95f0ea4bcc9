#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/transport/MessageEndpoint.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why a server (or the host around it) did not start: another server already answers
// at the path, or anything else.
struct ListenError : Error {
    enum class Code { anotherListens, failed };
    ListenError(Error error, Code failure = Code::failed) : Error(std::move(error)), code(failure) {}
    Code code;
};

// The listening side: the widget host. Accepts connections on a local socket from
// programs of the same user only, and serves each on the endpoint's loop thread.
class TransportServer {
public:
    struct Options {
        // Tests that must let another user knock open it wider; nothing else should.
        mode_t socketMode = 0600;
        // Past this many connections a newcomer is closed at once (unless the evict
        // handler makes room), so a runaway client cannot exhaust the host's descriptors.
        std::size_t maxConnections = 64;
    };
    struct Handlers {
        MessageEndpoint::Handlers endpoint;
        // Told of every connection turned away, with the reason (for the host's log).
        std::function<void(const std::optional<PeerCredentials>&, const std::string& reason)> refused;
        // Asked, on the loop thread, when every slot is taken: a connection to close to
        // make room for the newcomer (one that has not said who it is, say), or none to
        // turn the newcomer away.
        std::function<std::optional<ConnectionId>()> evict;
    };

    // Listens at path. A stale socket left by a host that died is replaced; one that a
    // live host still answers on is not: that is an error.
    static Expected<std::unique_ptr<TransportServer>, ListenError> listen(const std::string& path,
                                                                          Handlers handlers, Options options);
    static Expected<std::unique_ptr<TransportServer>, ListenError> listen(const std::string& path,
                                                                          Handlers handlers) {
        return listen(path, std::move(handlers), Options{});
    }
    ~TransportServer();
    TransportServer(const TransportServer&) = delete;
    TransportServer& operator=(const TransportServer&) = delete;

    const std::string& path() const { return m_path; }
    // The loop that serves the connections; its owner may run its own work there too.
    EventLoop& loop() { return m_endpoint->loop(); }

    void request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                 std::chrono::milliseconds timeout = MessageEndpoint::defaultTimeout);
    Reply requestAndWait(ConnectionId connection, nlohmann::json message,
                         std::chrono::milliseconds timeout = MessageEndpoint::defaultTimeout);
    void send(ConnectionId connection, nlohmann::json message);
    void notify(ConnectionId connection, nlohmann::json message);
    void close(ConnectionId connection);
    std::vector<ConnectionId> connections() const;

    // Closes every connection, stops listening and removes the socket (when it is
    // still the one this server made). Also done by the destructor.
    void stop();

private:
    TransportServer(std::string path, Handlers handlers, Options options);
    void onAcceptable();

    std::string m_path;
    Handlers m_handlers;
    Options m_options;
    std::shared_ptr<MessageEndpoint> m_endpoint;
    int m_listenFd = -1;
    ino_t m_socketInode = 0;
};
