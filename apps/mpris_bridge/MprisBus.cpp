/*
 * Watches a D-Bus session bus for MPRIS players and reports them to a listener as PlayerEvents,
 * and sends commands back to them. All bus work runs on one thread with its own GLib context; the
 * public methods only hand closures to it through invoke, and the listener is called on that
 * thread. A name travels through discover, findProcess and readAll before its player is reported
 * as appeared; after that, signals update the stored snapshot and go out through emitCoalesced. A
 * lost connection clears all of this, reports busLost and is tried again with growing delays.
 * Destruction stops the loop on its own thread, joins it, then drains the outstanding answers,
 * because their callbacks hold a bare pointer to Impl.
 */
#include "apps/mpris_bridge/MprisBus.h"

#include "apps/common/Log.h"
#include "apps/mpris_bridge/MprisMapping.h"
#include "apps/mpris_bridge/MprisProperties.h"
#include "apps/mpris_bridge/PlayerChooser.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const Log logger{"tovana-mpris-bridge"};

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The bus names of all MPRIS players lie below this one.
constexpr const char* playerNamespace = "org.mpris.MediaPlayer2";

// Releases one strong reference. unique_ptr skips the deleter for null, so a failed call that
// gives no reply can be wrapped without a check; a floating variant has to go through
// g_variant_ref_sink before it is wrapped.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// GLib hands errors out through a GError** argument, so callers take a raw pointer first and wrap
// it straight after the call; null, meaning no error, is left alone.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The separator goes in only once there is text before it: {"Rate", "Volume"} gives "Rate,
// Volume", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A variable that is set but empty counts as unset. The socket is looked for at each connection
// attempt, so a bus that starts after the bridge is still found. An empty result means there is
// nowhere to connect to yet.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        std::error_code error;
        // The overload with an error code is used so that a missing or unreadable path just counts
        // as no socket instead of throwing on the bus thread.
        if (std::filesystem::is_socket(socket, error)) {
            // D-Bus addresses reserve some characters, so the path has to be escaped:
            // /run/user/1000/bus passes unchanged, while a space in it becomes %20. The escaped
            // copy belongs to the caller and is freed once it is in the string.
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}

// The quiet time after each event of a player, during which its further changes wait.
constexpr double coalesceSeconds = 0.05;

// Negative delays become 0 and long ones stop at a day. That is at most 86,400,000 ms, which also
// fits the signed gint that callAsync casts it to; 0.05 s gives 50.
guint milliseconds(double seconds) {
    return static_cast<guint>(std::clamp(seconds, 0.0, 86400.0) * 1000.0);
}

}  // namespace

struct MprisBus::Impl {
    using Reply = std::function<void(GVariant* reply, GError* error)>;

    // Neither the options nor the listener change after construction, so the bus thread reads them
    // without a lock.
    Options options;
    Listener listener;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    // Calls and connection attempts whose answer has not come back yet; the destructor
    // lets them finish (cancelled) before the context goes.
    std::atomic<int> pending{0};

    // Everything below belongs to the bus thread.
    GDBusConnection* connection = nullptr;
    // Cancelled when the connection is given up: answers still under way are then dropped.
    GCancellable* cancellable = nullptr;
    // Set only while a connection attempt is under way, from connect to connected; cancelling it
    // makes the attempt finish with an error.
    GCancellable* connecting = nullptr;
    gulong closedHandler = 0;
    std::vector<guint> subscriptions;
    // Each of these three handles is null when its timer is not running. They hold a reference of
    // their own, so they are let go only through cancelSource or releaseSource.
    GSource* reconnectSource = nullptr;
    GSource* connectTimeout = nullptr;
    GSource* refreshSource = nullptr;
    // The wait before the next attempt, not the one running now: scheduleReconnect uses it first
    // and doubles it afterwards.
    double reconnectDelay = 0;
    // Once set it stays set; connect, scheduleReconnect and connected check it so that nothing new
    // begins during shutdown.
    bool stopping = false;
    // The unique name that owns each well-known player name.
    std::map<std::string, std::string> owners;
    // One player may hold several names (from one connection, or from several of one
    // process): they make one group, known by the name seen first. Each name's group;
    // each group's player, its key (the process, else the connection), and the name its
    // calls go to (the one whose connection signalled last).
    std::map<std::string, std::string> groupOf;
    // A group gets its groupKey entry as soon as its process is known, but its entry here only
    // when its player properties have been read. A group with the first and not the second is
    // still being read and has not been reported to the listener.
    std::map<std::string, PlayerSnapshot> players;
    std::map<std::string, std::string> groupKey;
    std::map<std::string, std::string> groupByKey;
    std::map<std::string, std::string> preferred;

    // What a flood of signals is cut down to: per player, at most one event every
    // coalesceSeconds, carrying its latest state; at most one position read and one
    // read of all properties in flight, with one more to follow when asked meanwhile.
    struct Flow {
        // Non-null exactly while the quiet time runs.
        GSource* timer = nullptr;
        // Something changed during the quiet time and has yet to be sent; kind has a meaning only
        // while this is true.
        bool dirty = false;
        PlayerEvent::Kind kind = PlayerEvent::Kind::changed;
        bool readingPosition = false;
        // The kind to report after the follow-up read; empty when no one asked for a further read.
        std::optional<PlayerEvent::Kind> positionAgain;
        bool readingAll = false;
        bool readAllAgain = false;
    };
    std::map<std::string, Flow> flows;

    // reconnectDelay reads from the options member, since givenOptions has been moved from by
    // then. This relies on options being declared before it.
    Impl(Options givenOptions, Listener givenListener)
        : options(std::move(givenOptions)),
          listener(std::move(givenListener)),
          reconnectDelay(options.reconnectSeconds) {}

    // The thread has to be joined and the answers drained before this runs, since GLib callbacks
    // still hold a pointer to this object until then.
    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs the work on the bus thread (at once when already there).
    void invoke(std::function<void()> work) {
        // Called from another thread, this queues the work as a source on the context, so work
        // handed over before the loop runs waits for it. The closure lives on the heap and is
        // deleted by the last argument after it has run, or if the source is dropped without
        // running.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs the work once after the delay, on the bus thread. The context holds one reference to
    // the source and the caller gets another, which it has to give back with cancelSource when the
    // timer is no longer wanted, or with releaseSource from inside the work.
    GSource* after(double seconds, std::function<void()> work) {
        GSource* source = g_timeout_source_new(milliseconds(seconds));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        return source;
    }

    // Destroying the source keeps its work from running; the unref then gives back the caller's
    // reference. The handle is set to null so that a second call does nothing.
    static void cancelSource(GSource*& source) {
        if (!source) return;
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
    // For a source's own callback: lets go of the handle without destroying the source
    // whose callback (and its captures) is still running; it ends when the callback returns.
    static void releaseSource(GSource*& source) {
        if (!source) return;
        g_source_unref(source);
        source = nullptr;
    }

    void run() {
        // GDBus delivers answers and signals to the context that is the thread's default when a
        // call or subscription is made. Without this push they would go to the process-wide
        // default context, which this loop does not run.
        g_main_context_push_thread_default(context);
        // This only begins the attempt; its outcome arrives once the loop below is running.
        connect();
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }

    // Runs the listener directly on the bus thread, so a slow listener holds up all bus work; it
    // has to pass the event on to another thread itself if it needs one.
    void emit(PlayerEvent::Kind kind, const PlayerSnapshot& player) { listener(PlayerEvent{kind, player}); }

    // Of two kinds of change waiting together, the one that tells the bridge more.
    static PlayerEvent::Kind merged(PlayerEvent::Kind a, PlayerEvent::Kind b) {
        // Seeked outranks changed, and changed outranks the rest: a refreshed and a seeked waiting
        // together go out as seeked, so the listener still learns that the position jumped. On a
        // tie the first is kept.
        const auto rank = [](PlayerEvent::Kind kind) {
            return kind == PlayerEvent::Kind::seeked ? 2 : kind == PlayerEvent::Kind::changed ? 1 : 0;
        };
        return rank(a) >= rank(b) ? a : b;
    }

    // Tells the bridge about the group's change now, or at the end of its quiet time.
    void emitCoalesced(const std::string& group, PlayerEvent::Kind kind) {
        // A group whose properties have not been read yet has nothing to show; its first event is
        // the appeared one from readAllFrom.
        const auto player = players.find(group);
        if (player == players.end()) return;
        Flow& flow = flows[group];
        // Example: a change at 0 ms goes out at once; a change at 10 ms and a seek at 20 ms only
        // mark the flow. At 50 ms one seeked event goes out with the snapshot as it is then, and a
        // new quiet time runs until 100 ms.
        if (flow.timer) {
            flow.kind = flow.dirty ? merged(flow.kind, kind) : kind;
            flow.dirty = true;
            return;
        }
        emit(kind, player->second);
        startQuietTime(group);
    }

    // Must be called only when the group has no timer running, as the handle is overwritten.
    void startQuietTime(const std::string& group) {
        flows[group].timer = after(coalesceSeconds, [this, group] {
            Flow& flow = flows[group];
            releaseSource(flow.timer);
            // Nothing came in during the quiet time, so no new one starts and the next change goes
            // out without delay.
            if (!flow.dirty) return;
            flow.dirty = false;
            const auto player = players.find(group);
            if (player == players.end()) return;
            emit(flow.kind, player->second);
            // An event sent late begins a quiet time as well, so a steady flood keeps to one event
            // per interval.
            startQuietTime(group);
        });
    }

    // Drops all that is stored under the group, but not owners or groupOf, which belong to names
    // and are the caller's to update. The argument must not refer to a string inside the maps
    // being erased.
    void forget(const std::string& group) {
        if (auto flow = flows.find(group); flow != flows.end()) {
            // The timer goes first: its callback looks the flow up with operator[] and would
            // otherwise bring back an entry for a player that has left.
            cancelSource(flow->second.timer);
            flows.erase(flow);
        }
        if (auto key = groupKey.find(group); key != groupKey.end()) {
            // The reverse entry is found through key->second, so it has to go before the iterator
            // is erased.
            groupByKey.erase(key->second);
            groupKey.erase(key);
        }
        preferred.erase(group);
        players.erase(group);
    }

    // --- Connecting ----------------------------------------------------------------

    void connect() {
        if (stopping) return;
        const std::string address = options.address.empty() ? sessionBusAddress() : options.address;
        if (address.empty()) {
            logger.warning(
                "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no "
                "$XDG_RUNTIME_DIR/bus");
            scheduleReconnect();
            return;
        }
        connecting = g_cancellable_new();
        // The timer captures the pointer without a reference. That holds because connected and
        // stop both cancel the timer before the cancellable is released.
        GCancellable* attempt = connecting;
        connectTimeout = after(options.connectTimeoutSeconds, [attempt] { g_cancellable_cancel(attempt); });
        // Counted before the call, so that the destructor waits for this answer even if shutdown
        // begins right away.
        ++pending;
        g_dbus_connection_new_for_address(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, attempt,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                GError* raw = nullptr;
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &raw);
                ErrorPtr error(raw);
                --self->pending;
                self->connected(made, error.get());
            },
            this);
    }

    // Takes over the reference to the new connection, or gets null with the error. Each attempt
    // ends here, whether it succeeded, failed, ran out of time or was cancelled by stop.
    void connected(GDBusConnection* made, GError* error) {
        cancelSource(connectTimeout);
        if (connecting) g_object_unref(connecting);
        connecting = nullptr;
        // A connection can be finished just as shutdown begins. disconnect has already run by then
        // and will not see it, so it is closed and released here.
        if (stopping) {
            if (made) {
                g_dbus_connection_close(made, nullptr, nullptr, nullptr);
                g_object_unref(made);
            }
            return;
        }
        if (!made) {
            logger.warning(std::string("cannot connect to the session bus: ") +
                           (error ? error->message : "no answer in time"));
            scheduleReconnect();
            return;
        }
        connection = made;
        cancellable = g_cancellable_new();
        // A success starts the delays afresh, so a later loss is retried after the short wait and
        // not the last long one.
        reconnectDelay = options.reconnectSeconds;
        // A bus that goes away must not end the process: closed has to run, report it and plan the
        // next attempt.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        closedHandler = g_signal_connect(
            connection, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError* reason, gpointer data) {
                static_cast<Impl*>(data)->closed(reason);
            }),
            this);
        // Subscribing comes before listing the names. The other way round, a player that appears
        // between the two would be in neither the list nor a signal.
        subscribe();
        logger.info("connected to the session bus");
        listNames();
    }

    // Plans one attempt, replacing a planned one.
    void scheduleReconnect() {
        if (stopping) return;
        cancelSource(reconnectSource);
        reconnectSource = after(reconnectDelay, [this] {
            releaseSource(reconnectSource);
            connect();
        });
        // Starting from 1 s with a longest wait of 30 s, for example, the attempts wait 1, 2, 4,
        // 8, 16, 30 and then 30 s each time. connected sets it back.
        reconnectDelay = std::min(reconnectDelay * 2, options.longestReconnectSeconds);
    }

    // The tables are cleared before busLost goes out, so the listener gets one event for the whole
    // bus, with an empty snapshot, and no vanished event for each player.
    void closed(GError* reason) {
        logger.warning(std::string("the session bus went away") +
                       (reason ? std::string(": ") + reason->message : ""));
        disconnect();
        emit(PlayerEvent::Kind::busLost, {});
        scheduleReconnect();
    }

    // Gives the connection up: answers still under way are cancelled and dropped.
    void disconnect() {
        // Timers go first and even without a connection, since they belong to the context and not
        // to the connection. Their callbacks would otherwise act on tables that are emptied below.
        cancelSource(refreshSource);
        for (auto& flow : flows) cancelSource(flow.second.timer);
        flows.clear();
        // The tables below are filled only from answers and signals of a connection, so without
        // one they are already empty.
        if (!connection) return;
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
        subscriptions.clear();
        // The handler is removed before the close below, so that closing on purpose does not come
        // back through closed and plan a reconnect.
        g_signal_handler_disconnect(connection, closedHandler);
        closedHandler = 0;
        // Each call in flight now ends as cancelled and callAsync drops it without running its
        // handler. The reading flags such a handler would have reset went with flows above.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        cancellable = nullptr;
        if (!g_dbus_connection_is_closed(connection))
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
        players.clear();
        owners.clear();
        groupOf.clear();
        groupKey.clear();
        groupByKey.clear();
        preferred.clear();
    }

    void subscribe() {
        // Keeps each subscription id, so that disconnect can undo them all. No free function is
        // given for the user data, since it is this object, which outlives the subscriptions.
        const auto on = [this](const char* sender, const char* interface, const char* member,
                               const char* path, const char* arg0, GDBusSignalFlags flags,
                               GDBusSignalCallback callback) {
            subscriptions.push_back(g_dbus_connection_signal_subscribe(
                connection, sender, interface, member, path, arg0, flags, callback, this, nullptr));
        };
        on(busService, busService, "NameOwnerChanged", busPath, playerNamespace,
           G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
           [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) { static_cast<Impl*>(data)->nameOwnerChanged(parameters); });
        // No sender is named, as players come and go; signals from connections that own no known
        // player are sorted out later by groupsOf. Both interfaces arrive here, and
        // propertiesChanged tells them apart.
        on(nullptr, propertiesInterface, "PropertiesChanged", MprisProperties::objectPath, nullptr,
           G_DBUS_SIGNAL_FLAGS_NONE,
           [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
              GVariant* parameters,
              gpointer data) { static_cast<Impl*>(data)->propertiesChanged(sender, parameters); });
        on(nullptr, MprisProperties::playerInterface, "Seeked", MprisProperties::objectPath, nullptr,
           G_DBUS_SIGNAL_FLAGS_NONE,
           [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) { static_cast<Impl*>(data)->seeked(sender, parameters); });
    }

    // --- Calls -----------------------------------------------------------------------

    // Calls a method with the time limit; `done` sees the reply or the error, unless the
    // connection was given up meanwhile. The reply's type is checked by GDBus.
    void callAsync(const std::string& destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType, Reply done) {
        // Without a connection the handler is never run. A new variant is floating and would have
        // been taken over by the call, so here it has to be sunk and released by hand.
        if (!connection) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        ++pending;
        // Auto-start is off, so that a command or a read for a player that has just quit does not
        // launch it again.
        g_dbus_connection_call(
            connection, destination.c_str(), path, interface, method, parameters,
            replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<gint>(milliseconds(options.callTimeoutSeconds)), cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The pair is owned before anything else happens, so that it is freed on the early
                // return too.
                std::unique_ptr<std::pair<Impl*, Reply>> call(static_cast<std::pair<Impl*, Reply>*>(data));
                GError* raw = nullptr;
                Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
                ErrorPtr error(raw);
                // Lowered on each path, cancelled ones included: drain waits for this to reach
                // zero.
                --call->first->pending;
                if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                call->second(reply.get(), error.get());
            },
            new std::pair<Impl*, Reply>(this, std::move(done)));
    }

    void listNames() {
        callAsync(busService, busPath, busService, "ListNames", nullptr, "(as)",
                  [this](GVariant* reply, GError* error) {
                      if (error) {
                          logger.warning(std::string("cannot list the names on the bus: ") + error->message);
                          return;
                      }
                      Variant names(g_variant_get_child_value(reply, 0));
                      GVariantIter iter;
                      g_variant_iter_init(&iter, names.get());
                      const gchar* name = nullptr;
                      // The strings are borrowed from the list; discover copies the name before
                      // its own answer arrives.
                      while (g_variant_iter_next(&iter, "&s", &name))
                          if (PlayerChooser::isPlayerBusName(name)) discover(name);
                  });
    }

    // Reads a player that came onto the bus: who owns the name, then both interfaces'
    // properties, asked of that owner so that a name changing hands meanwhile cannot
    // mix two players.
    void discover(const std::string& name) {
        // Also called for a name that has only changed its owner. The owner is a unique name such
        // as :1.42, which the bus does not give to another connection, so later reads cannot land
        // at a different player.
        callAsync(busService, busPath, busService, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)",
                  [this, name](GVariant* reply, GError* error) {
                      if (error) {
                          logger.warning(name + ": cannot find its owner: " + error->message);
                          return;
                      }
                      const gchar* owner = nullptr;
                      g_variant_get(reply, "(&s)", &owner);
                      // Stored before the process is asked for, so that findProcess and the later
                      // reads can compare against it and notice when the name has changed hands.
                      owners[name] = owner;
                      findProcess(name, owner);
                  });
    }

    // Names whose owners are one process (or one connection) are one player.
    void findProcess(const std::string& name, const std::string& owner) {
        callAsync(
            busService, busPath, busService, "GetConnectionUnixProcessID",
            g_variant_new("(s)", owner.c_str()), "(u)", [this, name, owner](GVariant* reply, GError* error) {
                // An answer about an earlier owner is dropped. If the name has a new owner,
                // nameOwnerChanged has started discover for that one separately.
                if (auto current = owners.find(name); current == owners.end() || current->second != owner)
                    return;
                // The key is "process 4211" when the bus knows the process, else "connection
                // :1.42". An error or a process id of 0 is no failure; names are then grouped only
                // when they share the connection.
                std::string key = "connection " + owner;
                if (!error) {
                    guint32 pid = 0;
                    g_variant_get(reply, "(u)", &pid);
                    if (pid != 0) key = "process " + std::to_string(pid);
                }
                // A further name of a known player joins its group and is not read or reported: if
                // one process owns two names, the listener hears only of the first, while signals
                // and calls may use either.
                if (const auto group = groupByKey.find(key); group != groupByKey.end()) {
                    groupOf[name] = group->second;
                    logger.info(name + " is " + group->second + " under another name");
                    return;
                }
                // The first name becomes the group's name, and stays so even if that name is given
                // up later while another remains.
                groupOf[name] = name;
                groupKey[name] = key;
                groupByKey[key] = name;
                preferred[name] = name;
                readAll(name);
            });
    }

    // Reads both interfaces' properties of a group's player anew, through the name its
    // calls go to; asked again while a read is under way, it reads once more after it.
    void readAll(const std::string& group) {
        // At most one read runs per group. Ten requests during a read lead to one more read, not
        // ten, and that one sees the latest values.
        Flow& flow = flows[group];
        if (flow.readingAll) {
            flow.readAllAgain = true;
            return;
        }
        const auto via = preferred.find(group);
        if (via == preferred.end()) return;
        const auto owner = owners.find(via->second);
        if (owner == owners.end()) return;
        flow.readingAll = true;
        readAllFrom(group, via->second, owner->second);
    }

    // Called for a failed read as well as a good one; otherwise readingAll would stay set and no
    // later request for this group would get through.
    void readAllDone(const std::string& group) {
        const auto flow = flows.find(group);
        if (flow == flows.end()) return;
        flow->second.readingAll = false;
        if (!flow->second.readAllAgain) return;
        flow->second.readAllAgain = false;
        // The group may have left while the answer was on its way.
        if (players.contains(group) || groupKey.contains(group)) readAll(group);
    }

    void readAllFrom(const std::string& group, const std::string& name, const std::string& owner) {
        // Both answers fill this one snapshot, which lives as long as the callbacks that hold it.
        // It starts as a copy of the known one, so that a failed read of the root interface leaves
        // the former name in place; players is untouched until the second answer is in.
        auto player = std::make_shared<PlayerSnapshot>();
        if (auto known = players.find(group); known != players.end()) *player = known->second;
        // The listener knows the player by its group, whichever name the read went through.
        player->busName = group;
        callAsync(
            owner, MprisProperties::objectPath, propertiesInterface, "GetAll",
            g_variant_new("(s)", MprisProperties::rootInterface), "(a{sv})",
            [this, group, name, owner, player](GVariant* reply, GError* error) {
                if (error) {
                    logger.warning(name + ": cannot read its name: " + error->message);
                } else {
                    Variant properties(g_variant_get_child_value(reply, 0));
                    logWrongTypes(name, MprisProperties::applyRoot(*player, properties.get()));
                }
                // Asked even when the first read failed: a player without a readable name can
                // still be shown, while one without player properties cannot.
                callAsync(
                    owner, MprisProperties::objectPath, propertiesInterface, "GetAll",
                    g_variant_new("(s)", MprisProperties::playerInterface), "(a{sv})",
                    [this, group, name, owner, player](GVariant* reply, GError* error) {
                        // Comes before the error check, so that the flag is cleared on each
                        // outcome.
                        readAllDone(group);
                        if (error) {
                            logger.warning(name + ": cannot read its player properties: " + error->message);
                            return;
                        }
                        // The name changed hands or left while this was read.
                        if (auto current = owners.find(name);
                            current == owners.end() || current->second != owner || !groupKey.contains(group))
                            return;
                        Variant properties(g_variant_get_child_value(reply, 0));
                        logWrongTypes(name,
                                      MprisProperties::applyPlayer(*player, properties.get(), Date::now()));
                        // Taken before the snapshot is stored, as the assignment makes the group
                        // known.
                        const bool known = players.contains(group);
                        players[group] = *player;
                        if (known) {
                            emitCoalesced(group, PlayerEvent::Kind::changed);
                        } else {
                            // Sent directly, since merged has no rank for appeared and it must not
                            // be folded into another kind. No timer can be running here:
                            // emitCoalesced starts none for an unknown group, and forget cancels
                            // the old one.
                            emit(PlayerEvent::Kind::appeared, *player);
                            startQuietTime(group);
                        }
                    });
            });
    }

    // Reads a group's position; asked again while a read is under way, it reads once more
    // after it. A player that has no position to give is no fault worth a warning.
    void readPosition(const std::string& group, PlayerEvent::Kind kind) {
        if (!players.contains(group)) return;
        Flow& flow = flows[group];
        if (flow.readingPosition) {
            // The stronger kind wins: a seek reported during a plain refresh still goes out as
            // seeked after the follow-up read.
            flow.positionAgain = flow.positionAgain ? merged(*flow.positionAgain, kind) : kind;
            return;
        }
        const auto via = preferred.find(group);
        if (via == preferred.end()) return;
        const auto owner = owners.find(via->second);
        if (owner == owners.end()) return;
        flow.readingPosition = true;
        callAsync(owner->second, MprisProperties::objectPath, propertiesInterface, "Get",
                  g_variant_new("(ss)", MprisProperties::playerInterface, "Position"), "(v)",
                  [this, group, kind](GVariant* reply, GError* error) {
                      const auto player = players.find(group);
                      // The player left while this was read. forget has removed its flow, so there
                      // is no flag to reset.
                      if (player == players.end()) return;
                      Flow& flow = flows[group];
                      flow.readingPosition = false;
                      if (error) {
                          logger.debug(group + ": no position to read: " + error->message);
                      } else {
                          // Position as the one entry of a dictionary, so it is read and
                          // checked exactly as in GetAll.
                          Variant boxed(g_variant_get_child_value(reply, 0));
                          // Get wraps its value in a variant, so it is unpacked once to reach the
                          // number itself.
                          Variant value(g_variant_get_variant(boxed.get()));
                          GVariantBuilder builder;
                          g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
                          g_variant_builder_add(&builder, "{sv}", "Position", value.get());
                          // The builder returns a floating variant; sinking it gives Variant a
                          // reference that is its own to release.
                          Variant properties(g_variant_ref_sink(g_variant_builder_end(&builder)));
                          logWrongTypes(group, MprisProperties::applyPlayer(player->second, properties.get(),
                                                                            Date::now()));
                      }
                      // Sent even when the read failed: propertiesChanged and seeked have already
                      // stored their change and leave it to this read to announce it.
                      emitCoalesced(group, kind);
                      if (flow.positionAgain) {
                          // Copied and reset first, since the new read can record a further
                          // request in the same field.
                          const PlayerEvent::Kind again = *flow.positionAgain;
                          flow.positionAgain.reset();
                          readPosition(group, again);
                      }
                  });
    }

    void logWrongTypes(const std::string& name, const MprisProperties::Applied& applied) {
        // The list holds the names of the properties whose values had an unexpected type; a bad
        // value is logged and does not end the handling of the others.
        if (!applied.wrongTyped.empty())
            logger.warning(name + " sent values of the wrong type, ignored: " + joined(applied.wrongTyped));
    }

    // The players a unique name speaks for, each once; the names it owns become the
    // ones their calls go to, since their signals come from it.
    std::vector<std::string> groupsOf(const char* sender) {
        // Returned as copies, so the callers can loop over them while the maps change.
        std::vector<std::string> groups;
        if (!sender) return groups;
        for (const auto& [name, owner] : owners) {
            if (owner != sender) continue;
            const auto group = groupOf.find(name);
            // Names still being looked up and groups still being read are passed over; the read
            // under way will bring their values.
            if (group == groupOf.end() || !players.contains(group->second)) continue;
            if (std::find(groups.begin(), groups.end(), group->second) != groups.end()) continue;
            groups.push_back(group->second);
            // If the sender owns two names of one group, the first in alphabetical order is taken,
            // as the second is skipped above. Either leads to the same connection.
            preferred[group->second] = name;
        }
        return groups;
    }

    // --- Signals ---------------------------------------------------------------------

    void nameOwnerChanged(GVariant* parameters) {
        // The type is checked first because g_variant_get needs a format that matches the value.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (!PlayerChooser::isPlayerBusName(name)) return;
        // When a name passes straight from one owner to another, both are filled in: this part
        // lets go of the old player and the last line looks up the new one.
        if (*oldOwner) {
            // Removed at once, so that answers still under way for the old owner fail their owner
            // check and are dropped.
            owners.erase(name);
            const auto member = groupOf.find(name);
            if (member != groupOf.end()) {
                // A copy, because the erase on the next line destroys the string it comes from.
                const std::string group = member->second;
                groupOf.erase(member);
                std::string other;
                for (const auto& [otherName, otherGroup] : groupOf)
                    if (otherGroup == group) other = otherName;
                if (!other.empty()) {
                    // The player is still there under another name.
                    if (preferred[group] == name) preferred[group] = other;
                } else {
                    // Asked before forget erases the entry. A group that was never read was never
                    // reported as appeared, so it gets no vanished event either.
                    const bool known = players.contains(group);
                    forget(group);
                    if (known) {
                        PlayerSnapshot gone;
                        gone.busName = group;
                        emit(PlayerEvent::Kind::vanished, gone);
                    }
                }
            }
        }
        if (*newOwner) discover(name);
    }

    void propertiesChanged(const char* sender, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* interface = nullptr;
        GVariant* rawChanged = nullptr;
        const gchar** invalidated = nullptr;
        // The interface name is borrowed from the message, the dictionary comes with a reference
        // of its own, and of the list of names only the array is ours, not its strings.
        g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &rawChanged, &invalidated);
        Variant changed(rawChanged);
        const bool anyInvalidated = invalidated && invalidated[0];
        // Only the array is freed, so whether it held any name has to be worked out before.
        g_free(invalidated);
        const std::string_view which = interface;
        const bool isRoot = which == MprisProperties::rootInterface;
        // A player may offer other interfaces on the same object; their changes do not concern the
        // bridge.
        if (!isRoot && which != MprisProperties::playerInterface) return;

        for (const std::string& name : groupsOf(sender)) {
            // at cannot fail here, since groupsOf returns only groups that are in players.
            PlayerSnapshot& player = players.at(name);
            if (anyInvalidated) {
                // The player only says that something changed: read it all again.
                readAll(name);
                // The values sent along are not applied, since the full read brings them as well
                // and reports the change when it is done.
                continue;
            }
            if (isRoot) {
                logWrongTypes(name, MprisProperties::applyRoot(player, changed.get()));
                emitCoalesced(name, PlayerEvent::Kind::changed);
                continue;
            }
            // Carried to now under the old status and rate, so that the position stays
            // right until it is read again.
            const Date now = Date::now();
            player.positionUs = MprisMapping::positionMs(player, now) * 1000;
            // Value and time belong together: the position is worked out later from both, so
            // neither may be set without the other.
            player.positionReadAt = now;
            const auto applied = MprisProperties::applyPlayer(player, changed.get(), now);
            logWrongTypes(name, applied);
            // Another status, track or rate moves the clock: the position is read with it.
            if ((applied.status || applied.metadata || applied.rate) && !applied.position)
                readPosition(name, PlayerEvent::Kind::changed);
            else
                emitCoalesced(name, PlayerEvent::Kind::changed);
        }
    }

    void seeked(const char* sender, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) return;
        gint64 position = 0;
        // MPRIS gives the position in microseconds, the unit of positionUs, so it is stored as it
        // is.
        g_variant_get(parameters, "(x)", &position);
        for (const std::string& name : groupsOf(sender)) {
            // Taken as a first answer, and asked again: some players announce the
            // position from before the seek.
            PlayerSnapshot& player = players.at(name);
            player.positionUs = position;
            player.positionReadAt = Date::now();
            // The event goes out only after this read, whether it succeeds or not, so the position
            // announced just above reaches the listener even if the player does not answer.
            readPosition(name, PlayerEvent::Kind::seeked);
        }
    }

    // --- Shutting down ---------------------------------------------------------------

    void stop() {
        // Set first, so that an attempt that finishes from here on is closed by connected and no
        // reconnect is planned.
        stopping = true;
        cancelSource(reconnectSource);
        cancelSource(connectTimeout);
        // Its answer arrives later, while drain runs; connected releases the cancellable then.
        if (connecting) g_cancellable_cancel(connecting);
        disconnect();
        // Quitting from inside the loop also works when the object is destroyed right after start:
        // the work waits in the context until the loop is running.
        g_main_loop_quit(loop);
    }

    // After the thread ended: lets the cancelled answers arrive, so that what they
    // hold is freed, for a moment at most.
    void drain() {
        // Runs on the destroying thread, which may now drive the context since the bus thread is
        // gone. If start was never called nothing is pending, and it returns without waiting for
        // the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        g_main_context_push_thread_default(context);
        while ((pending > 0 || g_main_context_pending(context)) &&
               std::chrono::steady_clock::now() < deadline) {
            // The iteration does not block, so the deadline is looked at between short sleeps even
            // if no answer ever comes.
            if (!g_main_context_iteration(context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_main_context_pop_thread_default(context);
    }
};

MprisBus::MprisBus(Options options, Listener listener)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(listener))) {}

MprisBus::~MprisBus() {
    // Without a running thread there is no loop to carry out the stop, and nothing was connected.
    if (m_impl->thread.joinable()) {
        Impl* impl = m_impl.get();
        impl->invoke([impl] { impl->stop(); });
        impl->thread.join();
    }
    // The members are destroyed after this body, so the answers still find Impl alive here.
    m_impl->drain();
}

void MprisBus::start() {
    // A second call does nothing.
    if (m_impl->thread.joinable()) return;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

// Returns at once; the result is not reported back, a failure is only logged. The effect of a
// command shows later through the player's own signals.
void MprisBus::call(const std::string& busName, Method method) {
    Impl* impl = m_impl.get();
    impl->invoke([impl, busName, method] {
        const auto via = impl->preferred.find(busName);
        // From the group's name to the name that signalled last, and from there to its connection.
        // If either is unknown, the name given is used as it is and the bus finds its owner or
        // answers with an error.
        const auto owner = impl->owners.find(via == impl->preferred.end() ? busName : via->second);
        const std::string destination = owner == impl->owners.end() ? busName : owner->second;
        const bool root = method == Method::raise;
        // These are string literals, so the pointer can be kept by the answer's handler below,
        // which runs long after this closure has ended.
        const char* name = method == Method::playPause  ? "PlayPause"
                           : method == Method::previous ? "Previous"
                           : method == Method::next     ? "Next"
                                                        : "Raise";
        impl->callAsync(destination, MprisProperties::objectPath,
                        root ? MprisProperties::rootInterface : MprisProperties::playerInterface, name,
                        nullptr, nullptr, [busName, name](GVariant*, GError* error) {
                            if (error) logger.warning(busName + ": " + name + " failed: " + error->message);
                        });
    });
}

// There is one refresh timer in all, not one per player: a new request replaces the one waiting,
// whichever player it was for.
void MprisBus::refreshPosition(const std::string& busName, double afterSeconds) {
    Impl* impl = m_impl.get();
    impl->invoke([impl, busName, afterSeconds] {
        Impl::cancelSource(impl->refreshSource);
        impl->refreshSource = impl->after(afterSeconds, [impl, busName] {
            Impl::releaseSource(impl->refreshSource);
            // If the player has left by then, readPosition finds no entry and nothing is sent.
            impl->readPosition(busName, PlayerEvent::Kind::refreshed);
        });
    });
}

// Stops only a refresh that is still waiting; a position read already sent goes on and its event
// still arrives.
void MprisBus::cancelRefresh() {
    Impl* impl = m_impl.get();
    impl->invoke([impl] { Impl::cancelSource(impl->refreshSource); });
}
