#!/usr/bin/python3
"""The faces of one widget host, as the real programs: `tovana host`, the sample player,
`tovana desktop` under a virtual X server (Xvfb) and `tovana preview` (asked over HTTP as
its page asks), in the host states a user meets. Every row taps in one face and checks
what every other face shows then.

  faces_test.py BIN_DIR

  host first       the service runs; a window and a page attach to it
  two faces        a tap in the page shows in the window, a click in the window in the page
  face closed      closing a face leaves the host and the other face running
  host restarted   every face says the host stopped, and shows the surfaces again by itself
  face first       a window with no host runs its own, and a page attaches to that one
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

BIN = sys.argv[1] if len(sys.argv) > 1 else ""
# A sanitized build runs several times slower.
PATIENCE = float(os.environ.get("TOVANA_PATIENCE", "1"))


def eventually(condition, limit=20.0, step=0.05):
    deadline = time.monotonic() + limit * PATIENCE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class Machine:
    """One user's session: an X server, a runtime folder, a container, and the programs."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tovana-faces-test-")
        self.processes = []
        self.files = []
        for folder in ("run", "container", "config", "home"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        reader, writer = os.pipe()
        self.start(["/usr/bin/Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1280x24", "-nolisten", "tcp"],
                   pass_fds=(writer,), env=None)
        os.close(writer)
        with os.fdopen(reader) as numbers:
            display = ":" + numbers.readline().strip()
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "DISPLAY": display,
            "GDK_BACKEND": "x11",
            "GSK_RENDERER": "cairo",
            "GTK_A11Y": "none",
            "LANGUAGE": "en",
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "ASAN_OPTIONS": "detect_leaks=0",
        }
        self.run = os.path.join(self.root, "run")
        self.container = os.path.join(self.root, "container")

    def start(self, arguments, pass_fds=(), env=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        process = subprocess.Popen(arguments, pass_fds=pass_fds, env=self.env if env is False else env,
                                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, text=True)
        self.processes.append(process)
        return process

    def log(self, name):
        path = os.path.join(self.root, "%s-%d.log" % (name, len(self.processes)))
        self.files.append(open(path, "w"))
        return path, self.files[-1]

    def host(self):
        path, log = self.log("host")
        process = self.start([os.path.join(BIN, "tovana"), "host", "--runtime-dir", self.run, "--container",
                              self.container], stderr=log)
        assert eventually(lambda: os.path.exists(os.path.join(self.run, "host.sock"))), read(path)
        return Program(process, path)

    def player(self):
        process = self.start([os.path.join(BIN, "tovana-sample-player"), "--runtime-dir", self.run, "--container",
                              self.container, "--start-paused"], stdout=subprocess.PIPE)
        line = process.stdout.readline().strip()
        assert line == "ready ep-lin-088", line
        return Program(process, None)

    def desktop(self):
        path, log = self.log("desktop")
        process = self.start([os.path.join(BIN, "tovana"), "desktop", "-v", "--family", "medium", "--runtime-dir",
                              self.run, "--container", self.container], stderr=log)
        return Window(process, path, self.env)

    def preview(self):
        path, log = self.log("preview")
        process = self.start([os.path.join(BIN, "tovana"), "preview", "--port", "0", "--runtime-dir", self.run],
                             stdout=subprocess.PIPE, stderr=log)
        line = process.stdout.readline().strip()
        assert line.startswith("preview: "), line + read(path)
        return Page(process, path, line[len("preview: "):])

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        for file in self.files:
            file.close()
        shutil.rmtree(self.root, ignore_errors=True)


def read(path):
    with open(path) as file:
        return file.read()


class Program:
    def __init__(self, process, log_path):
        self.process = process
        self.log_path = log_path

    def log(self):
        return read(self.log_path) if self.log_path else ""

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


class FacesTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine()

    def tearDown(self):
        self.machine.close()

    def test_host_first_two_faces_a_face_closed_and_the_host_restarted(self):
        machine = self.machine
        host = machine.host()
        machine.player()
        window = machine.desktop()
        page = machine.preview()
        for face in (window, page):
            self.assertTrue(eventually(lambda: "attached to the widget host" in face.log()), face.log())
        self.assertTrue(window.shows(FIRST), window.log())
        self.assertTrue(page.shows(FIRST))

        # A tap in the page shows in the window; a click in the window shows in the page.
        page.tap_next()
        self.assertTrue(window.shows(SECOND), window.log())
        self.assertTrue(page.shows(SECOND))
        self.assertTrue(eventually(lambda: window.drawn() and window.drawn()[0] == page.medium()["revision"]),
                        "the faces show different revisions")
        window.click_next()
        self.assertTrue(page.shows(THIRD), window.log())
        self.assertTrue(window.shows(THIRD))

        # Closing a face leaves the host, and the other face, as they were.
        page.stop()
        self.assertIsNone(host.process.poll(), host.log())
        second = machine.preview()
        self.assertTrue(second.shows(THIRD))

        # The host goes: each face says so, and is back with it by itself.
        token = second.token
        host.stop()
        self.assertTrue(eventually(lambda: second.request("/api/state")[0] == 503))
        self.assertEqual(second.request("/api/state")[1].get("hostReachable"), False)
        self.assertTrue(eventually(lambda: "the widget host stopped" in window.log()), window.log())
        host = machine.host()
        self.assertTrue(eventually(lambda: second.request("/api/state")[0] == 200), second.log())
        self.assertEqual(second.token, token)
        self.assertTrue(eventually(lambda: "the widget host is back" in window.log()), window.log())
        # The player comes back to the new host by itself, and taps reach it again.
        self.assertTrue(second.shows(THIRD))
        second.tap_next()
        self.assertTrue(window.shows(FOURTH), window.log())
        window.stop()
        second.stop()
        self.assertIsNone(host.process.poll(), host.log())

    def test_face_first_runs_its_own_host_and_another_face_attaches_to_it(self):
        machine = self.machine
        window = machine.desktop()
        self.assertTrue(eventually(lambda: "runs one of its own" in window.log()), window.log())
        machine.player()
        page = machine.preview()
        self.assertTrue(eventually(lambda: "attached to the widget host" in page.log()), page.log())
        self.assertTrue(window.shows(FIRST), window.log())
        page.tap_next()
        self.assertTrue(window.shows(SECOND), window.log())
        # With a face's host there, the service is told what it would take.
        path, log = machine.log("busy")
        busy = machine.start([os.path.join(BIN, "tovana"), "host", "--runtime-dir", machine.run], stderr=log)
        self.assertEqual(busy.wait(20 * PATIENCE), 1)
        self.assertIn("already answers on", read(path))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
