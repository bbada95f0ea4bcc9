#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/transport/MessageEndpoint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The connecting side: a host app or a tool. Keeps one connection to the widget host
// and, unless told otherwise, makes it again whenever it is lost, waiting a little
// longer after each failed attempt (100 ms doubling to 1 s) so a host that is down
// costs next to nothing.
class TransportClient {
public:
    struct Options {
        std::chrono::milliseconds initialBackoff{100};
        std::chrono::milliseconds maxBackoff{1000};
        bool reconnect = true;
    };
    struct Handlers {
        // Called on the loop thread as soon as a connection is made, before anything
        // else is sent on it: the place to say hello and bring the host up to date.
        std::function<void(ConnectionId)> connected;
        std::function<void(ConnectionId, const nlohmann::json& message, Responder)> request;
        std::function<void(ConnectionId, const nlohmann::json& message)> notification;
        std::function<void()> disconnected;
    };

    TransportClient(std::string path, Handlers handlers, Options options);
    TransportClient(std::string path, Handlers handlers)
        : TransportClient(std::move(path), std::move(handlers), Options{}) {}
    ~TransportClient();
    TransportClient(const TransportClient&) = delete;
    TransportClient& operator=(const TransportClient&) = delete;

    const std::string& path() const { return m_path; }

    // Begins connecting; the first attempt is made at once.
    Status start();
    void stop();

    bool isConnected() const { return m_connected.load(); }
    bool waitUntilConnected(std::chrono::milliseconds timeout);

    // Without a connection the request fails at once with "not connected".
    void request(nlohmann::json message, ReplyHandler onReply,
                 std::chrono::milliseconds timeout = MessageEndpoint::defaultTimeout);
    Reply requestAndWait(nlohmann::json message,
                         std::chrono::milliseconds timeout = MessageEndpoint::defaultTimeout);
    // A request whose reply nobody waits for.
    void send(nlohmann::json message) { request(std::move(message), nullptr); }

    // Waits until what was sent so far is on its way (see MessageEndpoint), so that
    // stopping right after loses none of it. True at once without a connection.
    bool waitUntilWritten(std::chrono::milliseconds timeout);

private:
    void attempt();
    void scheduleAttempt();
    void onDisconnected();

    std::string m_path;
    Handlers m_handlers;
    Options m_options;
    std::shared_ptr<MessageEndpoint> m_endpoint;

    // Loop thread only.
    std::chrono::milliseconds m_backoff;
    std::chrono::steady_clock::time_point m_connectedAt;
    bool m_stopped = false;

    std::atomic<bool> m_connected{false};
    std::atomic<ConnectionId> m_connection{0};
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
};
