#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

class MessageEndpoint;
using ConnectionId = std::uint64_t;

// The one answer owed to a request that arrived on a connection.
//
// Copies share the answer: the first reply() or fail() sends it, later ones do
// nothing. When the last copy goes away unanswered, the requester is told so, so it
// never waits out its timeout for a request that was dropped. Usable from any thread.
class Responder {
public:
    Responder(std::weak_ptr<MessageEndpoint> endpoint, ConnectionId connection, std::int64_t requestId);

    // Answers {"ok": true} with the given fields added.
    void reply(nlohmann::json fields = nlohmann::json::object()) const;
    void fail(std::string_view error) const;

    bool answered() const;
    std::int64_t requestId() const;
    ConnectionId connection() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
