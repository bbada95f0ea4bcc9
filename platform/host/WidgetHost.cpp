#include "platform/host/WidgetHost.h"

#include "platform/appintents/AppIntent.h"
#include "platform/host/ActivitySurface.h"
#include "platform/host/SurfaceContents.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "platform/ui/ViewDump.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <future>
#include <random>

#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

// With a clock of the caller's, the loop looks at the timelines' schedule at least
// this often, so a change of that clock is never waited out for long. The system's
// clock tells its changes itself (WallClockAlarm).
constexpr auto longestIdleWait = std::chrono::seconds(1);

// A host that does not speak an app's protocol answers its hello and then closes the
// connection; the pause lets the answer leave first.
constexpr auto closeAfterRefusal = std::chrono::milliseconds(200);
// The longest an app's activity change waits for the reload it asked for just before.
constexpr auto heldChangeLimit = std::chrono::milliseconds(100);

// Joins the parameters for a log line: {"command": "next", "seconds": 15} becomes "command=next
// seconds=15". Anything but an object gives an empty text.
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

// The host's worker thread: provider calls and the intents that run in the host, one
// at a time in the order posted. A job holds what it touches itself (the timelines,
// the clock, the host's Link), so one stuck in a read can be left behind at a stop and
// end whenever the read does.
class WidgetHost::Worker {
public:
    Worker() : m_state(std::make_shared<State>()) {
        m_thread = std::thread([state = m_state] {
            pthread_setname_np(pthread_self(), "hostworker");
            run(*state);
        });
    }
    ~Worker() { stop(std::chrono::milliseconds(0)); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // False when the worker has stopped and the job was dropped.
    bool post(std::function<void()> job) {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->stopping) return false;
            m_state->jobs.push_back(std::move(job));
        }
        m_state->changed.notify_all();
        return true;
    }

    // Drops the jobs not yet started and waits up to grace for the one under way; false
    // when that job was left to end on its own.
    bool stop(std::chrono::milliseconds grace) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
            dropped.swap(m_state->jobs);
        }
        m_state->changed.notify_all();
        // Destroyed here, outside the lock: what they hold (promises, responders) says
        // they were dropped.
        dropped.clear();
        if (!m_thread.joinable()) return true;
        std::unique_lock lock(m_state->mutex);
        if (m_state->changed.wait_for(lock, grace, [this] { return m_state->exited; })) {
            lock.unlock();
            m_thread.join();
            return true;
        }
        m_thread.detach();
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool exited = false;
    };

    static void run(State& state) {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.changed.wait(lock, [&] { return state.stopping || !state.jobs.empty(); });
            if (state.stopping) break;
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        state.exited = true;
        state.changed.notify_all();
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// How a worker's job reaches the host: only while the host is there.
struct WidgetHost::Link {
    std::mutex mutex;
    WidgetHost* host = nullptr;

    void withHost(const std::function<void(WidgetHost&)>& action) {
        std::lock_guard lock(mutex);
        if (host) action(*host);
    }
};

WidgetHost::WidgetHost(Options options)
    : m_options(std::move(options)),
      m_profile(m_options.profile ? *m_options.profile : DeviceProfile::defaultProfile()) {
    char run[16];
    std::snprintf(run, sizeof run, "-%08x", static_cast<unsigned>(std::random_device{}()));
    m_run = run;
    if (!m_options.now) {
        m_options.now = [] { return Date::now(); };
        if (Expected<WallClockAlarm> alarm = WallClockAlarm::make())
            m_timelineAlarm.emplace(std::move(*alarm));
    }
}

Expected<std::unique_ptr<WidgetHost>, ListenError> WidgetHost::start(Options options) {
    std::unique_ptr<WidgetHost> host(new WidgetHost(std::move(options)));

    Expected<std::vector<WidgetConfiguration>> widgets = startExtension(host->m_options.entry);
    if (!widgets) return ListenError(Error{"the extension did not start: " + widgets.error().message});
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
            return ListenError(Error{"the extension has no widget of kind " + host->m_widgetKind});
    } else if (!staticWidgets.empty()) {
        host->m_widgetKind = staticWidgets.front().kind();
    }

    host->m_link = std::make_shared<Link>();
    host->m_link->host = host.get();
    host->m_timelines = std::make_shared<WidgetTimelines>(
        std::move(staticWidgets),
        WidgetTimelines::Options{
            .profile = &host->m_profile,
            .minimumPolicyInterval = host->m_options.minimumPolicyReloadInterval,
            .changed = [link = host->m_link] { link->withHost([](WidgetHost& live) { live.changed(); }); },
            .explained =
                [link = host->m_link](const std::string& kind, const std::string& reason) {
                    link->withHost([&](WidgetHost& live) { live.log("widget " + kind + ": " + reason); });
                }});
    host->m_activities = std::make_unique<ActivityStore>(std::move(activityWidgets));

    // Placeholders first, while the timelines load on the worker.
    host->m_timelines->showPlaceholders(host->now());
    host->m_worker = std::make_unique<Worker>();
    if (auto listening = host->listen(); !listening) return listening.error();
    host->post(
        [timelines = host->m_timelines, clock = host->m_options.now] { timelines->reload({}, clock()); });
    host->m_server->loop().post([raw = host.get()] {
        if (raw->m_timelineAlarm)
            raw->m_server->loop().watch(raw->m_timelineAlarm->fd(), POLLIN, [raw](short) {
                raw->m_timelineAlarm->take();
                raw->scheduleTimelines();
            });
        raw->scheduleTimelines();
    });
    host->log("listening on " + host->m_socketPath);
    return host;
}

Expected<std::monostate, ListenError> WidgetHost::listen() {
    Expected<std::string> folder = m_options.runtimeDirectory.empty()
                                       ? RuntimeDirectory::resolve()
                                       : RuntimeDirectory::prepare(m_options.runtimeDirectory);
    if (!folder) return ListenError(folder.error());
    Expected<std::string> path = RuntimeDirectory::hostSocketPath(*folder);
    if (!path) return ListenError(path.error());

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
        std::optional<std::pair<ConnectionId, Clock::time_point>> oldest;
        for (const auto& [connection, peer] : m_peers)
            if (!peer.saidHello && (!oldest || peer.connectedAt < oldest->second))
                oldest = std::make_pair(connection, peer.connectedAt);
        if (!oldest) return std::nullopt;
        log("closed a silent connection to make room for a new one");
        return oldest->first;
    };
    auto server = TransportServer::listen(*path, std::move(handlers));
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
        // connection closed. With the loop the host's state is this thread's.
        if (m_server) m_server->stop();
        // A provider stuck in a read does not hold the stop: its job is left to end by
        // itself, and from then on it reaches nothing of the host.
        if (m_worker) m_leftWorkBehind = !m_worker->stop(m_options.workerStopGrace);
        if (m_link) {
            std::lock_guard lock(m_link->mutex);
            m_link->host = nullptr;
        }
    });
}

void WidgetHost::log(const std::string& line) const {
    if (m_options.log) m_options.log(line);
}

void WidgetHost::debug(const std::string& line) const {
    if (m_options.debugLog) m_options.debugLog(line);
}

void WidgetHost::changed() {
    // Observers hear of changes on the host's loop, one at a time and in order.
    if (m_server && m_server->loop().isRunning() && !m_server->loop().isLoopThread()) {
        m_server->loop().post([this] { changed(); });
        return;
    }
    m_observers.notify(++m_version);
    // A new timeline or entry may bring the next scheduled event closer.
    if (m_server && m_server->loop().isLoopThread()) scheduleTimelines();
}

template <class Function>
auto WidgetHost::onLoopAndWait(Function function) const -> decltype(function()) {
    using Result = decltype(function());
    // Before the loop runs and after it stopped, nothing else touches its state.
    if (!m_server || m_server->loop().isLoopThread() || !m_server->loop().isRunning()) return function();
    auto task = std::make_shared<std::packaged_task<Result()>>(function);
    std::future<Result> answer = task->get_future();
    m_server->loop().post([task] { (*task)(); });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The loop stopped before it ran the task; its state is this thread's now.
        return function();
    }
}

// ---------------------------------------------------------------------------
// The worker: timeline loads and what the timelines schedule.

bool WidgetHost::post(std::function<void()> job) {
    return m_worker && m_worker->post(std::move(job));
}

void WidgetHost::afterOnLoop(std::chrono::milliseconds delay, std::function<void()> task) {
    if (m_server) m_server->loop().after(delay, std::move(task));
}

void WidgetHost::scheduleTimelines() {
    EventLoop& loop = m_server->loop();
    if (m_timelineTimer) loop.cancel(m_timelineTimer);
    m_timelineTimer = 0;
    // One look at a time: the worker's tells the loop when it is done.
    if (m_dueInFlight) return;
    const Date now = this->now();
    const std::optional<Date> next = m_timelines->nextEvent(now);
    if (next && *next <= now) {
        m_dueInFlight = post([timelines = m_timelines, clock = m_options.now, link = m_link] {
            timelines->runDue(clock());
            link->withHost([](WidgetHost& host) {
                host.m_server->loop().post([&host] {
                    host.m_dueInFlight = false;
                    host.scheduleTimelines();
                });
            });
        });
        return;
    }
    if (m_timelineAlarm) {
        // Nothing runs until the next event, or until the clock is set.
        if (next)
            m_timelineAlarm->set(*next);
        else
            m_timelineAlarm->clear();
        return;
    }
    auto wait = std::chrono::duration_cast<Clock::duration>(longestIdleWait);
    if (next)
        wait = std::min(wait, std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(next->timeIntervalSince(now))));
    m_timelineTimer = loop.after(wait, [this] {
        m_timelineTimer = 0;
        scheduleTimelines();
    });
}

void WidgetHost::waitUntilIdle() {
    // What is due now runs first, as the loop would have had it run.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done, timelines = m_timelines, clock = m_options.now] {
        timelines->runDue(clock());
        done->set_value();
    });
    // A stopped host runs nothing more; there is nothing to wait for then.
    if (finished.wait_for(m_options.reloadWaitLimit) != std::future_status::ready) return;
    // And the changes they made have been told.
    onLoopAndWait([] {});
}

WidgetHost::ReloadOutcome WidgetHost::reloadTimelines(std::string_view kind) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = done->get_future();
    if (!post([done, name = std::string(kind), timelines = m_timelines, clock = m_options.now] {
            done->set_value(timelines->reload(name, clock()));
        }))
        return ReloadOutcome::stopped;
    if (answer.wait_for(m_options.reloadWaitLimit) != std::future_status::ready)
        return ReloadOutcome::timedOut;
    bool known = false;
    try {
        known = answer.get();
    } catch (const std::future_error&) {
        // A worker that stops first drops the job, and with it the promise.
        return ReloadOutcome::stopped;
    }
    // Observers have heard of the new timelines by the time this returns.
    onLoopAndWait([] {});
    return known ? ReloadOutcome::reloaded : ReloadOutcome::unknownKind;
}

void WidgetHost::reloadAllTimelines() {
    // An empty kind stands for every widget.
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

// Hands out a copy, for callers that want the layout as their own value; taps use the shared one
// directly.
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
        return shown ? "w" + shown->revision + m_run : "none";
    }
    std::optional<HostedActivity> activity = m_activities->current();
    if (!activity || (kind != SurfaceKind::lockScreen && !activity->active)) return "none";
    return "a" + std::to_string(activity->revision) + m_run;
}

Expected<Data> WidgetHost::renderPNG(const LaidOutSurface& surface) const {
    return m_renderer.renderPNG(renderSurfaceOf(surface, surface.scale), surface.trees);
}

FrameHistory& WidgetHost::frameHistory(SurfaceKind kind) const {
    std::lock_guard lock(m_historiesMutex);
    std::unique_ptr<FrameHistory>& history = m_histories[kind];
    if (!history) history = std::make_unique<FrameHistory>();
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
    std::lock_guard lock(m_appsMutex);
    std::optional<std::pair<ConnectionId, Peer>> best;
    for (const auto& [connection, peer] : m_apps) {
        if (!intentType.empty() &&
            std::find(peer.intentTypes.begin(), peer.intentTypes.end(), intentType) == peer.intentTypes.end())
            continue;
        if (!appName.empty() && peer.name != appName) continue;
        if (!best || peer.helloOrder > best->second.helloOrder) best = std::make_pair(connection, peer);
    }
    return best;
}

void WidgetHost::keepApps() {
    std::vector<std::pair<ConnectionId, Peer>> apps;
    for (const auto& [connection, peer] : m_peers)
        if (peer.saidHello && peer.role == HostProtocol::Role::app) apps.emplace_back(connection, peer);
    std::lock_guard lock(m_appsMutex);
    m_apps = std::move(apps);
}

// Follows the same split as tap(): an intent that runs in the host needs no one, any other needs a
// connected app that listed its type in its hello.
bool WidgetHost::canPerform(const ButtonIntent& intent) const {
    const auto* appIntent = dynamic_cast<const AppIntent*>(&intent);
    if (appIntent && !performsInAppProcess(appIntent->kind())) return true;
    return appFor(intent.intentTypeName(), {}).has_value();
}

// Calls done at most once, on a thread that depends on the path: the caller's for immediate
// answers, the worker for intents run here, the transport's for replies from an app. A job dropped
// by a stopping host never calls it.
void WidgetHost::tap(SurfaceKind kind, Point point, bool perform, std::function<void(TapOutcome)> done) {
    TapOutcome outcome;
    Expected<std::shared_ptr<const LaidOutSurface>> surface = keptLayout(kind, now());
    if (!surface) {
        // The hit stays none while the error is set; onTap uses that pair to tell a missing
        // surface from a tap that merely missed.
        outcome.error = surface.error().message;
        return done(std::move(outcome));
    }
    const SurfaceHit hit = ::hitTest(**surface, point);
    outcome = TapOutcome::of(hit);
    // Without perform the call is a pure hit test: the outcome says what is there and performed
    // stays false.
    if (!perform || outcome.hit == TapOutcome::Hit::none) return done(std::move(outcome));

    if (outcome.hit == TapOutcome::Hit::intent) {
        // Intents of the kinds the system performs in the app's process go there; any
        // other runs where it was made, here, off the transport's thread.
        const auto* intent = dynamic_cast<const AppIntent*>(hit.intent.get());
        if (intent && !performsInAppProcess(intent->kind())) {
            // The plain pointer used in the job points into this object, so the job has to hold a
            // share of it; the hit itself is gone once this method returns.
            std::shared_ptr<const ButtonIntent> keep = hit.intent;
            // The outcome and done are copied into the job rather than moved, because both are
            // needed again below when the job cannot be queued.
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
        // Built before the call, since the outcome it reads is moved away in the call's arguments.
        const nlohmann::json message = HostProtocol::performIntent(outcome.intentType, outcome.parameters);
        return performInApp(std::move(outcome), message, app->first, app->second.name, std::move(done));
    }

    // The activity's link goes to the app that started it; a widget's to the app.
    std::string owner;
    if (!isWidgetSurface(kind))
        if (auto activity = m_activities->current()) owner = activity->owner.appName;
    auto app = appFor({}, owner);
    // If the activity's owner is not connected, the link goes to whichever app said hello last. A
    // widget's link has no owner and takes that path from the start.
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
    // Put together up front for the log line, which is written later, when the reply arrives. The
    // callback holds its own copies, as this call has returned by then.
    const std::string what = outcome.hit == TapOutcome::Hit::intent
                                 ? outcome.intentType + " " + describe(outcome.parameters)
                                 : outcome.url->absoluteString();
    // Answered on the transport's thread when the app replies, times out or goes away.
    m_server->request(
        connection, message,
        [this, outcome, appName, what, done](Expected<nlohmann::json> reply) mutable {
            // The app is named even when it failed, so the outcome tells who was asked. Only
            // success or failure of the reply counts; its content is not read.
            outcome.performedBy = appName;
            outcome.performed = static_cast<bool>(reply);
            if (!reply) outcome.error = reply.error().message;
            log((outcome.performed ? "performed " : "could not perform ") + what + " in " + appName +
                (reply ? std::string() : ": " + reply.error().message));
            done(std::move(outcome));
        },
        m_options.appReplyTimeout);
}

// Must not be called on the worker or the transport's thread: those deliver the answers, so a tap
// that needs one of them would wait until the time runs out.
TapOutcome WidgetHost::tapAndWait(SurfaceKind kind, Point point, bool perform) {
    // Shared with the callback, because an answer may still come after this call has returned
    // without it.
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
    Peer& known = m_peers[connection];
    known.pid = peer.pid;
    known.connectedAt = Clock::now();
    known.lastHeard = known.connectedAt;
    afterOnLoop(m_options.helloDeadline, [this, connection] { closeIfSilent(connection); });
}

void WidgetHost::closeIfSilent(ConnectionId connection) {
    const auto found = m_peers.find(connection);
    if (found == m_peers.end() || found->second.saidHello) return;
    const pid_t pid = found->second.pid;
    log("closed a connection from pid " + std::to_string(pid) + ": no hello within " +
        std::to_string(m_options.helloDeadline.count()) + " ms");
    m_server->close(connection);
}

void WidgetHost::closeIfIdle(ConnectionId connection) {
    const auto found = m_peers.find(connection);
    // Apps and faces stay connected as long as they run; tools ask and go.
    if (found == m_peers.end() || found->second.role == HostProtocol::Role::app ||
        found->second.role == HostProtocol::Role::face)
        return;
    const Clock::duration quiet = Clock::now() - found->second.lastHeard;
    if (quiet < m_options.toolIdleTimeout) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_options.toolIdleTimeout - quiet);
        afterOnLoop(left + std::chrono::milliseconds(1), [this, connection] { closeIfIdle(connection); });
        return;
    }
    log("closed an idle tool connection (nothing for " + std::to_string(m_options.toolIdleTimeout.count()) +
        " ms)");
    m_server->close(connection);
}

void WidgetHost::refuseAndClose(ConnectionId connection, const Responder& responder,
                                const std::string& error) {
    responder.fail(error);
    afterOnLoop(closeAfterRefusal, [this, connection] { m_server->close(connection); });
}

void WidgetHost::onDisconnected(ConnectionId connection) {
    m_closedConnections.notify(connection);
    tellHeldChange(connection);
    m_reloadsUnderWay.erase(connection);
    const auto found = m_peers.find(connection);
    if (found == m_peers.end()) return;
    const Peer gone = std::move(found->second);
    m_peers.erase(found);
    if (gone.saidHello && gone.role == HostProtocol::Role::app) keepApps();
    // An app that goes away keeps its activities: it may only be reconnecting. Who is
    // connected is shown, so watchers hear of it.
    if (gone.saidHello && gone.role == HostProtocol::Role::app) {
        log("app " + gone.name + " disconnected");
        changed();
    }
}

ActivityOwner WidgetHost::ownerOf(ConnectionId connection) const {
    const auto found = m_peers.find(connection);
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
    Peer& known = m_peers[connection];
    const bool firstHello = !known.saidHello;
    known.saidHello = true;
    known.role = message.value("role", std::string(HostProtocol::Role::tool));
    known.name = message.value("name", std::string());
    known.instance = message.value("instance", std::string());
    known.intentTypes.clear();
    if (const auto types = message.find("intentTypes"); types != message.end() && types->is_array())
        for (const auto& type : *types)
            if (type.is_string()) known.intentTypes.push_back(type.get<std::string>());
    known.helloOrder = m_nextHello++;
    const Peer peer = known;
    keepApps();
    responder.reply();
    if (peer.role != HostProtocol::Role::app) {
        if (firstHello)
            afterOnLoop(m_options.toolIdleTimeout, [this, connection] { closeIfIdle(connection); });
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
    const ConnectionId connection = request.connection;
    ++m_reloadsUnderWay[connection].count;
    // Answered once the new timelines are in place.
    const bool queued = post([kind, connection, responder = request.responder, timelines = m_timelines,
                              clock = m_options.now, link = m_link] {
        const bool ok = timelines->reload(kind, clock());
        // After the reload's own change, which the loop hears of first.
        link->withHost([connection](WidgetHost& host) {
            host.m_server->loop().post([&host, connection] { host.reloadFinished(connection); });
        });
        if (ok)
            responder.reply();
        else
            responder.fail("the extension has no widget of kind " + kind);
    });
    if (!queued) {
        reloadFinished(connection);
        request.responder.fail("the host is stopping");
    }
}

// A player that is told "next" writes its widget's state, asks for a reload and updates
// its activity, one after the other: one change to whoever watches. The activity's
// update reaches the loop while the reload still runs on the worker; told at once, a
// face would draw the new activity beside the old widget, and the new widget only on
// the next change. So the change is held until the reload is in place (or for
// heldChangeLimit at most, should a provider never answer).
void WidgetHost::changedByApp(ConnectionId connection) {
    const auto underWay = m_reloadsUnderWay.find(connection);
    if (underWay == m_reloadsUnderWay.end()) return changed();
    if (!underWay->second.changeHeldAt) {
        underWay->second.changeHeldAt = m_version.load();
        afterOnLoop(heldChangeLimit, [this, connection] { tellHeldChange(connection); });
    }
}

void WidgetHost::reloadFinished(ConnectionId connection) {
    const auto underWay = m_reloadsUnderWay.find(connection);
    if (underWay == m_reloadsUnderWay.end()) return;
    if (--underWay->second.count > 0) return;
    tellHeldChange(connection);
    m_reloadsUnderWay.erase(connection);
}

void WidgetHost::tellHeldChange(ConnectionId connection) {
    const auto underWay = m_reloadsUnderWay.find(connection);
    if (underWay == m_reloadsUnderWay.end() || !underWay->second.changeHeldAt) return;
    const std::uint64_t heldAt = *underWay->second.changeHeldAt;
    underWay->second.changeHeldAt.reset();
    // A change told since then (the reload's own) told this one too.
    if (m_version.load() == heldAt) changed();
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
    changedByApp(request.connection);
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
    if (didChange) changedByApp(request.connection);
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
        changedByApp(request.connection);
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
    if (auto found = m_peers.find(connection); found != m_peers.end()) {
        found->second.lastHeard = Clock::now();
        saidHello = found->second.saidHello;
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

void WidgetHost::notify(ConnectionId connection, nlohmann::json message) {
    if (m_server) m_server->notify(connection, std::move(message));
}

nlohmann::json WidgetHost::status() const {
    nlohmann::json apps = nlohmann::json::array();
    {
        std::lock_guard lock(m_appsMutex);
        for (const auto& [connection, peer] : m_apps)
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
