#include "platform/host/HttpServer.h"

#include "platform/host/transport/EventLoop.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readChunkBytes = 16 * 1024;
// Accepting is done in rounds, so that a flood of newcomers cannot starve the
// connections already open.
constexpr int acceptsPerWakeup = 64;
// Out of descriptors, the listening socket rests this long before it is tried again.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// After its answer a connection is shut for writing and drained for this long before
// it is closed: closing with unread input (a body that was refused) would reset the
// connection and could take the answer with it.
constexpr auto lingerTime = std::chrono::milliseconds(1000);

// The message goes through the JSON library, which escapes quotes and line breaks in it.
HttpResponse errorResponse(int status, const std::string& message) {
    HttpResponse response;
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(nlohmann::json{{"error", message}}.dump(), "application/json; charset=utf-8");
    return response;
}

}  // namespace

struct HttpServer::ConnectionLoop : std::enable_shared_from_this<ConnectionLoop> {
    enum class Phase { head, body, handling, writing, streaming, lingering };
    struct Connection {
        int fd = -1;
        Phase phase = Phase::head;
        Clock::time_point opened;
        std::string input;
        HttpRequestHead head;
        std::size_t headBytes = 0;
        std::string output;
        bool stream = false;
        EventLoop::TimerId deadline = 0;
    };

    Options options;
    Handlers handlers;
    EventLoop loop;
    int listenFd = -1;
    // The port actually bound, which differs from options.port when that is 0.
    int port = 0;

    // Loop thread only.
    std::map<std::uint64_t, Connection> connections;
    // Ids count up and are not reused, unlike descriptor numbers, so a late answer or timer cannot
    // reach a newer connection.
    std::uint64_t nextConnection = 1;
    // Connections in the streaming phase: raised in answer, lowered in closeNow.
    std::size_t streams = 0;

    // Guards jobs and stopping, which the loop thread, the workers and the stopping thread share.
    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::once_flag stopped;

    // --- the loop

    void onAcceptable() {
        for (int round = 0; round < acceptsPerWakeup; ++round) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The newcomer that could not be accepted keeps the socket readable, so
                    // watching on would wake the loop again and again.
                    loop.unwatch(listenFd);
                    loop.after(acceptPause, [this] { watchListener(); });
                }
                return;
            }
            // At the limit, a connection still sending its request gives way. If there is none,
            // the newcomer is closed without an answer.
            if (connections.size() >= options.maxConnections && !dropLongestWaiting()) {
                ::close(fd);
                continue;
            }
            adopt(fd);
        }
    }

    void watchListener() {
        loop.watch(listenFd, POLLIN, [this](short) { onAcceptable(); });
    }

    // Makes room by closing the connection that has waited longest for its request.
    bool dropLongestWaiting() {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            // From handling on, a connection has a request that is being answered, so it is left
            // alone.
            if (it->second.phase != Phase::head && it->second.phase != Phase::body) continue;
            if (oldest == connections.end() || it->second.opened < oldest->second.opened) oldest = it;
        }
        if (oldest == connections.end()) return false;
        closeNow(oldest->first);
        return true;
    }

    void adopt(int fd) {
        // Callbacks capture the id and look the connection up again, because it may be closed
        // before they run.
        const std::uint64_t id = nextConnection++;
        Connection& connection = connections[id];
        connection.fd = fd;
        connection.opened = Clock::now();
        // One deadline covers the whole request from the moment of accepting, so a client that
        // trickles bytes cannot extend it.
        connection.deadline = loop.after(options.requestDeadline, [this, id] {
            // Never arrived whole: nothing was asked, so nothing is answered.
            if (auto found = connections.find(id); found != connections.end()) {
                // This timer has just fired, so closeNow has nothing to cancel.
                found->second.deadline = 0;
                closeNow(id);
            }
        });
        loop.watch(fd, POLLIN, [this, id](short revents) { onEvents(id, revents); });
    }

    void onEvents(std::uint64_t id, short revents) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        Connection& connection = found->second;
        if (revents & POLLOUT) {
            flush(id);
            // flush closes the connection when sending fails, so it is looked up again before it
            // is used. It may also have moved from writing to lingering, which the switch below
            // then sees.
            found = connections.find(id);
            if (found == connections.end()) return;
        }
        if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
        switch (connection.phase) {
            case Phase::head:
            case Phase::body:
                return readRequest(id);
            case Phase::handling:
            case Phase::writing:
                // Nothing more is read until the answer is out; a client that went away
                // takes its answer with it.
                if (revents & (POLLHUP | POLLERR)) closeNow(id);
                return;
            case Phase::streaming:
            case Phase::lingering:
                return drain(id);
        }
    }

    // Reads and throws away what a client sends once its request is answered; its end
    // of the connection closes it.
    void drain(std::uint64_t id) {
        // At most four reads of 16 KiB, 64 KiB in all, for each wake-up, so one busy client cannot
        // hold up the loop.
        char buffer[readChunkBytes];
        auto found = connections.find(id);
        for (int round = 0; round < 4 && found != connections.end(); ++round) {
            const ssize_t n = ::recv(found->second.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return closeNow(id);
        }
    }

    void readRequest(std::uint64_t id) {
        Connection& connection = connections.at(id);
        char buffer[readChunkBytes];
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return closeNow(id);
        const std::size_t before = connection.input.size();
        connection.input.append(buffer, static_cast<std::size_t>(n));

        if (connection.phase == Phase::head) {
            const std::size_t from = before >= 3 ? before - 3 : 0;
            const auto end = connection.input.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                if (connection.input.size() > options.maxHeadBytes)
                    return answer(id,
                                  errorResponse(431, "the request's head is over " +
                                                         std::to_string(options.maxHeadBytes) + " bytes"));
                return;
            }
            if (end > options.maxHeadBytes)
                return answer(id, errorResponse(431, "the request's head is over " +
                                                         std::to_string(options.maxHeadBytes) + " bytes"));
            Expected<HttpRequestHead> parsed =
                parseRequestHead(std::string_view(connection.input).substr(0, end));
            if (!parsed) return answer(id, errorResponse(400, parsed.error().message));
            connection.head = std::move(*parsed);
            connection.headBytes = end + 4;
            if (connection.head.request.hasHeader("transfer-encoding"))
                return answer(id, errorResponse(501, "a body is sent with a Content-Length, not in chunks"));
            if (handlers.screen)
                if (std::optional<HttpResponse> refusal = handlers.screen(connection.head.request))
                    return answer(id, std::move(*refusal));
            if (connection.head.contentLength > options.maxBodyBytes)
                return answer(id, errorResponse(413, "a body may be " + std::to_string(options.maxBodyBytes) +
                                                         " bytes at most"));
            connection.phase = Phase::body;
            if (connection.head.expectsContinue && connection.head.contentLength > 0) {
                static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] auto sent =
                    ::send(connection.fd, goOn.data(), goOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        if (connection.input.size() - connection.headBytes < connection.head.contentLength) return;
        connection.head.request.body =
            connection.input.substr(connection.headBytes, connection.head.contentLength);
        connection.input.clear();
        dispatch(id);
    }

    void dispatch(std::uint64_t id) {
        Connection& connection = connections.at(id);
        connection.phase = Phase::handling;
        // With no events asked for, input stays in the kernel while the handler works; poll still
        // reports hang-ups and errors.
        loop.setEvents(connection.fd, 0);
        // From here until the answer no timer runs, so a handler may take as long as it needs.
        cancelDeadline(connection);
        HttpRequest request = std::move(connection.head.request);
        // A handler may keep a copy of the responder and answer after it has returned.
        Responder responder(weak_from_this(), id);
        // The bare this is good for the job's whole run, because stop joins the workers before the
        // core is released.
        post([this, request = std::move(request), responder]() {
            try {
                handlers.handle(request, responder);
            } catch (const std::exception& error) {
                // An exception leaving a worker's thread would end the process. If the handler had
                // already answered, answer drops this second response.
                responder(errorResponse(500, std::string("internal error: ") + error.what()));
            }
        });
    }

    void cancelDeadline(Connection& connection) {
        if (connection.deadline) loop.cancel(connection.deadline);
        connection.deadline = 0;
    }

    void setDeadline(std::uint64_t id, std::chrono::milliseconds delay) {
        Connection& connection = connections.at(id);
        // A connection has one timer at a time, so the former one goes first.
        cancelDeadline(connection);
        connection.deadline = loop.after(delay, [this, id] {
            if (auto found = connections.find(id); found != connections.end()) {
                found->second.deadline = 0;
                closeNow(id);
            }
        });
    }

    // Loop thread: the answer to the connection's request, sent once.
    void answer(std::uint64_t id, HttpResponse response) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        Connection& connection = found->second;
        // Only the first answer counts. Phases head and body pass, since a refusal comes before
        // any handler runs.
        if (connection.phase == Phase::writing || connection.phase == Phase::streaming ||
            connection.phase == Phase::lingering)
            return;
        // The replacement is an ordinary response, so the lines below treat the connection as one
        // that is written and closed.
        if (response.eventStream && streams >= options.maxEventStreams)
            response =
                errorResponse(503, "too many open event streams (" + std::to_string(options.maxEventStreams) +
                                       "); close another page of the preview");
        connection.stream = response.eventStream;
        connection.output = response.serialized();
        connection.input.clear();
        connection.input.shrink_to_fit();
        if (connection.stream) {
            // A stream has no deadline. Input is still watched, because that is how the client's
            // leaving is noticed.
            connection.phase = Phase::streaming;
            ++streams;
            cancelDeadline(connection);
            loop.setEvents(connection.fd, POLLIN);
        } else {
            connection.phase = Phase::writing;
            setDeadline(id, options.writeDeadline);
        }
        // Sending is tried at once rather than after a wait for POLLOUT. It may close the
        // connection, so nothing here uses it afterwards.
        flush(id);
    }

    void flush(std::uint64_t id) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        Connection& connection = found->second;
        std::size_t sent = 0;
        while (sent < connection.output.size()) {
            // MSG_NOSIGNAL makes a broken connection an error to handle here instead of a SIGPIPE
            // that would end the process.
            const ssize_t n = ::send(connection.fd, connection.output.data() + sent,
                                     connection.output.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return closeNow(id);
        }
        // What the socket did not take stays at the front for the next POLLOUT.
        connection.output.erase(0, sent);
        const bool pending = !connection.output.empty();
        if (connection.phase == Phase::streaming) {
            // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable
            // and would wake the loop constantly.
            loop.setEvents(connection.fd, pending ? POLLIN | POLLOUT : POLLIN);
            return;
        }
        if (connection.phase != Phase::writing) return;
        if (pending) {
            loop.setEvents(connection.fd, POLLOUT);
            return;
        }
        // The whole answer is with the kernel. Shutting the sending side shows the client its end,
        // while reading goes on in drain.
        connection.phase = Phase::lingering;
        ::shutdown(connection.fd, SHUT_WR);
        loop.setEvents(connection.fd, POLLIN);
        // Takes the place of the write deadline and closes the connection even if the client keeps
        // sending.
        setDeadline(id, std::chrono::duration_cast<std::chrono::milliseconds>(lingerTime));
    }

    void publish(const std::string& text) {
        // The ids are gathered first because closeNow and flush may erase from the map during the
        // walk. Each step closes at most its own connection, so the remaining ids stay valid.
        std::vector<std::uint64_t> ids;
        for (auto& [id, connection] : connections)
            if (connection.phase == Phase::streaming) ids.push_back(id);
        for (std::uint64_t id : ids) {
            Connection& connection = connections.at(id);
            // A reader that falls behind is closed rather than sent a stream with gaps. With a
            // limit of 1000 bytes, 900 waiting and 200 new ones close it.
            if (connection.output.size() + text.size() > options.maxStreamBacklogBytes) {
                closeNow(id);
                continue;
            }
            connection.output += text;
            flush(id);
        }
    }

    void closeNow(std::uint64_t id) {
        auto found = connections.find(id);
        if (found == connections.end()) return;
        if (found->second.deadline) loop.cancel(found->second.deadline);
        if (found->second.phase == Phase::streaming) --streams;
        // Before the close, since the system may give the same descriptor number to the next
        // connection.
        loop.unwatch(found->second.fd);
        ::close(found->second.fd);
        connections.erase(found);
    }

    // --- the workers

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(jobsMutex);
            if (stopping) return;
            jobs.push_back(std::move(job));
        }
        jobsChanged.notify_one();
    }

    void work() {
        pthread_setname_np(pthread_self(), "httpworker");
        std::unique_lock lock(jobsMutex);
        for (;;) {
            jobsChanged.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    void stop() {
        // Later calls, such as the destructor's after an explicit stop, do nothing. It must not be
        // called from a worker, which would then join itself.
        std::call_once(stopped, [this] {
            loop.stop();
            // The loop has ended: its state belongs to this thread now.
            for (auto& [id, connection] : connections) ::close(connection.fd);
            connections.clear();
            if (listenFd >= 0) ::close(listenFd);
            listenFd = -1;
            {
                // Set under the mutex, so a worker about to wait cannot miss both the flag and the
                // notification.
                std::lock_guard lock(jobsMutex);
                stopping = true;
                jobs.clear();
            }
            jobsChanged.notify_all();
            for (std::thread& worker : workers)
                if (worker.joinable()) worker.join();
        });
    }
};

void HttpServer::Responder::operator()(HttpResponse response) const {
    std::shared_ptr<ConnectionLoop> core = m_loop.lock();
    if (!core) return;
    const std::uint64_t id = m_connection;
    ConnectionLoop* raw = core.get();
    raw->loop.post(
        [raw, id, response = std::move(response)]() mutable { raw->answer(id, std::move(response)); });
}

Expected<std::unique_ptr<HttpServer>> HttpServer::start(Options options, Handlers handlers) {
    auto core = std::make_shared<ConnectionLoop>();
    core->options = options;
    core->handlers = std::move(handlers);

    core->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (core->listenFd < 0) return Error{std::string("cannot make a socket: ") + std::strerror(errno)};
    const int yes = 1;
    ::setsockopt(core->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    if (::bind(core->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(core->listenFd, 128) != 0) {
        Error error{"cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                    std::strerror(errno)};
        ::close(core->listenFd);
        return error;
    }
    socklen_t length = sizeof address;
    ::getsockname(core->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    core->port = ntohs(address.sin_port);

    if (Status started = core->loop.start("httploop"); !started) {
        ::close(core->listenFd);
        return started.error();
    }
    ConnectionLoop* raw = core.get();
    core->loop.post([raw] { raw->watchListener(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options.workerThreads); ++i)
        core->workers.emplace_back([raw] { raw->work(); });
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::port() const {
    return m_loop->port;
}

void HttpServer::publish(std::string text) {
    ConnectionLoop* raw = m_loop.get();
    raw->loop.post([raw, text = std::move(text)] { raw->publish(text); });
}

void HttpServer::stop() {
    m_loop->stop();
}
