/*
 * Owns the current TransportClient and routes messages between the kit and the host. Senders copy
 * the shared pointer under the mutex and use it after unlocking, so a slow call neither blocks
 * others nor loses its client to a disconnect(). Each new connection begins with a hello and then
 * the replay from ActivityRegistry and WidgetCenter; requests from the host go by their type to
 * IntentService.
 */
#include "platform/host/kit/HostConnection.h"

#include "platform/appintents/IntentRegistry.h"
#include "platform/host/kit/ActivityRegistry.h"
#include "platform/host/kit/IntentService.h"
#include "platform/host/kit/WidgetCenter.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/RuntimeDirectory.h"

#include <cstdio>
#include <random>

namespace {

// Two 32-bit numbers give 16 hex digits, which fit the buffer with the closing null.
std::string makeInstance() {
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

}  // namespace

HostConnection::HostConnection() : m_instance(makeInstance()) {}

HostConnection& HostConnection::shared() {
    // Never destroyed, so that nothing at exit waits on a transport thread.
    static HostConnection* connection = new HostConnection();
    return *connection;
}

Status HostConnection::connect(const Options& options) {
    // Resolved before disconnect(), so an unusable folder leaves the present connection as it was.
    auto path = RuntimeDirectory::hostSocketPath(options.runtimeDirectory);
    if (!path) return path.error();
    disconnect();

    TransportClient::Handlers handlers;
    handlers.connected = [this](ConnectionId) { onConnected(); };
    handlers.request = [this](ConnectionId, const nlohmann::json& message, Responder responder) {
        onRequest(message, std::move(responder));
    };
    auto client = std::make_shared<TransportClient>(*path, std::move(handlers));
    // Set before start(), because onConnected() can run on the client's thread as soon as that
    // begins.
    m_live = client.get();
    {
        std::lock_guard lock(m_mutex);
        m_options = options;
        m_client = client;
    }
    return client->start();
}

void HostConnection::disconnect(std::chrono::milliseconds grace) {
    std::shared_ptr<TransportClient> client;
    {
        std::lock_guard lock(m_mutex);
        // Moving the pointer out makes new requests fail as not connected while the old client
        // finishes writing.
        client = std::move(m_client);
    }
    if (client && grace.count() > 0) client->waitUntilWritten(grace);
    // Stopped outside the lock: the client's own thread may be waiting for it.
    if (client) client->stop();
    // Cleared only after stop(), since until then a handler may still read it.
    m_live = nullptr;
}

bool HostConnection::isConnected() const {
    std::lock_guard lock(m_mutex);
    return m_client && m_client->isConnected();
}

bool HostConnection::waitUntilConnected(std::chrono::milliseconds timeout) {
    std::shared_ptr<TransportClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_client;
    }
    return client && client->waitUntilConnected(timeout);
}

void HostConnection::request(nlohmann::json message, ReplyHandler onReply,
                             std::chrono::milliseconds timeout) {
    std::shared_ptr<TransportClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_client;
    }
    if (!client) {
        // Here the handler runs on the caller's own thread before request() returns, so the caller
        // must not hold a lock the handler takes.
        if (onReply) onReply(TransportError::notConnected());
        return;
    }
    client->request(std::move(message), std::move(onReply), timeout);
}

Reply HostConnection::requestAndWait(nlohmann::json message, std::chrono::milliseconds timeout) {
    std::shared_ptr<TransportClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_client;
    }
    if (!client) return TransportError::notConnected();
    // Blocks for up to the timeout with the mutex released; the local pointer keeps the client
    // alive meanwhile.
    return client->requestAndWait(std::move(message), timeout);
}

void HostConnection::onConnected() {
    // On the client's loop thread, ahead of anything else queued for the new
    // connection: the host learns who this is before it hears what it wants.
    TransportClient* client = m_live.load();
    if (!client) return;
    std::string name;
    {
        // Only the name is copied under the lock, which is released before the calls into the
        // registries and their own locks.
        std::lock_guard lock(m_mutex);
        name = m_options.appName;
    }
    client->send(HostProtocol::hello(HostProtocol::Role::app, name, m_instance, IntentRegistry::typeNames()));
    for (auto& message : ActivityRegistry::shared().takeReplay()) client->send(std::move(message));
    for (auto& message : WidgetCenter::shared().takePendingReloads()) client->send(std::move(message));
}

void HostConnection::onRequest(const nlohmann::json& message, Responder responder) {
    // A message without a type gives an empty string and ends in the failure below, so its sender
    // still gets an answer.
    const auto type = message.value("type", std::string());
    if (type == HostProtocol::Type::performIntent)
        return IntentService::shared().performIntent(message, responder);
    if (type == HostProtocol::Type::openURL) return IntentService::shared().openURL(message, responder);
    responder.fail("unknown message type " + type);
}
