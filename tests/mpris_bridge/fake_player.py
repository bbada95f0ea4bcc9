#!/usr/bin/python3
"""A scripted MPRIS player on a given bus, for the bridge's tests.

It plays two 10-minute tracks by the clock (no sound), answers the standard methods and
properties, and misbehaves in the ways real players do, each switched on by an option:

  --second-name NAME      also own org.mpris.MediaPlayer2.NAME
  --second-connection     ... from a connection of its own, which sends no signals
  --constant-track-id     every track's mpris:trackid is the current-track path
  --stale-seeked          Seeked carries the position from before the seek
  --no-paused-seeked      no Seeked for a seek while paused
  --lag SECONDS           after Playing, the position stays put this long

On SIGUSR1 it floods the bus for two seconds with PropertiesChanged (nothing really
changed) and Seeked (to where it is), as fast as it can, then prints "flooded N".
It prints "ready" once its names are owned, and ends on SIGTERM or Quit.
"""

import argparse
import signal
import sys
import time

from gi.repository import Gio, GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PATH = "/org/mpris/MediaPlayer2"
CONSTANT_ID = "/org/mpris/MediaPlayer2/CurrentTrack"

INTERFACES = f"""
<node>
  <interface name="{ROOT}">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="Identity" type="s" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="{PLAYER}">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{{sv}}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
"""

TRACKS = [("Track one", "file:///fake/one.mp3"), ("Track two", "file:///fake/two.mp3")]
LENGTH_US = 600_000_000


class Player:
    def __init__(self, options):
        self.options = options
        self.track = 0
        self.status = "Playing"
        self.rate = 1.0
        self.base_us = 0
        self.since = time.monotonic()
        self.moves_from = self.since
        self.connections = []
        self.signaller = None

    # The position by the clock: what the player really plays.
    def position(self):
        if self.status != "Playing":
            return self.base_us
        moving = max(0.0, time.monotonic() - self.moves_from)
        return min(LENGTH_US, self.base_us + int(moving * 1e6 * self.rate))

    def hold(self):
        self.base_us = self.position()
        self.since = self.moves_from = time.monotonic()

    def metadata(self):
        title, url = TRACKS[self.track]
        track_id = CONSTANT_ID if self.options.constant_track_id else f"/fake/track/{self.track}"
        return {
            "mpris:trackid": GLib.Variant("o", track_id),
            "xesam:title": GLib.Variant("s", title),
            "xesam:url": GLib.Variant("s", url),
            "xesam:album": GLib.Variant("s", "Fake Talks"),
            "mpris:length": GLib.Variant("x", LENGTH_US),
        }

    def properties(self, interface):
        if interface == ROOT:
            return {
                "Identity": GLib.Variant("s", "Fake"),
                "CanRaise": GLib.Variant("b", True),
                "CanQuit": GLib.Variant("b", True),
                "HasTrackList": GLib.Variant("b", False),
                "SupportedUriSchemes": GLib.Variant("as", ["file"]),
                "SupportedMimeTypes": GLib.Variant("as", []),
            }
        flags = ["CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"]
        values = {name: GLib.Variant("b", True) for name in flags}
        values.update({
            "PlaybackStatus": GLib.Variant("s", self.status),
            "Rate": GLib.Variant("d", self.rate),
            "Metadata": GLib.Variant("a{sv}", self.metadata()),
            "Volume": GLib.Variant("d", 1.0),
            "Position": GLib.Variant("x", self.position()),
            "MinimumRate": GLib.Variant("d", 0.25),
            "MaximumRate": GLib.Variant("d", 4.0),
        })
        return values

    def changed(self, *names):
        values = self.properties(PLAYER)
        body = GLib.Variant("(sa{sv}as)", (PLAYER, {name: values[name] for name in names}, []))
        self.signaller.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", body)

    def seeked(self, before_us):
        if self.status != "Playing" and self.options.no_paused_seeked:
            return
        told = before_us if self.options.stale_seeked else self.position()
        self.signaller.emit_signal(None, PATH, PLAYER, "Seeked", GLib.Variant("(x)", (told,)))

    def set_status(self, status):
        if status == self.status:
            return
        self.hold()
        self.status = status
        if status == "Playing" and self.options.lag > 0:
            self.moves_from = time.monotonic() + self.options.lag
        self.changed("PlaybackStatus")

    def go_to(self, track):
        self.track = track % len(TRACKS)
        self.base_us = 0
        self.since = self.moves_from = time.monotonic()
        self.changed("Metadata")

    def seek_to(self, position_us):
        before = self.position()
        self.base_us = max(0, min(LENGTH_US, position_us))
        self.since = self.moves_from = time.monotonic()
        self.seeked(before)

    def flood(self):
        until = time.monotonic() + 2
        sent = 0

        def burst():
            nonlocal sent
            values = self.properties(PLAYER)
            changed = GLib.Variant("(sa{sv}as)", (PLAYER, {"PlaybackStatus": values["PlaybackStatus"],
                                                           "Metadata": values["Metadata"]}, []))
            flags = GLib.Variant("(sa{sv}as)", (PLAYER, {"CanGoNext": values["CanGoNext"],
                                                         "Volume": values["Volume"]}, []))
            for _ in range(200):
                for body in (changed, flags):
                    self.signaller.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                               body)
                self.signaller.emit_signal(None, PATH, PLAYER, "Seeked", GLib.Variant("(x)", (self.position(),)))
                sent += 3
            if time.monotonic() < until:
                return True
            self.signaller.flush_sync(None)
            print(f"flooded {sent}", flush=True)
            return False

        GLib.idle_add(burst)
        return True

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if interface == "org.freedesktop.DBus.Properties":
            return self.properties_call(method, parameters, invocation)
        if method == "PlayPause":
            self.set_status("Paused" if self.status == "Playing" else "Playing")
        elif method == "Play":
            self.set_status("Playing")
        elif method == "Pause":
            self.set_status("Paused")
        elif method == "Stop":
            self.set_status("Stopped")
        elif method == "Next":
            self.go_to(self.track + 1)
        elif method == "Previous":
            self.go_to(self.track - 1)
        elif method == "Seek":
            self.seek_to(self.position() + parameters.unpack()[0])
        elif method == "SetPosition":
            self.seek_to(parameters.unpack()[1])
        elif method == "Quit":
            GLib.idle_add(loop.quit)
        invocation.return_value(None)

    def properties_call(self, method, parameters, invocation):
        if method == "Get":
            interface, name = parameters.unpack()
            invocation.return_value(GLib.Variant("(v)", (self.properties(interface)[name],)))
        elif method == "GetAll":
            (interface,) = parameters.unpack()
            invocation.return_value(GLib.Variant("(a{sv})", (self.properties(interface),)))
        elif method == "Set":
            interface, name, value = parameters.unpack()
            if name == "Rate":
                self.hold()
                self.rate = float(value)
                self.changed("Rate")
            invocation.return_value(None)


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def own(connection, name):
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] not in (1, 4):
        sys.exit(f"cannot own {name}")


def main():
    global loop
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--name", default="fake")
    parser.add_argument("--second-name")
    parser.add_argument("--second-connection", action="store_true")
    parser.add_argument("--constant-track-id", action="store_true")
    parser.add_argument("--stale-seeked", action="store_true")
    parser.add_argument("--no-paused-seeked", action="store_true")
    parser.add_argument("--lag", type=float, default=0)
    options = parser.parse_args()

    player = Player(options)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    first = connect(options.address)
    player.signaller = first
    connections = [first]
    if options.second_name and options.second_connection:
        connections.append(connect(options.address))
    for connection in connections:
        for interface in node.interfaces:
            connection.register_object(PATH, interface, player.method_call, None, None)
    own(first, ROOT + "." + options.name)
    if options.second_name:
        own(connections[-1], ROOT + "." + options.second_name)

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, player.flood)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
