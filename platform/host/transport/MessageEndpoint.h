#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/transport/EventLoop.h"
#include "platform/host/transport/LineFramer.h"
#include "platform/host/transport/MessageCodec.h"
#include "platform/host/transport/PeerCredentials.h"
#include "platform/host/transport/Responder.h"
#include "platform/host/transport/TransportError.h"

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

// The connections of one side of the transport, and the requests in flight on them.
//
// It reads lines, answers what cannot be read with an error reply, matches replies
// to the requests they answer, and hands notifications to its notification handler
// and every other message to its request handler. All handlers run on the endpoint's loop thread and must not
// block it; a request that needs time is answered later through its Responder.
//
// Every read and reply match happens on the loop thread. Other threads hand their
// messages to the loop, in the order they hand them; a caller that waits for a reply
// waits for the loop to match it. So a reply reaches its caller after every message that
// came before it, and what a request comes to (its reply, or its TransportFailure) never
// depends on which thread asked.
//
// A reply, a notification or a request that another thread sends is written by that
// thread itself when nothing is ahead of it (no task handed to the loop is
// unfinished, nothing waits in the connection's output), so the loop is not woken for
// it; what the socket does not take at once waits in the output for the loop. The
// order is the same either way.
class MessageEndpoint : public std::enable_shared_from_this<MessageEndpoint> {
public:
    struct Handlers {
        std::function<void(ConnectionId, const PeerCredentials&)> connected;
        std::function<void(ConnectionId, const nlohmann::json& message, Responder)> request;
        // None: notifications are dropped.
        std::function<void(ConnectionId, const nlohmann::json& message)> notification;
        std::function<void(ConnectionId)> disconnected;
    };

    static constexpr std::chrono::milliseconds defaultTimeout{5000};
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
    // once, on the loop thread, with the reply when "ok" is true, or with a
    // TransportError: the peer's refusal, a timeout, a closed connection, a shutdown.
    void request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                 std::chrono::milliseconds timeout = defaultTimeout);
    // Any thread but the loop's: the same request, written at once by this thread when
    // nothing is ahead of it; false (and nothing done) when it must go through the loop.
    // Its time is then kept by a sweep of the loop's rather than a timer of its own.
    bool requestDirectly(ConnectionId connection, nlohmann::json& message, ReplyHandler& onReply,
                         std::chrono::milliseconds timeout = defaultTimeout);
    // Any thread but the loop's: the same request, waiting for what it comes to.
    Reply requestAndWait(ConnectionId connection, nlohmann::json message,
                         std::chrono::milliseconds timeout = defaultTimeout);
    // Any thread: sends a message as it is (a reply, mostly), after whatever this
    // thread handed the endpoint before.
    void send(ConnectionId connection, nlohmann::json message);
    // Any thread: sends the message (its "type" and fields) as a notification, which the
    // peer does not answer, in the same order as send.
    void notify(ConnectionId connection, nlohmann::json message);
    void close(ConnectionId connection);

    // Any thread but the loop's: waits until everything sent so far on the connection
    // has been handed to the kernel (whose buffer the peer still reads after a close),
    // or the connection is gone. False when the time ran out first.
    bool waitUntilWritten(ConnectionId connection, std::chrono::milliseconds timeout);

    std::vector<ConnectionId> connections() const;

    // Any thread: runs task on the loop thread, after what was handed over before it.
    void post(std::function<void()> task) { m_loop.post(std::move(task)); }

    // Stops the loop and closes every connection; requests in flight fail.
    void shutdown();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        ConnectionId connection;
        ReplyHandler onReply;
        EventLoop::TimerId timer;
        // A request written by another thread, whose time the loop's sweep keeps; none
        // for one whose caller waits and keeps its own.
        std::optional<Clock::time_point> deadline = std::nullopt;
        std::chrono::milliseconds timeout{0};
    };
    // Requests written by other threads that give up on their own have no timer each:
    // one sweep, set for the earliest of their times, tells those past it; while they
    // keep coming it looks again this often, so that setting it wakes nobody.
    static constexpr std::chrono::milliseconds sweepInterval{5000};
    void sweep();
    // One connection; the loop thread's alone.
    struct Connection {
        Connection(int socket, const PeerCredentials& credentials, std::size_t maxLineBytes)
            : fd(socket), peer(credentials), framer(maxLineBytes) {}
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        const int fd;
        PeerCredentials peer;
        LineFramer framer;
        std::string output;
        short armed = 0;           // the events the loop is woken for
        bool writeFailed = false;  // what is written from now on is dropped
    };
    MessageEndpoint(Handlers handlers, Limits limits) : m_handlers(std::move(handlers)), m_limits(limits) {}

    // Runs task now when on the loop thread, so that what a handler sends keeps its order
    // ahead of anything posted; otherwise posts it.
    void onLoop(std::function<void()> task);

    void startRequest(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                      std::chrono::milliseconds timeout);
    // Any thread but the loop's: writes the line itself when nothing is ahead of it,
    // first keeping the request in flight when it is one. viaLoop: it must be handed
    // to the loop instead; gone: there is no such connection.
    enum class Direct { written, viaLoop, gone };
    Direct writeDirectly(ConnectionId connection, const std::string& line,
                         std::optional<std::pair<std::int64_t, Pending>> request = std::nullopt);
    std::optional<ReplyHandler> takePending(std::int64_t id);
    void queueLine(ConnectionId connection, const std::string& line);
    void sendNow(ConnectionId connection, const nlohmann::json& message);
    // A message's line, or an error reply in place of a reply too large to send.
    std::optional<std::string> lineOf(const nlohmann::json& message) const;
    void flush(ConnectionId connection);
    // With m_shared held.
    void flushLocked(Connection& connection);
    void arm(Connection& connection);
    void onReadable(ConnectionId connection);
    void onLine(ConnectionId connection, std::string_view line);
    void closeNow(ConnectionId connection);

    Handlers m_handlers;
    Limits m_limits;
    EventLoop m_loop;
    // What the loop shares with threads that write directly: entries are added to and
    // removed from m_connections under it (the loop alone changes them, and reads them
    // without it), a connection's output and socket writes, and the requests in flight.
    mutable std::mutex m_shared;
    std::map<ConnectionId, std::unique_ptr<Connection>> m_connections;
    std::map<std::int64_t, Pending> m_pending;
    // The sweep is set, and for when; requests were written by other threads since it
    // last ran.
    bool m_sweepArmed = false;
    std::chrono::steady_clock::time_point m_sweepAt;
    bool m_sweptSince = false;
    ConnectionId m_nextConnection = 1;
    std::atomic<std::int64_t> m_nextRequest{1};

    // The live connections, for other threads.
    mutable std::mutex m_listMutex;
    std::vector<ConnectionId> m_connectionList;
};
