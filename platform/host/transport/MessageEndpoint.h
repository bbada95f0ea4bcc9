#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/transport/EventLoop.h"
#include "platform/host/transport/LineFramer.h"
#include "platform/host/transport/MessageCodec.h"
#include "platform/host/transport/PeerCredentials.h"
#include "platform/host/transport/Responder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using ReplyHandler = std::function<void(Expected<nlohmann::json>)>;

// The connections of one side of the transport, and the requests in flight on them.
//
// It reads lines, answers what cannot be read with an error reply, matches replies
// to the requests they answer, and hands every other message to its request handler.
// All handlers run on the endpoint's loop thread and must not block it; a request
// that needs time is answered later through its Responder.
//
// A caller that waits for a reply (requestAndWait) writes its request and reads the
// reply on the socket itself, so neither its request nor the reply passes through the
// loop thread: the loop stands aside from that socket while the caller reads, and
// whatever else the caller reads meanwhile is left, in order, for the loop to handle.
class MessageEndpoint : public std::enable_shared_from_this<MessageEndpoint> {
public:
    struct Handlers {
        std::function<void(ConnectionId, const PeerCredentials&)> connected;
        std::function<void(ConnectionId, const nlohmann::json& message, Responder)> request;
        std::function<void(ConnectionId)> disconnected;
    };

    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    // The errors of a request that may never have reached the peer; a request that is
    // safe to repeat can be sent again on the next connection.
    static constexpr std::string_view notConnectedError = "not connected";
    static constexpr std::string_view connectionClosedError = "the connection closed before the reply";
    static bool wasUndelivered(const Error& error) {
        return error.message == notConnectedError || error.message == connectionClosedError;
    }
    // A peer that lets this much output pile up is not reading; it is dropped rather
    // than letting the buffer grow without end. One line longer than this may still
    // go out whole when nothing waits before it.
    static constexpr std::size_t maxPendingOutputBytes = 1024 * 1024;

    // The longest line each way. The two sides differ: the host reads short requests
    // from anyone of its user, but answers a status with everything it holds.
    struct Limits {
        std::size_t inboundLineBytes = MessageCodec::maxMessageBytes;
        std::size_t outboundLineBytes = MessageCodec::maxMessageBytes;
    };

    static std::shared_ptr<MessageEndpoint> make(Handlers handlers, Limits limits);
    static std::shared_ptr<MessageEndpoint> make(Handlers handlers) { return make(std::move(handlers), {}); }
    ~MessageEndpoint();

    EventLoop& loop() { return m_loop; }

    // Loop thread: takes over a connected, non-blocking socket.
    ConnectionId adopt(int fd, const PeerCredentials& peer);

    // Any thread. A request gets the next request id in "id"; its handler is called
    // once, on the loop thread, with the reply when "ok" is true, or with an error: the
    // reply's own, a timeout, or a closed connection.
    void request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                 std::chrono::milliseconds timeout = defaultTimeout);
    // Any thread but the loop's: waits for the reply. It is returned once every message
    // that arrived before it has been handled, as an asynchronous reply would be.
    Expected<nlohmann::json> requestAndWait(ConnectionId connection, nlohmann::json message,
                                            std::chrono::milliseconds timeout = defaultTimeout);
    // Any thread: sends a message as it is (a reply, mostly). From another thread it is
    // written there and then, unless something posted before it is still to be written.
    void send(ConnectionId connection, nlohmann::json message);
    void close(ConnectionId connection);

    // Any thread but the loop's: waits until everything sent so far on the connection
    // has been handed to the kernel (whose buffer the peer still reads after a close),
    // or the connection is gone. False when the time ran out first.
    bool waitUntilWritten(ConnectionId connection, std::chrono::milliseconds timeout);

    std::vector<ConnectionId> connections() const;

    // Any thread: runs task on the loop thread. A synchronous request made after it
    // does not overtake what it writes (use this, not loop().post(), for tasks that
    // write to a connection).
    void postInOrder(std::function<void()> task);

    // Stops the loop and closes every connection; requests in flight fail.
    void shutdown();

private:
    struct Pending {
        ConnectionId connection;
        ReplyHandler onReply;
        EventLoop::TimerId timer;
    };
    // The socket of a connection and what is read from it but not yet handled. The loop
    // thread reads and writes it, except while a synchronous caller owns the read side;
    // all of it is under the mutex. The socket is closed when the last holder lets go,
    // so a caller still polling it never polls a number given to another file.
    //
    // The loop does not poll the socket itself but a poller (an epoll instance) that holds
    // only the socket. Whoever holds the mutex can then take the socket out of the
    // loop's sight, or put it back, without waking the loop.
    struct Link {
        Link(int socket, std::size_t maxLineBytes);
        ~Link();
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;

        const int fd;
        const int poller;  // -1 when none could be made: the loop polls fd, and no caller takes it
        std::mutex mutex;
        std::condition_variable handledMore;
        LineFramer framer;
        std::string output;
        // Lines read, in the order they came (nullopt: one that was too long), and how
        // many were ever added and handled.
        std::deque<std::optional<std::string>> inbox;
        std::uint64_t added = 0;
        std::uint64_t handled = 0;
        short armed = 0;           // the events the loop is woken for
        bool callerReads = false;  // a synchronous caller owns the read side
        bool ended = false;        // the stream ended, or reading failed
        bool writeFailed = false;  // what is written from now on is dropped
        bool closed = false;       // the connection is gone from the loop
    };
    struct Connection {
        Connection(int socket, const PeerCredentials& credentials, std::size_t maxLineBytes)
            : peer(credentials), link(std::make_shared<Link>(socket, maxLineBytes)) {}
        PeerCredentials peer;
        std::shared_ptr<Link> link;
    };
    MessageEndpoint(Handlers handlers, Limits limits) : m_handlers(std::move(handlers)), m_limits(limits) {}

    // Runs task now when on the loop thread, so that what a handler sends keeps its order
    // ahead of anything posted; otherwise posts it.
    void onLoop(std::function<void()> task);

    void startRequest(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                      std::chrono::milliseconds timeout);
    Expected<nlohmann::json> requestThroughLoop(ConnectionId connection, nlohmann::json message,
                                                std::chrono::milliseconds timeout);
    // The synchronous request on the caller's thread; nullopt when the socket cannot be
    // taken now (another caller reads it, or something posted earlier has yet to be
    // written), and the request must go through the loop.
    std::optional<Expected<nlohmann::json>> requestOnSocket(ConnectionId connection, Link& link,
                                                            nlohmann::json& message,
                                                            std::chrono::milliseconds timeout);
    std::shared_ptr<Link> linkOf(ConnectionId connection) const;

    void queueLine(ConnectionId connection, const std::string& line);
    void sendNow(ConnectionId connection, const nlohmann::json& message);
    // A message's line, or an error reply in place of a reply too large to send.
    std::optional<std::string> lineOf(const nlohmann::json& message) const;
    // Writes a message on a thread other than the loop's; false when it must go
    // through the loop after all.
    bool sendFromHere(Link& link, const nlohmann::json& message);
    void flush(ConnectionId connection);
    // Under the link's mutex: writes what the socket takes.
    static void writeOrGiveUp(Link& link);
    // Under the link's mutex: has the loop woken for what the link's state calls for.
    void arm(Link& link);
    void updateEvents(Link& link);
    void onReadable(ConnectionId connection);
    // Handles what waits in the inbox, in order; false once the connection is gone.
    bool handleInbox(ConnectionId connection, const std::shared_ptr<Link>& link);
    void onLine(ConnectionId connection, std::string_view line);
    void closeNow(ConnectionId connection);

    Handlers m_handlers;
    Limits m_limits;
    EventLoop m_loop;
    std::map<ConnectionId, Connection> m_connections;
    std::map<std::int64_t, Pending> m_pending;
    ConnectionId m_nextConnection = 1;
    std::atomic<std::int64_t> m_nextRequest{1};
    // Tasks posted by postInOrder that have not yet run.
    std::atomic<int> m_postedTasks{0};

    // The live connections, for other threads.
    mutable std::mutex m_listMutex;
    std::map<ConnectionId, std::shared_ptr<Link>> m_links;
};
