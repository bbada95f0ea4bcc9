#include "platform/host/PreviewServer.h"

#include "platform/host/SurfaceInspection.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/TapRequest.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// Each open page holds one event stream, and the browser fetches images beside it;
// this many threads serve a handful of pages without one waiting for another.
constexpr std::size_t serverThreads = 16;
// An event stream with nothing to say still writes this often, so a page that went
// away is noticed and its thread freed.
constexpr auto keepAliveInterval = std::chrono::seconds(15);

std::string percentEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string jsonBody(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answerJSON(httplib::Response& response, const nlohmann::json& value, int status = 200) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(jsonBody(value), "application/json; charset=utf-8");
}

// Relative luminance of an sRGB colour, enough to tell a dark background from a light one.
double luminance(const Color& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

}  // namespace

PreviewServer::PreviewServer(WidgetHost& host, Options options)
    : m_host(host), m_options(std::move(options)) {}

Expected<std::unique_ptr<PreviewServer>> PreviewServer::start(WidgetHost& host, Options options) {
    if (!std::ifstream(options.webDirectory + "/index.html"))
        return Error{"the preview page is not in " + options.webDirectory + " (no index.html)"};
    std::unique_ptr<PreviewServer> preview(new PreviewServer(host, std::move(options)));
    PreviewServer* raw = preview.get();

    preview->m_server = std::make_unique<httplib::Server>();
    preview->m_server->new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    preview->m_server->set_keep_alive_timeout(1);
    preview->m_version = host.version();
    preview->m_observer = host.addObserver([raw](std::uint64_t version) {
        {
            std::lock_guard lock(raw->m_mutex);
            raw->m_version = version;
        }
        raw->m_wake.notify_all();
    });
    preview->routes();

    const int port =
        preview->m_options.port == 0
            ? preview->m_server->bind_to_any_port("127.0.0.1")
            : (preview->m_server->bind_to_port("127.0.0.1", preview->m_options.port) ? preview->m_options.port
                                                                                     : -1);
    if (port < 0) {
        host.removeObserver(preview->m_observer);
        return Error{"cannot listen on 127.0.0.1:" + std::to_string(preview->m_options.port) +
                     " (is another preview running there?)"};
    }
    preview->m_port = port;
    preview->m_listener = std::thread([raw] { raw->m_server->listen_after_bind(); });
    // stop() only reaches a server that runs, so start returns once it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!preview->m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    preview->m_ticker = std::thread([raw] { raw->tick(); });
    return preview;
}

PreviewServer::~PreviewServer() {
    stop();
}

std::string PreviewServer::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void PreviewServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    m_host.removeObserver(m_observer);
    if (m_server) m_server->stop();
    if (m_listener.joinable()) m_listener.join();
    if (m_ticker.joinable()) m_ticker.join();
}

void PreviewServer::addLogLine(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(line);
    while (m_log.size() > maxLogLines) m_log.pop_front();
}

bool PreviewServer::anyTimerDriven() {
    bool any = false;
    for (SurfaceKind kind : m_host.surfaces()) {
        const std::string name(surfaceShortName(kind));
        const std::string revision = m_host.revision(kind);
        {
            std::lock_guard lock(m_mutex);
            auto known = m_timerDriven.find(name);
            if (known != m_timerDriven.end() && known->second.first == revision) {
                any = any || known->second.second;
                continue;
            }
        }
        Expected<LaidOutSurface> surface = m_host.layoutSurface(kind, m_host.now());
        const bool moves = surface && isTimerDriven(*surface);
        std::lock_guard lock(m_mutex);
        m_timerDriven[name] = {revision, moves};
        any = any || moves;
    }
    return any;
}

void PreviewServer::tick() {
    using namespace std::chrono;
    for (;;) {
        // Ticks come on the wall clock's whole seconds, when a countdown's text changes.
        const auto now = system_clock::now();
        const auto nextSecond = time_point_cast<seconds>(now) + seconds(1);
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, nextSecond, [this] { return m_stopping; })) return;
        }
        if (!anyTimerDriven()) continue;
        {
            std::lock_guard lock(m_mutex);
            ++m_ticks;
        }
        m_wake.notify_all();
    }
}

void PreviewServer::routes() {
    httplib::Server& server = *m_server;
    // Another web page in the same browser may send requests here too. Only requests
    // for this very address are served (a name that was made to point here is not),
    // and a tap must come from the preview's own page: a foreign page can neither set
    // the JSON content type without asking first, which nothing here answers, nor
    // pass for this origin.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string port = std::to_string(m_port);
        const std::string host = request.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            answerJSON(response, {{"error", "this preview answers only at 127.0.0.1:" + port}}, 403);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method == "POST") {
            const std::string origin = request.get_header_value("Origin");
            const bool sameOrigin = origin.empty() || origin == "http://127.0.0.1:" + port ||
                                    origin == "http://localhost:" + port;
            if (!sameOrigin || request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                answerJSON(response, {{"error", "taps come from the preview's own page, as JSON"}}, 403);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_mount_point("/", m_options.webDirectory);

    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        const Date now = m_host.now();
        nlohmann::json surfaces = nlohmann::json::array();
        std::string appearance = "light";
        for (SurfaceKind kind : m_host.surfaces()) {
            nlohmann::json entry{{"name", surfaceShortName(kind)},
                                 {"kind", surfaceKindName(kind)},
                                 {"revision", m_host.revision(kind)}};
            Expected<LaidOutSurface> surface = m_host.layoutSurface(kind, now);
            entry["shown"] = static_cast<bool>(surface);
            if (surface) {
                entry["width"] = surface->size.width;
                entry["height"] = surface->size.height;
                entry["label"] = surfaceLabel(*surface);
                entry["timerDriven"] = isTimerDriven(*surface);
                if (surface->deepLink) entry["link"] = surface->deepLink->absoluteString();
                nlohmann::json buttons = nlohmann::json::array();
                for (const SurfaceButton& button : surfaceButtons(*surface))
                    buttons.push_back({{"x", button.frame.origin.x},
                                       {"y", button.frame.origin.y},
                                       {"width", button.frame.size.width},
                                       {"height", button.frame.size.height},
                                       {"intentType", button.intent->intentTypeName()},
                                       {"parameters", button.intent->parameterValues()}});
                entry["buttons"] = std::move(buttons);
                if (kind == SurfaceKind::lockScreen && surface->background &&
                    luminance(*surface->background) < 0.3)
                    appearance = "dark";
            }
            surfaces.push_back(std::move(entry));
        }
        nlohmann::json log;
        {
            std::lock_guard lock(m_mutex);
            log = std::vector<std::string>(m_log.begin(), m_log.end());
        }
        const nlohmann::json status = m_host.status();
        const DeviceProfile& profile = m_host.profile();
        answerJSON(response, {{"version", m_host.version()},
                              {"device",
                               {{"name", profile.name},
                                {"scale", profile.scale},
                                {"hasDynamicIsland", profile.hasDynamicIsland},
                                {"islandCompactHeight", profile.islandCompact.height}}},
                              {"widgetKind", m_host.widgetKind()},
                              {"appearance", appearance},
                              {"surfaces", std::move(surfaces)},
                              {"apps", status["apps"]},
                              {"log", std::move(log)}});
    });

    server.Get(R"(/surface/([A-Za-z]+)\.png)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const std::optional<SurfaceKind> kind = surfaceNamed(request.matches[1].str());
                   if (!kind) return answerJSON(response, {{"error", "no such surface"}}, 404);
                   Expected<LaidOutSurface> surface = m_host.layoutSurface(*kind, m_host.now());
                   if (!surface) return answerJSON(response, {{"error", surface.error().message}}, 404);
                   Expected<Data> png = m_host.renderPNG(*surface);
                   if (!png) return answerJSON(response, {{"error", png.error().message}}, 500);
                   response.set_header("Cache-Control", "no-store");
                   response.set_header("X-Surface-Label", percentEncoded(surfaceLabel(*surface)));
                   response.set_header("X-Surface-Revision", m_host.revision(*kind));
                   response.set_header("X-Surface-Size", std::to_string(surface->size.width) + "x" +
                                                             std::to_string(surface->size.height));
                   response.set_content(std::string(png->text()), "image/png");
               });

    server.Post("/api/tap", [this](const httplib::Request& request, httplib::Response& response) {
        const Expected<TapRequest> tap = TapRequest::parse(request.body);
        if (!tap) return answerJSON(response, {{"error", tap.error().message}}, 400);
        // On the server's own thread, which may wait: the host answers from its transport.
        const TapOutcome outcome = m_host.tapAndWait(tap->surface, tap->point, true);
        nlohmann::json result = outcome.toJSON();
        result["summary"] = outcome.summary();
        if (outcome.hit != TapOutcome::Hit::none) addLogLine(outcome.summary());
        answerJSON(response, result);
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        struct Sent {
            std::uint64_t version = 0;
            std::uint64_t ticks = 0;
            bool started = false;
        };
        auto sent = std::make_shared<Sent>();
        response.set_chunked_content_provider(
            "text/event-stream", [this, sent](std::size_t, httplib::DataSink& sink) {
                std::string out;
                {
                    std::unique_lock lock(m_mutex);
                    if (!sent->started) {
                        // The first event tells the page where things stand; it fetches from there.
                        sent->started = true;
                        sent->ticks = m_ticks;
                        out = "retry: 1000\n\n";
                    } else {
                        m_wake.wait_for(lock, keepAliveInterval, [&] {
                            return m_stopping || m_version != sent->version || m_ticks != sent->ticks;
                        });
                    }
                    if (m_stopping) {
                        lock.unlock();
                        sink.done();
                        return true;
                    }
                    if (m_version != sent->version) {
                        sent->version = m_version;
                        out += "event: changed\ndata: {\"version\":" + std::to_string(m_version) + "}\n\n";
                    }
                    if (m_ticks != sent->ticks) {
                        sent->ticks = m_ticks;
                        out += "event: tick\ndata: {\"time\":" +
                               std::to_string(static_cast<long long>(m_host.now().timeIntervalSince1970())) +
                               "}\n\n";
                    }
                }
                if (out.empty()) out = ": still here\n\n";
                return sink.write(out.data(), out.size());
            });
    });
}
