#include "platform/host/transport/MessageEndpoint.h"

#include <sys/epoll.h>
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
Expected<nlohmann::json> outcomeOf(nlohmann::json reply) {
    const auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return reply;
    const auto error = reply.find("error");
    return Error{error != reply.end() && error->is_string() ? error->get<std::string>()
                                                            : std::string("the request failed")};
}

// The outcome when line is the reply to request id, else nothing.
std::optional<Expected<nlohmann::json>> replyTo(std::int64_t id, std::string_view line,
                                                std::size_t maxBytes) {
    auto parsed = MessageCodec::parse(line, maxBytes);
    if (!parsed) return std::nullopt;
    const auto type = parsed->find("type");
    if (type == parsed->end() || *type != MessageCodec::replyType || MessageCodec::requestId(*parsed) != id)
        return std::nullopt;
    return outcomeOf(std::move(*parsed));
}

std::string noReplyWithin(std::chrono::milliseconds timeout) {
    return "no reply within " + std::to_string(timeout.count()) + " ms";
}

}  // namespace

MessageEndpoint::Link::Link(int socket, std::size_t maxLineBytes)
    : fd(socket), poller(::epoll_create1(EPOLL_CLOEXEC)), framer(maxLineBytes) {}

MessageEndpoint::Link::~Link() {
    if (poller >= 0) ::close(poller);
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
        postInOrder(std::move(task));
}

void MessageEndpoint::postInOrder(std::function<void()> task) {
    // Counted from now until the task has run, or been dropped with a stopped loop.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<MessageEndpoint> endpoint) : m_endpoint(std::move(endpoint)) {
            ++m_endpoint->m_postedTasks;
        }
        ~Ticket() { done(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        void done() {
            if (!std::exchange(m_done, true)) --m_endpoint->m_postedTasks;
        }

    private:
        std::shared_ptr<MessageEndpoint> m_endpoint;
        bool m_done = false;
    };
    auto ticket = std::make_shared<Ticket>(shared_from_this());
    m_loop.post([ticket = std::move(ticket), task = std::move(task)] {
        task();
        ticket->done();
    });
}

std::shared_ptr<MessageEndpoint::Link> MessageEndpoint::linkOf(ConnectionId connection) const {
    std::lock_guard lock(m_listMutex);
    const auto found = m_links.find(connection);
    return found == m_links.end() ? nullptr : found->second;
}

ConnectionId MessageEndpoint::adopt(int fd, const PeerCredentials& peer) {
    const ConnectionId id = m_nextConnection++;
    auto& connection = m_connections
                           .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                    std::forward_as_tuple(fd, peer, m_limits.inboundLineBytes))
                           .first->second;
    {
        std::lock_guard lock(m_listMutex);
        m_links.emplace(id, connection.link);
    }
    Link& link = *connection.link;
    if (link.poller >= 0) {
        // Ready for something: writing what waits costs nothing when nothing does, and a
        // read that finds nothing only says so.
        m_loop.watch(link.poller, POLLIN, [this, id](short) {
            flush(id);
            onReadable(id);
        });
    } else {
        m_loop.watch(fd, POLLIN, [this, id](short revents) {
            if (revents & POLLOUT) flush(id);
            if (revents & (POLLIN | POLLHUP | POLLERR)) onReadable(id);
        });
    }
    updateEvents(link);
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
        if (onReply) onReply(Error{noReplyWithin(timeout)});
    });
    m_pending.emplace(id, Pending{connection, std::move(onReply), timer});
    queueLine(connection, *line);
}

Expected<nlohmann::json> MessageEndpoint::requestAndWait(ConnectionId connection, nlohmann::json message,
                                                         std::chrono::milliseconds timeout) {
    if (m_loop.isLoopThread()) return Error{"cannot wait for a reply on the transport's own thread"};
    if (!message.is_object() || !message.contains("type")) return Error{"a request needs a type"};
    // Held until the wait is over, should the owner let go of the endpoint meanwhile.
    const auto self = shared_from_this();
    if (m_loop.isRunning())
        if (const auto link = linkOf(connection))
            if (auto outcome = requestOnSocket(connection, *link, message, timeout))
                return std::move(*outcome);
    return requestThroughLoop(connection, std::move(message), timeout);
}

std::optional<Expected<nlohmann::json>> MessageEndpoint::requestOnSocket(ConnectionId connection, Link& link,
                                                                         nlohmann::json& message,
                                                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(link.mutex);
    // One caller reads at a time, and what other threads posted before this call is
    // written first; requests that cannot take the socket go through the loop.
    if (link.poller < 0 || link.callerReads || link.closed || link.ended || link.writeFailed ||
        m_postedTasks.load() != 0)
        return std::nullopt;
    const std::int64_t id = m_nextRequest++;
    message["id"] = id;
    auto line = MessageCodec::serialize(message, m_limits.outboundLineBytes);
    if (!line) return Expected<nlohmann::json>(Error{line.error().message});
    // A peer that lets this much pile up is dropped by the loop.
    if (!link.output.empty() && link.output.size() + line->size() + 1 > maxPendingOutputBytes)
        return std::nullopt;
    link.output.append(*line);
    link.output.push_back('\n');
    link.callerReads = true;
    // Out of the loop's sight until this caller is done, so the loop is not woken by
    // the reply too.
    arm(link);

    std::optional<Expected<nlohmann::json>> outcome;
    std::uint64_t linesBefore = 0;  // how many lines came before the reply
    // Takes the lines of one read: the reply for this caller, the rest for the loop.
    const auto take = [&](std::string_view bytes) {
        bool others = false;
        link.framer.feed(bytes, [&](LineFramer::Event event, std::string_view text) {
            if (!outcome && event == LineFramer::Event::line) {
                if (auto reply = replyTo(id, text, m_limits.inboundLineBytes)) {
                    outcome = std::move(*reply);
                    linesBefore = link.added;
                    return;
                }
            }
            link.inbox.emplace_back(event == LineFramer::Event::line
                                        ? std::optional<std::string>(std::string(text))
                                        : std::nullopt);
            ++link.added;
            others = true;
        });
        // They are handled on the loop while this caller waits on.
        if (others) {
            auto self = shared_from_this();
            m_loop.post([self, connection] {
                if (auto found = self->m_connections.find(connection); found != self->m_connections.end())
                    self->handleInbox(connection, found->second.link);
            });
        }
    };
    char buffer[readChunkBytes];
    while (!outcome) {
        writeOrGiveUp(link);
        if (link.closed || link.writeFailed) {
            outcome = Error{std::string(connectionClosedError)};
            break;
        }
        // The socket is polled before it is read: no reply can be there before it says so.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{link.fd, static_cast<short>(POLLIN | (link.output.empty() ? 0 : POLLOUT)), 0};
        lock.unlock();
        const int ready = ::poll(&wait, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000)));
        lock.lock();
        if (ready == 0 && left.count() <= 0) {
            outcome = Error{noReplyWithin(timeout)};
            break;
        }
        if (ready <= 0 || link.closed || !(wait.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                take({buffer, static_cast<std::size_t>(n)});
                if (outcome || static_cast<std::size_t>(n) < sizeof buffer) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            link.ended = true;
            outcome = Error{std::string(connectionClosedError)};
            break;
        }
    }
    link.callerReads = false;
    // Back in the loop's sight: what is still unread, still to be written, or the end of
    // the stream wakes it.
    arm(link);
    // A reply is not returned ahead of the messages that came before it.
    if (linesBefore > link.handled)
        link.handledMore.wait_for(lock, std::max(timeout, std::chrono::milliseconds(1000)),
                                  [&] { return link.handled >= linesBefore || link.closed; });
    return outcome;
}

Expected<nlohmann::json> MessageEndpoint::requestThroughLoop(ConnectionId connection, nlohmann::json message,
                                                             std::chrono::milliseconds timeout) {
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
        return Error{noReplyWithin(timeout)};
    return std::move(*outcome->result);
}

void MessageEndpoint::send(ConnectionId connection, nlohmann::json message) {
    // From another thread (an answer from a worker, say) the line is written from there,
    // without waking the loop, unless something posted before has yet to be written.
    if (!m_loop.isLoopThread() && m_loop.isRunning() && m_postedTasks.load() == 0)
        if (const auto link = linkOf(connection); link && link->poller >= 0 && sendFromHere(*link, message))
            return;
    auto self = shared_from_this();
    onLoop([self, connection, message = std::move(message)] { self->sendNow(connection, message); });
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

bool MessageEndpoint::sendFromHere(Link& link, const nlohmann::json& message) {
    const auto line = lineOf(message);
    if (!line) return true;
    std::lock_guard lock(link.mutex);
    if (link.closed || link.writeFailed) return true;  // Dropped, as the loop would drop it.
    // The loop closes a peer that lets this much pile up.
    if (!link.output.empty() && link.output.size() + line->size() + 1 > maxPendingOutputBytes) return false;
    link.output.append(*line);
    link.output.push_back('\n');
    writeOrGiveUp(link);
    arm(link);  // What the socket did not take is written by the loop (or a waiting caller).
    return true;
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
            auto found = self->m_connections.find(connection);
            if (found == self->m_connections.end()) return done->set_value(true);
            std::lock_guard lock(found->second.link->mutex);
            done->set_value(found->second.link->output.empty());
        });
        if (answer.wait_until(deadline) != std::future_status::ready) return false;
        if (answer.get()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<ConnectionId> MessageEndpoint::connections() const {
    std::lock_guard lock(m_listMutex);
    std::vector<ConnectionId> ids;
    ids.reserve(m_links.size());
    for (const auto& [id, link] : m_links) ids.push_back(id);
    return ids;
}

void MessageEndpoint::queueLine(ConnectionId connection, const std::string& line) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    Link& link = *found->second.link;
    bool overflowing = false;
    {
        std::lock_guard lock(link.mutex);
        if (link.writeFailed) return;
        overflowing = !link.output.empty() && link.output.size() + line.size() + 1 > maxPendingOutputBytes;
        if (!overflowing) {
            link.output.append(line);
            link.output.push_back('\n');
        }
    }
    if (overflowing) return closeNow(connection);
    flush(connection);
}

void MessageEndpoint::flush(ConnectionId connection) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    Link& link = *found->second.link;
    {
        std::lock_guard lock(link.mutex);
        writeOrGiveUp(link);
    }
    updateEvents(link);
}

void MessageEndpoint::writeOrGiveUp(Link& link) {
    // A socket that cannot be written to any more is still read to its end, since a peer
    // may say something and hang up at once; what is written to it from now is dropped.
    if (!link.writeFailed && !writeSome(link.fd, link.output)) link.writeFailed = true;
    if (link.writeFailed) link.output.clear();
}

void MessageEndpoint::arm(Link& link) {
    // While a caller reads, the socket is its own: the loop neither reads nor polls it
    // (the caller writes what is queued as it waits).
    const short wanted = link.callerReads || link.closed
                             ? 0
                             : static_cast<short>(POLLIN | (link.output.empty() ? 0 : POLLOUT));
    if (wanted == link.armed) return;
    if (link.poller < 0) {
        m_loop.setEvents(link.fd, wanted);  // Only ever on the loop thread: no caller takes such a link.
    } else {
        // POLLIN and POLLOUT are EPOLLIN and EPOLLOUT; a hang-up is reported while armed.
        epoll_event event{};
        event.events = static_cast<std::uint32_t>(wanted);
        event.data.fd = link.fd;
        const int operation = link.armed == 0 ? EPOLL_CTL_ADD : wanted == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
        ::epoll_ctl(link.poller, operation, link.fd, &event);
    }
    link.armed = wanted;
}

void MessageEndpoint::updateEvents(Link& link) {
    std::lock_guard lock(link.mutex);
    arm(link);
}

void MessageEndpoint::onReadable(ConnectionId connection) {
    auto found = m_connections.find(connection);
    if (found == m_connections.end()) return;
    const std::shared_ptr<Link> link = found->second.link;
    char buffer[readChunkBytes];
    for (int round = 0; round < readsPerWakeup; ++round) {
        ssize_t n = 0;
        bool ended = false;
        {
            std::unique_lock lock(link->mutex);
            if (link->callerReads) return;  // Woken just before the caller took the socket.
            ended = link->ended;
            if (!ended) {
                n = ::recv(link->fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    link->framer.feed({buffer, static_cast<std::size_t>(n)}, [&](LineFramer::Event event,
                                                                                 std::string_view text) {
                        link->inbox.emplace_back(event == LineFramer::Event::line
                                                     ? std::optional<std::string>(std::string(text))
                                                     : std::nullopt);
                        ++link->added;
                    });
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ended = link->ended = true;
                }
            }
        }
        if (!handleInbox(connection, link)) return;
        if (ended) return closeNow(connection);
        // A short read took all there was; what comes later wakes the (level-triggered)
        // poll again, so a read that would only say EAGAIN is saved.
        if (n < static_cast<ssize_t>(sizeof buffer)) return;
    }
}

bool MessageEndpoint::handleInbox(ConnectionId connection, const std::shared_ptr<Link>& link) {
    for (;;) {
        std::optional<std::string> line;
        {
            std::lock_guard lock(link->mutex);
            if (link->inbox.empty()) return true;
            line = std::move(link->inbox.front());
            link->inbox.pop_front();
        }
        if (line) {
            onLine(connection, *line);
        } else {
            sendNow(connection, MessageCodec::errorReply(
                                    std::nullopt, "message too large (the limit is " +
                                                      std::to_string(m_limits.inboundLineBytes) + " bytes)"));
        }
        {
            std::lock_guard lock(link->mutex);
            ++link->handled;
        }
        link->handledMore.notify_all();
        // A handler may have closed the connection.
        if (!m_connections.count(connection)) return false;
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
    std::shared_ptr<Link> link = std::move(found->second.link);
    m_loop.unwatch(link->poller >= 0 ? link->poller : link->fd);
    {
        std::lock_guard lock(link->mutex);
        link->closed = true;
        // A caller polling the socket wakes to find it closed; the descriptor itself is
        // closed when that caller lets go of it.
        if (link->callerReads) ::shutdown(link->fd, SHUT_RDWR);
    }
    link->handledMore.notify_all();
    m_connections.erase(found);
    {
        std::lock_guard lock(m_listMutex);
        m_links.erase(connection);
    }
    link.reset();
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
    auto connections = std::move(m_connections);
    m_connections.clear();
    for (auto& [id, connection] : connections) {
        Link& link = *connection.link;
        {
            std::lock_guard lock(link.mutex);
            link.closed = true;
            if (link.callerReads) ::shutdown(link.fd, SHUT_RDWR);
        }
        link.handledMore.notify_all();
    }
    {
        std::lock_guard lock(m_listMutex);
        m_links.clear();
    }
    connections.clear();
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, entry] : pending)
        if (entry.onReply) entry.onReply(Error{"the transport shut down"});
}
