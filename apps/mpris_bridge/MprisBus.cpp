/*
 * Talks to the session bus through GDBus on a thread of its own and reports players to the
 * listener as events. Once connected it subscribes to signals, lists the names, and reads each
 * player's owner and properties; from then on signals update the kept snapshots. Calls from other
 * threads are queued with invoke(), so one thread uses the connection and the maps without a lock.
 * A failed or lost connection is tried again after growing waits. Shutting down runs stop() on the
 * bus thread, joins it, then drains the cancelled answers.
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

// unique_ptr does not call its deleter for null, so an absent reply or error needs no check here
// or in ErrorFree.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Two items "a" and "b" give "a, b"; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The variable wins, and counts as unset when empty; next comes the socket in the runtime
// directory, if it is there. An empty result makes connect() wait and look again.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) {
            // In a D-Bus address some characters separate keys and entries, so a path has to be
            // escaped before it goes into one. The result belongs to the caller, hence g_free.
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}

guint milliseconds(double seconds) {
    // A negative time becomes 0 and the longest is a day, 86400000 ms, which also fits the signed
    // timeout of a D-Bus call. 0.25 s gives 250.
    return static_cast<guint>(std::clamp(seconds, 0.0, 86400.0) * 1000.0);
}

}  // namespace

// Holds what the bus thread works with. Other threads reach it through invoke(), apart from
// starting and joining the thread and draining the context after it has ended.
struct MprisBus::Impl {
    using Reply = std::function<void(GVariant* reply, GError* error)>;

    Options options;
    // Called on the bus thread, in the middle of handling an answer or a signal, so a slow
    // listener holds up the bus.
    Listener listener;
    // A context of its own, not the default one, so the callbacks run on this loop and not on the
    // app's.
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
    // Set only while a connection attempt is under way; connected() lets go of it.
    GCancellable* connecting = nullptr;
    gulong closedHandler = 0;
    std::vector<guint> subscriptions;
    GSource* reconnectSource = nullptr;
    GSource* connectTimeout = nullptr;
    GSource* refreshSource = nullptr;
    double reconnectDelay = 0;
    bool stopping = false;
    // Players by their well-known name, and the unique name that owns each.
    std::map<std::string, PlayerSnapshot> players;
    // A name is entered here before its properties are read, so it may lack a snapshot for a
    // while. The reverse does not happen: a snapshot is added only while its owner is listed, and
    // both go together.
    std::map<std::string, std::string> owners;

    Impl(Options givenOptions, Listener givenListener)
        : options(std::move(givenOptions)),
          listener(std::move(givenListener)),
          reconnectDelay(options.reconnectSeconds) {}

    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs the work on the bus thread (at once when already there).
    void invoke(std::function<void()> work) {
        // A C callback carries a single pointer, so the function moves to the heap; the last
        // lambda frees it when GLib is done with it. Work queued before the loop runs waits in the
        // context.
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs the work once, on the bus thread. The caller owns the returned handle and must give it
    // back, with cancelSource() from outside or releaseSource() from within the work.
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
        // The context takes a reference of its own, so the source stays alive beside the handle
        // returned.
        g_source_attach(source, context);
        return source;
    }

    static void cancelSource(GSource*& source) {
        if (!source) return;
        // Destroying takes the source out of its context, so its work does not run any more; the
        // unref then gives back the handle's reference. Null afterwards makes a second call
        // harmless.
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
        // GIO delivers answers and signals to the context that is the thread's default when a call
        // or subscription is made, so this must come before connect(). Otherwise they would go to
        // a loop this thread does not run.
        g_main_context_push_thread_default(context);
        // Only begins the attempt; its answer is delivered once the loop below runs.
        connect();
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }

    void emit(PlayerEvent::Kind kind, const PlayerSnapshot& player) { listener(PlayerEvent{kind, player}); }

    // --- Connecting ----------------------------------------------------------------

    void connect() {
        if (stopping) return;
        // An address given in the options wins over the session's. The session's is looked up at
        // each attempt, so a socket that appears later is found.
        const std::string address = options.address.empty() ? sessionBusAddress() : options.address;
        if (address.empty()) {
            logger.warning(
                "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no "
                "$XDG_RUNTIME_DIR/bus");
            scheduleReconnect();
            return;
        }
        connecting = g_cancellable_new();
        GCancellable* attempt = connecting;
        // The timer holds a bare pointer. That works because connected() cancels the timer before
        // it gives up the cancellable. Cancelling makes the attempt finish with an error, which
        // leads to the next try.
        connectTimeout = after(options.connectTimeoutSeconds, [attempt] { g_cancellable_cancel(attempt); });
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
                // Reached on success, failure and cancellation alike, so the count drops once for
                // each attempt and drain() can trust it to reach zero.
                --self->pending;
                self->connected(made, error.get());
            },
            this);
    }

    void connected(GDBusConnection* made, GError* error) {
        // The timer goes first, as it points at the cancellable released next.
        cancelSource(connectTimeout);
        if (connecting) g_object_unref(connecting);
        connecting = nullptr;
        // stop() may have come while the attempt ran, and this may then run from drain(). A
        // connection made too late is closed, not kept.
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
        // A success starts the waits over, so the next loss is followed by a short one again.
        reconnectDelay = options.reconnectSeconds;
        // Losing the bus must not end the process; closed() reconnects instead.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        closedHandler = g_signal_connect(
            connection, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError* reason, gpointer data) {
                static_cast<Impl*>(data)->closed(reason);
            }),
            this);
        // Before listNames(), so a player that arrives between the two is not missed. One found
        // both ways is read twice, and the second read reports a change, not another appearance.
        subscribe();
        logger.info("connected to the session bus");
        listNames();
    }

    void scheduleReconnect() {
        if (stopping) return;
        // Keeps a single retry waiting, however often this is called.
        cancelSource(reconnectSource);
        reconnectSource = after(reconnectDelay, [this] {
            // This runs inside the source's own callback, so the handle is released, not
            // cancelled; connect() may then schedule a new one.
            releaseSource(reconnectSource);
            connect();
        });
        // Takes effect from the next wait on. Starting at 1 s with a longest wait of 30 s, the
        // waits are 1, 2, 4, 8, 16, 30 and then 30 again.
        reconnectDelay = std::min(reconnectDelay * 2, options.longestReconnectSeconds);
    }

    void closed(GError* reason) {
        logger.warning(std::string("the session bus went away") +
                       (reason ? std::string(": ") + reason->message : ""));
        disconnect();
        // One event with an empty player stands for all of them: no vanished events are sent, and
        // the listener has to drop its players itself.
        emit(PlayerEvent::Kind::busLost, {});
        scheduleReconnect();
    }

    // Gives the connection up: answers still under way are cancelled and dropped.
    void disconnect() {
        // Ahead of the check, so the timer goes even when there is no connection.
        cancelSource(refreshSource);
        if (!connection) return;
        // The subscriptions and the closed handler go before the connection is closed; otherwise
        // closing it here would come back through closed() and start a reconnect.
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
        subscriptions.clear();
        g_signal_handler_disconnect(connection, closedHandler);
        closedHandler = 0;
        // Calls under way finish as cancelled, and callAsync() drops them. They hold their own
        // reference to the cancellable, so it can be released at once.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        cancellable = nullptr;
        // Coming from closed(), the connection is closed already.
        if (!g_dbus_connection_is_closed(connection))
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
        players.clear();
        owners.clear();
    }

    void subscribe() {
        // Collects the ids, so that disconnect() can undo each subscription.
        const auto on = [this](const char* sender, const char* interface, const char* member,
                               const char* path, const char* arg0, GDBusSignalFlags flags,
                               GDBusSignalCallback callback) {
            subscriptions.push_back(g_dbus_connection_signal_subscribe(
                connection, sender, interface, member, path, arg0, flags, callback, this, nullptr));
        };
        // The namespace match covers the name itself and those below it, such as
        // org.mpris.MediaPlayer2.mpv, so the bus need not report changes of other names.
        on(busService, busService, "NameOwnerChanged", busPath, playerNamespace,
           G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
           [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) { static_cast<Impl*>(data)->nameOwnerChanged(parameters); });
        // No sender is given, so signals from any program at this path arrive; namesOwnedBy() then
        // picks out the senders that are known players.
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
        if (!connection) {
            // A new GVariant is floating and is normally taken over by the call. With no call
            // made, sinking and releasing it frees it. done is not run in this case.
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        ++pending;
        g_dbus_connection_call(
            connection, destination.c_str(), path, interface, method, parameters,
            replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<gint>(milliseconds(options.callTimeoutSeconds)), cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over the pair, so it is freed on each way out, the cancelled one included.
                std::unique_ptr<std::pair<Impl*, Reply>> call(static_cast<std::pair<Impl*, Reply>*>(data));
                GError* raw = nullptr;
                Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
                ErrorPtr error(raw);
                // Comes before the early return below, so cancelled calls are counted down too.
                --call->first->pending;
                // Cancelled means that disconnect() ran and the state done would use is gone. A
                // call that timed out carries another error and does reach done.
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
                      // "&s" lends the text without copying; it lives as long as names, and
                      // discover() makes its own copy for the answer.
                      while (g_variant_iter_next(&iter, "&s", &name))
                          if (PlayerChooser::isPlayerBusName(name)) discover(name);
                  });
    }

    // Reads a player that came onto the bus: who owns the name, then both interfaces'
    // properties, asked of that owner so that a name changing hands meanwhile cannot
    // mix two players.
    void discover(const std::string& name) {
        callAsync(busService, busPath, busService, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)",
                  [this, name](GVariant* reply, GError* error) {
                      if (error) {
                          logger.warning(name + ": cannot find its owner: " + error->message);
                          return;
                      }
                      const gchar* owner = nullptr;
                      g_variant_get(reply, "(&s)", &owner);
                      // Stored before the properties are read, so that readAll() can tell at the
                      // end whether the name still belongs to the same owner.
                      owners[name] = owner;
                      readAll(name, owner);
                  });
    }

    void readAll(const std::string& name, const std::string& owner) {
        // Shared, because two answers fill the same snapshot one after the other and this function
        // has returned long before they come.
        auto player = std::make_shared<PlayerSnapshot>();
        player->busName = name;
        // Starting from the known snapshot keeps the old values of properties that the new answers
        // leave out.
        if (auto known = players.find(name); known != players.end()) *player = known->second;
        callAsync(
            owner, MprisProperties::objectPath, propertiesInterface, "GetAll",
            g_variant_new("(s)", MprisProperties::rootInterface), "(a{sv})",
            [this, name, owner, player](GVariant* reply, GError* error) {
                // Only the root properties are lost here, so the reading goes on; without the
                // player properties, further down, nothing is reported.
                if (error) {
                    logger.warning(name + ": cannot read its name: " + error->message);
                } else {
                    Variant properties(g_variant_get_child_value(reply, 0));
                    logWrongTypes(name, MprisProperties::applyRoot(*player, properties.get()));
                }
                callAsync(
                    owner, MprisProperties::objectPath, propertiesInterface, "GetAll",
                    g_variant_new("(s)", MprisProperties::playerInterface), "(a{sv})",
                    [this, name, owner, player](GVariant* reply, GError* error) {
                        if (error) {
                            logger.warning(name + ": cannot read its player properties: " + error->message);
                            return;
                        }
                        // The name changed hands or left while this was read.
                        if (auto current = owners.find(name);
                            current == owners.end() || current->second != owner)
                            return;
                        Variant properties(g_variant_get_child_value(reply, 0));
                        logWrongTypes(name,
                                      MprisProperties::applyPlayer(*player, properties.get(), Date::now()));
                        // Asked before the assignment, which would make it true in each case. A
                        // player read again because of invalidated properties is reported as
                        // changed.
                        const bool known = players.contains(name);
                        players[name] = *player;
                        emit(known ? PlayerEvent::Kind::changed : PlayerEvent::Kind::appeared, *player);
                    });
            });
    }

    void readPosition(const std::string& name, PlayerEvent::Kind kind) {
        const auto owner = owners.find(name);
        if (owner == owners.end()) return;
        callAsync(owner->second, MprisProperties::objectPath, propertiesInterface, "Get",
                  g_variant_new("(ss)", MprisProperties::playerInterface, "Position"), "(v)",
                  [this, name, kind](GVariant* reply, GError* error) {
                      // Looked up again, not captured, since the player may have left while the
                      // call was under way.
                      const auto player = players.find(name);
                      if (player == players.end()) return;
                      // The event goes out after an error too, with the position held so far:
                      // propertiesChanged() leaves its own event to this read, which would
                      // otherwise be lost.
                      if (error) {
                          logger.warning(name + ": cannot read its position: " + error->message);
                      } else {
                          // Position as the one entry of a dictionary, so it is read and
                          // checked exactly as in GetAll.
                          Variant boxed(g_variant_get_child_value(reply, 0));
                          // The reply is a tuple around a variant: the child is the box, and this
                          // takes the value out of it.
                          Variant value(g_variant_get_variant(boxed.get()));
                          GVariantBuilder builder;
                          g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
                          g_variant_builder_add(&builder, "{sv}", "Position", value.get());
                          // The builder returns a floating value; sinking it gives Variant a
                          // reference of its own to release.
                          Variant properties(g_variant_ref_sink(g_variant_builder_end(&builder)));
                          logWrongTypes(name, MprisProperties::applyPlayer(player->second, properties.get(),
                                                                           Date::now()));
                      }
                      emit(kind, player->second);
                  });
    }

    void logWrongTypes(const std::string& name, const MprisProperties::Applied& applied) {
        if (!applied.wrongTyped.empty())
            logger.warning(name + " sent values of the wrong type, ignored: " + joined(applied.wrongTyped));
    }

    // The well-known names a unique name owns (a player may hold more than one).
    std::vector<std::string> namesOwnedBy(const char* sender) {
        std::vector<std::string> names;
        // A message may carry no sender, which then matches no player.
        if (!sender) return names;
        // A name whose first read has not finished is left out, as there is no snapshot to update
        // yet; that read will bring its values.
        for (const auto& [name, owner] : owners)
            if (owner == sender && players.contains(name)) names.push_back(name);
        return names;
    }

    // --- Signals ---------------------------------------------------------------------

    void nameOwnerChanged(GVariant* parameters) {
        // GDBus checks the type of replies against what callAsync() names, but not that of
        // signals, and g_variant_get must not be used with a format that does not fit.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
        if (!PlayerChooser::isPlayerBusName(name)) return;
        // An empty old owner means the name is new, an empty new owner that it left. With both set
        // it changed hands: the old player vanishes first, then the new owner is read from
        // scratch.
        if (*oldOwner) {
            // Also makes a read still under way for the old owner drop its result.
            owners.erase(name);
            // Only players that were announced are reported as gone; one that left before its
            // first read ended was never seen by the listener.
            if (players.erase(name) > 0) {
                PlayerSnapshot gone;
                gone.busName = name;
                emit(PlayerEvent::Kind::vanished, gone);
            }
        }
        if (*newOwner) discover(name);
    }

    void propertiesChanged(const char* sender, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* interface = nullptr;
        GVariant* rawChanged = nullptr;
        const gchar** invalidated = nullptr;
        // The three parts come back under different rules: "&s" is lent by parameters, "@a{sv}" is
        // a new reference for Variant to release, and "^a&s" is a new array of lent strings, so
        // only the array is freed.
        g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &rawChanged, &invalidated);
        Variant changed(rawChanged);
        // Worked out before the array is freed.
        const bool anyInvalidated = invalidated && invalidated[0];
        g_free(invalidated);
        const std::string_view which = interface;
        const bool isRoot = which == MprisProperties::rootInterface;
        if (!isRoot && which != MprisProperties::playerInterface) return;

        for (const std::string& name : namesOwnedBy(sender)) {
            PlayerSnapshot& player = players.at(name);
            if (anyInvalidated) {
                // The player only says that something changed: read it all again.
                readAll(name, owners.at(name));
                continue;
            }
            // Root properties do not move the clock, so the position needs neither carrying nor
            // reading.
            if (isRoot) {
                logWrongTypes(name, MprisProperties::applyRoot(player, changed.get()));
                emit(PlayerEvent::Kind::changed, player);
                continue;
            }
            // Carried to now under the old status and rate, so that the position stays
            // right until it is read again.
            const Date now = Date::now();
            // Read at 60 s and paused 5 s later at normal speed, the player is set to 65 s before
            // the pause is applied. Applied first, the pause would leave it at 60.
            player.positionUs = MprisMapping::positionMs(player, now) * 1000;
            player.positionReadAt = now;
            const auto applied = MprisProperties::applyPlayer(player, changed.get(), now);
            logWrongTypes(name, applied);
            // Another status, track or rate moves the clock: the position is read with it.
            if ((applied.status || applied.metadata || applied.rate) && !applied.position)
                readPosition(name, PlayerEvent::Kind::changed);
            else
                emit(PlayerEvent::Kind::changed, player);
        }
    }

    void seeked(const char* sender, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) return;
        gint64 position = 0;
        g_variant_get(parameters, "(x)", &position);
        for (const std::string& name : namesOwnedBy(sender)) {
            PlayerSnapshot& player = players.at(name);
            // The signal brings the new position in microseconds, so nothing has to be asked of
            // the player.
            player.positionUs = position;
            player.positionReadAt = Date::now();
            emit(PlayerEvent::Kind::seeked, player);
        }
    }

    // --- Shutting down ---------------------------------------------------------------

    void stop() {
        // Set first, since connect(), connected() and scheduleReconnect() look at it, and no new
        // attempt may begin from here on.
        stopping = true;
        cancelSource(reconnectSource);
        cancelSource(connectTimeout);
        // Only cancelled here; connected() releases it when the answer comes, if need be during
        // drain().
        if (connecting) g_cancellable_cancel(connecting);
        disconnect();
        g_main_loop_quit(loop);
    }

    // After the thread ended: lets the cancelled answers arrive, so that what they
    // hold is freed, for a moment at most.
    void drain() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The bus thread has been joined or was never started, so this thread may run the context
        // in its place.
        g_main_context_push_thread_default(context);
        while ((pending > 0 || g_main_context_pending(context)) &&
               std::chrono::steady_clock::now() < deadline) {
            // Does not block, so the deadline is checked in between; the short sleep keeps the
            // wait from spinning.
            if (!g_main_context_iteration(context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_main_context_pop_thread_default(context);
    }
};

MprisBus::MprisBus(Options options, Listener listener)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(listener))) {}

MprisBus::~MprisBus() {
    // False when start() was never called; there is then no loop to stop.
    if (m_impl->thread.joinable()) {
        Impl* impl = m_impl.get();
        // stop() uses what belongs to the bus thread, so it is queued there. If the loop has not
        // begun yet, it finds the job on its first round and ends.
        impl->invoke([impl] { impl->stop(); });
        // Must come before drain(), as only one thread can run the context at a time. It also
        // means the destructor must not run on the bus thread, for example from the listener.
        impl->thread.join();
    }
    m_impl->drain();
}

void MprisBus::start() {
    // A second start is ignored while the thread is there.
    if (m_impl->thread.joinable()) return;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

void MprisBus::call(const std::string& busName, Method method) {
    Impl* impl = m_impl.get();
    // Runs later on another thread, so the name is captured as a copy.
    impl->invoke([impl, busName, method] {
        const auto owner = impl->owners.find(busName);
        // The unique name reaches the very program whose properties were read; a name without a
        // known owner is called as it stands.
        const std::string destination = owner == impl->owners.end() ? busName : owner->second;
        // Raise belongs to the root interface, the other three to the player interface.
        const bool root = method == Method::raise;
        const char* name = method == Method::playPause  ? "PlayPause"
                           : method == Method::previous ? "Previous"
                           : method == Method::next     ? "Next"
                                                        : "Raise";
        // The reply is not used beyond logging an error: what the command changed arrives through
        // the player's signals.
        impl->callAsync(destination, MprisProperties::objectPath,
                        root ? MprisProperties::rootInterface : MprisProperties::playerInterface, name,
                        nullptr, nullptr, [busName, name](GVariant*, GError* error) {
                            if (error) logger.warning(busName + ": " + name + " failed: " + error->message);
                        });
    });
}

void MprisBus::refreshPosition(const std::string& busName, double afterSeconds) {
    Impl* impl = m_impl.get();
    impl->invoke([impl, busName, afterSeconds] {
        // A new request replaces the one waiting, so at most one timer runs, for the player asked
        // about last.
        Impl::cancelSource(impl->refreshSource);
        impl->refreshSource = impl->after(afterSeconds, [impl, busName] {
            Impl::releaseSource(impl->refreshSource);
            // If the player has left by then, readPosition() finds no owner and sends no event.
            impl->readPosition(busName, PlayerEvent::Kind::refreshed);
        });
    });
}

void MprisBus::cancelRefresh() {
    Impl* impl = m_impl.get();
    // Stops only a timer still waiting; a read already sent goes on and reports its refreshed
    // event.
    impl->invoke([impl] { Impl::cancelSource(impl->refreshSource); });
}
