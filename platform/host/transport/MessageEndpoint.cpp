#include "platform/host/transport/MessageEndpoint.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <thread>

namespace {

// One read takes at most this much; a busy peer then waits its turn behind the others.
constexpr std::size_t readChunkBytes = 16 * 1024;
constexpr int readsPerWakeup = 8;

}  // namespace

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
    m_connections.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                          std::forward_as_tuple(fd, peer, m_limits.inboundLineBytes));
    {
        std::lock_guard lock(m_listMutex);
        m_list.push_back(id);
    }
    m_loop.watch(fd, POLLIN, [this, id](short revents) {
        if (revents & POLLOUT) flush(id);
        if (revents & (POLLIN | POLLHUP | POLLERR)) onReadable(id);
    });
    if (m_handlers.connected) m_handlers.connected(id, peer);
    return id;
}

void MessageEndpoint::request(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                              std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    onLoop([self, connection, message = std::move(message), onReply = std::move(onReply), timeout]() mutable {
        self->startRequest(connection, std::move(message), std::move(onReply), timeout);
    });
}

void MessageEndpoint::startRequest(ConnectionId connection, nlohmann::json message, ReplyHandler onReply,
                                   std::chrono::milliseconds timeout) {
    auto fail = [&](std::string error) {
        if (onReply) onReply(Error{std::move(error)});
    };
    if (!message.is_object() || !message.contains("type")) return fail("a request needs a type");
    if (!m_connections.count(connection)) return fail(std::string(notConnectedError));

    const std::int64_t id = m_nextRequest++;
    message["id"] = id;
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (!line) return fail(line.error().message);

    const auto timer = m_loop.after(timeout, [this, id, timeout] {
        auto found = m_pending.find(id);
        if (found == m_pending.end()) return;
        auto onReply = std::move(found->second.onReply);
        m_pending.erase(found);
        if (onReply) onReply(Error{"no reply within " + std::to_string(timeout.count()) + " ms"});
    });
    m_pending.emplace(id, Pending{connection, std::move(onReply), timer});
    queueLine(connection, *line);
}

Expected<nlohmann::json> MessageEndpoint::requestAndWait(ConnectionId connection, nlohmann::json message,
                                                         std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread()) return Error{"cannot wait for a reply on the transport's own thread"};
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Expected<nlohmann::json>> result;
    };
    auto outcome = std::make_shared<Outcome>();
    request(
        connection, std::move(message),
        [outcome](Expected<nlohmann::json> result) {
            {
                std::lock_guard lock(outcome->mutex);
                outcome->result = std::move(result);
            }
            // Woken after the unlock, the waiter does not block again on the mutex.
            outcome->changed.notify_all();
        },
        timeout);
    std::unique_lock lock(outcome->mutex);
    // The loop's own timer answers first; the margin only covers a loop that was stopped.
    if (!outcome->changed.wait_for(lock, timeout + std::chrono::milliseconds(500),
                                   [&] { return outcome->result.has_value(); }))
        return Error{"no reply within " + std::to_string(timeout.count()) + " ms"};
    return std::move(*outcome->result);
}

void MessageEndpoint::send(ConnectionId connection, nlohmann::json message) {
    auto self = shared_from_this();
    onLoop([self, connection, message = std::move(message)] { self->sendNow(connection, message); });
}

void MessageEndpoint::sendNow(ConnectionId connection, const nlohmann::json& message) {
    if (!m_connections.count(connection)) return;
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (!line) {
        // Still owe the peer an answer it can read.
        if (message.value("type", "") == MessageCodec::replyType)
            line = MessageCodec::serialize(
                MessageCodec::errorReply(MessageCodec::requestId(message), line.error().message),
                m_limits.outboundLineBytes);
        if (!line) return;
    }
    queueLine(connection, *line);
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
            auto found = self->m_connections.find(connection);
            done->set_value(found == self->m_connections.end() || found->second.output.empty());
        });
        if (answer.wait_until(deadline) != std::future_status::ready) return false;
        if (answer.get()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<ConnectionId> MessageEndpoint::connections() const {
    std::lock_guard lock(m_listMutex);
    return m_list;
}

void MessageEndpoint::queueLine(ConnectionId connection, const std::string& line) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    auto& state = found->second;
    if (!state.output.empty() && state.output.size() + line.size() + 1 > maxPendingOutputBytes) {
        closeNow(connection);
        return;
    }
    state.output.append(line);
    state.output.push_back('\n');
    flush(connection);
}

void MessageEndpoint::flush(ConnectionId connection) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    auto& state = found->second;
    std::size_t sent = 0;
    while (sent < state.output.size()) {
        const ssize_t n = ::send(state.fd, state.output.data() + sent, state.output.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closeNow(connection);
        return;
    }
    state.output.erase(0, sent);
    const bool waiting = !state.output.empty();
    if (waiting != state.waitingToWrite) {
        state.waitingToWrite = waiting;
        m_loop.setEvents(state.fd, waiting ? POLLIN | POLLOUT : POLLIN);
    }
}

void MessageEndpoint::onReadable(ConnectionId connection) {
    char buffer[readChunkBytes];
    for (int round = 0; round < readsPerWakeup; ++round) {
        auto found = m_connections.find(connection);
        if (found == m_connections.end()) return;
        const ssize_t n = ::recv(found->second.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            closeNow(connection);
            return;
        }
        // Lines are gathered first and handled after, because a handler may close the
        // connection and with it the framer that is still cutting the chunk.
        std::vector<std::optional<std::string>> lines;
        found->second.framer.feed({buffer, static_cast<std::size_t>(n)},
                                  [&](LineFramer::Event event, std::string_view text) {
                                      if (event == LineFramer::Event::line)
                                          lines.emplace_back(std::string(text));
                                      else
                                          lines.emplace_back(std::nullopt);
                                  });
        for (const auto& line : lines) {
            if (!m_connections.count(connection)) return;
            if (line) {
                onLine(connection, *line);
            } else {
                sendNow(connection,
                        MessageCodec::errorReply(std::nullopt, "message too large (the limit is " +
                                                                   std::to_string(m_limits.inboundLineBytes) +
                                                                   " bytes)"));
            }
        }
        // A short read took all there was; what comes later wakes the (level-triggered)
        // poll again, so a read that would only say EAGAIN is saved.
        if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
}

void MessageEndpoint::onLine(ConnectionId connection, std::string_view line) {
    auto parsed = MessageCodec::parse(line, m_limits.inboundLineBytes);
    if (!parsed) return sendNow(connection, MessageCodec::errorReply(std::nullopt, parsed.error().message));
    nlohmann::json& message = *parsed;
    const auto id = MessageCodec::requestId(message);
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string())
        return sendNow(connection, MessageCodec::errorReply(id, "malformed message: no \"type\" text"));

    if (*type == MessageCodec::replyType) {
        // A reply to nothing in flight (late, or never asked) is dropped.
        if (!id) return;
        auto found = m_pending.find(*id);
        if (found == m_pending.end() || found->second.connection != connection) return;
        auto onReply = std::move(found->second.onReply);
        m_loop.cancel(found->second.timer);
        m_pending.erase(found);
        if (!onReply) return;
        const auto ok = message.find("ok");
        if (ok != message.end() && ok->is_boolean() && ok->get<bool>()) return onReply(std::move(message));
        const auto error = message.find("error");
        onReply(Error{error != message.end() && error->is_string() ? error->get<std::string>()
                                                                   : std::string("the request failed")});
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
    m_loop.unwatch(found->second.fd);
    ::close(found->second.fd);
    m_connections.erase(found);
    {
        std::lock_guard lock(m_listMutex);
        m_list.erase(std::remove(m_list.begin(), m_list.end(), connection), m_list.end());
    }
    std::vector<ReplyHandler> orphans;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.connection != connection) {
            ++it;
            continue;
        }
        m_loop.cancel(it->second.timer);
        orphans.push_back(std::move(it->second.onReply));
        it = m_pending.erase(it);
    }
    for (auto& onReply : orphans)
        if (onReply) onReply(Error{std::string(connectionClosedError)});
    if (m_handlers.disconnected) m_handlers.disconnected(connection);
}

void MessageEndpoint::shutdown() {
    m_loop.stop();
    // From the loop's own thread, stop() only asks; the owner's call finishes the job.
    if (m_loop.isLoopThread()) return;
    // The loop has ended, so its state is this thread's now.
    for (auto& [id, state] : m_connections) ::close(state.fd);
    m_connections.clear();
    {
        std::lock_guard lock(m_listMutex);
        m_list.clear();
    }
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, entry] : pending)
        if (entry.onReply) entry.onReply(Error{"the transport shut down"});
}
