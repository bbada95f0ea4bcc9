#include "platform/host/PreviewServer.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/host/SurfaceAccessibility.h"
#include "platform/host/SurfaceInspection.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/TapRequest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/random.h>

namespace {

// An event stream with nothing to say still writes this often, so a page that went
// away is noticed and its connection closed.
constexpr int keepAliveSeconds = 15;
// The page's own files are a few kilobytes; anything in the folder larger than this
// is not one of them.
constexpr std::size_t maxWebFileBytes = 1024 * 1024;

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

HttpResponse answerJSON(const nlohmann::json& value, int status = 200) {
    HttpResponse response;
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(jsonBody(value), "application/json; charset=utf-8");
    return response;
}

// Whether two secrets are equal, taking the same time wherever they differ.
bool sameSecret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// `length` random bytes in hex.
Expected<std::string> makeSecret(std::size_t length = 32) {
    unsigned char bytes[32];
    length = std::min(length, sizeof bytes);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t n = ::getrandom(bytes + filled, length - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error{std::string("cannot make the preview's secret: ") + std::strerror(errno)};
        filled += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string contentTypeOf(const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension == "html") return "text/html; charset=utf-8";
    if (extension == "css") return "text/css; charset=utf-8";
    if (extension == "js" || extension == "mjs") return "text/javascript; charset=utf-8";
    if (extension == "json") return "application/json; charset=utf-8";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "png") return "image/png";
    if (extension == "ico") return "image/x-icon";
    return "application/octet-stream";
}

// Relative luminance of an sRGB colour, enough to tell a dark background from a light one.
double luminance(const Color& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

// The instant a request asks for with ?at=INSTANT, else now; none when it names no instant.
std::optional<Date> requestedInstant(const HttpRequest& request, Date now) {
    const std::optional<std::string> at = request.queryValue("at");
    if (!at) return now;
    return Date::fromISO8601(*at);
}

HttpResponse badInstant() {
    return answerJSON(
        {{"error", "at= takes an ISO 8601 instant with its zone, such as 2026-12-22T10:00:10Z"}}, 400);
}

}  // namespace

PreviewServer::PreviewServer(WidgetHost& host, Options options)
    : m_host(host), m_options(std::move(options)) {}

Expected<std::unique_ptr<PreviewServer>> PreviewServer::start(WidgetHost& host, Options options) {
    if (!std::ifstream(options.webDirectory + "/index.html"))
        return Error{"the preview page is not in " + options.webDirectory + " (no index.html)"};
    Expected<std::string> token = makeSecret();
    if (!token) return token.error();
    Expected<std::string> name = makeSecret(16);
    if (!name) return name.error();
    std::unique_ptr<PreviewServer> preview(new PreviewServer(host, std::move(options)));
    PreviewServer* raw = preview.get();
    preview->m_token = std::move(*token);
    preview->m_name = "preview-" + *name + ".localhost";
    preview->m_version = host.version();

    HttpServer::Options serverOptions = preview->m_options.server;
    serverOptions.port = preview->m_options.port;
    HttpServer::Handlers handlers;
    handlers.screen = [raw](const HttpRequest& request) { return raw->screen(request); };
    handlers.handle = [raw](const HttpRequest& request, HttpServer::Responder respond) {
        raw->handle(request, respond);
    };
    Expected<std::unique_ptr<HttpServer>> server = HttpServer::start(serverOptions, std::move(handlers));
    if (!server)
        return Error{server.error().message +
                     (preview->m_options.port != 0 ? " (is another preview running there?)" : "")};
    preview->m_server = std::move(*server);
    preview->m_port = preview->m_server->port();

    preview->m_subscription = host.subscribe([raw](std::uint64_t version) {
        raw->m_version = version;
        raw->m_server->publish("event: changed\ndata: {\"version\":" + std::to_string(version) + "}\n\n");
    });
    preview->m_ticker = std::thread([raw] { raw->tick(); });
    return preview;
}

PreviewServer::~PreviewServer() {
    stop();
}

std::string PreviewServer::host() const {
    return m_name + ":" + std::to_string(m_port);
}

std::string PreviewServer::url() const {
    return "http://" + host() + "/?token=" + m_token;
}

std::string PreviewServer::cookieName() const {
    // Cookies are kept per host, not per port: the port in the name keeps two previews
    // from overwriting each other's.
    return "tovana_preview_" + std::to_string(m_port);
}

void PreviewServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Returns once no call to the observer is under way: it uses this preview.
    m_subscription.reset();
    if (m_ticker.joinable()) m_ticker.join();
    if (m_server) m_server->stop();
}

void PreviewServer::TapLog::add(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    while (lines.size() > maxLogLines) lines.pop_front();
}

std::vector<std::string> PreviewServer::TapLog::all() {
    std::lock_guard lock(mutex);
    return {lines.begin(), lines.end()};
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
    int quietSeconds = 0;
    for (;;) {
        // Ticks come on the wall clock's whole seconds, when a countdown's text changes.
        const auto now = system_clock::now();
        const auto nextSecond = time_point_cast<seconds>(now) + seconds(1);
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, nextSecond, [this] { return m_stopping; })) return;
        }
        if (anyTimerDriven()) {
            quietSeconds = 0;
            m_server->publish("event: tick\ndata: {\"time\":" +
                              std::to_string(static_cast<long long>(m_host.now().timeIntervalSince1970())) +
                              "}\n\n");
        } else if (++quietSeconds >= keepAliveSeconds) {
            quietSeconds = 0;
            m_server->publish(": still here\n\n");
        }
    }
}

// Runs on the server's loop with the head of every request, before anything else.
std::optional<HttpResponse> PreviewServer::screen(const HttpRequest& request) const {
    // Another web page in the same browser may send requests here too. Only requests
    // for this very address are served (a name that was made to point here is not): the
    // preview's own name, or the loopback address for clients that carry the token.
    const std::string port = std::to_string(m_port);
    const std::string host = request.header("Host");
    const bool ownName = host == this->host();
    if (!ownName && host != "127.0.0.1:" + port && host != "localhost:" + port)
        return answerJSON({{"error", "this preview answers only at " + this->host()}}, 403);

    // Another user of the machine reaches the loopback too: the secret tells the owner.
    // Browsers keep cookies per host name, not per port, so the cookie lives on the
    // preview's own name alone: every other server on 127.0.0.1 or localhost, another
    // user's included, would be sent a cookie of those names.
    const std::optional<std::string> queryToken = request.queryValue("token");
    const std::optional<std::string> cookie = ownName ? request.cookie(cookieName()) : std::nullopt;
    const bool byQuery = queryToken && sameSecret(*queryToken, m_token);
    const bool byCookie = cookie && sameSecret(*cookie, m_token);
    if (!byQuery && !byCookie)
        return answerJSON(
            {{"error", "this preview is its owner's: open the address that tovana preview printed"}}, 403);
    if (byQuery && request.method == "GET" && request.path == "/") {
        // The printed address is opened once: from then on the cookie carries the secret
        // and the address bar shows the plain page. At the loopback address the page is
        // sent to the preview's own name first, and no cookie is set there.
        HttpResponse response;
        response.status = 303;
        response.setHeader("Location", ownName ? "/" : url());
        response.setHeader("Cache-Control", "no-store");
        response.setHeader("Referrer-Policy", "no-referrer");
        // No Domain: the cookie goes back to this name only, never to a name beside it.
        if (ownName)
            response.setHeader("Set-Cookie",
                               cookieName() + "=" + m_token + "; Path=/; HttpOnly; SameSite=Strict");
        return response;
    }

    // A tap must come from the preview's own page: a foreign page can neither set the
    // JSON content type without asking first, which nothing here answers, nor pass for
    // this origin.
    if (request.method == "POST") {
        const std::string origin = request.header("Origin");
        const bool sameOrigin = origin.empty() || origin == "http://" + this->host();
        if (!sameOrigin || request.header("Content-Type").rfind("application/json", 0) != 0)
            return answerJSON({{"error", "taps come from the preview's own page, as JSON"}}, 403);
    }
    return std::nullopt;
}

void PreviewServer::handle(const HttpRequest& request, const HttpServer::Responder& respond) {
    const std::string& path = request.path;
    if (request.method == "POST") {
        if (path == "/api/tap") return tap(request, respond);
        return respond(answerJSON({{"error", "nothing here takes a POST"}}, 405));
    }
    if (request.method != "GET")
        return respond(answerJSON({{"error", "only GET and POST are answered"}}, 405));
    if (path == "/events")
        return respond(HttpResponse::eventStreamStarting(
            "retry: 1000\n\nevent: changed\ndata: {\"version\":" + std::to_string(m_version.load()) +
            "}\n\n"));
    if (path == "/api/state") return respond(state(request));
    static constexpr std::string_view surfacePrefix = "/surface/";
    static constexpr std::string_view pngSuffix = ".png";
    if (path.size() > surfacePrefix.size() + pngSuffix.size() && path.starts_with(surfacePrefix) &&
        path.ends_with(pngSuffix))
        return respond(
            surface(path.substr(surfacePrefix.size(), path.size() - surfacePrefix.size() - pngSuffix.size()),
                    request));
    respond(file(path == "/" ? "index.html" : path.substr(1)));
}

HttpResponse PreviewServer::state(const HttpRequest& request) {
    const Date now = m_host.now();
    const std::optional<Date> instant = requestedInstant(request, now);
    if (!instant) return badInstant();
    nlohmann::json surfaces = nlohmann::json::array();
    std::string appearance = "light";
    std::optional<DateInterval> span;
    for (SurfaceKind kind : m_host.surfaces()) {
        nlohmann::json entry{{"name", surfaceShortName(kind)},
                             {"kind", surfaceKindName(kind)},
                             {"revision", m_host.revision(kind)}};
        Expected<LaidOutSurface> surface = m_host.layoutSurface(kind, *instant);
        entry["shown"] = static_cast<bool>(surface);
        if (surface) {
            const SurfaceAccessibility words = describeSurface(*surface, m_options.vocabulary);
            entry["width"] = surface->size.width;
            entry["height"] = surface->size.height;
            entry["label"] = surfaceLabel(*surface);
            entry["description"] = words.description;
            entry["lang"] = words.language;
            entry["timerDriven"] = isTimerDriven(*surface);
            if (surface->deepLink) entry["link"] = surface->deepLink->absoluteString();
            nlohmann::json buttons = nlohmann::json::array();
            for (const AccessibleButton& button : words.buttons)
                buttons.push_back({{"x", button.frame.origin.x},
                                   {"y", button.frame.origin.y},
                                   {"width", button.frame.size.width},
                                   {"height", button.frame.size.height},
                                   {"intentType", button.intent->intentTypeName()},
                                   {"parameters", button.intent->parameterValues()},
                                   {"name", button.name},
                                   {"available", m_host.canPerform(*button.intent)}});
            entry["buttons"] = std::move(buttons);
            if (kind == SurfaceKind::lockScreen && surface->background &&
                luminance(*surface->background) < 0.3)
                appearance = "dark";
            // The page's time control runs over what the surfaces' clocks cover as
            // they stand now: a countdown's range starts at the instant it is drawn
            // for, so the span is not taken at the instant asked.
            Expected<LaidOutSurface> current =
                *instant == now ? std::move(surface) : m_host.layoutSurface(kind, now);
            const std::optional<DateInterval> covered =
                current ? timerSpan(*current) : std::optional<DateInterval>();
            entry["hasClock"] = covered.has_value();
            if (covered) {
                if (!span) span = covered;
                span->lowerBound = std::min(span->lowerBound, covered->lowerBound);
                span->upperBound = std::max(span->upperBound, covered->upperBound);
            }
        }
        surfaces.push_back(std::move(entry));
    }
    const nlohmann::json status = m_host.status();
    const DeviceProfile& profile = m_host.profile();
    return answerJSON({{"version", m_host.version()},
                       {"now", now.iso8601()},
                       {"instant", instant->iso8601()},
                       {"timeSpan", span ? nlohmann::json{{"start", span->lowerBound.iso8601()},
                                                          {"end", span->upperBound.iso8601()}}
                                         : nlohmann::json()},
                       {"device",
                        {{"name", profile.name},
                         {"scale", profile.scale},
                         {"hasDynamicIsland", profile.hasDynamicIsland},
                         {"islandCompactHeight", profile.islandCompact.height}}},
                       {"widgetKind", m_host.widgetKind()},
                       {"appearance", appearance},
                       {"surfaces", std::move(surfaces)},
                       {"apps", status["apps"]},
                       {"log", m_log->all()}});
}

HttpResponse PreviewServer::surface(const std::string& name, const HttpRequest& request) {
    const Expected<SurfaceKind> kind = surfaceNamed(name);
    if (!kind) return answerJSON({{"error", "no such surface"}}, 404);
    const std::optional<Date> instant = requestedInstant(request, m_host.now());
    if (!instant) return badInstant();
    if (Expected<LaidOutSurface> shown = m_host.layoutSurface(*kind, *instant); !shown)
        return answerJSON({{"error", shown.error().message}}, 404);
    // The host's kept PNG: another page asking for the same picture costs no encode.
    Expected<WidgetHost::SurfaceImage> image = m_host.surfaceImage(*kind, *instant);
    if (!image) return answerJSON({{"error", image.error().message}}, 500);
    const LaidOutSurface& surface = image->surface;
    HttpResponse response;
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Surface-Label",
                       percentEncoded(describeSurface(surface, m_options.vocabulary).description));
    response.setHeader("X-Surface-Revision", image->revision);
    response.setHeader("X-Surface-Size",
                       std::to_string(surface.size.width) + "x" + std::to_string(surface.size.height));
    response.setContent(std::string(image->png->text()), "image/png");
    return response;
}

// A file of the page's folder, by its plain name: nothing in a subfolder, nothing
// hidden, nothing that is not a regular file.
HttpResponse PreviewServer::file(const std::string& name) const {
    const bool plainName =
        !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '-' || c == '_';
        });
    if (!plainName) return answerJSON({{"error", "not found"}}, 404);
    Expected<FileDescriptor> folder = FileDescriptor::openDirectory(URL::fileURL(m_options.webDirectory));
    Expected<FileDescriptor> opened =
        folder ? folder->openBeneath(name) : Expected<FileDescriptor>(folder.error());
    Expected<Data> content =
        opened ? Data::contentsOf(*opened, maxWebFileBytes) : Expected<Data>(opened.error());
    if (!content) return answerJSON({{"error", "not found"}}, 404);
    HttpResponse response;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(std::string(content->text()), contentTypeOf(name));
    return response;
}

void PreviewServer::tap(const HttpRequest& request, const HttpServer::Responder& respond) {
    const Expected<TapRequest> tap = TapRequest::parse(request.body);
    if (!tap) return respond(answerJSON({{"error", tap.error().message}}, 400));
    // The outcome comes later, on a thread of the host's, once the app answered; no
    // thread of the server waits for it.
    std::shared_ptr<TapLog> log = m_log;
    m_host.tap(tap->surface, tap->point, true, [respond, log](TapOutcome outcome) {
        nlohmann::json result = outcome.toJSON();
        result["summary"] = outcome.summary();
        if (outcome.hit != TapOutcome::Hit::none) log->add(outcome.summary());
        respond(answerJSON(result));
    });
}
