#include "platform/host/WidgetHost.h"

#include "platform/appintents/AppIntent.h"
#include "platform/host/ActivitySurface.h"
#include "platform/host/SurfaceInspection.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "platform/ui/ViewDump.h"

#include <algorithm>
#include <future>

namespace {

using Clock = std::chrono::steady_clock;

// The worker looks at the timelines' schedule at least this often, so a change of
// the wall clock (or an entry due soon) is never waited out for long.
constexpr auto longestIdleWait = std::chrono::seconds(1);

// A host that does not speak an app's protocol answers its hello and then closes the
// connection; the pause lets the answer leave first.
constexpr auto closeAfterRefusal = std::chrono::milliseconds(200);

std::string describe(const nlohmann::json& parameters) {
    std::string text;
    if (!parameters.is_object()) return text;
    for (const auto& [name, value] : parameters.items()) {
        if (!text.empty()) text += " ";
        text += name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

}  // namespace

WidgetHost::WidgetHost(Options options)
    : m_options(std::move(options)),
      m_profile(m_options.profile ? *m_options.profile : DeviceProfile::defaultProfile()) {
    if (!m_options.now) m_options.now = [] { return Date::now(); };
}

Expected<std::unique_ptr<WidgetHost>> WidgetHost::start(Options options) {
    std::unique_ptr<WidgetHost> host(new WidgetHost(std::move(options)));

    Expected<std::vector<WidgetConfiguration>> widgets = startExtension(host->m_options.entry);
    if (!widgets) return Error{"the extension did not start: " + widgets.error().message};
    std::vector<AnyStaticConfiguration> staticWidgets;
    std::vector<AnyActivityConfiguration> activityWidgets;
    for (const WidgetConfiguration& widget : *widgets) {
        if (const auto* configuration = widget.staticConfiguration()) staticWidgets.push_back(*configuration);
        if (const auto* configuration = widget.activityConfiguration())
            activityWidgets.push_back(*configuration);
    }
    if (!host->m_options.widgetKind.empty()) {
        host->m_widgetKind = host->m_options.widgetKind;
        if (std::none_of(staticWidgets.begin(), staticWidgets.end(),
                         [&](const AnyStaticConfiguration& w) { return w.kind() == host->m_widgetKind; }))
            return Error{"the extension has no widget of kind " + host->m_widgetKind};
    } else if (!staticWidgets.empty()) {
        host->m_widgetKind = staticWidgets.front().kind();
    }

    WidgetHost* raw = host.get();
    host->m_timelines = std::make_unique<WidgetTimelines>(
        std::move(staticWidgets),
        WidgetTimelines::Options{
            .profile = &host->m_profile,
            .minimumPolicyInterval = host->m_options.minimumPolicyReloadInterval,
            .changed = [raw] { raw->changed(); },
            .explained = [raw](const std::string& kind,
                               const std::string& reason) { raw->log("widget " + kind + ": " + reason); }});
    host->m_activities = std::make_unique<ActivityStore>(std::move(activityWidgets));

    // Placeholders first, while the timelines load on the worker.
    host->m_timelines->showPlaceholders(host->now());
    host->m_worker = std::thread([raw] { raw->work(); });
    host->post([raw] { raw->m_timelines->reload({}, raw->now()); });

    if (Status listening = host->listen(); !listening) return listening.error();
    host->log("listening on " + host->m_socketPath);
    return host;
}

Status WidgetHost::listen() {
    Expected<std::string> folder = m_options.runtimeDirectory.empty()
                                       ? RuntimeDirectory::resolve()
                                       : RuntimeDirectory::prepare(m_options.runtimeDirectory);
    if (!folder) return folder.error();
    Expected<std::string> path = RuntimeDirectory::hostSocketPath(*folder);
    if (!path) return path.error();

    TransportServer::Handlers handlers;
    handlers.endpoint.connected = [this](ConnectionId connection, const PeerCredentials& peer) {
        onConnected(connection, peer);
    };
    handlers.endpoint.disconnected = [this](ConnectionId connection) { onDisconnected(connection); };
    handlers.endpoint.request = [this](ConnectionId connection, const nlohmann::json& message,
                                       Responder responder) {
        onRequest(connection, message, std::move(responder));
    };
    handlers.refused = [this](const std::optional<PeerCredentials>& peer, const std::string& reason) {
        log("refused a connection" + (peer ? " from pid " + std::to_string(peer->pid) : std::string()) +
            ": " + reason);
    };
    // With every slot taken, the peer that has kept silent longest makes room: an app
    // that restarts says hello at once, so silent peers cannot keep it out.
    handlers.evict = [this]() -> std::optional<ConnectionId> {
        std::lock_guard lock(m_peersMutex);
        std::optional<std::pair<ConnectionId, Clock::time_point>> oldest;
        for (const auto& [connection, peer] : m_peers)
            if (!peer.saidHello && (!oldest || peer.connectedAt < oldest->second))
                oldest = std::make_pair(connection, peer.connectedAt);
        if (!oldest) return std::nullopt;
        log("closed a silent connection to make room for a new one");
        return oldest->first;
    };
    Expected<std::unique_ptr<TransportServer>> server = TransportServer::listen(*path, std::move(handlers));
    if (!server) return server.error();
    m_server = std::move(*server);
    m_socketPath = *path;
    return success();
}

WidgetHost::~WidgetHost() {
    stop();
}

void WidgetHost::stop() {
    std::call_once(m_stopped, [this] {
        // The socket first, so nothing new arrives; taps in flight are told the
        // connection closed.
        if (m_server) m_server->stop();
        {
            std::lock_guard lock(m_workMutex);
            m_stopping = true;
        }
        m_workChanged.notify_all();
        if (m_worker.joinable()) m_worker.join();
    });
}

void WidgetHost::log(const std::string& line) const {
    if (m_options.log) m_options.log(line);
}

void WidgetHost::debug(const std::string& line) const {
    if (m_options.debugLog) m_options.debugLog(line);
}

void WidgetHost::changed() {
    m_observers.notify(++m_version);
}

// ---------------------------------------------------------------------------
// The worker: timeline loads and what the timelines schedule.

bool WidgetHost::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_workMutex);
        if (m_stopping) return false;
        m_jobs.push_back(std::move(job));
    }
    m_workChanged.notify_all();
    return true;
}

void WidgetHost::postAfter(std::chrono::milliseconds delay, std::function<void()> job) {
    {
        std::lock_guard lock(m_workMutex);
        if (m_stopping) return;
        m_delayedJobs.emplace(Clock::now() + delay, std::move(job));
    }
    m_workChanged.notify_all();
}

void WidgetHost::work() {
    std::unique_lock lock(m_workMutex);
    while (!m_stopping) {
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (!m_delayedJobs.empty() && m_delayedJobs.begin()->first <= Clock::now()) {
            std::function<void()> job = std::move(m_delayedJobs.begin()->second);
            m_delayedJobs.erase(m_delayedJobs.begin());
            lock.unlock();
            job();
            lock.lock();
            continue;
        }

        lock.unlock();
        const Date now = this->now();
        std::optional<Date> next = m_timelines->nextEvent(now);
        if (next && *next <= now) {
            m_timelines->runDue(now);
            lock.lock();
            continue;
        }
        lock.lock();

        auto wakeAt = Clock::now() + longestIdleWait;
        if (next) {
            const auto untilNext = std::chrono::duration<double>(next->timeIntervalSince(now));
            wakeAt = std::min(wakeAt, Clock::now() + std::chrono::duration_cast<Clock::duration>(untilNext));
        }
        if (!m_delayedJobs.empty()) wakeAt = std::min(wakeAt, m_delayedJobs.begin()->first);
        m_workChanged.wait_until(lock, wakeAt, [this] { return m_stopping || !m_jobs.empty(); });
    }
}

void WidgetHost::waitUntilIdle() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done] { done->set_value(); });
    // A stopped host runs nothing more; there is nothing to wait for then.
    finished.wait_for(std::chrono::seconds(10));
}

WidgetHost::ReloadOutcome WidgetHost::reloadTimelines(std::string_view kind) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = done->get_future();
    std::string name(kind);
    if (!post([this, done, name] { done->set_value(m_timelines->reload(name, now())); }))
        return ReloadOutcome::stopped;
    if (answer.wait_for(reloadWaitLimit) != std::future_status::ready) return ReloadOutcome::timedOut;
    try {
        return answer.get() ? ReloadOutcome::reloaded : ReloadOutcome::unknownKind;
    } catch (const std::future_error&) {
        // A worker that stops first drops the job, and with it the promise.
        return ReloadOutcome::stopped;
    }
}

void WidgetHost::reloadAllTimelines() {
    reloadTimelines({});
}

// ---------------------------------------------------------------------------
// Surfaces

std::vector<SurfaceKind> WidgetHost::surfaces() const {
    std::vector<SurfaceKind> result;
    for (SurfaceKind kind : allSurfaceKinds())
        if (m_profile.supports(kind)) result.push_back(kind);
    return result;
}

Expected<LaidOutSurface> WidgetHost::layoutSurface(SurfaceKind kind, Date instant) const {
    Expected<std::shared_ptr<const LaidOutSurface>> kept = keptLayout(kind, instant);
    if (!kept) return kept.error();
    return **kept;
}

Expected<std::shared_ptr<const LaidOutSurface>> WidgetHost::keptLayout(SurfaceKind kind, Date instant) const {
    Expected<SurfaceCache::Kept> kept = keptSurface(kind, instant);
    if (!kept) return kept.error();
    return std::move(kept->surface);
}

Expected<SurfaceCache::Kept> WidgetHost::keptSurface(SurfaceKind kind, Date instant) const {
    // The revision is read before the layout: a change in between then only makes the
    // next look lay out again, where the other order could keep an old layout under the
    // new revision.
    const std::string revision = revisionAt(kind, instant);
    if (std::optional<SurfaceCache::Kept> kept = m_cache.find(kind, revision, instant)) return *kept;
    Expected<LaidOutSurface> surface = layoutSurfaceAfresh(kind, instant);
    if (!surface) return surface.error();
    auto shared = std::make_shared<const LaidOutSurface>(std::move(*surface));
    m_cache.keep(kind, revision, instant, shared);
    return SurfaceCache::Kept{std::move(shared), nullptr};
}

Expected<LaidOutSurface> WidgetHost::layoutSurfaceAfresh(SurfaceKind kind, Date instant) const {
    if (!m_profile.supports(kind))
        return Error{"the device " + m_profile.name + " has no " + std::string(surfaceShortName(kind)) +
                     " surface"};
    const SurfaceLayoutOptions options{.profile = &m_profile, .instant = instant, .environment = {}};
    if (isWidgetSurface(kind)) {
        const WidgetFamily family = widgetFamilyOf(kind);
        std::optional<ShownEntry> shown = m_timelines->shown(m_widgetKind, family, instant);
        if (!shown)
            return Error{"no widget is shown in the " + std::string(surfaceShortName(kind)) + " family"};
        return layoutWidgetDecoded([&] { return shown->entry.view(family); }, family, m_renderer, options);
    }
    std::optional<HostedActivity> activity = m_activities->current();
    if (!activity) return Error{"no Live Activity is running"};
    // An ended activity stays on the lock screen but leaves the island.
    if (kind != SurfaceKind::lockScreen && !activity->active) return Error{"no Live Activity is running"};
    return layoutActivitySurface(activity->presentation, kind, m_renderer.measurer(), options);
}

std::string WidgetHost::revision(SurfaceKind kind) const {
    return revisionAt(kind, now());
}

std::string WidgetHost::revisionAt(SurfaceKind kind, Date instant) const {
    if (isWidgetSurface(kind)) {
        std::optional<ShownEntry> shown = m_timelines->shown(m_widgetKind, widgetFamilyOf(kind), instant);
        return shown ? "w" + shown->revision : "none";
    }
    std::optional<HostedActivity> activity = m_activities->current();
    if (!activity || (kind != SurfaceKind::lockScreen && !activity->active)) return "none";
    return "a" + std::to_string(activity->revision);
}

Expected<Data> WidgetHost::renderPNG(const LaidOutSurface& surface) const {
    return m_renderer.renderPNG(renderSurfaceOf(surface, surface.scale), surface.trees);
}

PngFrameHistory& WidgetHost::frameHistory(SurfaceKind kind) const {
    std::lock_guard lock(m_historiesMutex);
    std::unique_ptr<PngFrameHistory>& history = m_histories[kind];
    if (!history) history = std::make_unique<PngFrameHistory>();
    return *history;
}

Expected<WidgetHost::SurfaceImage> WidgetHost::surfaceImage(SurfaceKind kind, Date instant) const {
    std::string revision = revisionAt(kind, instant);
    Expected<SurfaceCache::Kept> kept = keptSurface(kind, instant);
    if (!kept) return kept.error();
    if (!kept->png) {
        // A surface that moves with the clock is drawn again every second with most of its
        // rows as they were: its frames share a history, so only the changed rows are encoded.
        Expected<Data> png = isTimerDriven(*kept->surface)
                                 ? m_renderer.renderPNG(renderSurfaceOf(*kept->surface, kept->surface->scale),
                                                        kept->surface->trees, frameHistory(kind))
                                 : renderPNG(*kept->surface);
        if (!png) return png.error();
        kept->png = std::make_shared<const Data>(std::move(png).value());
        m_cache.keepPicture(kind, kept->surface, kept->png);
    }
    return SurfaceImage{std::move(kept->png), *kept->surface, std::move(revision)};
}

// ---------------------------------------------------------------------------
// Taps

std::optional<std::pair<ConnectionId, WidgetHost::Peer>> WidgetHost::appFor(
    const std::string& intentType, const std::string& appName) const {
    std::lock_guard lock(m_peersMutex);
    std::optional<std::pair<ConnectionId, Peer>> best;
    for (const auto& [connection, peer] : m_peers) {
        if (peer.role != HostProtocol::Role::app) continue;
        if (!intentType.empty() &&
            std::find(peer.intentTypes.begin(), peer.intentTypes.end(), intentType) == peer.intentTypes.end())
            continue;
        if (!appName.empty() && peer.name != appName) continue;
        if (!best || peer.helloOrder > best->second.helloOrder) best = std::make_pair(connection, peer);
    }
    return best;
}

bool WidgetHost::canPerform(const ButtonIntent& intent) const {
    const auto* appIntent = dynamic_cast<const AppIntent*>(&intent);
    if (appIntent && !performsInAppProcess(appIntent->kind())) return true;
    return appFor(intent.intentTypeName(), {}).has_value();
}

void WidgetHost::tap(SurfaceKind kind, Point point, bool perform, std::function<void(TapOutcome)> done) {
    TapOutcome outcome;
    Expected<std::shared_ptr<const LaidOutSurface>> surface = keptLayout(kind, now());
    if (!surface) {
        outcome.error = surface.error().message;
        return done(std::move(outcome));
    }
    const SurfaceHit hit = ::hitTest(**surface, point);
    outcome = TapOutcome::of(hit);
    if (!perform || outcome.hit == TapOutcome::Hit::none) return done(std::move(outcome));

    if (outcome.hit == TapOutcome::Hit::intent) {
        // Intents of the kinds the system performs in the app's process go there; any
        // other runs where it was made, here, off the transport's thread.
        const auto* intent = dynamic_cast<const AppIntent*>(hit.intent.get());
        if (intent && !performsInAppProcess(intent->kind())) {
            std::shared_ptr<const ButtonIntent> keep = hit.intent;
            const bool queued = post([outcome, keep, intent, done]() mutable {
                Expected<IntentResult> result = intent->perform();
                outcome.performed = static_cast<bool>(result);
                outcome.performedBy = "host";
                if (!result) outcome.error = result.error().message;
                done(std::move(outcome));
            });
            if (!queued) {
                outcome.error = "the host is stopping";
                done(std::move(outcome));
            }
            return;
        }
        auto app = appFor(outcome.intentType, {});
        if (!app) {
            outcome.error = "no connected app performs " + outcome.intentType;
            return done(std::move(outcome));
        }
        const nlohmann::json message = HostProtocol::performIntent(outcome.intentType, outcome.parameters);
        return performInApp(std::move(outcome), message, app->first, app->second.name, std::move(done));
    }

    // The activity's link goes to the app that started it; a widget's to the app.
    std::string owner;
    if (!isWidgetSurface(kind))
        if (auto activity = m_activities->current()) owner = activity->owner.appName;
    auto app = appFor({}, owner);
    if (!app && !owner.empty()) app = appFor({}, {});
    if (!app) {
        outcome.error = "no connected app opens " + outcome.url->absoluteString();
        return done(std::move(outcome));
    }
    const nlohmann::json message = HostProtocol::openURL(outcome.url->absoluteString());
    performInApp(std::move(outcome), message, app->first, app->second.name, std::move(done));
}

void WidgetHost::performInApp(TapOutcome outcome, const nlohmann::json& message, ConnectionId connection,
                              const std::string& appName, std::function<void(TapOutcome)> done) {
    const std::string what = outcome.hit == TapOutcome::Hit::intent
                                 ? outcome.intentType + " " + describe(outcome.parameters)
                                 : outcome.url->absoluteString();
    // Answered on the transport's thread when the app replies, times out or goes away.
    m_server->request(
        connection, message,
        [this, outcome, appName, what, done](Expected<nlohmann::json> reply) mutable {
            outcome.performedBy = appName;
            outcome.performed = static_cast<bool>(reply);
            if (!reply) outcome.error = reply.error().message;
            log((outcome.performed ? "performed " : "could not perform ") + what + " in " + appName +
                (reply ? std::string() : ": " + reply.error().message));
            done(std::move(outcome));
        },
        m_options.appReplyTimeout);
}

TapOutcome WidgetHost::tapAndWait(SurfaceKind kind, Point point, bool perform) {
    auto promise = std::make_shared<std::promise<TapOutcome>>();
    std::future<TapOutcome> answer = promise->get_future();
    tap(kind, point, perform, [promise](TapOutcome outcome) { promise->set_value(std::move(outcome)); });
    // The transport answers every request within the app's time, so this is a backstop.
    if (answer.wait_for(m_options.appReplyTimeout + std::chrono::seconds(2)) != std::future_status::ready) {
        TapOutcome late;
        late.error = "the tap got no answer";
        return late;
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        TapOutcome dropped;
        dropped.error = "the host stopped before the tap was answered";
        return dropped;
    }
}

// ---------------------------------------------------------------------------
// The socket

void WidgetHost::onConnected(ConnectionId connection, const PeerCredentials& peer) {
    {
        std::lock_guard lock(m_peersMutex);
        Peer& known = m_peers[connection];
        known.pid = peer.pid;
        known.connectedAt = Clock::now();
        known.lastHeard = known.connectedAt;
    }
    postAfter(m_options.helloDeadline, [this, connection] { closeIfSilent(connection); });
}

void WidgetHost::closeIfSilent(ConnectionId connection) {
    pid_t pid = 0;
    {
        std::lock_guard lock(m_peersMutex);
        auto found = m_peers.find(connection);
        if (found == m_peers.end() || found->second.saidHello) return;
        pid = found->second.pid;
    }
    log("closed a connection from pid " + std::to_string(pid) + ": no hello within " +
        std::to_string(m_options.helloDeadline.count()) + " ms");
    m_server->close(connection);
}

void WidgetHost::closeIfIdle(ConnectionId connection) {
    Clock::duration quiet{};
    {
        std::lock_guard lock(m_peersMutex);
        auto found = m_peers.find(connection);
        // Apps and faces stay connected as long as they run; tools ask and go.
        if (found == m_peers.end() || found->second.role == HostProtocol::Role::app ||
            found->second.role == HostProtocol::Role::face)
            return;
        quiet = Clock::now() - found->second.lastHeard;
    }
    if (quiet < m_options.toolIdleTimeout) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_options.toolIdleTimeout - quiet);
        postAfter(left + std::chrono::milliseconds(1), [this, connection] { closeIfIdle(connection); });
        return;
    }
    log("closed an idle tool connection (nothing for " + std::to_string(m_options.toolIdleTimeout.count()) +
        " ms)");
    m_server->close(connection);
}

void WidgetHost::refuseAndClose(ConnectionId connection, const Responder& responder,
                                const std::string& error) {
    responder.fail(error);
    postAfter(closeAfterRefusal, [this, connection] {
        if (m_server) m_server->close(connection);
    });
}

void WidgetHost::onDisconnected(ConnectionId connection) {
    Peer gone;
    {
        std::lock_guard lock(m_peersMutex);
        auto found = m_peers.find(connection);
        if (found == m_peers.end()) return;
        gone = found->second;
        m_peers.erase(found);
    }
    // An app that goes away keeps its activities: it may only be reconnecting. Who is
    // connected is shown, so watchers hear of it.
    if (gone.saidHello && gone.role == HostProtocol::Role::app) {
        log("app " + gone.name + " disconnected");
        changed();
    }
}

ActivityOwner WidgetHost::ownerOf(ConnectionId connection) const {
    std::lock_guard lock(m_peersMutex);
    auto found = m_peers.find(connection);
    if (found == m_peers.end()) return {};
    return {found->second.name, found->second.instance};
}

void WidgetHost::onHello(const HostRequest& request) {
    const ConnectionId connection = request.connection;
    const nlohmann::json& message = request.message;
    const Responder& responder = request.responder;
    const nlohmann::json protocol = message.value("protocol", nlohmann::json());
    if (!protocol.is_number_integer() || protocol.get<std::int64_t>() != HostProtocol::version)
        return refuseAndClose(connection, responder,
                              "this host speaks protocol " + std::to_string(HostProtocol::version) +
                                  ", not " + protocol.dump());
    Peer peer;
    bool firstHello = false;
    {
        std::lock_guard lock(m_peersMutex);
        Peer& known = m_peers[connection];
        firstHello = !known.saidHello;
        known.saidHello = true;
        known.role = message.value("role", std::string(HostProtocol::Role::tool));
        known.name = message.value("name", std::string());
        known.instance = message.value("instance", std::string());
        known.intentTypes.clear();
        if (const auto types = message.find("intentTypes"); types != message.end() && types->is_array())
            for (const auto& type : *types)
                if (type.is_string()) known.intentTypes.push_back(type.get<std::string>());
        known.helloOrder = m_nextHello++;
        peer = known;
    }
    responder.reply();
    if (peer.role != HostProtocol::Role::app) {
        if (firstHello) postAfter(m_options.toolIdleTimeout, [this, connection] { closeIfIdle(connection); });
        return;
    }
    log("app " + peer.name + " connected (pid " + std::to_string(peer.pid) + ")");
    changed();
    // A new run of an app makes the activities of its earlier runs stale.
    if (const std::size_t ended = m_activities->endStale(peer.name, peer.instance); ended > 0) {
        log("ended " + std::to_string(ended) + " activities of an earlier run of " + peer.name);
        changed();
    }
}

void WidgetHost::onTap(const HostRequest& request) {
    const nlohmann::json& message = request.message;
    const Responder& responder = request.responder;
    const Expected<SurfaceKind> kind = surfaceNamed(message.value("surface", std::string()));
    if (!kind) return responder.fail(kind.error().message);
    const auto x = message.find("x");
    const auto y = message.find("y");
    if (x == message.end() || y == message.end() || !x->is_number() || !y->is_number())
        return responder.fail("a tap needs the numbers \"x\" and \"y\"");
    const bool perform = message.value("perform", false);
    tap(*kind, {x->get<double>(), y->get<double>()}, perform, [responder](TapOutcome outcome) {
        // A tap on a surface that shows nothing is answered as a failure; anything
        // that was hit is answered with what came of it.
        if (outcome.hit == TapOutcome::Hit::none && outcome.error) return responder.fail(*outcome.error);
        responder.reply(outcome.toJSON());
    });
}

void WidgetHost::onReloadTimelines(const HostRequest& request) {
    const bool all = request.message.value("type", std::string()) == HostProtocol::Type::reloadAllTimelines;
    const std::string kind = all ? std::string() : request.message.value("kind", std::string());
    if (!all && kind.empty()) return request.responder.fail("reloadTimelines needs the widget's \"kind\"");
    ++m_appReloads;
    debug(kind.empty() ? "reload of every widget's timelines" : "reload of the timelines of " + kind);
    // Answered once the new timelines are in place.
    post([this, kind, responder = request.responder] {
        if (m_timelines->reload(kind, now()))
            responder.reply();
        else
            responder.fail("the extension has no widget of kind " + kind);
    });
}

void WidgetHost::onRequestActivity(const HostRequest& request) {
    const nlohmann::json& message = request.message;
    const std::string id = message.value("activityId", std::string());
    const std::string attributesType = message.value("attributesType", std::string());
    const Status started =
        m_activities->request(id, attributesType, message.value("attributes", nlohmann::json()),
                              message.value("contentState", nlohmann::json()), ownerOf(request.connection));
    if (!started) {
        log("refused activity " + id + ": " + started.error().message);
        return request.responder.fail(started.error().message);
    }
    log("activity " + id + " started");
    changed();
    request.responder.reply({{"activityId", id}});
}

void WidgetHost::onUpdateActivity(const HostRequest& request) {
    const std::string id = request.message.value("activityId", std::string());
    bool didChange = false;
    const Status updated =
        m_activities->update(id, request.message.value("contentState", nlohmann::json()), &didChange);
    if (!updated) {
        log("refused an update of activity " + id + ": " + updated.error().message);
        return request.responder.fail(updated.error().message);
    }
    debug("activity " + id + (didChange ? " updated" : " sent an update that changes nothing"));
    if (didChange) changed();
    request.responder.reply();
}

void WidgetHost::onEndActivity(const HostRequest& request) {
    const std::string id = request.message.value("activityId", std::string());
    std::optional<nlohmann::json> finalState;
    if (auto state = request.message.find("contentState");
        state != request.message.end() && !state->is_null())
        finalState = *state;
    const bool known = m_activities->activity(id).has_value();
    const Status ended = m_activities->end(id, finalState);
    if (known) {
        log("activity " + id + " ended");
        changed();
    }
    if (!ended) return request.responder.fail(ended.error().message);
    request.responder.reply();
}

void WidgetHost::onStatus(const HostRequest& request) {
    request.responder.reply(status());
}

// Every request the host answers, by its type. Only hello may come first; the rest need
// the connection to have said it.
const std::vector<WidgetHost::Route>& WidgetHost::routes() {
    namespace Type = HostProtocol::Type;
    static const std::vector<Route> table{
        {Type::hello, Route::Access::anyone, &WidgetHost::onHello},
        {Type::reloadTimelines, Route::Access::afterHello, &WidgetHost::onReloadTimelines},
        {Type::reloadAllTimelines, Route::Access::afterHello, &WidgetHost::onReloadTimelines},
        {Type::requestActivity, Route::Access::afterHello, &WidgetHost::onRequestActivity},
        {Type::updateActivity, Route::Access::afterHello, &WidgetHost::onUpdateActivity},
        {Type::endActivity, Route::Access::afterHello, &WidgetHost::onEndActivity},
        {Type::tap, Route::Access::afterHello, &WidgetHost::onTap},
        {Type::status, Route::Access::afterHello, &WidgetHost::onStatus},
    };
    return table;
}

void WidgetHost::onRequest(ConnectionId connection, const nlohmann::json& message, Responder responder) {
    const std::string type = message.value("type", std::string());
    bool saidHello = false;
    {
        std::lock_guard lock(m_peersMutex);
        if (auto found = m_peers.find(connection); found != m_peers.end()) {
            found->second.lastHeard = Clock::now();
            saidHello = found->second.saidHello;
        }
    }
    const auto& table = routes();
    const auto route =
        std::find_if(table.begin(), table.end(), [&](const Route& r) { return r.type == type; });
    if (!saidHello && (route == table.end() || route->access != Route::Access::anyone))
        return refuseAndClose(connection, responder,
                              "say hello first: the first message on a connection is \"hello\"");
    const HostRequest request{connection, message, responder};
    if (route != table.end()) return (this->*(route->handle))(request);
    RequestHandler handler;
    {
        std::lock_guard lock(m_handlersMutex);
        if (const auto found = m_handlers.find(type); found != m_handlers.end()) handler = found->second;
    }
    if (!handler) return responder.fail("unknown message type " + type);
    handler(request);
}

void WidgetHost::handleRequests(std::string type, RequestHandler handler) {
    std::lock_guard lock(m_handlersMutex);
    m_handlers[std::move(type)] = std::move(handler);
}

void WidgetHost::send(ConnectionId connection, nlohmann::json message) {
    if (m_server) m_server->send(connection, std::move(message));
}

nlohmann::json WidgetHost::status() const {
    nlohmann::json apps = nlohmann::json::array();
    {
        std::lock_guard lock(m_peersMutex);
        for (const auto& [connection, peer] : m_peers)
            if (peer.role == HostProtocol::Role::app)
                apps.push_back({{"name", peer.name},
                                {"instance", peer.instance},
                                {"pid", peer.pid},
                                {"intentTypes", peer.intentTypes}});
    }
    return {{"apps", std::move(apps)},
            {"activities", m_activities->status()},
            {"widgets", m_timelines->status(now())},
            {"device", m_profile.name}};
}
