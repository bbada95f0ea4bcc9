/*
 * Routes a reply, a failure and the destruction of the last copy through one shared state, whose
 * atomic flag lets a single answer through to the endpoint.
 */
#include "platform/host/transport/Responder.h"

#include "platform/host/transport/MessageCodec.h"
#include "platform/host/transport/MessageEndpoint.h"

struct Responder::State {
    std::weak_ptr<MessageEndpoint> endpoint;
    ConnectionId connection;
    std::int64_t requestId;
    std::atomic<bool> answered{false};

    void answer(nlohmann::json message) {
        // The exchange sets the flag and reads its old value in one step, so of two threads
        // answering together just one sees false and goes on.
        if (answered.exchange(true)) return;
        // The weak pointer does not keep the endpoint alive; once it is gone the answer is
        // dropped, though answered() still returns true.
        if (auto live = endpoint.lock()) live->send(connection, std::move(message));
    }

    ~State() { answer(MessageCodec::errorReply(requestId, "the request was dropped without an answer")); }
};

Responder::Responder(std::weak_ptr<MessageEndpoint> endpoint, ConnectionId connection, std::int64_t requestId)
    : m_state(std::make_shared<State>()) {
    m_state->endpoint = std::move(endpoint);
    m_state->connection = connection;
    m_state->requestId = requestId;
}

void Responder::reply(nlohmann::json fields) const {
    m_state->answer(MessageCodec::reply(m_state->requestId, std::move(fields)));
}

void Responder::fail(std::string_view error) const {
    m_state->answer(MessageCodec::errorReply(m_state->requestId, error));
}

bool Responder::answered() const {
    return m_state->answered.load();
}
std::int64_t Responder::requestId() const {
    return m_state->requestId;
}
ConnectionId Responder::connection() const {
    return m_state->connection;
}
