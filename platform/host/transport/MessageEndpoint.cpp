#include "platform/host/transport/MessageEndpoint.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

namespace {

// One read takes at most this much; a busy peer then waits its turn behind the others.
constexpr std::size_t readChunkBytes = 16 * 1024;
constexpr int readsPerWakeup = 8;

// Writes what the socket takes now of output, and drops that from it; false when the
// socket failed.
bool writeSome(int fd, std::string& output) {
    std::size_t sent = 0;
    bool failed = false;
    while (sent < output.size()) {
        const ssize_t n = ::send(fd, output.data() + sent, output.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        failed = true;
        break;
    }
    output.erase(0, sent);
    return !failed;
}

// What a reply means for the one who asked.
Reply outcomeOf(nlohmann::json reply) {
    const auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return reply;
    const auto error = reply.find("error");
    return TransportError{TransportFailure::answered, error != reply.end() && error->is_string()
                                                          ? error->get<std::string>()
                                                          : std::string("the request failed")};
}

// A reply handler that is called exactly once: by whoever calls it first, or, when the
// task that holds it is dropped unrun (the loop stopped), with a shutdown.
class OnceReply {
public:
    explicit OnceReply(ReplyHandler handler) : m_handler(std::move(handler)) {}
    ~OnceReply() {
        if (m_handler) m_handler(TransportError::shutDown());
    }
    OnceReply(const OnceReply&) = delete;
    OnceReply& operator=(const OnceReply&) = delete;
    ReplyHandler take() { return std::exchange(m_handler, nullptr); }

private:
    ReplyHandler m_handler;
};

}  // namespace

MessageEndpoint::Connection::~Connection() {
    ::close(fd);
}

std::shared_ptr<MessageEndpoint> MessageEndpoint::make(Handlers handlers, Limits limits) {
    return std::shared_ptr<MessageEndpoint>(new MessageEndpoint(std::move(handlers), limits));
}

MessageEndpoint::~MessageEndpoint() {
    shutdown();
}

void MessageEndpoint::onLoop(std::function<void()> task) {
    if (m_loop.isLoopThread())
        task();
    else
        m_loop.post(std::move(task));
}

ConnectionId MessageEndpoint::adopt(int fd, const PeerCredentials& peer) {
    const ConnectionId id = m_nextConnection++;
    {
        std::lock_guard lock(m_listMutex);
        m_connectionList.push_back(id);
    }
    m_loop.watch(fd, POLLIN, [this, id](short revents) {
        if (revents & POLLOUT) flush(id);
        if (revents & (POLLIN | POLLHUP | POLLERR)) onReadable(id);
    });
    {
        std::lock_guard lock(m_shared);
        auto& connection =
            *m_connections.emplace(id, std::make_unique<Connection>(fd, peer, m_limits.inboundLineBytes))
                 .first->second;
        arm(connection);
    }
    if (m_handlers.connected) m_handlers.connected(id, peer);
    return id;
}

void MessageEndpoint::request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                              std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread())
        return startRequest(connection, std::move(message), std::move(onReply), timeout);
    auto self = shared_from_this();
    auto once = std::make_shared<OnceReply>(std::move(onReply));
    m_loop.post([self, connection, message = std::move(message), once, timeout]() mutable {
        self->startRequest(connection, std::move(message), once->take(), timeout);
    });
}

void MessageEndpoint::startRequest(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                                   std::chrono::milliseconds timeout) {
    auto fail = [&](TransportError error) {
        if (onReply) onReply(std::move(error));
    };
    if (!message.is_object() || !message.contains("type"))
        return fail(TransportError::unsendable("a request needs a type"));
    if (!m_connections.count(connection)) return fail(TransportError::notConnected());

    const std::int64_t id = m_nextRequest++;
    message["id"] = id;
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (!line) return fail(TransportError::unsendable(line.error().message));

    const auto timer = m_loop.after(timeout, [this, id, timeout] {
        std::optional<ReplyHandler> onReply = takePending(id);
        if (onReply && *onReply) (*onReply)(TransportError::timedOut(timeout));
    });
    {
        std::lock_guard lock(m_shared);
        m_pending.emplace(id, Pending{connection, std::move(onReply), timer});
    }
    queueLine(connection, *line);
}

std::optional<ReplyHandler> MessageEndpoint::takePending(std::int64_t id) {
    std::lock_guard lock(m_shared);
    auto found = m_pending.find(id);
    if (found == m_pending.end()) return std::nullopt;
    ReplyHandler onReply = std::move(found->second.onReply);
    m_pending.erase(found);
    return onReply;
}

MessageEndpoint::Direct MessageEndpoint::writeDirectly(
    ConnectionId connection, const std::string& line,
    std::optional<std::pair<std::int64_t, Pending>> request) {
    std::lock_guard lock(m_shared);
    // Something handed to the loop earlier must go first.
    if (!m_loop.isRunning() || m_loop.hasPostedWork()) return Direct::viaLoop;
    const auto found = m_connections.find(connection);
    if (found == m_connections.end()) return Direct::gone;
    Connection& link = *found->second;
    if (link.writeFailed || !link.output.empty()) return Direct::viaLoop;
    // Kept before it is written: the reply may be read at once.
    if (request) {
        const std::optional<Clock::time_point> deadline = request->second.deadline;
        // A sweep set for later than this one's time would tell it late: the loop's own
        // timer keeps it instead.
        if (deadline && m_sweepArmed && *deadline < m_sweepAt) return Direct::viaLoop;
        m_pending.emplace(request->first, std::move(request->second));
        m_sweptSince |= deadline.has_value();
        if (deadline && !m_sweepArmed) {
            m_sweepArmed = true;
            m_sweepAt = *deadline;
            // The loop's timers end with the loop, before the endpoint goes.
            m_loop.post([this, deadline] { m_loop.after(*deadline - Clock::now(), [this] { sweep(); }); });
        }
    }
    link.output.append(line);
    link.output.push_back('\n');
    if (!writeSome(link.fd, link.output)) {
        link.writeFailed = true;
        link.output.clear();
    }
    // The rest goes once the socket takes more: the loop waits for that.
    if (!link.output.empty())
        m_loop.post([self = shared_from_this(), connection] { self->flush(connection); });
    return Direct::written;
}

Reply MessageEndpoint::requestAndWait(ConnectionId connection, nlohmann::json message,
                                      std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread())
        return TransportError::unsendable("cannot wait for a reply on the transport's own thread");
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Reply> result;
    };
    auto outcome = std::make_shared<Outcome>();
    const ReplyHandler onReply = [outcome](Reply result) {
        {
            std::lock_guard lock(outcome->mutex);
            outcome->result = std::move(result);
        }
        // Woken after the unlock, the waiter does not block again on the mutex.
        outcome->changed.notify_all();
    };
    if (!message.is_object() || !message.contains("type"))
        return TransportError::unsendable("a request needs a type");
    const std::int64_t id = m_nextRequest++;
    message["id"] = id;
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (!line) return TransportError::unsendable(line.error().message);
    const Direct direct =
        writeDirectly(connection, *line, std::make_pair(id, Pending{connection, onReply, 0}));
    if (direct == Direct::gone) return TransportError::notConnected();
    if (direct == Direct::viaLoop) request(connection, std::move(message), onReply, timeout);
    const auto answered = [&] { return outcome->result.has_value(); };
    std::unique_lock lock(outcome->mutex);
    if (direct == Direct::written) {
        // Written here, the request has no timer of the loop's: its time is kept here.
        if (outcome->changed.wait_for(lock, timeout, answered)) return std::move(*outcome->result);
        lock.unlock();
        if (takePending(id)) return TransportError::timedOut(timeout);
        // Its reply is being handed over just now.
        lock.lock();
    }
    // Otherwise the handler is always called: by the reply, the loop's timer, a closed
    // connection, or the loop stopping. The margin is only a backstop, should none come.
    if (!outcome->changed.wait_for(lock, timeout + std::chrono::seconds(1), answered))
        return TransportError::timedOut(timeout);
    return std::move(*outcome->result);
}

bool MessageEndpoint::requestDirectly(ConnectionId connection, nlohmann::json& message, ReplyHandler& onReply,
                                      std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread() || !message.is_object() || !message.contains("type")) return false;
    const std::int64_t id = m_nextRequest++;
    nlohmann::json numbered = message;
    numbered["id"] = id;
    auto line = MessageCodec::serialize(numbered, m_limits.outboundLineBytes);
    if (!line) return false;
    Pending pending{connection, onReply, 0, Clock::now() + timeout, timeout};
    if (writeDirectly(connection, *line, std::make_pair(id, std::move(pending))) != Direct::written)
        return false;
    onReply = nullptr;
    return true;
}

void MessageEndpoint::sweep() {
    const auto now = Clock::now();
    std::vector<std::pair<ReplyHandler, std::chrono::milliseconds>> late;
    {
        std::lock_guard lock(m_shared);
        std::optional<Clock::time_point> next;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.deadline && *it->second.deadline <= now) {
                late.emplace_back(std::move(it->second.onReply), it->second.timeout);
                it = m_pending.erase(it);
                continue;
            }
            if (it->second.deadline)
                next = std::min(next.value_or(*it->second.deadline), *it->second.deadline);
            ++it;
        }
        // With none waiting it looks again a while later while such requests still come
        // (so that they need not wake the loop to set it), and rests once they stopped.
        if (!next && std::exchange(m_sweptSince, false)) next = now + sweepInterval;
        m_sweepArmed = next.has_value();
        if (next) {
            m_sweepAt = *next;
            m_loop.after(*next - now, [this] { sweep(); });
        }
    }
    for (auto& [onReply, timeout] : late)
        if (onReply) onReply(TransportError::timedOut(timeout));
}

void MessageEndpoint::send(ConnectionId connection, nlohmann::json message) {
    if (m_loop.isLoopThread()) return sendNow(connection, message);
    std::optional<std::string> line = lineOf(message);
    if (!line || writeDirectly(connection, *line) != Direct::viaLoop) return;
    m_loop.post([self = shared_from_this(), connection, line = std::move(*line)] {
        self->queueLine(connection, line);
    });
}

void MessageEndpoint::notify(ConnectionId connection, nlohmann::json message) {
    send(connection, MessageCodec::notification(std::move(message)));
}

std::optional<std::string> MessageEndpoint::lineOf(const nlohmann::json& message) const {
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (line) return std::move(*line);
    // Still owe the peer an answer it can read.
    if (message.value("type", "") != MessageCodec::replyType) return std::nullopt;
    line = MessageCodec::serialize(
        MessageCodec::errorReply(MessageCodec::requestId(message), line.error().message),
        m_limits.outboundLineBytes);
    return line ? std::optional<std::string>(std::move(*line)) : std::nullopt;
}

void MessageEndpoint::sendNow(ConnectionId connection, const nlohmann::json& message) {
    if (!m_connections.count(connection)) return;
    if (const auto line = lineOf(message)) queueLine(connection, *line);
}

void MessageEndpoint::close(ConnectionId connection) {
    auto self = shared_from_this();
    onLoop([self, connection] { self->closeNow(connection); });
}

bool MessageEndpoint::waitUntilWritten(ConnectionId connection, std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread()) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each check runs on the loop after everything posted before it, so what was
        // sent before this call has at least been tried on the socket.
        auto done = std::make_shared<std::promise<bool>>();
        auto answer = done->get_future();
        auto self = shared_from_this();
        m_loop.post([self, connection, done] {
            std::lock_guard lock(self->m_shared);
            auto found = self->m_connections.find(connection);
            done->set_value(found == self->m_connections.end() || found->second->output.empty());
        });
        if (answer.wait_until(deadline) != std::future_status::ready) return false;
        try {
            if (answer.get()) return true;
        } catch (const std::future_error&) {
            return true;  // The loop stopped: the connection is gone.
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<ConnectionId> MessageEndpoint::connections() const {
    std::lock_guard lock(m_listMutex);
    return m_connectionList;
}

void MessageEndpoint::queueLine(ConnectionId connection, const std::string& line) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    Connection& link = *found->second;
    {
        std::lock_guard lock(m_shared);
        if (link.writeFailed) return;
        // A peer that lets this much output pile up is not reading.
        const bool tooMuch =
            !link.output.empty() && link.output.size() + line.size() + 1 > maxPendingOutputBytes;
        if (!tooMuch) {
            link.output.append(line);
            link.output.push_back('\n');
            return flushLocked(link);
        }
    }
    closeNow(connection);
}

void MessageEndpoint::flush(ConnectionId connection) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    std::lock_guard lock(m_shared);
    flushLocked(*found->second);
}

void MessageEndpoint::flushLocked(Connection& link) {
    // A socket that cannot be written to any more is still read to its end, since a peer
    // may say something and hang up at once; what is written to it from now is dropped.
    if (!link.writeFailed && !writeSome(link.fd, link.output)) link.writeFailed = true;
    if (link.writeFailed) link.output.clear();
    arm(link);
}

void MessageEndpoint::arm(Connection& link) {
    const short wanted = static_cast<short>(POLLIN | (link.output.empty() ? 0 : POLLOUT));
    if (wanted == link.armed) return;
    m_loop.setEvents(link.fd, wanted);
    link.armed = wanted;
}

void MessageEndpoint::onReadable(ConnectionId connection) {
    char buffer[readChunkBytes];
    for (int round = 0; round < readsPerWakeup; ++round) {
        auto found = m_connections.find(connection);
        if (found == m_connections.end()) return;
        const int fd = found->second->fd;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return closeNow(connection);
        // The framer's lines are collected first: a handler may close the connection,
        // and with it the framer.
        std::vector<std::optional<std::string>> lines;
        found->second->framer.feed({buffer, static_cast<std::size_t>(n)},
                                   [&](LineFramer::Event event, std::string_view text) {
                                       lines.emplace_back(event == LineFramer::Event::line
                                                              ? std::optional<std::string>(std::string(text))
                                                              : std::nullopt);
                                   });
        for (const auto& line : lines) {
            if (line)
                onLine(connection, *line);
            else
                sendNow(connection,
                        MessageCodec::errorReply(std::nullopt, "message too large (the limit is " +
                                                                   std::to_string(m_limits.inboundLineBytes) +
                                                                   " bytes)"));
            // A handler may have closed the connection.
            if (!m_connections.count(connection)) return;
        }
        // A short read took all there was; what comes later wakes the (level-triggered)
        // poll again, so a read that would only say EAGAIN is saved.
        if (n < static_cast<ssize_t>(sizeof buffer)) return;
    }
}

void MessageEndpoint::onLine(ConnectionId connection, std::string_view line) {
    auto parsed = MessageCodec::parse(line, m_limits.inboundLineBytes);
    if (!parsed) return sendNow(connection, MessageCodec::errorReply(std::nullopt, parsed.error().message));
    nlohmann::json& message = *parsed;
    const auto type = message.find("type");
    if (MessageCodec::kindOf(message) == MessageCodec::Kind::notification) {
        // Nobody waits to hear what came of it, so nothing is said back, not even
        // that it made no sense.
        if (type == message.end() || !type->is_string() || !m_handlers.notification) return;
        try {
            m_handlers.notification(connection, message);
        } catch (const std::exception&) {
        }
        return;
    }
    const auto id = MessageCodec::requestId(message);
    if (type == message.end() || !type->is_string())
        return sendNow(connection, MessageCodec::errorReply(id, "malformed message: no \"type\" text"));

    if (*type == MessageCodec::replyType) {
        // A reply to nothing in flight (late, or never asked) is dropped.
        if (!id) return;
        ReplyHandler onReply;
        {
            std::lock_guard lock(m_shared);
            auto found = m_pending.find(*id);
            if (found == m_pending.end() || found->second.connection != connection) return;
            onReply = std::move(found->second.onReply);
            if (found->second.timer) m_loop.cancel(found->second.timer);
            m_pending.erase(found);
        }
        if (onReply) onReply(outcomeOf(std::move(message)));
        return;
    }

    if (!id)
        return sendNow(connection,
                       MessageCodec::errorReply(std::nullopt, "malformed message: no \"id\" number"));
    Responder responder(weak_from_this(), connection, *id);
    if (!m_handlers.request) return responder.fail("this end answers no requests");
    try {
        m_handlers.request(connection, message, responder);
    } catch (const std::exception& error) {
        responder.fail(std::string("internal error: ") + error.what());
    }
}

void MessageEndpoint::closeNow(ConnectionId connection) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    m_loop.unwatch(found->second->fd);
    std::vector<ReplyHandler> orphans;
    {
        // The socket is closed under the lock, so no other thread writes to its number
        // once the system hands that out again.
        std::lock_guard lock(m_shared);
        m_connections.erase(found);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.connection != connection) {
                ++it;
                continue;
            }
            if (it->second.timer) m_loop.cancel(it->second.timer);
            orphans.push_back(std::move(it->second.onReply));
            it = m_pending.erase(it);
        }
    }
    {
        std::lock_guard lock(m_listMutex);
        std::erase(m_connectionList, connection);
    }
    // The owner hears first, so a caller told its connection closed finds it gone.
    if (m_handlers.disconnected) m_handlers.disconnected(connection);
    for (auto& onReply : orphans)
        if (onReply) onReply(TransportError::connectionClosed());
}

void MessageEndpoint::shutdown() {
    m_loop.stop();
    // From the loop's own thread, stop() only asks; the owner's call finishes the job.
    if (m_loop.isLoopThread()) return;
    // The loop has ended, so its state is this thread's now (but for threads that write
    // directly, which find it gone).
    std::map<ConnectionId, std::unique_ptr<Connection>> connections;
    std::map<std::int64_t, Pending> pending;
    {
        std::lock_guard lock(m_shared);
        connections = std::move(m_connections);
        m_connections.clear();
        connections.clear();
        pending = std::move(m_pending);
        m_pending.clear();
    }
    {
        std::lock_guard lock(m_listMutex);
        m_connectionList.clear();
    }
    for (auto& [id, entry] : pending)
        if (entry.onReply) entry.onReply(TransportError::shutDown());
}
