#pragma once

// A bare connection for tests that speak to a server byte by byte, as a peer typing by
// hand or a hostile one would: to a local socket's path or a loopback TCP port.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

class RawSocket {
public:
    // A local (Unix) socket at a path.
    explicit RawSocket(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // A TCP port of 127.0.0.1.
    explicit RawSocket(int loopbackPort) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(loopbackPort));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSocket() { ::close(m_fd); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return m_connected; }

    // Sends all of it, or stops where the peer stopped taking it.
    void write(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads until the text has arrived (with an empty text: until the peer closes), the
    // peer closes or the time is up. True when the peer closed; what came is received().
    bool readUntil(std::string_view text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.empty() || m_received.find(text, m_consumed) == std::string::npos)
            if (!readSome(deadline)) return m_closed;
        return false;
    }
    // Reads until the peer closes or the time is up; true when it closed.
    bool closedWithin(std::chrono::milliseconds limit) { return readUntil({}, limit); }

    // The next line, without its line break; none when none came whole in time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = m_received.find('\n', m_consumed); end != std::string::npos) {
                std::string line = m_received.substr(m_consumed, end - m_consumed);
                m_consumed = end + 1;
                return line;
            }
            if (!readSome(deadline)) return std::nullopt;
        }
    }

    // Everything read so far, lines taken by readLine included.
    const std::string& received() const { return m_received; }

private:
    // One read, waiting at most until the deadline; false when nothing more can come.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_fd, POLLIN, 0};
        if (m_closed || left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_received.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
    std::size_t m_consumed = 0;
};
