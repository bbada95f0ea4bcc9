#pragma once

#include "platform/foundation/Expected.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>

// Why a request got no reply that says "ok". The code is what a caller acts on; the
// message is for people.
enum class TransportFailure {
    answered,          // the peer replied and refused (its own "error")
    notConnected,      // there was no connection to send it on
    connectionClosed,  // the connection ended before the reply came
    timedOut,          // no reply within the request's time
    shutDown,          // the endpoint stopped with the request in flight
    unsendable,        // the request itself was wrong: no type, too large, the wrong thread
};

struct TransportError : Error {
    TransportError(TransportFailure failure, std::string text) : Error{std::move(text)}, code(failure) {}
    TransportFailure code;

    // The request may never have reached the peer, so one that is safe to repeat can be
    // sent again on the next connection.
    bool undelivered() const {
        return code == TransportFailure::notConnected || code == TransportFailure::connectionClosed;
    }
    // The peer itself said no, as opposed to the way to it failing.
    bool isPeerAnswer() const { return code == TransportFailure::answered; }

    static TransportError notConnected() { return {TransportFailure::notConnected, "not connected"}; }
    static TransportError connectionClosed() {
        return {TransportFailure::connectionClosed, "the connection closed before the reply"};
    }
    static TransportError timedOut(std::chrono::milliseconds timeout) {
        return {TransportFailure::timedOut, "no reply within " + std::to_string(timeout.count()) + " ms"};
    }
    static TransportError shutDown() { return {TransportFailure::shutDown, "the transport shut down"}; }
    static TransportError unsendable(std::string why) {
        return {TransportFailure::unsendable, std::move(why)};
    }
};

// What a request comes to: the reply when "ok" is true, or why not.
using Reply = Expected<nlohmann::json, TransportError>;
using ReplyHandler = std::function<void(Reply)>;
