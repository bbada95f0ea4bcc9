#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/HttpServer.h"
#include "platform/host/SurfaceSource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class HttpServer;

// The live preview: a small web server on 127.0.0.1 that shows a running widget
// host's surfaces in a browser, the host being in this process or another (SurfaceSource).
//
//   GET  /                      the page (index.html, style.css, app.js from the web folder)
//   GET  /api/state             the surfaces with their sizes, revisions, descriptions in
//                               words, links and buttons (boxes in points, intents,
//                               names, whether they can be performed), the span of time
//                               their clocks cover, the apps, the recent taps
//   GET  /surface/<name>.png    a surface drawn at the device's scale; its description
//                               (percent-encoded) in X-Surface-Label
//   GET  /api/surfaces?names=a,b
//                               the surfaces named, in one answer: a line of JSON,
//                               {"surfaces": [{"name", "revision", "label", "bytes"} or
//                               {"name", "error"}]}, then each PNG's bytes in that order
//
// These GET routes take ?at=INSTANT (ISO 8601 with its zone) to show the surfaces as
// they look at that instant instead of now.
//   GET  /events                server-sent events: "changed" with the version once per
//                               change of what is shown (the host going away or coming
//                               back too), "tick" each second while something on screen
//                               moves with the clock, with the pictures of what moves
//                               ({"time", "surfaces": [{"name", "revision", "label",
//                               "png": base64}]}); nothing else but a keep-alive
//   POST /api/tap               {"surface", "x", "y"} in points: performs the tap and
//                               answers with what came of it
//
// The page can press the player's buttons and shows what the owner listens to, so it
// is theirs alone. Only the loopback address is bound, and every request, the page's
// files too, must carry the secret made for this run: in the query of the address
// that start printed (?token=…), or in the cookie that opening that address sets.
// Anything else is answered 403 before it is looked at.
//
// The page is served on a name of its own, http://preview-<random>.localhost:PORT/
// (browsers take every name under localhost for the loopback), and its cookie belongs
// to that name alone: a browser sends cookies by host name whatever the port, so a
// cookie of 127.0.0.1 would reach any other server there, another user's included.
// Clients that are no browser may use 127.0.0.1 with the token in the query.
class PreviewServer {
public:
    struct Options {
        // The folder holding index.html, style.css and app.js.
        std::string webDirectory;
        // 0 picks a free port.
        int port = 8765;
        // The bounds of the web server; its port is the one above.
        HttpServer::Options server{};
    };

    // Taps kept for the page's log, newest last.
    static constexpr std::size_t maxLogLines = 50;

    static Expected<std::unique_ptr<PreviewServer>> start(SurfaceSource& source, Options options);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const { return m_port; }
    // The address to open, with the secret in its query: the owner's alone to see.
    std::string url() const;
    // The preview's own name and port, "preview-<random>.localhost:PORT", as the Host
    // header of the page's requests says it.
    std::string host() const;
    // The cookie that opening url() sets, for clients that are no browser.
    std::string cookieName() const;

    // Ends the event streams and stops serving. Also done by the destructor.
    void stop();

private:
    PreviewServer(SurfaceSource& source, Options options);
    struct TapLog {
        std::mutex mutex;
        std::deque<std::string> lines;
        void add(const std::string& line);
        std::vector<std::string> all();
    };

    std::optional<HttpResponse> screen(const HttpRequest& request) const;
    void handle(const HttpRequest& request, const HttpServer::Responder& respond);
    HttpResponse state(const HttpRequest& request);
    HttpResponse surface(const std::string& name, const HttpRequest& request);
    HttpResponse surfaces(const HttpRequest& request);
    HttpResponse file(const std::string& path) const;
    void tap(const HttpRequest& request, const HttpServer::Responder& respond);
    void tick();
    // The surfaces shown now that move with the clock, asked once per change.
    std::vector<SurfaceKind> timerDriven();
    // Asks for the moving surfaces' pictures and writes them to the event streams as
    // the tick's, unless the last tick's are still on their way.
    void sendTick(const std::vector<SurfaceKind>& moving);

    SurfaceSource& m_source;
    ChangeObservers::Subscription m_changes;
    Options m_options;
    // 32 random bytes in hex, made at start.
    std::string m_token;
    // "preview-<16 random bytes in hex>.localhost"
    std::string m_name;
    std::unique_ptr<HttpServer> m_server;
    int m_port = 0;
    std::thread m_ticker;
    // Shared with taps that are still waiting for an app when the preview stops.
    std::shared_ptr<TapLog> m_log = std::make_shared<TapLog>();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<std::uint64_t> m_version{0};
    bool m_stopping = false;
    // A change came that the ticker has not looked at yet.
    bool m_changed = true;
    // What a tick's pictures, drawn on a thread of the source's, are written to; they
    // may come after the preview stopped, and then go nowhere.
    struct TickSink {
        std::mutex mutex;
        HttpServer* server = nullptr;  // none once stopped
        bool inFlight = false;
    };
    std::shared_ptr<TickSink> m_ticks = std::make_shared<TickSink>();
};
