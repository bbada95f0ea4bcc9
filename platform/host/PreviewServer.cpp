#include "platform/host/PreviewServer.h"

#include "platform/foundation/ApplicationIdentity.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/host/Base64.h"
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

#include <pthread.h>
#include <sys/random.h>

namespace {

// An event stream with nothing to say still writes this often, so a page that went
// away is noticed and its connection closed.
constexpr int keepAliveSeconds = 15;
// The page's own files are a few kilobytes; anything in the folder larger than this
// is not one of them.
constexpr std::size_t maxWebFileBytes = 1024 * 1024;

// Leaves ASCII letters, digits and - _ . ~ as they are and writes any other byte as % and two hex
// digits, so a space becomes %20 and a UTF-8 é (bytes C3 A9) becomes %C3%A9. The loop variable is
// unsigned because a negative char would break both isalnum and the shift that picks the first
// digit.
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

// The replace handler turns bytes that are not valid UTF-8 into U+FFFD; with the library's
// default, dump would throw on them. The -1 keeps the output on one line.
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
    // The loop below indexes both texts by the secret's length, so a shorter text must be turned
    // away here or it would be read past its end.
    if (given.size() != secret.size()) return false;
    // Collects the differing bits of all positions and is looked at once after the loop; returning
    // at the first mismatch would let the time taken tell how much of a guess was right.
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

// Goes by what follows the last dot, so app.min.js counts as js. The match is case-sensitive, and
// a name with no dot or an unlisted ending is served as plain bytes.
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

// The instant a request asks for with ?at=INSTANT, else now; none when it names no instant.
std::optional<Date> requestedInstant(const HttpRequest& request, Date now) {
    // A missing parameter means now, while one that is there but cannot be parsed gives none,
    // which the callers answer with a 400.
    const std::optional<std::string> at = request.queryValue("at");
    if (!at) return now;
    return Date::fromISO8601(*at);
}

HttpResponse badInstant() {
    return answerJSON(
        {{"error", "at= takes an ISO 8601 instant with its zone, such as 2026-12-22T10:00:10Z"}}, 400);
}

// The page reads instants as ISO 8601 text; the source gives seconds since 1970.
nlohmann::json isoInstant(const nlohmann::json& seconds) {
    if (!seconds.is_number()) return nullptr;
    return Date::fromTimeIntervalSince1970(seconds.get<double>()).iso8601();
}

std::string changedEvent(std::uint64_t version, bool hostReachable) {
    return "event: changed\ndata: {\"version\":" + std::to_string(version) +
           ",\"hostReachable\":" + (hostReachable ? "true" : "false") + "}\n\n";
}

}  // namespace

PreviewServer::PreviewServer(SurfaceSource& source, Options options)
    : m_source(source), m_options(std::move(options)) {}

Expected<std::unique_ptr<PreviewServer>> PreviewServer::start(SurfaceSource& source, Options options) {
    if (!std::ifstream(options.webDirectory + "/index.html"))
        return Error{"the preview page is not in " + options.webDirectory + " (no index.html)"};
    Expected<std::string> token = makeSecret();
    if (!token) return token.error();
    Expected<std::string> name = makeSecret(16);
    if (!name) return name.error();
    std::unique_ptr<PreviewServer> preview(new PreviewServer(source, std::move(options)));
    PreviewServer* raw = preview.get();
    preview->m_token = std::move(*token);
    preview->m_name = "preview-" + *name + ".localhost";
    preview->m_version = source.version();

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

    // One event per change of what is shown: the page then asks for the state once.
    preview->m_changes = source.subscribe([raw](std::uint64_t version) {
        raw->m_version = version;
        raw->m_server->publish(changedEvent(version, raw->m_source.hostReachable()));
        {
            std::lock_guard lock(raw->m_mutex);
            raw->m_changed = true;
        }
        raw->m_wake.notify_all();
    });
    preview->m_ticks->server = preview->m_server.get();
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
    return applicationIdentity().name + "_preview_" + std::to_string(m_port);
}

void PreviewServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Returns once no call to the listener is under way: it uses this preview.
    m_changes.reset();
    if (m_ticker.joinable()) m_ticker.join();
    {
        std::lock_guard lock(m_ticks->mutex);
        m_ticks->server = nullptr;
    }
    if (m_server) m_server->stop();
}

void PreviewServer::TapLog::add(const std::string& line) {
    // Outcomes are added on the host's threads while workers read the log for the state answer, so
    // both sides lock. Past the limit the oldest lines go first.
    std::lock_guard lock(mutex);
    lines.push_back(line);
    while (lines.size() > maxLogLines) lines.pop_front();
}

std::vector<std::string> PreviewServer::TapLog::all() {
    // Returns a copy made under the lock, so the caller can build its answer without holding it.
    std::lock_guard lock(mutex);
    return {lines.begin(), lines.end()};
}

std::vector<SurfaceKind> PreviewServer::timerDriven() {
    std::vector<SurfaceKind> moving;
    Expected<nlohmann::json> state = m_source.state(m_source.now());
    if (!state) return moving;
    for (const nlohmann::json& surface : state->value("surfaces", nlohmann::json::array()))
        if (surface.value("timerDriven", false))
            if (const Expected<SurfaceKind> kind = surfaceNamed(surface.value("name", std::string())))
                moving.push_back(*kind);
    return moving;
}

void PreviewServer::sendTick(const std::vector<SurfaceKind>& moving) {
    {
        std::lock_guard lock(m_ticks->mutex);
        // A host slower than the clock skips a tick rather than piling requests up.
        if (!m_ticks->server || m_ticks->inFlight) return;
        m_ticks->inFlight = true;
    }
    // The whole second the tick is for, when the clocks' texts change.
    const Date instant = Date::fromTimeIntervalSince1970(std::floor(m_source.now().timeIntervalSince1970()));
    // Every page is sent the same pictures, drawn once: a page that follows the clock
    // shows them without asking for anything.
    m_source.surfacesAt(
        moving, instant, 0, [sink = m_ticks, instant](std::vector<Expected<FaceSurface>> drawn) {
            // Base64 needs no escaping: the pictures are put in as they are, not passed
            // through the JSON writer, which would look at each of their bytes.
            std::string event = "event: tick\ndata: {\"time\":" +
                                std::to_string(static_cast<long long>(instant.timeIntervalSince1970())) +
                                ",\"surfaces\":[";
            bool first = true;
            for (const Expected<FaceSurface>& surface : drawn) {
                if (!surface || !surface->png) continue;
                nlohmann::json words{{"name", surfaceShortName(surface->kind)},
                                     {"revision", surface->revision},
                                     {"label", surface->info.value("description", std::string())}};
                std::string text = jsonBody(words);
                text.pop_back();  // its closing brace
                event += (first ? "" : ",") + text + ",\"png\":\"" + base64Encoded(*surface->png) + "\"}";
                first = false;
            }
            event += "]}\n\n";
            std::lock_guard lock(sink->mutex);
            if (sink->server) sink->server->publish(std::move(event));
            sink->inFlight = false;
        });
}

void PreviewServer::tick() {
    pthread_setname_np(pthread_self(), "previewticker");
    using namespace std::chrono;
    std::vector<SurfaceKind> moving;
    auto lastWritten = steady_clock::now();
    for (;;) {
        // Ticks come on the wall clock's whole seconds, when a countdown's text changes.
        // With nothing moving the ticker sleeps until a change, or until the streams are
        // owed a keep-alive.
        const auto now = system_clock::now();
        const auto nextSecond = time_point_cast<seconds>(now) + seconds(1);
        const auto keepAlive = lastWritten + seconds(keepAliveSeconds);
        bool changed = false;
        {
            std::unique_lock lock(m_mutex);
            const auto woken = [this] { return m_stopping || m_changed; };
            if (!moving.empty())
                m_wake.wait_until(lock, nextSecond, woken);
            else
                m_wake.wait_until(lock, keepAlive, woken);
            if (m_stopping) return;
            changed = std::exchange(m_changed, false);
        }
        if (changed) {
            moving = timerDriven();
            continue;
        }
        if (!moving.empty()) {
            sendTick(moving);
            lastWritten = steady_clock::now();
        } else if (steady_clock::now() >= keepAlive) {
            m_server->publish(": still here\n\n");
            lastWritten = steady_clock::now();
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
            {{"error", "this preview is its owner's: open the address it printed when it started"}}, 403);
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
            "retry: 1000\n\n" + changedEvent(m_version.load(), m_source.hostReachable())));
    if (path == "/api/state") return respond(state(request));
    if (path == "/api/surfaces") return respond(surfaces(request));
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
    const std::optional<Date> instant = requestedInstant(request, m_source.now());
    if (!instant) return badInstant();
    Expected<nlohmann::json> state = m_source.state(*instant);
    if (!state) {
        // The host went away (or does not answer): the page says so and waits.
        return answerJSON({{"hostReachable", false},
                           {"error", state.error().message},
                           {"version", m_source.version()},
                           {"log", m_log->all()}},
                          503);
    }
    nlohmann::json& answer = *state;
    answer["now"] = isoInstant(answer["now"]);
    answer["instant"] = isoInstant(answer["instant"]);
    if (answer["timeSpan"].is_object())
        answer["timeSpan"] = {{"start", isoInstant(answer["timeSpan"]["start"])},
                              {"end", isoInstant(answer["timeSpan"]["end"])}};
    for (nlohmann::json& surface : answer["surfaces"]) {
        surface.erase("timeSpan");
        surface.erase("darkBackground");
    }
    answer["hostReachable"] = true;
    answer["log"] = m_log->all();
    return answerJSON(answer);
}

HttpResponse PreviewServer::surface(const std::string& name, const HttpRequest& request) {
    const Expected<SurfaceKind> kind = surfaceNamed(name);
    if (!kind) return answerJSON({{"error", "no such surface"}}, 404);
    const std::optional<Date> instant = requestedInstant(request, m_source.now());
    if (!instant) return badInstant();
    // The host's kept picture: another page (or face) asking for the same one costs no encode.
    Expected<FaceSurface> surface = m_source.surface(*kind, *instant, 0);
    if (!surface)
        return answerJSON({{"error", surface.error().message}}, m_source.hostReachable() ? 404 : 503);
    HttpResponse response;
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Surface-Label", percentEncoded(surface->info.value("description", std::string())));
    response.setHeader("X-Surface-Revision", surface->revision);
    response.setHeader("X-Surface-Size",
                       std::to_string(surface->size.width) + "x" + std::to_string(surface->size.height));
    response.setContent(std::string(surface->png->text()), "image/png");
    return response;
}

HttpResponse PreviewServer::surfaces(const HttpRequest& request) {
    std::vector<SurfaceKind> kinds;
    const std::string names = request.queryValue("names").value_or("");
    for (std::size_t start = 0; start <= names.size();) {
        const std::size_t end = std::min(names.find(',', start), names.size());
        const Expected<SurfaceKind> kind = surfaceNamed(names.substr(start, end - start));
        if (!kind || std::find(kinds.begin(), kinds.end(), *kind) != kinds.end())
            return answerJSON({{"error", "names= takes surface names, each once, separated by commas"}}, 400);
        kinds.push_back(*kind);
        start = end + 1;
    }
    const std::optional<Date> instant = requestedInstant(request, m_source.now());
    if (!instant) return badInstant();
    if (!m_source.hostReachable()) return answerJSON({{"error", "the widget host is not answering"}}, 503);
    // The host's kept pictures, all in one request to it.
    std::vector<Expected<FaceSurface>> drawn = m_source.surfacesAt(kinds, *instant, 0);
    nlohmann::json listed = nlohmann::json::array();
    std::string pixels;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Expected<FaceSurface>& surface = drawn.at(i);
        if (!surface || !surface->png) {
            listed.push_back({{"name", surfaceShortName(kinds[i])},
                              {"error", surface ? std::string("no pixels") : surface.error().message}});
            continue;
        }
        const std::string_view png = surface->png->text();
        listed.push_back({{"name", surfaceShortName(kinds[i])},
                          {"revision", surface->revision},
                          {"label", surface->info.value("description", std::string())},
                          {"bytes", png.size()}});
        pixels += png;
    }
    HttpResponse response;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(jsonBody({{"surfaces", std::move(listed)}}) + "\n" + pixels,
                        "application/octet-stream");
    return response;
}

// A file of the page's folder, by its plain name: nothing in a subfolder, nothing
// hidden, nothing that is not a regular file.
HttpResponse PreviewServer::file(const std::string& name) const {
    // With no slash in the allowed characters and no leading dot, neither a path nor .. can get
    // through.
    const bool plainName =
        !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '-' || c == '_';
        });
    if (!plainName) return answerJSON({{"error", "not found"}}, 404);
    Expected<FileDescriptor> folder = FileDescriptor::openDirectory(URL::fileURL(m_options.webDirectory));
    // A folder that cannot be opened passes its error along, as does a failed open below, so each
    // failure ends in the same 404 and the client is not told which it was.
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
    m_source.tap(tap->surface, tap->point, [respond, log](TapOutcome outcome) {
        nlohmann::json result = outcome.toJSON();
        result["summary"] = outcome.summary();
        if (outcome.hit != TapOutcome::Hit::none) log->add(outcome.summary());
        respond(answerJSON(result));
    });
}
