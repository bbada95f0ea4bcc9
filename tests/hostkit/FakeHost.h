#pragma once

// A stand-in widget host for tests of host apps: it keeps every message it is sent
// and says yes to all of them.

#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportServer.h"
#include "tests/support/Eventually.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class FakeHost {
public:
    explicit FakeHost(const std::string& path) {
        TransportServer::Handlers handlers;
        handlers.endpoint.connected = [this](ConnectionId id, const PeerCredentials&) { m_app = id; };
        handlers.endpoint.request = [this](ConnectionId, const nlohmann::json& message, Responder responder) {
            {
                std::lock_guard lock(m_mutex);
                m_received.push_back(message);
            }
            if (message["type"] == HostProtocol::Type::requestActivity)
                responder.reply({{"activityId", message["activityId"]}});
            else
                responder.reply();
        };
        auto server = TransportServer::listen(path, std::move(handlers));
        if (!server) throw std::runtime_error(server.error().message);
        m_server = std::move(*server);
    }

    // The messages received so far, without their request ids.
    std::vector<nlohmann::json> received() {
        std::lock_guard lock(m_mutex);
        std::vector<nlohmann::json> messages = m_received;
        for (auto& message : messages) message.erase("id");
        return messages;
    }
    std::vector<std::string> receivedTypes() {
        std::vector<std::string> types;
        for (const auto& message : received()) types.push_back(message["type"]);
        return types;
    }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return received().size() >= count; });
    }
    // The messages of one type received so far, once at least `count` of them came.
    std::vector<nlohmann::json> waitFor(std::string_view type, std::size_t count = 1) {
        std::vector<nlohmann::json> found;
        eventually([&] {
            found.clear();
            for (auto& message : received())
                if (message["type"] == type) found.push_back(message);
            return found.size() >= count;
        });
        return found;
    }
    // Sends a request to the app that connected last and waits for its answer.
    Expected<nlohmann::json> ask(nlohmann::json message) {
        if (!eventually([&] { return m_app.load() != 0; })) return Error{"the app never connected"};
        return m_server->requestAndWait(m_app.load(), std::move(message), std::chrono::milliseconds(3000));
    }

private:
    std::unique_ptr<TransportServer> m_server;
    std::atomic<ConnectionId> m_app{0};
    std::mutex m_mutex;
    std::vector<nlohmann::json> m_received;
};
