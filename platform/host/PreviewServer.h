#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/WidgetHost.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// The live preview: a small web server on 127.0.0.1 that shows a running widget
// host's surfaces in a browser.
//
//   GET  /                      the page (index.html, style.css, app.js from the web folder)
//   GET  /api/state             the surfaces with their sizes, revisions, labels, links
//                               and buttons (boxes in points, intents), the apps, the
//                               recent taps
//   GET  /surface/<name>.png    a surface drawn now at the device's scale; its label (the
//                               texts on it, percent-encoded) in X-Surface-Label
//   GET  /events                server-sent events: "changed" with the host's version
//                               whenever anything shown changes, "tick" each second
//                               while something on screen moves with the clock
//   POST /api/tap               {"surface", "x", "y"} in points: performs the tap and
//                               answers with what came of it
//
// Only the loopback address is ever bound: the page can press the player's buttons.
class PreviewServer {
public:
    struct Options {
        // The folder holding index.html, style.css and app.js.
        std::string webDirectory;
        // 0 picks a free port.
        int port = 8765;
    };

    // Taps kept for the page's log, newest last.
    static constexpr std::size_t maxLogLines = 50;

    static Expected<std::unique_ptr<PreviewServer>> start(WidgetHost& host, Options options);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const { return m_port; }
    std::string url() const;

    // Ends the event streams and stops serving. Also done by the destructor.
    void stop();

private:
    PreviewServer(WidgetHost& host, Options options);
    void routes();
    void tick();
    bool anyTimerDriven();
    void addLogLine(const std::string& line);

    WidgetHost& m_host;
    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    int m_observer = 0;
    std::thread m_listener;
    std::thread m_ticker;

    // What the event streams wait on.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_version = 0;
    std::uint64_t m_ticks = 0;
    bool m_stopping = false;
    std::deque<std::string> m_log;
    // Whether each surface moves with the clock, by the revision it was found for.
    std::map<std::string, std::pair<std::string, bool>> m_timerDriven;
};
