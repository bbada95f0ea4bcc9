#!/usr/bin/python3
"""The faces of one widget host, as the real programs, in the host states a user meets:
`tovana host` with the sample player, or with the MPRIS bridge and mpv on a private
session bus; `tovana desktop` under a virtual X server (Xvfb); `tovana preview`, asked
over HTTP as its page asks, and its page open in chromium (tests/e2e/page_face.mjs) and
clicked there. Every row taps in one face and checks what every other face shows then.

  faces_test.py BIN_DIR

  host first       the service runs; a window, a preview and its page in chromium attach
  two faces        a click in the chromium page shows in the window, a click in the
                   window shows in the chromium page; all show one revision
  face closed      closing the browser, then the preview, leaves the host and the window
                   running; a new preview and page attach
  host restarted   every face says the host stopped; the open chromium page shows the
                   surfaces again by itself, never reloaded, with the secret it had; a
                   state changed while the host was away shows in every face
  face first       a window with no host runs its own, and a preview attaches to it
  bridge and mpv   the service, the bridge and mpv playing three tones: next clicked in
                   the window, then (the service restarted meanwhile, and the bridge back
                   with it) in the chromium page, moves mpv on, and every face shows the
                   new title
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import unittest
import urllib.error
import urllib.request

from session_support import PATIENCE, Session, eventually, make_tones, read

BIN = sys.argv[1] if len(sys.argv) > 1 else ""
E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
# How long a face may take to be back with a host that came back.
REATTACH_SECONDS = 2.0


class Faces(Session):
    """A session with the widget host's programs and faces."""

    def host(self):
        path, log = self.log("host")
        process = self.start([self.program("tovana"), "host", "--runtime-dir", self.run, "--container",
                              self.container], stderr=log)
        assert eventually(lambda: os.path.exists(os.path.join(self.run, "host.sock"))), read(path)
        return Program(process, path)

    def bridge(self):
        path, log = self.log("bridge")
        process = self.start([self.program("tovana-mpris-bridge"), "--runtime-dir", self.run, "--container",
                              self.container], stderr=log)
        return Program(process, path)

    def desktop(self):
        path, log = self.log("desktop")
        process = self.start([self.program("tovana"), "desktop", "-v", "--family", "medium", "--runtime-dir",
                              self.run, "--container", self.container], stderr=log)
        return Window(process, path, self.env)

    def preview(self):
        path, log = self.log("preview")
        process = self.start([self.program("tovana"), "preview", "--port", "0", "--runtime-dir", self.run],
                             stdout=subprocess.PIPE, stderr=log)
        line = process.stdout.readline().strip()
        assert line.startswith("preview: "), line + read(path)
        return Page(process, path, line[len("preview: "):])

    def browser(self, url):
        """The page at the preview's printed address, open in chromium."""
        path, log = self.log("browser")
        node = shutil.which("node")
        assert node, "no node on PATH: scripts/setup.sh installs Debian's nodejs"
        assert os.path.isdir(os.path.join(E2E, "node_modules", "playwright-core")), \
            "playwright-core is not installed in tests/e2e: scripts/setup.sh runs npm ci there"
        process = self.start([node, os.path.join(E2E, "page_face.mjs"), url],
                             # Its browser profile goes into the scratch folder, removed with it.
                             env={**self.env, "TOVANA_E2E_PATIENCE": str(PATIENCE), "TMPDIR": self.root},
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        return BrowserPage(process, path)


class Program:
    def __init__(self, process, log_path):
        self.process = process
        self.log_path = log_path

    def log(self):
        return read(self.log_path) if self.log_path else ""

    def running(self):
        return self.process.poll() is None

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        assert self.process.wait(20 * PATIENCE) == 0, self.log()


class Page(Program):
    """The preview, asked as its page asks: the state, and taps as JSON from its origin."""

    def __init__(self, process, log_path, url):
        super().__init__(process, log_path)
        self.url = url
        # Its own name under localhost, asked at the loopback address with that name.
        self.origin = url.split("/?")[0]
        self.name = self.origin.split("//")[1]
        self.address = "http://127.0.0.1:" + self.name.rsplit(":", 1)[1]
        self.token = url.split("token=")[1]

    def request(self, path, body=None):
        separator = "&" if "?" in path else "?"
        request = urllib.request.Request(self.address + path + separator + "token=" + self.token,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json", "Origin": self.origin,
                                                  "Host": self.name})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"{}")

    def medium(self):
        status, state = self.request("/api/state")
        if status != 200:
            return None
        return next(surface for surface in state["surfaces"] if surface["name"] == "medium")

    def shows(self, text):
        return eventually(lambda: (self.medium() or {}).get("label", "").find(text) >= 0)

    def tap_next(self):
        medium = eventually(self.medium)
        button = next(b for b in medium["buttons"] if b["parameters"].get("command") == "next")
        status, outcome = self.request("/api/tap", {"surface": "medium", "x": button["x"] + button["width"] / 2,
                                                    "y": button["y"] + button["height"] / 2})
        assert status == 200 and outcome.get("performed"), outcome


class BrowserPage(Program):
    """The preview's page in chromium: what it shows, read from the page, and its next
    button clicked with the mouse. One JSON answer a command line."""

    def __init__(self, process, log_path):
        super().__init__(process, log_path)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.first = self._receive()
        assert self.first.get("ready"), (self.first, self.log())

    def _read(self):
        try:
            for line in self.process.stdout:
                self.answers.put(json.loads(line))
        except (ValueError, OSError):
            pass
        self.answers.put(None)

    def _receive(self):
        try:
            answer = self.answers.get(timeout=60 * PATIENCE)
        except queue.Empty:
            raise AssertionError("the browser's page did not answer:\n" + self.log())
        assert answer is not None, "the browser's page ended:\n" + self.log()
        return answer

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self._receive()

    def shown(self):
        """{label, alt, revision, notice, connection, buttons, loads, url} of the medium surface."""
        answer = self.ask("shows")
        assert "error" not in answer, answer
        return answer

    def shows(self, text):
        return eventually(lambda: text in (self.shown()["label"] or ""))

    def tap_next(self):
        answer = self.ask("tap next")
        assert "performed" in answer.get("action", ""), answer

    def stop(self):
        # The end of its input closes the browser.
        self.process.stdin.close()
        assert self.process.wait(20 * PATIENCE) == 0, self.log()


class Window(Program):
    """The window, read from its debug lines: what it drew, and where its buttons are."""

    def __init__(self, process, log_path, env):
        super().__init__(process, log_path)
        self.env = env

    def drawn(self, name="medium"):
        lines = re.findall(r"drew %s (\S+): (.*)" % name, self.log())
        return lines[-1] if lines else None

    def shows(self, text):
        return eventually(lambda: text in (self.drawn() or ("", ""))[1])

    def window_id(self):
        """The X window the latest "shown:" line names."""
        ids = re.findall(r"shown: window (0x[0-9a-f]+)", self.log())
        return ids[-1] if ids else None

    def click_next(self):
        shown = eventually(lambda: re.findall(r"shown: window (0x[0-9a-f]+).*? medium .*? next@([\d.]+),([\d.]+) "
                                              r"([\d.]+)x([\d.]+)", self.log()))
        assert shown, self.log()
        window, x, y, width, height = shown[-1]
        subprocess.run(["/usr/bin/xdotool", "mousemove", "--window", str(int(window, 16)),
                        str(int(float(x) + float(width) / 2)), str(int(float(y) + float(height) / 2)), "click", "1"],
                       env=self.env, check=True, capture_output=True)


# Titles of the sample playlist, in the order next goes through them.
FIRST, SECOND, THIRD, FOURTH = "第 88 集", "第 89 集", "夜航直播", "第 12 期"
# A title written into the state file by hand.
EDITED = "手改的标题"


def retitle(container, title):
    """The widget's state file with another title, saved as the player saves it: a new
    file renamed over the old one."""
    path = os.path.join(container, "widget_state.json")
    with open(path) as file:
        state = json.load(file)
    state["title"] = title
    with open(path + ".new", "w") as file:
        json.dump(state, file, ensure_ascii=False)
    os.rename(path + ".new", path)


# The tones mpv plays, in its playlist's order.
TRACKS = ("Moss before the rain", "A night on the ridge", "Wind over the pass")


class FacesTest(unittest.TestCase):
    session = None

    def tearDown(self):
        if self.session:
            self.session.close()

    def start_session(self, **options):
        self.session = Faces(BIN, **options)
        return self.session

    def assertOneRevision(self, window, page, browser):
        """The window, the preview's state and the chromium page show one revision of the medium surface."""
        def revisions():
            return ((window.drawn() or ("",))[0], (page.medium() or {}).get("revision"), browser.shown()["revision"])
        self.assertTrue(eventually(lambda: len(set(revisions())) == 1), revisions())

    def test_host_first_two_faces_a_face_closed_and_the_host_restarted(self):
        session = self.start_session()
        host = session.host()
        session.sample_player()
        window = session.desktop()
        page = session.preview()
        browser = session.browser(page.url)
        for face in (window, page):
            self.assertTrue(eventually(lambda: "attached to the widget host" in face.log()), face.log())
        self.assertTrue(window.shows(FIRST), window.log())
        self.assertTrue(browser.shows(FIRST), browser.shown())
        self.assertOneRevision(window, page, browser)

        # A click in the chromium page shows in the window; a click in the window shows in the page.
        browser.tap_next()
        self.assertTrue(window.shows(SECOND), window.log())
        self.assertTrue(browser.shows(SECOND), browser.shown())
        self.assertOneRevision(window, page, browser)
        window.click_next()
        self.assertTrue(browser.shows(THIRD), window.log())
        self.assertTrue(page.shows(THIRD))
        self.assertTrue(window.shows(THIRD))
        self.assertOneRevision(window, page, browser)

        # Closing faces leaves the host, and the other face, as they were.
        browser.stop()
        page.stop()
        self.assertTrue(host.running(), host.log())
        self.assertNotIn("the widget host stopped", window.log())
        second = session.preview()
        browser = session.browser(second.url)
        self.assertTrue(browser.shows(THIRD), browser.shown())

        # The host goes: each face says so.
        token = second.token
        window_before = window.window_id()
        host.stop()
        self.assertTrue(eventually(lambda: "The widget host stopped" in browser.shown()["notice"]), browser.shown())
        stopped = browser.shown()
        self.assertEqual((stopped["connection"], stopped["buttons"]), ("stale", []))
        self.assertEqual(second.request("/api/state")[0], 503)
        self.assertEqual(second.request("/api/state")[1].get("hostReachable"), False)
        self.assertTrue(eventually(lambda: "the widget host stopped" in window.log()), window.log())

        # It comes back: the open page is back with it by itself, never reloaded, its
        # secret still good; so is the window.
        host = session.host()
        self.assertTrue(eventually(lambda: "The widget host stopped" not in browser.shown()["notice"],
                                   limit=REATTACH_SECONDS), browser.shown())
        self.assertTrue(eventually(lambda: "the widget host is back" in window.log(), limit=REATTACH_SECONDS),
                        window.log())
        # The player comes back to the new host by itself, and taps reach it again.
        self.assertTrue(eventually(lambda: browser.shown()["buttons"] == ["previous", "toggle", "next"]),
                        browser.shown())
        back = browser.shown()
        self.assertEqual((back["loads"], back["url"], back["notice"]), (1, browser.first["url"], ""))
        self.assertEqual(second.token, token)
        self.assertTrue(browser.shows(THIRD), browser.shown())
        # The window stayed open through it: the same X window.
        self.assertEqual(window.window_id(), window_before)

        # Down once more, and the app's state changes meanwhile (as a player that writes
        # its state file itself would): every face shows the new state once the host is
        # back, though this run of the host counts its changes as the last run did.
        host.stop()
        self.assertTrue(eventually(lambda: "The widget host stopped" in browser.shown()["notice"]), browser.shown())
        retitle(session.container, EDITED)
        host = session.host()
        self.assertTrue(browser.shows(EDITED), browser.shown())
        self.assertTrue(window.shows(EDITED), window.log())
        self.assertTrue(second.shows(EDITED))
        browser.tap_next()
        self.assertTrue(window.shows(FOURTH), window.log())
        self.assertTrue(second.shows(FOURTH))
        self.assertOneRevision(window, second, browser)
        window.stop()
        browser.stop()
        second.stop()
        self.assertTrue(host.running(), host.log())

    def test_face_first_runs_its_own_host_and_another_face_attaches_to_it(self):
        session = self.start_session()
        window = session.desktop()
        self.assertTrue(eventually(lambda: "runs one of its own" in window.log()), window.log())
        session.sample_player()
        page = session.preview()
        self.assertTrue(eventually(lambda: "attached to the widget host" in page.log()), page.log())
        self.assertTrue(window.shows(FIRST), window.log())
        page.tap_next()
        self.assertTrue(window.shows(SECOND), window.log())
        self.assertTrue(page.shows(SECOND))
        # With a face's host there, the service is told what it would take.
        path, log = session.log("busy")
        busy = session.start([session.program("tovana"), "host", "--runtime-dir", session.run], stderr=log)
        self.assertEqual(busy.wait(20 * PATIENCE), 1)
        self.assertIn("already answers on", read(path))

    def test_the_bridge_and_mpv_behind_the_service_move_on_from_any_face(self):
        session = self.start_session(bus=True)
        tracks = make_tones(session.media, TRACKS)
        host = session.host()
        bridge = session.bridge()
        session.mpv(tracks)
        window = session.desktop()
        page = session.preview()
        browser = session.browser(page.url)
        self.assertTrue(eventually(lambda: session.playerctl("metadata", "title") == TRACKS[0]))
        self.assertTrue(window.shows(TRACKS[0]), window.log() + bridge.log())
        self.assertTrue(browser.shows(TRACKS[0]), browser.shown())

        # Next in the window: mpv plays the second tone, and every face names it.
        window.click_next()
        self.assertTrue(eventually(lambda: session.playerctl("metadata", "title") == TRACKS[1]), bridge.log())
        self.assertTrue(browser.shows(TRACKS[1]), browser.shown())
        self.assertTrue(page.shows(TRACKS[1]))
        self.assertTrue(window.shows(TRACKS[1]), window.log())

        # The service restarted: the faces say so, the bridge finds the new host by itself,
        # and every face shows the track again.
        host.stop()
        self.assertTrue(eventually(lambda: "The widget host stopped" in browser.shown()["notice"]), browser.shown())
        self.assertTrue(eventually(lambda: "the widget host stopped" in window.log()), window.log())
        host = session.host()
        self.assertTrue(eventually(lambda: browser.shown()["buttons"] == ["previous", "toggle", "next"]),
                        (browser.shown(), bridge.log()))
        # Its picture may still be on its way.
        self.assertTrue(browser.shows(TRACKS[1]), browser.shown())
        self.assertTrue(eventually(lambda: "the widget host is back" in window.log()), window.log())

        # Next in the chromium page: the third.
        browser.tap_next()
        self.assertTrue(eventually(lambda: session.playerctl("metadata", "title") == TRACKS[2]), bridge.log())
        self.assertTrue(window.shows(TRACKS[2]), window.log())
        self.assertTrue(browser.shows(TRACKS[2]), browser.shown())
        self.assertOneRevision(window, page, browser)
        self.assertTrue(host.running() and bridge.running(), host.log() + bridge.log())

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
