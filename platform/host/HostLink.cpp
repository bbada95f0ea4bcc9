/*
 * Keeps a face attached to a widget host in another process and turns its JSON replies into
 * surfaces, states and tap outcomes. Each new connection goes through hello, then subscribe, and
 * only the answer to the second makes the link reachable; a lost connection undoes that until the
 * client reconnects. What the host said of itself, the reachable flags and a version counter are
 * shared between threads under m_mutex. Listeners are told of each step of that counter, while
 * requests check reachability first and again after a failure to choose their error.
 */
#include "platform/host/HostLink.h"

#include "platform/host/Base64.h"
#include "platform/host/transport/HostProtocol.h"

#include <unistd.h>

namespace {

// A tap waits for the app that performs it, up to the host's 5 s, and a little more.
constexpr auto tapTimeout = std::chrono::seconds(8);

}  // namespace

// A failed request yields an outcome with only its error set. Otherwise the fields are read one by
// one, and missing ones fall back to empty or false, so a reply without "hit" counts as hitting
// nothing.
TapOutcome tapOutcomeFromReply(const Reply& reply) {
    TapOutcome outcome;
    if (!reply) {
        outcome.error = reply.error().message;
        return outcome;
    }
    const nlohmann::json& fields = *reply;
    const std::string hit = fields.value("hit", std::string());
    outcome.hit = hit == "intent" ? TapOutcome::Hit::intent
                  : hit == "link" ? TapOutcome::Hit::link
                                  : TapOutcome::Hit::none;
    outcome.intentType = fields.value("intentType", std::string());
    outcome.parameters = fields.value("parameters", nlohmann::json::object());
    if (const auto url = fields.find("url"); url != fields.end() && url->is_string())
        outcome.url = URL::string(url->get<std::string>());
    // A link hit promises a URL to whoever reads the outcome, so one whose URL is missing or does
    // not parse is lowered to no hit.
    if (outcome.hit == TapOutcome::Hit::link && !outcome.url) outcome.hit = TapOutcome::Hit::none;
    outcome.performed = fields.value("performed", false);
    outcome.performedBy = fields.value("performedBy", std::string());
    if (const auto error = fields.find("error"); error != fields.end() && error->is_string())
        outcome.error = error->get<std::string>();
    return outcome;
}

HostLink::HostLink(Options options) : m_options(std::move(options)) {}

Expected<std::unique_ptr<HostLink>> HostLink::attach(Options options) {
    // The handlers below keep a bare pointer to the link, so it lives on the heap from the
    // beginning and keeps its address when the unique_ptr is returned.
    std::unique_ptr<HostLink> link(new HostLink(std::move(options)));
    HostLink* raw = link.get();
    TransportClient::Handlers handlers;
    handlers.connected = [raw](ConnectionId) { raw->connected(); };
    handlers.disconnected = [raw] { raw->lost(); };
    handlers.notification = [raw](ConnectionId, const nlohmann::json& message) {
        raw->onHostNotification(message);
    };
    link->m_client = std::make_unique<TransportClient>(
        link->m_options.socketPath, std::move(handlers),
        TransportClient::Options{.initialBackoff = std::chrono::milliseconds(100),
                                 .maxBackoff = std::chrono::milliseconds(500),
                                 .reconnect = true});
    if (Status started = link->m_client->start(); !started) return started.error();
    // Being connected is not enough: this waits until the subscription was answered too, so
    // device() and surfaces() are filled in when attach returns. A refused hello also ends here,
    // as a timeout.
    if (!link->waitUntilReachable(link->m_options.attachWait)) {
        link->m_client->stop();
        return Error{"no widget host answers at " + link->m_options.socketPath};
    }
    return link;
}

HostLink::~HostLink() {
    // The handlers and pending replies refer to this link, so the client is stopped while the
    // members they use still exist.
    if (m_client) m_client->stop();
}

std::string HostLink::describe() const {
    return "attached to the widget host on " + m_options.socketPath;
}

// On the client's loop thread, before anything else is sent on the new connection.
void HostLink::connected() {
    // The subscription is sent from the reply to hello, so a host that refuses the hello is never
    // asked for one. This runs again on each reconnection, which renews the subscription that
    // ended with the old connection.
    m_client->request(
        HostProtocol::hello(HostProtocol::Role::face, m_options.name, std::to_string(::getpid())),
        [this](Reply hello) {
            if (!hello) {
                if (m_options.log) m_options.log("the widget host refused: " + hello.error().message);
                return;
            }
            m_client->request(HostProtocol::subscribe(), [this](Reply reply) {
                if (!reply) {
                    if (m_options.log)
                        m_options.log("the widget host did not take the subscription: " +
                                      reply.error().message);
                    return;
                }
                subscribed(*reply);
            });
        });
}

void HostLink::subscribed(const nlohmann::json& reply) {
    FaceDevice device;
    const nlohmann::json described = reply.value("device", nlohmann::json::object());
    if (described.is_object()) {
        device.name = described.value("name", std::string());
        device.scale = described.value("scale", 1.0);
        device.hasDynamicIsland = described.value("hasDynamicIsland", false);
        device.islandCompactHeight = described.value("islandCompactHeight", 0.0);
    }
    std::vector<SurfaceKind> surfaces;
    for (const nlohmann::json& name : reply.value("surfaces", nlohmann::json::array()))
        if (name.is_string())
            if (Expected<SurfaceKind> kind = surfaceNamed(name.get<std::string>())) surfaces.push_back(*kind);
    std::uint64_t version = 0;
    {
        // Everything parsed above is put in place under one lock, together with the flag and the
        // version. The version rises by one here, in lost() and for each change heard: attaching,
        // losing the host and attaching again add three.
        std::lock_guard lock(m_mutex);
        m_device = std::move(device);
        m_widgetKind = reply.value("widgetKind", std::string());
        m_surfaces = std::move(surfaces);
        m_reachable = true;
        version = ++m_version;
    }
    // Those waiting to attach go on once the listeners were told, so that a listener
    // that subscribes then never hears of this late.
    m_listeners.notify(version);
    {
        std::lock_guard lock(m_mutex);
        m_toldReachable = true;
    }
    m_changed.notify_all();
}

void HostLink::lost() {
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        // A connection that ended before its subscription was answered never counted as reachable,
        // so there is nothing to tell. The device, widget kind and surfaces are kept, and their
        // getters go on giving the last known values while the host is away.
        if (!m_reachable) return;
        m_reachable = false;
        m_toldReachable = false;
        version = ++m_version;
    }
    m_changed.notify_all();
    m_listeners.notify(version);
}

void HostLink::onHostNotification(const nlohmann::json& message) {
    if (message.value("type", std::string()) != HostProtocol::Type::changed) return;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        // A change heard before subscribed() ran is dropped without loss, since subscribed()
        // raises the version and tells the listeners itself.
        if (!m_reachable) return;
        version = ++m_version;
    }
    m_listeners.notify(version);
}

bool HostLink::waitUntilReachable(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // m_reachable is set before the listeners are told and m_toldReachable after, so both are
    // needed. lost() also wakes this wait, but the condition then stays false and the waiting goes
    // on until the timeout.
    return m_changed.wait_for(lock, timeout, [this] { return m_reachable && m_toldReachable; });
}

bool HostLink::hostReachable() const {
    std::lock_guard lock(m_mutex);
    // Already true while subscribed() is telling the listeners, so a request made from a listener
    // passes this check.
    return m_reachable;
}

std::uint64_t HostLink::version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

FaceDevice HostLink::device() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

std::string HostLink::widgetKind() const {
    std::lock_guard lock(m_mutex);
    return m_widgetKind;
}

std::vector<SurfaceKind> HostLink::surfaces() const {
    std::lock_guard lock(m_mutex);
    return m_surfaces;
}

Error HostLink::unreachable() const {
    return Error{"the widget host on " + m_options.socketPath + " is not answering"};
}

Expected<nlohmann::json> HostLink::state(Date instant) {
    // Answers at once when the host is known to be away, instead of waiting for a request to fail.
    if (!hostReachable()) return unreachable();
    Reply reply = m_client->requestAndWait(HostProtocol::state(instant.timeIntervalSince1970()),
                                           m_options.requestTimeout);
    // The link may have gone down during the request; asking again tells an error the host
    // reported from a host that is gone.
    if (!reply) return hostReachable() ? Error{reply.error().message} : unreachable();
    // These belong to the message that carried the state, not to the state itself.
    for (const char* transport : {"ok", "id", "type"}) reply->erase(transport);
    // The version the face counts, not the host's own.
    (*reply)["version"] = version();
    return reply;
}

namespace {

// One surface as the host answers it: its info, its scale and its pixels in base64
// (in the answer, or given apart, as a batch sends them).
Expected<FaceSurface> drawnSurfaceIn(const nlohmann::json& answer, double scale,
                                     std::optional<std::string_view> pictures = std::nullopt) {
    if (!answer.is_object()) return Error{"the host sent a surface that is not one"};
    // In a batch a single surface can fail on its own; its error stays with that surface and the
    // others are unaffected.
    if (const auto error = answer.find("error"); error != answer.end() && error->is_string())
        return Error{error->get<std::string>()};
    Expected<FaceSurface> surface = FaceSurface::fromInfo(answer.value("surface", nlohmann::json()));
    if (!surface) return surface.error();
    if (!pictures) {
        const auto png = answer.find("png");
        if (png == answer.end() || !png->is_string())
            return Error{"the host sent a surface without its pixels"};
        // Only a view into the answer's own string, which the caller keeps alive during this call,
        // so the base64 text is not copied.
        pictures = png->get_ref<const std::string&>();
    }
    if (pictures->empty()) return Error{"the host sent a surface without its pixels"};
    Expected<Data> pixels = base64Decoded(*pictures);
    if (!pixels) return Error{"the host sent a surface whose pixels are " + pixels.error().message};
    // The scale the host says it drew at wins over the one asked for, which serves only when the
    // answer names none.
    surface->scale = answer.value("scale", scale);
    surface->png = std::make_shared<const Data>(std::move(*pixels));
    return surface;
}

std::vector<std::string> namesOf(const std::vector<SurfaceKind>& kinds) {
    std::vector<std::string> names;
    for (SurfaceKind kind : kinds) names.emplace_back(surfaceShortName(kind));
    return names;
}

}  // namespace

Expected<FaceSurface> HostLink::surface(SurfaceKind kind, Date instant, double scale) {
    if (!hostReachable()) return unreachable();
    Reply reply = m_client->requestAndWait(
        HostProtocol::surface(surfaceShortName(kind), instant.timeIntervalSince1970(), scale),
        m_options.requestTimeout);
    if (!reply) return hostReachable() ? Error{reply.error().message} : unreachable();
    return drawnSurfaceIn(*reply, scale);
}

std::vector<Expected<FaceSurface>> HostLink::drawnSurfaces(const Reply& reply, std::size_t count,
                                                           double scale) const {
    // The result has exactly `count` entries even when the whole request failed, so a caller can
    // match results to the kinds it asked for by position.
    const auto all = [&](const Error& error) { return std::vector<Expected<FaceSurface>>(count, error); };
    if (!reply) return all(hostReachable() ? Error{reply.error().message} : unreachable());
    const auto answers = reply->find("surfaces");
    const auto pngs = reply->find("pngs");
    // Answers are matched to kinds by position alone, so a list of another length is rejected as a
    // whole rather than paired wrongly.
    if (answers == reply->end() || !answers->is_array() || answers->size() != count || pngs == reply->end() ||
        !pngs->is_string())
        return all(Error{"the host did not answer for each surface asked"});
    // The pictures come apart from the words, in one text, in the order asked.
    const std::string_view pictures = pngs->get_ref<const std::string&>();
    std::vector<Expected<FaceSurface>> drawn;
    drawn.reserve(count);
    std::size_t from = 0;
    for (const nlohmann::json& answer : *answers) {
        // Base64 has no commas, so each one ends a picture. In "AA,,BB" the first turn finds comma
        // 2 and takes "AA", the second starts at 3 and takes nothing, the third starts at 4, finds
        // no comma and takes "BB" up to 6. A fourth would start at 7, past the end; the min with
        // the size turns that into an empty picture, where substr would throw, and drawnSurfaceIn
        // reports the missing pixels.
        const std::size_t comma = std::min(pictures.find(',', from), pictures.size());
        drawn.push_back(drawnSurfaceIn(
            answer, scale, pictures.substr(std::min(from, comma), comma - std::min(from, comma))));
        // Moves on even when the answer was an error, so such an entry uses up a place among the
        // pictures too.
        from = comma + 1;
    }
    return drawn;
}

std::vector<Expected<FaceSurface>> HostLink::surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant,
                                                        double scale) {
    // No kinds means no request, and an empty result even while the host is away.
    if (kinds.empty()) return {};
    if (!hostReachable()) return std::vector<Expected<FaceSurface>>(kinds.size(), unreachable());
    const Reply reply = m_client->requestAndWait(
        HostProtocol::surfaces(namesOf(kinds), instant.timeIntervalSince1970(), scale),
        m_options.requestTimeout);
    return drawnSurfaces(reply, kinds.size(), scale);
}

void HostLink::surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant, double scale,
                          SurfacesDone done) {
    // Here and on the next line `done` runs before this method returns, on the caller's thread;
    // otherwise it runs when the reply or its failure arrives. Callers must not hold a lock that
    // `done` takes.
    if (kinds.empty()) return done({});
    if (!hostReachable()) return done(std::vector<Expected<FaceSurface>>(kinds.size(), unreachable()));
    m_client->request(
        HostProtocol::surfaces(namesOf(kinds), instant.timeIntervalSince1970(), scale),
        [this, count = kinds.size(), scale, done = std::move(done)](Reply reply) {
            done(drawnSurfaces(reply, count, scale));
        },
        m_options.requestTimeout);
}

void HostLink::tap(SurfaceKind kind, Point point, std::function<void(TapOutcome)> done) {
    // Reachability is not checked beforehand, unlike for surfaces; a request that fails comes back
    // through the callback, where the error is replaced by the clearer one if the host is gone.
    m_client->request(
        HostProtocol::tap(surfaceShortName(kind), point.x, point.y, true),
        [this, done](Reply reply) {
            TapOutcome outcome = tapOutcomeFromReply(reply);
            if (!reply && !hostReachable()) outcome.error = unreachable().message;
            done(std::move(outcome));
        },
        tapTimeout);
}

ChangeObservers::Subscription HostLink::subscribe(ChangeObservers::Observer listener) {
    // The listener receives this link's own version, not the host's, and is called with m_mutex
    // released.
    return m_listeners.subscribe(std::move(listener));
}
