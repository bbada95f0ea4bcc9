// The round trip of a tap, from a tool on the host's socket through the widget host's
// hit test to the player's intent handler and back, beside a raw relay of the same
// shape measured in the same run: a client, a relay and a handler on plain Unix
// sockets passing one line each way, its rounds taken between the taps'. Both one at
// a time (the median of many) and back to back (many sent at once, the time per round
// trip).
//
//   tap_round_trip            a table
//   tap_round_trip --json     {"tapMs", "loopTapMs", "relayMs", "burstTapMs", "burstRelayMs"}

#include "bench/BenchHost.h"
#include "platform/host/SurfaceContents.h"
#include "platform/host/WidgetHost.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef TOVANA_EXAMPLES_DIR
#define TOVANA_EXAMPLES_DIR "examples"
#endif

namespace {

using Clock = BenchClock;
constexpr int rounds = 400;

// Reads one line from a blocking socket, a byte buffer kept between calls.
bool readLine(int socket, std::string& buffer, std::string& line) {
    for (;;) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t got = ::read(socket, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer.append(chunk, std::size_t(got));
    }
}

bool writeAll(int socket, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(socket, text.data() + done, text.size() - done);
        if (wrote <= 0) return false;
        done += std::size_t(wrote);
    }
    return true;
}

// client <-> relay <-> handler, one line each way per round trip, messages the size of
// a tap's. Its rounds run between the taps', so both see the same load on the machine.
class RawRelay {
public:
    RawRelay() {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_client);
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_handler);
        m_relay = std::thread([this] {
            std::string fromClient, fromHandler, line;
            while (readLine(m_client[1], fromClient, line)) {
                if (!writeAll(m_handler[0], line + "\n") || !readLine(m_handler[0], fromHandler, line)) break;
                if (!writeAll(m_client[1], line + "\n")) break;
            }
            ::close(m_handler[0]);
        });
        m_handlerThread = std::thread([this] {
            std::string buffer, line;
            while (readLine(m_handler[1], buffer, line))
                if (!writeAll(m_handler[1], R"({"id":1,"ok":true,"performed":true})"
                                            "\n"))
                    break;
        });
    }
    ~RawRelay() {
        ::close(m_client[0]);
        m_relay.join();
        ::close(m_client[1]);
        m_handlerThread.join();
        ::close(m_handler[1]);
    }

    double oneMs() {
        const auto started = Clock::now();
        writeAll(m_client[0], request);
        readLine(m_client[0], m_buffer, m_line);
        return milliseconds(Clock::now() - started);
    }
    double burstMs() {
        const auto started = Clock::now();
        std::thread sender([this] {
            for (int i = 0; i < rounds; ++i) writeAll(m_client[0], request);
        });
        for (int i = 0; i < rounds; ++i) readLine(m_client[0], m_buffer, m_line);
        const double burst = milliseconds(Clock::now() - started) / rounds;
        sender.join();
        return burst;
    }

private:
    static constexpr const char* request =
        R"({"id":1,"type":"tap","surface":"medium","x":123.5,"y":98.25,"perform":true})"
        "\n";
    int m_client[2], m_handler[2];
    std::thread m_relay, m_handlerThread;
    std::string m_buffer, m_line;
};

}  // namespace

int main(int argc, char** argv) {
    const bool json = argc > 1 && std::string(argv[1]) == "--json";
    BenchHost bench("tap_round_trip");
    if (!bench.start(std::string(TOVANA_EXAMPLES_DIR) + "/container")) return 1;
    WidgetHost& host = bench.host();

    const auto connect = [&](const std::string& role, std::vector<std::string> intents) {
        // The client says hello as soon as it is connected, on its loop thread.
        auto self = std::make_shared<TransportClient*>(nullptr);
        TransportClient::Handlers handlers;
        handlers.connected = [self, role, intents](ConnectionId) {
            (*self)->send(HostProtocol::hello(role, "bench " + role, "1", intents));
        };
        // The player's handler: it performs nothing and answers at once.
        handlers.request = [](ConnectionId, const nlohmann::json&, Responder responder) {
            responder.reply();
        };
        auto client = std::make_unique<TransportClient>(host.socketPath(), std::move(handlers),
                                                        TransportClient::Options{.reconnect = false});
        *self = client.get();
        (void)client->start();
        client->waitUntilConnected(std::chrono::seconds(5));
        return client;
    };
    auto app = connect("app", {"TovanaWidgetControlIntent"});
    auto tool = connect("tool", {});
    for (int i = 0; i < 200 && host.status()["apps"].empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Expected<LaidOutSurface> medium = host.layoutSurface(SurfaceKind::systemMedium, host.now());
    if (!medium) return 1;
    Point toggle{};
    for (const SurfaceButton& button : surfaceButtons(*medium))
        if (button.intent->parameterValues() == nlohmann::json{{"command", "toggle"}})
            toggle = {button.frame.midX(), button.frame.midY()};
    const nlohmann::json tap = HostProtocol::tap("medium", toggle.x, toggle.y, true);

    RawRelay relay;
    std::vector<double> times, relayTimes;
    for (int i = 0; i < rounds + 20; ++i) {
        const auto begun = Clock::now();
        Expected<nlohmann::json> reply = tool->requestAndWait(tap, std::chrono::seconds(5));
        if (!reply || !(*reply).value("performed", false)) {
            std::fprintf(stderr, "tap_round_trip: the tap was not performed\n");
            return 1;
        }
        const double took = milliseconds(Clock::now() - begun);
        const double relayed = relay.oneMs();
        if (i >= 20) {
            times.push_back(took);
            relayTimes.push_back(relayed);
        }
    }
    std::mutex mutex;
    std::condition_variable done;
    // The same, one at a time, from the tool's own socket thread: each reply sends the
    // next tap, as the relay's client does, without the hand-over between a caller's
    // thread and the transport's.
    std::vector<double> loopTimes;
    bool loopFailed = false, loopDone = false;
    std::function<void()> next;
    auto begun = Clock::now();
    next = [&] {
        begun = Clock::now();
        tool->request(tap, [&](Expected<nlohmann::json> reply) {
            const double took = milliseconds(Clock::now() - begun);
            if (!reply || !(*reply).value("performed", false)) {
                std::lock_guard lock(mutex);
                loopFailed = loopDone = true;
                return done.notify_all();
            }
            loopTimes.push_back(took);
            if (loopTimes.size() < std::size_t(rounds + 20)) return next();
            std::lock_guard lock(mutex);
            loopDone = true;
            done.notify_all();
        });
    };
    next();
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return loopDone; });
        if (!loopDone || loopFailed) {
            std::fprintf(stderr, "tap_round_trip: a tap from the tool's thread was not performed\n");
            return 1;
        }
    }
    loopTimes.erase(loopTimes.begin(), loopTimes.begin() + 20);
    int answered = 0;
    const auto burstStart = Clock::now();
    for (int i = 0; i < rounds; ++i)
        tool->request(tap, [&](Expected<nlohmann::json>) {
            std::lock_guard lock(mutex);
            ++answered;
            done.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return answered == rounds; });
    }
    const double burst = milliseconds(Clock::now() - burstStart) / rounds;
    const double burstRelayMs = relay.burstMs();
    tool->stop();
    app->stop();
    host.stop();

    const double tapMs = median(times);
    const double loopTapMs = median(loopTimes);
    const double relayMs = median(relayTimes);
    if (json) {
        std::printf(
            "{\"tapMs\": %.4f, \"loopTapMs\": %.4f, \"relayMs\": %.4f, \"burstTapMs\": %.4f, "
            "\"burstRelayMs\": %.4f}\n",
            tapMs, loopTapMs, relayMs, burst, burstRelayMs);
    } else {
        std::printf("tap round trip %.3f ms, raw relay %.3f ms (%.2fx)\n", tapMs, relayMs, tapMs / relayMs);
        std::printf("  from the tool's socket thread %.3f ms (%.2fx)\n", loopTapMs, loopTapMs / relayMs);
        std::printf("back to back %.3f ms, raw relay %.3f ms (%.2fx)\n", burst, burstRelayMs,
                    burst / burstRelayMs);
    }
    return 0;
}
