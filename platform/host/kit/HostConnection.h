#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/transport/TransportClient.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

// The host app's one connection to the widget host, shared by WidgetCenter,
// Activity and IntentService.
//
// It is made again whenever it is lost. Each time, before anything else goes out on
// it, it says hello and brings the host up to date: the reloads asked for while it
// was away, the activities ended meanwhile, and the last state of every running
// activity, so that a host that restarted shows them again.
class HostConnection {
public:
    struct Options {
        // The folder of the host's socket; empty means the resolved runtime folder.
        std::string runtimeDirectory;
        // How the host names this app in its log and status.
        std::string appName = "app";
    };

    static HostConnection& shared();

    // Starts connecting (and keeps at it). Fails only for a runtime folder that is
    // unusable; a host that is not running yet is no failure.
    Status connect(const Options& options);
    Status connect() { return connect(Options{}); }
    // Closes the connection and stops reconnecting, after waiting up to `grace` for
    // what was sent to be written (an app that quits gives its last words time to
    // leave). What the kit keeps (running activities, pending reloads) stays, for a
    // later connect().
    void disconnect(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

    bool isConnected() const;
    bool waitUntilConnected(std::chrono::milliseconds timeout);

    // A message whose reply nobody waits for; dropped when not connected.
    void send(nlohmann::json message) { request(std::move(message), nullptr); }
    // The reply goes to onReply on the transport's thread; without a connection (or
    // before connect()) it fails with the transport's "not connected".
    void request(nlohmann::json message, ReplyHandler onReply,
                 std::chrono::milliseconds timeout = MessageEndpoint::defaultTimeout);
    // Fails at once when not connected.
    Reply requestAndWait(nlohmann::json message, std::chrono::milliseconds timeout);

    // Distinguishes this run of the app from earlier ones, so the host can tell a
    // restarted app (whose old activities are stale) from one that reconnected.
    const std::string& instance() const { return m_instance; }

private:
    HostConnection();
    void onConnected();
    void onRequest(const nlohmann::json& message, Responder responder);

    std::string m_instance;
    mutable std::mutex m_mutex;
    std::shared_ptr<TransportClient> m_client;
    // The client whose loop is running, for its own handlers: they run on that loop,
    // so the client outlives every call.
    std::atomic<TransportClient*> m_live{nullptr};
    Options m_options;
};
