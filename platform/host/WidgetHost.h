#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/host/ActivityStore.h"
#include "platform/host/ChangeObservers.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"
#include "platform/host/SurfaceCache.h"
#include "platform/host/TapOutcome.h"
#include "platform/host/WallClockAlarm.h"
#include "platform/host/WidgetTimelines.h"
#include "platform/host/transport/TransportServer.h"
#include "platform/render/Renderer.h"
#include "platform/widgetkit/ExtensionPoint.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The system side of widgets and Live Activities: the widget host.
//
// It starts the extension through its entry and from then on calls into the widgets
// the extension handed over. Home-screen widgets show their placeholder at once, then
// their timelines (WidgetTimelines), kept until an app asks for a reload or a policy
// schedules one. Live Activities are started, updated and ended by apps over the
// socket, and drawn from the last state that decoded (ActivityStore). Every surface is
// laid out for the instant it is looked at, so what moves with the clock moves.
//
// A tap is hit-tested on the surface as it stands: a button's intent is performed in
// the process of the app that registered its type (or here, for intents that run
// where they are made), a tap elsewhere sends the surface's deep link to the app to
// open. The host never waits for an app on its transport thread.
//
// The host is one actor: its loop (the transport's thread) owns the connections, the
// peers, the timers and the schedule of the timelines, and tells observers of every
// change. Provider calls and the intents that run here go to a worker thread and post
// what comes of them back to the loop; faces lay surfaces out and draw them on their
// own threads, from the timelines and activities as they stand. Everything public is
// thread-safe; what needs the loop's state from another thread waits for the loop.
class WidgetHost {
public:
    struct Options {
        ExtensionEntry entry = nullptr;
        // The folder of the socket; empty means the resolved runtime folder.
        std::string runtimeDirectory;
        const DeviceProfile* profile = nullptr;  // none: the default profile
        // The kind of the widget on the home-screen surfaces; empty: the bundle's first.
        std::string widgetKind;
        std::function<Date()> now;
        // How long an app has to perform an intent or open a link before the tap is
        // reported as unanswered.
        std::chrono::milliseconds appReplyTimeout{5000};
        double minimumPolicyReloadInterval = 60;  // seconds
        // The longest reloadTimelines and waitUntilIdle wait for the providers.
        std::chrono::milliseconds reloadWaitLimit{10000};
        // How long a stop waits for the worker's job under way (a provider's read, say)
        // before it leaves the job to end on its own. The sanitizers slow a provider down
        // many times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        std::chrono::milliseconds workerStopGrace{3000};
#else
        std::chrono::milliseconds workerStopGrace{500};
#endif
        // A connection says hello within this time or is closed, so silent peers cannot
        // hold the connection slots that a restarting app needs.
        std::chrono::milliseconds helloDeadline{3000};
        // A tool that sends nothing for this long is closed; tools ask and go. Apps
        // stay connected as long as they run.
        std::chrono::milliseconds toolIdleTimeout{30000};
        // Lines for the host's log, one event each; none: silent.
        std::function<void(const std::string&)> log;
        // Lines of the frequent events (reloads, activity updates), for a verbose log.
        std::function<void(const std::string&)> debugLog;
    };

    using Observer = ChangeObservers::Observer;
    using Subscription = ChangeObservers::Subscription;

    // Fails with ListenError::Code::anotherListens when a host already answers on the
    // socket.
    static Expected<std::unique_ptr<WidgetHost>, ListenError> start(Options options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Stops listening, closes every connection and the worker. Also done by the destructor.
    void stop();
    // After a stop: whether a provider call that did not end in time (a read stuck on a
    // file system) was left running. A program should then end without destroying its
    // static objects, which that call may still use.
    bool leftWorkBehind() const {
        return m_leftWorkBehind.load();
    }

    const DeviceProfile& profile() const {
        return m_profile;
    }
    const std::string& socketPath() const {
        return m_socketPath;
    }
    const std::string& widgetKind() const {
        return m_widgetKind;
    }
    Date now() const {
        return m_options.now();
    }

    // Timelines, as an app's reload message asks for them; each returns once the
    // providers have answered and observers have heard of it, or after the options'
    // reloadWaitLimit.
    enum class ReloadOutcome {
        reloaded,
        unknownKind,  // the extension has no widget of that kind
        timedOut,     // the providers had not answered in time
        stopped,      // the host stopped first
    };
    ReloadOutcome reloadTimelines(std::string_view kind);
    void reloadAllTimelines();
    // Runs what the timelines' schedule has due now, waits until the work queued so far
    // on the worker (timeline loads) is done and its changes have been told.
    void waitUntilIdle();

    ActivityStore& activities() {
        return *m_activities;
    }
    const WidgetTimelines& timelines() const {
        return *m_timelines;
    }

    // The surfaces this device draws.
    std::vector<SurfaceKind> surfaces() const;
    // A surface as it looks at an instant; fails when nothing is shown on it (no
    // activity, or a device without the surface).
    Expected<LaidOutSurface> layoutSurface(SurfaceKind kind, Date instant) const;
    // Changes whenever what the surface shows changes, except by the clock alone. It
    // ends in a tag of this run of the host, so that no revision of a host started again
    // repeats one of the last run's: a face that outlives a restart keeps nothing by a
    // revision the new host gives to something else.
    std::string revision(SurfaceKind kind) const;
    Expected<Data> renderPNG(const LaidOutSurface& surface) const;
    const Renderer& renderer() const {
        return m_renderer;
    }

    // A surface drawn as PNG at an instant, with the layout it was drawn from.
    struct SurfaceImage {
        std::shared_ptr<const Data> png;
        LaidOutSurface surface;
        std::string revision;
    };
    // The same, drawn once per look: each surface's last PNG is kept, and handed out
    // again while its revision stays (and, for a surface that moves with the clock, for
    // the same instant), so a second client or the out folder costs no second encode.
    // Fails when nothing is shown on the surface.
    Expected<SurfaceImage> surfaceImage(SurfaceKind kind, Date instant) const;

    // Hit-tests the surface as it is now and, with perform, carries the tap out. done
    // is called once, on some thread of the host's, when the outcome is known.
    void tap(SurfaceKind kind, Point point, bool perform, std::function<void(TapOutcome)> done);
    // The same, waiting for the outcome. Not on the transport's thread.
    TapOutcome tapAndWait(SurfaceKind kind, Point point, bool perform);
    // Whether a tap on a button holding this intent can be carried out now: it runs
    // here, or a connected app performs its type.
    bool canPerform(const ButtonIntent& intent) const;

    // Bumps whenever anything shown changes; observers hear each bump, on the thread
    // that made the change, and must return quickly. An observer is called until its
    // subscription ends, and not after (see ChangeObservers).
    std::uint64_t version() const {
        return m_version.load();
    }
    Subscription subscribe(Observer observer) {
        return m_observers.subscribe(std::move(observer));
    }

    // Reloads that apps asked for since the start; tools wait on it to know an app has
    // published its state.
    std::uint64_t appReloadCount() const {
        return m_appReloads.load();
    }

    // {"apps": [{"name", "instance", "pid"}], "activities": [...], "widgets": [...]}.
    nlohmann::json status() const;

    // A request on the socket as its handler gets it. The handler answers through the
    // responder, at once or later; it runs on the transport's thread and must not block.
    struct HostRequest {
        ConnectionId connection;
        const nlohmann::json& message;
        const Responder& responder;
    };
    using RequestHandler = std::function<void(const HostRequest&)>;
    // Any thread: answers the requests of a type the host's own table does not have
    // with handler, from the next request on. Only connections that said hello reach it.
    void handleRequests(std::string type, RequestHandler handler);
    // Any thread: sends a connection a notification (a message it does not answer).
    void notify(ConnectionId connection, nlohmann::json message);
    // Any thread: observer hears of every connection that closes, by its id, on the
    // host's loop, until the subscription ends. For handlers of added request types
    // that keep something per connection.
    Subscription watchClosedConnections(std::function<void(ConnectionId)> observer) {
        return m_closedConnections.subscribe(std::move(observer));
    }

private:
    struct Peer {
        pid_t pid = 0;
        bool saidHello = false;
        std::string role;
        std::string name;
        std::string instance;
        std::vector<std::string> intentTypes;
        std::uint64_t helloOrder = 0;
        std::chrono::steady_clock::time_point connectedAt;
        std::chrono::steady_clock::time_point lastHeard;
    };

    explicit WidgetHost(Options options);
    Expected<std::monostate, ListenError> listen();
    std::string revisionAt(SurfaceKind kind, Date instant) const;
    Expected<LaidOutSurface> layoutSurfaceAfresh(SurfaceKind kind, Date instant) const;
    // The kept layout itself, without a copy of its trees (a tap only reads them).
    Expected<std::shared_ptr<const LaidOutSurface>> keptLayout(SurfaceKind kind, Date instant) const;
    Expected<SurfaceCache::Kept> keptSurface(SurfaceKind kind, Date instant) const;
    void log(const std::string& line) const;
    void debug(const std::string& line) const;
    void changed();
    // Loop thread: a change an app made to its activity. While a reload it asked for is
    // under way, its faces hear of both at once, when the reload is in place.
    void changedByApp(ConnectionId connection);
    void reloadFinished(ConnectionId connection);
    void tellHeldChange(ConnectionId connection);

    // To the worker; false when the host is stopping and the job was dropped.
    bool post(std::function<void()> job);
    // Loop thread: a timer of the loop's.
    void afterOnLoop(std::chrono::milliseconds delay, std::function<void()> task);
    // Runs function on the loop and returns what it gives (at once on the loop's own
    // thread, and before the loop starts or after it stopped).
    template <class Function>
    auto onLoopAndWait(Function function) const -> decltype(function());
    // Loop thread: looks at the timelines' schedule again, now or when it next has
    // something due, and at least once a second.
    void scheduleTimelines();

    void onConnected(ConnectionId connection, const PeerCredentials& peer);
    void onDisconnected(ConnectionId connection);
    void onRequest(ConnectionId connection, const nlohmann::json& message, Responder responder);

    // One row of the request table (routes()): the message type, who may send it, and
    // the member that answers it.
    struct Route {
        enum class Access { anyone, afterHello };
        std::string_view type;
        Access access;
        void (WidgetHost::*handle)(const HostRequest&);
    };
    static const std::vector<Route>& routes();
    void onHello(const HostRequest& request);
    void onReloadTimelines(const HostRequest& request);
    void onRequestActivity(const HostRequest& request);
    void onUpdateActivity(const HostRequest& request);
    void onEndActivity(const HostRequest& request);
    void onTap(const HostRequest& request);
    void onStatus(const HostRequest& request);
    void refuseAndClose(ConnectionId connection, const Responder& responder, const std::string& error);
    void closeIfSilent(ConnectionId connection);
    void closeIfIdle(ConnectionId connection);
    ActivityOwner ownerOf(ConnectionId connection) const;
    // The app to send work to: the one that registered the intent type, or, for links,
    // the one of that name; the latest to say hello wins.
    std::optional<std::pair<ConnectionId, Peer>> appFor(const std::string& intentType,
                                                        const std::string& appName) const;
    void performInApp(TapOutcome outcome, const nlohmann::json& message, ConnectionId connection,
                      const std::string& appName, std::function<void(TapOutcome)> done);

    Options m_options;
    DeviceProfile m_profile;
    // This run's tag, the end of every revision.
    std::string m_run;
    std::string m_widgetKind;
    std::string m_socketPath;
    Renderer m_renderer;
    mutable SurfaceCache m_cache;
    // The last frame of each surface that moves with the clock, for its next (Renderer).
    FrameHistory& frameHistory(SurfaceKind kind) const;
    mutable std::mutex m_historiesMutex;
    mutable std::map<SurfaceKind, std::unique_ptr<FrameHistory>> m_histories;
    std::shared_ptr<WidgetTimelines> m_timelines;
    std::unique_ptr<ActivityStore> m_activities;
    std::unique_ptr<TransportServer> m_server;

    std::mutex m_handlersMutex;
    std::map<std::string, RequestHandler, std::less<>> m_handlers;

    // The loop's alone.
    std::map<ConnectionId, Peer> m_peers;
    // Loop thread: the reloads an app asked for that are still under way, and the version
    // its activity changed at meanwhile, which its faces hear of with the reload.
    struct ReloadsUnderWay {
        int count = 0;
        std::optional<std::uint64_t> changeHeldAt;
    };
    std::map<ConnectionId, ReloadsUnderWay> m_reloadsUnderWay;
    // Loop thread: copies the apps among the peers for other threads.
    void keepApps();
    // The apps that said hello, as of the loop's last change to them: faces drawing on
    // their own threads ask this rather than the loop.
    mutable std::mutex m_appsMutex;
    std::vector<std::pair<ConnectionId, Peer>> m_apps;
    std::uint64_t m_nextHello = 1;
    EventLoop::TimerId m_timelineTimer = 0;
    // With the system's clock, the schedule waits on the wall clock itself (and hears
    // of the clock being set); a clock of the caller's is looked at every second.
    std::optional<WallClockAlarm> m_timelineAlarm;
    bool m_dueInFlight = false;  // the worker runs what the schedule has due

    std::atomic<std::uint64_t> m_version{1};
    std::atomic<std::uint64_t> m_appReloads{0};
    ChangeObservers m_observers;
    // Told the id of each connection that closed.
    ChangeObservers m_closedConnections;

    class Worker;
    struct Link;
    std::unique_ptr<Worker> m_worker;
    std::shared_ptr<Link> m_link;
    std::once_flag m_stopped;
    std::atomic<bool> m_leftWorkBehind{false};
};
