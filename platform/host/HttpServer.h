#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/HttpMessage.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A small HTTP/1.1 server for a page on the loopback address, built to stay up while
// the connections it holds are not friendly.
//
// One thread waits on every connection at once (poll): it reads each request's head
// within a deadline and a size limit, screens it, refuses a body over the limit before
// reading it, and keeps the open event streams. Only a request that passed all that
// reaches the few worker threads that answer. So connections that stall, or streams
// that stay open for hours, hold a descriptor and a little memory each, never a
// thread: a thread-per-connection server with a fixed pool is stopped by as many idle
// connections as it has threads.
//
// Every response closes its connection (event streams once they end); a page opens a
// handful of connections and the loopback makes that cheap.
class HttpServer {
    // The loop thread with every connection and its phase, the limits and deadlines it
    // holds them to, and the workers it hands whole requests to. Responders keep a weak
    // reference to it, so an answer given after the server stopped goes nowhere.
    struct ConnectionLoop;

public:
    struct Options {
        int port = 0;  // 0 picks a free one
        // The request line with every header.
        std::size_t maxHeadBytes = 16 * 1024;
        std::size_t maxBodyBytes = 4 * 1024;
        // A request must arrive whole within this time of its connection opening.
        std::chrono::milliseconds requestDeadline{5000};
        // A response must be taken by the client within this time.
        std::chrono::milliseconds writeDeadline{10000};
        // Past this many connections the one that has waited longest for its request
        // to arrive is dropped for the newcomer.
        std::size_t maxConnections = 512;
        // Past this many open event streams another is answered 503.
        std::size_t maxEventStreams = 256;
        // A stream whose client lets this much pile up unread is closed.
        std::size_t maxStreamBacklogBytes = 256 * 1024;
        std::size_t workerThreads = 4;
    };

    class Responder {
    public:
        // Any thread, once; later calls do nothing.
        void operator()(HttpResponse response) const;

    private:
        friend class HttpServer;
        Responder(std::weak_ptr<ConnectionLoop> loop, std::uint64_t connection)
            : m_loop(std::move(loop)), m_connection(connection) {}
        std::weak_ptr<ConnectionLoop> m_loop;
        std::uint64_t m_connection;
    };

    struct Handlers {
        // On the loop thread, with the head only (no body yet); returning a response
        // refuses the request with it. Must be quick: it runs before anything else.
        std::function<std::optional<HttpResponse>(const HttpRequest&)> screen;
        // On a worker thread, with the whole request; answers through the responder,
        // at once or later from any thread.
        std::function<void(const HttpRequest&, Responder)> handle;
    };

    // Listens on 127.0.0.1 only.
    static Expected<std::unique_ptr<HttpServer>> start(Options options, Handlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const;
    // Any thread: writes the text to every open event stream.
    void publish(std::string text);
    // Closes every connection and stops the threads. Also done by the destructor.
    void stop();

private:
    explicit HttpServer(std::shared_ptr<ConnectionLoop> loop) : m_loop(std::move(loop)) {}
    std::shared_ptr<ConnectionLoop> m_loop;
};
