// How the owner fares while others hold connections open. See README.md.
//
//   preview: 150 event streams and 150 requests whose head never ends are held open
//            (the stalled ones opened again as the server drops them at its deadline);
//            meanwhile the owner's page, state and a tap are timed. Goal: each answered
//            within 1 s.
//   socket:  every connection slot of the host's socket is taken by a client that says
//            nothing; a player that restarts is timed until the host lists it. Goal:
//            within 5 s (the hello deadline is 3 s).

#include "extension/ExtensionMain.h"
#include "platform/foundation/FileManager.h"
#include "platform/host/LocalSurfaces.h"
#include "platform/host/PreviewServer.h"
#include "platform/host/WidgetHost.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/TransportClient.h"
#include "shared/WidgetShared.h"

#include <httplib.h>
#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives a blocking loopback socket, or -1 when the connection fails. Callers keep the -1 in their
// lists and skip it when sending and closing, so one refused connection does not end the run.
int connectTcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectUnix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, so the zero from the initialiser still ends the
    // path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    // Without MSG_NOSIGNAL, sending to a connection the server has already closed would raise
    // SIGPIPE and end the whole benchmark.
    [[maybe_unused]] auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

struct Timings {
    std::vector<double> values;
    void add(double ms) { values.push_back(ms); }
    // Sorts the values in place, so their round order is lost. For an even count it takes the
    // upper of the two middle values: with 20 rounds that is index 10, the eleventh smallest.
    double median() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double worst() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

bool runPreview(WidgetHost& host, const std::string& webDirectory, int streams, int stalled, int rounds) {
    LocalSurfaces surfaces(host);
    auto started = PreviewServer::start(surfaces, {.webDirectory = webDirectory, .port = 0});
    if (!started) {
        std::fprintf(stderr, "the preview did not start: %s\n", started.error().message.c_str());
        return false;
    }
    PreviewServer& preview = **started;
    const std::string url = preview.url();
    const std::string cookie = preview.cookieName() + "=" + url.substr(url.find("?token=") + 7);
    const std::string head = "Host: " + preview.host() + "\r\nCookie: " + cookie + "\r\n";

    std::vector<int> held;
    for (int i = 0; i < streams; ++i) {
        const int fd = connectTcp(preview.port());
        if (fd >= 0) sendAll(fd, "GET /events HTTP/1.1\r\n" + head + "\r\n");
        held.push_back(fd);
    }
    // The stalled ones are opened again whenever the server drops them, so they are held
    // for the whole run, as an attacker would hold them.
    std::atomic<bool> done{false};
    std::thread staller([&] {
        std::vector<int> fds(static_cast<std::size_t>(stalled), -1);
        while (!done) {
            for (int& fd : fds) {
                char probe;
                if (fd >= 0 && ::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) != 0) continue;
                if (fd >= 0) ::close(fd);
                fd = connectTcp(preview.port());
                if (fd >= 0) sendAll(fd, "GET / HTTP/1.1\r\n" + head);
            }
            std::this_thread::sleep_for(50ms);
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(500ms);

    httplib::Client owner("127.0.0.1", preview.port());
    owner.set_read_timeout(10, 0);
    owner.set_default_headers({{"Cookie", cookie}, {"Host", preview.host()}});
    const std::string origin = "http://" + preview.host();
    Timings page, state, tap;
    bool allAnswered = true;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto answer = owner.Get("/");
        page.add(millisecondsSince(start));
        allAnswered = allAnswered && answer && answer->status == 200;
        start = Clock::now();
        answer = owner.Get("/api/state");
        state.add(millisecondsSince(start));
        allAnswered = allAnswered && answer && answer->status == 200;
        start = Clock::now();
        answer = owner.Post("/api/tap", {{"Origin", origin}}, R"({"surface": "medium", "x": 150, "y": 3})",
                            "application/json");
        tap.add(millisecondsSince(start));
        allAnswered = allAnswered && answer && answer->status == 200;
        std::this_thread::sleep_for(200ms);
    }
    done = true;
    staller.join();
    for (int fd : held)
        if (fd >= 0) ::close(fd);

    std::printf("preview, %d event streams and %d stalled heads held, %d rounds:\n", streams, stalled,
                rounds);
    std::printf("  %-10s median %7.1f ms   worst %7.1f ms\n", "page", page.median(), page.worst());
    std::printf("  %-10s median %7.1f ms   worst %7.1f ms\n", "state", state.median(), state.worst());
    std::printf("  %-10s median %7.1f ms   worst %7.1f ms\n", "tap", tap.median(), tap.worst());
    const double worst = std::max({page.worst(), state.worst(), tap.worst()});
    const bool met = allAnswered && worst < 1000;
    std::printf("  goal: every answer within 1000 ms: %s\n", met ? "met" : "NOT met");
    return met;
}

bool runSocket(WidgetHost& host) {
    std::vector<int> silent;
    // The count comes from the server's default options, so the number of silent clients follows
    // when that default changes.
    for (std::size_t i = 0; i < TransportServer::Options{}.maxConnections; ++i)
        silent.push_back(connectUnix(host.socketPath()));
    std::this_thread::sleep_for(200ms);

    const auto start = Clock::now();
    TransportClient::Handlers handlers;
    std::unique_ptr<TransportClient> player;
    // The handler reaches the client through the variable, so player has to be assigned before
    // start() can lead to a connection.
    handlers.connected = [&](ConnectionId) { player->send(HostProtocol::hello("app", "player", "run-2")); };
    player = std::make_unique<TransportClient>(host.socketPath(), std::move(handlers));
    [[maybe_unused]] auto begun = player->start();
    bool listed = false;
    // Waits well past the 5 s goal, so a late listing is still reported with its time, and gives
    // up after 20 s. Any listed app ends the wait, so the host must have none when it begins.
    while (!listed && Clock::now() - start < 20s) {
        listed = !host.status()["apps"].empty();
        if (!listed) std::this_thread::sleep_for(10ms);
    }
    const double took = millisecondsSince(start);
    player->stop();
    for (int fd : silent)
        if (fd >= 0) ::close(fd);

    std::printf("socket, %zu silent clients in every slot:\n", silent.size());
    std::printf("  a restarted player is listed after %.0f ms\n", took);
    const bool met = listed && took < 5000;
    std::printf("  goal: within 5000 ms: %s\n", met ? "met" : "NOT met");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"How the owner fares while others hold connections to the preview and the socket."};
    std::string scenario = "all";
    int streams = 150;
    int stalled = 150;
    int rounds = 20;
    app.add_option("--scenario", scenario, "preview, socket or all")->capture_default_str();
    app.add_option("--streams", streams, "event streams held open")->capture_default_str();
    app.add_option("--stalled", stalled, "requests held with an unfinished head")->capture_default_str();
    app.add_option("--rounds", rounds, "the owner's page, state and tap, this many times")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // The process id in the name keeps runs at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tovana-held-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::create_directories(root / "container");
    ::chmod((root / "runtime").c_str(), 0700);
    for (const char* name : {"widget_state.json", "widget_art.jpg"})
        std::filesystem::copy_file(std::filesystem::path(TOVANA_SOURCE_DIR) / "examples" / "container" / name,
                                   root / "container" / name);
    // Done before the host starts, so that the extension finds the copied samples in the app
    // group's container and not the user's own files.
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup,
                                                    URL::fileURL((root / "container").string()));

    bool met = true;
    {
        // The host lives only in this block: it is destroyed before the folder that holds its
        // runtime directory is removed below.
        WidgetHost::Options options;
        options.entry = &extensionMain;
        options.runtimeDirectory = (root / "runtime").string();
        auto host = WidgetHost::start(std::move(options));
        if (!host) {
            std::fprintf(stderr, "the host did not start: %s\n", host.error().message.c_str());
            return 1;
        }
        (*host)->waitUntilIdle();
        if (scenario == "preview" || scenario == "all")
            met =
                runPreview(**host, std::string(TOVANA_SOURCE_DIR) + "/web", streams, stalled, rounds) && met;
        // The call stands before "&& met", so the socket scenario still runs after the preview has
        // missed its goal, and the earlier miss is kept.
        if (scenario == "socket" || scenario == "all") met = runSocket(**host) && met;
    }
    std::filesystem::remove_all(root);
    return met ? 0 : 1;
}
