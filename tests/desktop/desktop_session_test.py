#!/usr/bin/python3
"""`tovana desktop` in a desktop session of its own: a virtual X server (Xvfb), a private
session bus, and either the accessibility bus a screen reader reads or a real window
manager (openbox).

  desktop_session_test.py accessibility BIN_DIR
      walks the window's accessible tree over AT-SPI (pyatspi): names and roles, the
      focus events Tab causes, a press through the action interface, the toggle's new name
  desktop_session_test.py widget BIN_DIR SOURCE_DIR
      widget mode under openbox, read back with xprop; where the window is left is where
      it comes back; the window's class is the desktop entry's StartupWMClass
  desktop_session_test.py scroll BIN_DIR
      on a screen shorter than the window's content, the window fits the screen and the
      button Tab reaches at the bottom is scrolled into view

Each mode runs in a process of its own: the AT-SPI library keeps the first bus it finds.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from session_support import Session as ScratchSession, eventually

MODE = sys.argv[1] if len(sys.argv) > 1 else ""
BIN = sys.argv[2] if len(sys.argv) > 2 else ""
SOURCE = sys.argv[3] if len(sys.argv) > 3 else ""


class Session(ScratchSession):
    """The X server, the bus, the sample player and the window (session_support.py), and
    a window manager when asked for."""

    def __init__(self, screen="1280x1280", window_manager=False, accessibility=False):
        super().__init__(BIN, screen=screen, accessibility=accessibility)
        if window_manager:
            self.start(["/usr/bin/openbox", "--sm-disable"])
            if not eventually(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root")):
                self.close()
                raise AssertionError("openbox did not start")
        self.player = None
        self.desktop = None

    def start_player(self):
        self.player = self.sample_player()

    def start_desktop(self, *arguments):
        self.log_path, log = self.log("desktop")
        self.desktop = self.start([self.program("tovana"), "desktop", "-v", "--runtime-dir", self.run,
                                   "--container", self.container, *arguments], stderr=log)
        return self.shown(lambda shown: "lockScreen" in shown["surfaces"])

    def desktop_log(self):
        with open(self.log_path) as log:
            return log.read()

    def shown(self, condition=lambda shown: True, limit=20.0):
        """The window's latest "shown:" line, once it satisfies the condition."""
        def latest():
            lines = [line for line in self.desktop_log().splitlines() if "shown: " in line]
            if not lines:
                return None
            shown = parse_shown(lines[-1])
            return shown if condition(shown) else None
        found = eventually(latest, limit)
        assert found, "the window never showed that:\n" + self.desktop_log()
        return found

    def stop_desktop(self):
        self.desktop.send_signal(signal.SIGTERM)
        assert self.desktop.wait(20) == 0, self.desktop_log()
        self.desktop = None

    def settings(self):
        with open(os.path.join(self.root, "config", "tovana", "desktop.json")) as file:
            return json.load(file)


def parse_shown(line):
    """"shown: window 0x… scale 1 size 370x980; medium 16,240 338x158 next@…;" as numbers."""
    shown = {"window": 0, "size": (0, 0), "surfaces": {}, "buttons": {}}
    for part in line.split("shown: ", 1)[1].split(";"):
        words = part.split()
        if not words:
            continue
        if words[0] == "window":
            shown["window"] = int(words[1], 16)
            width, height = words[5].split("x")
            shown["size"] = (int(width), int(height))
            continue
        box = lambda at, size: tuple(float(v) for v in at.split(",")) + tuple(float(v) for v in size.split("x"))
        shown["surfaces"][words[0]] = box(words[1], words[2])
        buttons = shown["buttons"].setdefault(words[0], {})
        for button, size in zip(words[3::2], words[4::2]):
            name, at = button.split("@")
            buttons[name] = box(at, size)
    return shown


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(accessibility=True)
        # Closed even when the rest of the set-up fails.
        cls.addClassCleanup(cls.session.close)
        # The AT-SPI library finds the accessibility bus through the session bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.session.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = cls.session.display
        global pyatspi, GLib
        import pyatspi
        from gi.repository import GLib
        cls.session.start_player()
        cls.shown = cls.session.start_desktop("--family", "medium")

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.get_process_id() == self.session.desktop.pid:
                return application
        return None

    def tree(self):
        """(role, name, object) of every object in the window, in tree order."""
        found = []

        def walk(node, depth=0):
            if node is None or depth > 40:
                return
            found.append((node.getRoleName(), node.name, node))
            for index in range(node.childCount):
                walk(node.getChildAtIndex(index), depth + 1)

        walk(eventually(self.application))
        return found

    def named(self, role, pattern):
        return [node for kind, name, node in self.tree() if kind == role and re.fullmatch(pattern, name or "")]

    def pump(self, seconds):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    def test_1_surfaces_are_described_images_and_buttons_are_named_in_words(self):
        self.assertTrue(eventually(lambda: self.named("image", r"Medium widget: .+")), self.tree_text())
        medium = self.named("image", r"Medium widget: .+")[0].name
        # The words the preview page gives the same surface, in its language: the episode,
        # the show and where it stands (the sample player starts paused there).
        self.assertEqual(medium, "Medium widget: 第 88 集：雨季来临前的苔藓, 慢谈林间, 18:20 / 46:05")
        self.assertTrue(self.named("image", r"Lock screen: .+"), self.tree_text())
        # Started paused: the toggle says what a press does.
        for name in ("Previous episode", "Play", "Next episode"):
            self.assertTrue(self.named("push button", re.escape(name)), name + "\n" + self.tree_text())
        self.assertFalse(self.named("push button", r"Pause"))
        self.assertTrue(self.named("toggle button|push button", r"Window menu")
                        or [n for k, n, _ in self.tree() if n == "Window menu"], self.tree_text())
        # No object is left unnamed under a toolkit class's name.
        self.assertFalse([name for _, name, _ in self.tree() if name and name.startswith("Gtk")])

    def test_2_tab_announces_the_focus_and_the_action_presses_the_button(self):
        focused = []

        def on_focus(event):
            if event.detail1 == 1:
                focused.append((event.source.getRoleName(), event.source.name))

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        try:
            self.session.xdotool("windowfocus", "--sync", str(self.shown["window"]))
            for _ in range(12):
                self.session.xdotool("key", "Tab")
                self.pump(0.15)
                if ("push button", "Next episode") in focused:
                    break
        finally:
            pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
        self.assertIn(("push button", "Next episode"), focused, self.session.desktop_log())
        self.assertIn(("push button", "Play"), focused)

        # The medium widget's toggle, pressed through AT-SPI's action interface.
        toggle = [node for node in self.named("push button", "Play")
                  if "Medium widget" in (node.parent.getChildAtIndex(0).name or "")]
        self.assertTrue(toggle, self.tree_text())
        action = toggle[0].queryAction()
        self.assertEqual(action.getName(0), "click")
        action.doAction(0)
        self.assertEqual(self.session.player.stdout.readline().strip(), "command toggle")
        # Playing now: the same button says it pauses.
        self.assertTrue(eventually(lambda: toggle[0].name == "Pause"), toggle[0].name)

    def tree_text(self):
        return "\n".join("%s %r" % (role, name) for role, name, _ in self.tree())


class WidgetModeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(window_manager=True)
        # Closed even when the rest of the set-up fails.
        cls.addClassCleanup(cls.session.close)
        cls.session.start_player()

    def states(self, window):
        return self.session.xprop("-id", str(window), "_NET_WM_STATE", "_NET_WM_DESKTOP", "_MOTIF_WM_HINTS",
                                  "WM_CLASS", "_NET_FRAME_EXTENTS", "_NET_WM_ICON")

    def position(self, window):
        run = subprocess.run(["/usr/bin/xwininfo", "-display", self.session.display, "-id", str(window)],
                             capture_output=True, text=True)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", run.stdout)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", run.stdout)
        return (int(x.group(1)), int(y.group(1))) if x and y else None

    def test_widget_mode_is_asked_of_the_window_manager_and_remembered_with_its_place(self):
        shown = self.session.start_desktop("--family", "small", "--widget")
        window = shown["window"]
        # On every workspace is the desktop 0xFFFFFFFF (openbox keeps no sticky state for it).
        wanted = ["_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]
        props = eventually(lambda: (lambda p: p if all(w in p for w in wanted) and "4294967295" in p else None)(
            self.states(window)), limit=10) or self.states(window)
        for state in wanted:
            self.assertIn(state, props)
        self.assertRegex(props, r"_NET_WM_DESKTOP\(CARDINAL\) = 4294967295")
        # No decorations: the window manager draws no frame around it.
        self.assertRegex(props, r"_NET_FRAME_EXTENTS\(CARDINAL\) = 0, 0, 0, 0")

        # The icon drawn at build time, found through the icon theme by its name.
        self.assertRegex(props, r"_NET_WM_ICON\(CARDINAL\) =")
        # The class the desktop entry promises, so that a dock matches window and launcher.
        window_class = re.search(r'WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"', props).group(1)
        with open(os.path.join(SOURCE, "packaging", "linux", "org.tovana.Widgets.desktop.in")) as entry:
            self.assertIn("StartupWMClass=%s\n" % window_class, entry.read())

        # Without a title bar it is moved by dragging a surface, and the drag is no tap.
        start = eventually(lambda: self.position(window))
        small = shown["surfaces"]["small"]
        self.session.xdotool("mousemove", "--window", str(window), str(int(small[0] + 12)),
                             str(int(small[1] + small[3] - 12)), "mousedown", "1")
        # The window manager moves the window only while the button is held, from when the
        # window asks it to: on a loaded machine that can come after a quick release.
        for _ in range(2):
            self.session.xdotool("mousemove_relative", "--sync", "15", "10")
        self.assertTrue(eventually(lambda: "moving the widget by a drag" in self.session.desktop_log(), limit=10),
                        self.session.desktop_log())
        # From then on the window manager follows the pointer: move on until it has.
        def moved():
            self.session.xdotool("mousemove_relative", "--sync", "15", "10")
            return (lambda p: p and p != start)(self.position(window))
        self.assertTrue(eventually(moved, limit=10), (start, self.position(window)))
        self.session.xdotool("mouseup", "1")
        self.assertTrue(eventually(lambda: (lambda p: p and p != start and p[0] > start[0] and p[1] > start[1])(
            self.position(window)), limit=10), (start, self.position(window)))
        self.assertNotIn("tap on small", self.session.desktop_log())

        # Moved (as a drag would move it) and closed: it comes back there, still a widget.
        self.session.xdotool("windowmove", str(window), "300", "200")
        self.assertTrue(eventually(lambda: self.position(window) == (300, 200)), self.position(window))
        self.session.stop_desktop()
        settings = self.session.settings()
        self.assertEqual((settings["widget"], settings["window"]["x"], settings["window"]["y"]), (True, 300, 200))

        shown = self.session.start_desktop()
        window = shown["window"]
        self.assertTrue(eventually(lambda: self.position(window) == (300, 200), limit=10), self.position(window))
        self.assertIn("_NET_WM_STATE_BELOW", eventually(lambda: "BELOW" in self.states(window) and
                                                        self.states(window), limit=10) or "")
        self.session.stop_desktop()


class ScrollTest(unittest.TestCase):
    def test_a_window_taller_than_the_screen_scrolls_to_the_button_in_focus(self):
        session = Session(screen="1024x600")
        try:
            session.start_player()
            shown = session.start_desktop("--family", "all")
            shown = session.shown(lambda s: "large" in s["surfaces"])
            width, height = shown["size"]
            self.assertLessEqual(height, 600)
            # The large widget's last button lies below the window's edge until Tab gets to it.
            bottom = lambda s: s["buttons"]["large"]["next"][1] + s["buttons"]["large"]["next"][3]
            self.assertGreater(bottom(shown), height)
            session.xdotool("windowfocus", "--sync", str(shown["window"]))
            for _ in range(20):
                session.xdotool("key", "Tab")
                if "focus on next of large" in session.desktop_log():
                    break
            self.assertIn("focus on next of large", session.desktop_log())
            in_view = session.shown(lambda s: "large" in s["surfaces"] and 0 <= bottom(s) <= s["size"][1])
            self.assertLessEqual(bottom(in_view), in_view["size"][1])
        finally:
            session.close()


if __name__ == "__main__":
    cases = {"accessibility": AccessibilityTest, "widget": WidgetModeTest, "scroll": ScrollTest}
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(cases[MODE])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
