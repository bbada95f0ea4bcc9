#pragma once

#include "apps/mpris_bridge/PlayerControl.h"
#include "apps/mpris_bridge/PlayerSnapshot.h"

#include <functional>
#include <memory>
#include <string>

// The D-Bus side of the bridge, through GDBus: it finds the MPRIS players on the
// session bus, reads their properties, follows their signals (PropertiesChanged,
// Seeked, and NameOwnerChanged for players coming and going) and calls their methods.
//
// It runs a GLib main loop on a thread of its own and hands each change to the
// listener, on that thread, as a PlayerEvent with the player's whole snapshot. Every
// call has a time limit and none is waited for, so a player that hangs or vanishes in
// the middle of a call costs a logged error, never a stuck bridge. When the bus goes
// away it says so (busLost) and connects again, with growing pauses, until the bus is
// back. It reads positions only on a change, a seek, or the bridge's request.
class MprisBus final : public PlayerControl {
public:
    struct Options {
        // The bus address; empty means the session bus: $DBUS_SESSION_BUS_ADDRESS, else
        // $XDG_RUNTIME_DIR/bus. Nothing is launched when there is none.
        std::string address;
        double callTimeoutSeconds = 5;
        double connectTimeoutSeconds = 10;
        // The first pause before connecting again; it doubles up to the longest.
        double reconnectSeconds = 1;
        double longestReconnectSeconds = 30;
    };
    using Listener = std::function<void(PlayerEvent)>;

    MprisBus(Options options, Listener listener);
    // Stops the loop and closes the connection.
    ~MprisBus() override;

    void start();

    void call(const std::string& busName, Method method) override;
    void refreshPosition(const std::string& busName, double afterSeconds) override;
    void cancelRefresh() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
