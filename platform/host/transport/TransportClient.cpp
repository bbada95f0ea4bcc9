#include "platform/host/transport/TransportClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

TransportClient::TransportClient(std::string path, Handlers handlers, Options options)
    : m_path(std::move(path)),
      m_handlers(std::move(handlers)),
      m_options(options),
      m_backoff(options.initialBackoff) {
    MessageEndpoint::Handlers endpoint;
    endpoint.request = m_handlers.request;
    endpoint.notification = m_handlers.notification;
    endpoint.disconnected = [this](ConnectionId) { onDisconnected(); };
    m_endpoint =
        MessageEndpoint::make(std::move(endpoint), {.inboundLineBytes = MessageCodec::maxServerMessageBytes,
                                                    .outboundLineBytes = MessageCodec::maxMessageBytes});
}

TransportClient::~TransportClient() {
    stop();
}

Status TransportClient::start() {
    if (m_endpoint->loop().isRunning()) return success();
    m_stopped = false;
    if (auto started = m_endpoint->loop().start("hostlink"); !started) return started;
    m_endpoint->loop().post([this] { attempt(); });
    return success();
}

void TransportClient::stop() {
    m_endpoint->shutdown();
    m_stopped = true;
    m_connected = false;
    m_connection = 0;
    std::lock_guard lock(m_stateMutex);
    m_stateChanged.notify_all();
}

bool TransportClient::waitUntilConnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_stateMutex);
    return m_stateChanged.wait_for(lock, timeout, [&] { return m_connected.load(); });
}

void TransportClient::attempt() {
    if (m_stopped) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof address.sun_path) return;  // Never connectable; the owner checked it.
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return scheduleAttempt();
    // A local connect does not wait: it is made, refused, or the backlog is full (EAGAIN),
    // and the last is treated like the host being away.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return scheduleAttempt();
    }
    // The host must be this user's too: someone else's socket at this path gets nothing.
    const auto peer = PeerCredentials::of(fd);
    if (!checkPeer(peer, ::geteuid())) {
        ::close(fd);
        return scheduleAttempt();
    }

    m_connectedAt = std::chrono::steady_clock::now();
    const ConnectionId id = m_endpoint->adopt(fd, *peer);
    m_connection = id;
    if (m_handlers.connected) m_handlers.connected(id);
    {
        // The connection may already be gone again: a hello that could not be written
        // closes it from inside the handler.
        std::lock_guard lock(m_stateMutex);
        m_connected = m_connection.load() == id;
    }
    m_stateChanged.notify_all();
}

void TransportClient::scheduleAttempt() {
    if (m_stopped || !m_options.reconnect) return;
    m_endpoint->loop().after(m_backoff, [this] { attempt(); });
    m_backoff = std::min(m_backoff * 2, m_options.maxBackoff);
}

void TransportClient::onDisconnected() {
    {
        std::lock_guard lock(m_stateMutex);
        m_connected = false;
        m_connection = 0;
    }
    m_stateChanged.notify_all();
    if (m_handlers.disconnected) m_handlers.disconnected();
    // A connection that lived a while resets the backoff; one dropped at once (a host
    // that is starting or refusing) keeps it growing.
    if (std::chrono::steady_clock::now() - m_connectedAt >= m_options.maxBackoff)
        m_backoff = m_options.initialBackoff;
    scheduleAttempt();
}

void TransportClient::request(nlohmann::json message, ReplyHandler onReply,
                              std::chrono::milliseconds timeout) {
    // The connection is looked up on the loop thread, so a request made right after a
    // reconnect goes out on the new connection.
    auto endpoint = m_endpoint;
    // Written by this thread when nothing is ahead of it on the connection there is, once
    // that connection's hello has been handed over.
    const ConnectionId id = m_connection.load();
    if (id != 0 && m_connected.load() && !endpoint->loop().isLoopThread() &&
        endpoint->requestDirectly(id, message, onReply, timeout))
        return;
    auto post = [this, endpoint, message = std::move(message), onReply = std::move(onReply),
                 timeout]() mutable {
        const ConnectionId id = m_connection.load();
        if (id == 0) {
            if (onReply) onReply(TransportError::notConnected());
            return;
        }
        endpoint->request(id, std::move(message), std::move(onReply), timeout);
    };
    if (endpoint->loop().isLoopThread() || !endpoint->loop().isRunning())
        post();
    else
        endpoint->post(std::move(post));
}

Reply TransportClient::requestAndWait(nlohmann::json message, std::chrono::milliseconds timeout) {
    if (m_endpoint->loop().isLoopThread())
        return TransportError::unsendable("cannot wait for a reply on the transport's own thread");
    if (!m_connected.load()) return TransportError::notConnected();
    return m_endpoint->requestAndWait(m_connection.load(), std::move(message), timeout);
}

bool TransportClient::waitUntilWritten(std::chrono::milliseconds timeout) {
    const ConnectionId id = m_connection.load();
    if (id == 0 || !m_endpoint->loop().isRunning()) return true;
    return m_endpoint->waitUntilWritten(id, timeout);
}
