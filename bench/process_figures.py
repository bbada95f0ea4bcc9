#!/usr/bin/python3
"""What our running programs cost, measured on the real binaries of a build: how often
each wakes with nothing moving and while an activity plays, its CPU, the preview's CPU
per tap, how soon a change reaches the page and the window, and a writer that rewrites
the state file 100 times a second.

  process_figures.py [--build build-rel] [--seconds 20] [--json] [--threads]

Every program runs in a session of its own: a temporary runtime folder and container, a
virtual X server (Xvfb -displayfd), a private D-Bus bus for the bridge and its player,
and headless Chromium for the page. Nothing listens beyond loopback.

Wakeups are counted as context switches: for every thread of the process (and of its
children), voluntary + nonvoluntary switches from /proc/PID/task/TID/status, read before
and after a window of --seconds and divided by its length. A thread asleep in poll, a
condition variable or a timer switches once for each time it wakes. CPU is the threads'
time on a core from /proc/PID/task/TID/schedstat over the same window. --threads prints
which threads woke.
"""

import argparse
import glob
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDGET_KIND = "TovanaContinueListening"


# ---------------------------------------------------------------------------
# Counting

def tree(pid):
    """The process and every descendant of it."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def threads_of(pid):
    """{(pid, tid): (name, switches, cpu ns)} over the process tree."""
    result = {}
    for process in tree(pid):
        for task in glob.glob(f"/proc/{process}/task/[0-9]*"):
            try:
                with open(task + "/status") as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
                with open(task + "/schedstat") as f:
                    cpu = int(f.read().split()[0])
                switches = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
                result[(process, int(task.rsplit("/", 1)[1]))] = (status["Name"].strip(), switches, cpu)
            except (OSError, KeyError, ValueError):
                continue
    return result


class Window:
    """Counts of several processes over one stretch of time."""

    def __init__(self, pids):
        self.pids = pids
        self.before = {name: threads_of(pid) for name, pid in pids.items()}
        self.started = time.monotonic()

    def end(self):
        seconds = time.monotonic() - self.started
        figures = {}
        for name, pid in self.pids.items():
            after = threads_of(pid)
            before = self.before[name]
            switches = cpu = 0
            busy = []
            for key, (thread, count, ns) in after.items():
                was = before.get(key, (thread, 0, 0))
                switches += count - was[1]
                cpu += ns - was[2]
                if count - was[1]:
                    busy.append((count - was[1], f"{thread}[{key[1]}]"))
            figures[name] = {"wakeupsPerSecond": switches / seconds, "cpuPercent": cpu / 1e7 / seconds,
                             "cpuMs": cpu / 1e6, "threads": len(after),
                             "busiest": [f"{t} {n / seconds:.2f}/s" for n, t in sorted(busy, reverse=True)[:6]]}
        return figures


def measure(pids, seconds):
    window = Window(pids)
    time.sleep(seconds)
    return window.end()


# ---------------------------------------------------------------------------
# The programs

def eventually(condition, limit=20.0, step=0.02):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def log_time(line):
    """The wall-clock instant (s since 1970) at the head of one of our log lines."""
    stamp = line.split(" ", 1)[0]
    return time.mktime(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone + float(
        "0" + stamp[19:-1])


class Session:
    """One user's session: its folders, and the programs started in it."""

    def __init__(self, build, scratch, name):
        self.build = build
        self.root = os.path.join(scratch, name)
        self.processes = []
        self.files = []
        for folder in ("run", "container", "config", "home", "out", "browser"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        self.run = os.path.join(self.root, "run")
        self.container = os.path.join(self.root, "container")
        self.out = os.path.join(self.root, "out")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": self.run,
            "LANGUAGE": "en",
        }

    def binary(self, name):
        for folder in ("bin", os.path.join("libexec", "tovana")):
            path = os.path.join(self.build, folder, name)
            if os.path.exists(path):
                return path
        raise SystemExit(f"process_figures: {name} is not built in {self.build}")

    def start(self, arguments, stdout=subprocess.DEVNULL, log=None, pass_fds=(), env=None):
        stderr = subprocess.DEVNULL
        if log:
            stderr = open(os.path.join(self.root, log + ".log"), "w")
            self.files.append(stderr)
        process = subprocess.Popen(arguments, env=env or self.env, stdin=subprocess.DEVNULL, stdout=stdout,
                                   stderr=stderr, pass_fds=pass_fds, text=True)
        self.processes.append(process)
        return process

    def log(self, name):
        with open(os.path.join(self.root, name + ".log")) as f:
            return f.read()

    def xvfb(self):
        reader, writer = os.pipe()
        self.start(["/usr/bin/Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1600x24", "-nolisten", "tcp"],
                   pass_fds=(writer,))
        os.close(writer)
        with os.fdopen(reader) as numbers:
            self.env["DISPLAY"] = ":" + numbers.readline().strip()
        self.env["GDK_BACKEND"] = "x11"
        # No accessibility bus runs here; GTK would otherwise look for one on the session bus.
        self.env["GTK_A11Y"] = "none"

    def bus(self):
        reader, writer = os.pipe()
        self.start(["/usr/bin/dbus-daemon", "--session", "--nofork", f"--print-address={writer}"], pass_fds=(writer,))
        os.close(writer)
        with os.fdopen(reader) as lines:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = lines.readline().strip()

    def host(self, *options):
        process = self.start([self.binary("tovana"), "host", "--runtime-dir", self.run, "--container", self.container,
                              *options], log="host")
        if not eventually(lambda: os.path.exists(os.path.join(self.run, "host.sock"))):
            raise SystemExit("process_figures: the host did not start:\n" + self.log("host"))
        return process

    def player(self, paused=True):
        process = self.start([self.binary("tovana-sample-player"), "-v", "--runtime-dir", self.run, "--container",
                              self.container] + (["--start-paused"] if paused else []), stdout=subprocess.PIPE,
                             log="player")
        line = process.stdout.readline().strip()
        if not line.startswith("ready"):
            raise SystemExit("process_figures: the sample player did not start: " + line + self.log("player"))
        return process

    def preview(self):
        process = self.start([self.binary("tovana"), "preview", "--port", "0", "--runtime-dir", self.run],
                             stdout=subprocess.PIPE, log="preview")
        line = process.stdout.readline().strip()
        if not line.startswith("preview: "):
            raise SystemExit("process_figures: the preview did not start: " + line + self.log("preview"))
        return process, Page(line[len("preview: "):])

    def desktop(self, renderer=None, log="desktop"):
        # GSK_RENDERER is left unset unless asked for: the window's own default is measured.
        env = dict(self.env, GSK_RENDERER=renderer) if renderer else None
        return self.start([self.binary("tovana"), "desktop", "-v", "--runtime-dir", self.run, "--container",
                           self.container], log=log, env=env)

    def browser(self, page):
        """Headless Chromium with the page open, once it holds the event stream."""
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if not chromium:
            return None
        arguments = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(self.root, "browser"), page.url]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")
        process = self.start(arguments)
        if not eventually(lambda: page.connections() >= 2, limit=30):
            raise SystemExit("process_figures: Chromium did not open the page")
        time.sleep(2)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        for file in self.files:
            file.close()


class Page:
    """The preview asked as its page asks: its state, its pictures, taps as JSON from its origin."""

    def __init__(self, url):
        self.url = url
        self.origin = url.split("/?")[0]
        self.name = self.origin.split("//")[1]
        self.port = int(self.name.rsplit(":", 1)[1])
        self.token = url.split("token=")[1]

    def request(self, path, body=None):
        separator = "&" if "?" in path else "?"
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}{separator}token={self.token}",
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json", "Origin": self.origin,
                                                  "Host": self.name})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read()

    def state(self):
        return json.loads(self.request("/api/state"))

    def surface(self, name):
        return next(s for s in self.state()["surfaces"] if s["name"] == name)

    def tap(self, surface, command, button=None):
        """A tap on the button of that command (looked up in the state unless given)."""
        button = button or self.button(surface, command)
        outcome = json.loads(self.request("/api/tap", {"surface": surface, "x": button["x"] + button["width"] / 2,
                                                       "y": button["y"] + button["height"] / 2}))
        if not outcome.get("performed"):
            raise SystemExit(f"process_figures: the tap was not performed: {outcome}")

    def button(self, surface, command):
        return next(b for b in self.surface(surface)["buttons"] if b["parameters"].get("command") == command)

    def moving(self):
        return [s["name"] for s in self.state()["surfaces"] if s.get("shown") and s.get("timerDriven")]

    def connections(self):
        """Established TCP connections to the preview's port."""
        count = 0
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                with open(table) as f:
                    for line in list(f)[1:]:
                        fields = line.split()
                        if int(fields[1].rsplit(":", 1)[1], 16) == self.port and fields[3] == "01":
                            count += 1
            except OSError:
                continue
        return count


class Events:
    """The preview's event stream, read on a thread: the arrival time of each `changed`."""

    def __init__(self, page):
        self.changed = []
        self.lock = threading.Condition()
        self.socket = socket.create_connection(("127.0.0.1", page.port))
        self.socket.sendall(f"GET /events?token={page.token} HTTP/1.1\r\nHost: {page.name}\r\n"
                            "Accept: text/event-stream\r\n\r\n".encode())
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        buffered = b""
        while True:
            try:
                chunk = self.socket.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            arrived = time.monotonic()
            buffered += chunk
            while b"\n\n" in buffered:
                event, buffered = buffered.split(b"\n\n", 1)
                if b"event: changed" in event:
                    with self.lock:
                        self.changed.append(arrived)
                        self.lock.notify_all()

    def wait_after(self, count, limit=5.0):
        with self.lock:
            self.lock.wait_for(lambda: len(self.changed) > count, limit)
            return self.changed[count] if len(self.changed) > count else None

    def close(self):
        self.socket.close()


class App:
    """An app's connection to the host, speaking the socket's lines: hello, then reloads."""

    def __init__(self, session):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(os.path.join(session.run, "host.sock"))
        self.reader = self.socket.makefile("rb")
        self.next_id = 1
        self.ask({"type": "hello", "role": "app", "protocol": 1, "name": "process-figures", "instance": "bench"})

    def ask(self, message):
        message = dict(message, id=self.next_id)
        self.next_id += 1
        self.socket.sendall((json.dumps(message) + "\n").encode())
        while True:
            reply = json.loads(self.reader.readline())
            if reply.get("type") == "reply" and reply.get("id") == message["id"]:
                if not reply.get("ok"):
                    raise SystemExit(f"process_figures: the host refused {message['type']}: {reply}")
                return reply

    def close(self):
        self.reader.close()
        self.socket.close()


def write_state(container, title, playing=False):
    """The widget's state, written as the app's writer does: a temporary, then renamed over."""
    state = {"id": "ep-bench", "title": title, "podcast": "Process figures", "time": "01:00 / 10:00",
             "percent": 10, "hasProgress": True, "playing": playing, "live": False, "empty": False, "dark": False,
             "art": ""}
    temporary = os.path.join(container, ".widget_state.json.writing")
    with open(temporary, "w") as f:
        json.dump(state, f)
    os.rename(temporary, os.path.join(container, "widget_state.json"))


# ---------------------------------------------------------------------------
# The figures

def idle_and_playing(build, scratch, seconds, figures, detail):
    """Host, sample player, preview and window in one session: nothing moving (the player
    paused), without and with the page open; then playing, with the page open; then taps."""
    session = Session(build, scratch, "faces")
    try:
        session.xvfb()
        host = session.host()
        player = session.player(paused=True)
        preview, page = session.preview()
        desktop = session.desktop()
        eventually(lambda: "drew" in session.log("desktop"), limit=30)
        time.sleep(3)
        pids = {"host": host.pid, "preview": preview.pid, "window": desktop.pid, "player": player.pid}
        detail["idle"] = measure(pids, seconds)
        browser = session.browser(page)
        if browser:
            detail["idlePageOpen"] = measure(pids, seconds)

        page.tap("medium", "toggle")
        eventually(lambda: page.moving())
        time.sleep(3)
        detail["movingSurfaces"] = page.moving()
        detail["playing"] = measure(pids, seconds)
        # A second window on GTK's GL renderer, to compare the two.
        gl = session.desktop(renderer="ngl", log="desktop-gl")
        eventually(lambda: " drew " in session.log("desktop-gl"), limit=30)
        time.sleep(3)
        detail["playing"].update(measure({"windowGL": gl.pid}, seconds))
        gl.terminate()
        gl.wait(10)

        # Taps as the page sends them, with the page in Chromium answering each change.
        if browser:
            page.tap("medium", "toggle")
            time.sleep(3)
            baseline = measure({"preview": preview.pid}, 5)["preview"]["cpuMs"] / 5
            taps = 20
            # The page knows where its buttons are: it asks nothing before a tap.
            toggle = page.button("medium", "toggle")
            window = Window({"preview": preview.pid})
            started = time.monotonic()
            for index in range(taps):
                page.tap("medium", "toggle", toggle)
                time.sleep(0.5)
            time.sleep(1)
            took = window.end()["preview"]["cpuMs"]
            detail["tapCpuMs"] = {"raw": took / taps,
                                  "baselineMsPerSecond": baseline,
                                  "seconds": time.monotonic() - started}
            figures["previewCpuPerTapMs"] = max(0.0, took - baseline * (time.monotonic() - started)) / taps
    finally:
        session.close()
    for phase in ("idle", "idlePageOpen", "playing"):
        for name, counts in detail.get(phase, {}).items():
            figures[f"{phase}.{name}.wakeups"] = counts["wakeupsPerSecond"]
            figures[f"{phase}.{name}.cpuPercent"] = counts["cpuPercent"]


def change_to_page(build, scratch, figures, detail):
    """From a reload the host is asked for to the page holding the new picture: the
    `changed` event, the state, then the medium widget's PNG, as the page asks them."""
    session = Session(build, scratch, "change")
    try:
        session.host()
        write_state(session.container, "Round 0")
        app = App(session)
        app.ask({"type": "reloadTimelines", "kind": WIDGET_KIND})
        _, page = session.preview()
        eventually(lambda: "Round 0" in page.surface("medium").get("label", ""))
        events = Events(page)
        time.sleep(0.5)
        delays, event_delays = [], []
        for round_number in range(1, 31):
            count = len(events.changed)
            write_state(session.container, f"Round {round_number}")
            started = time.monotonic()
            app.ask({"type": "reloadTimelines", "kind": WIDGET_KIND})
            arrived = events.wait_after(count)
            if arrived is None:
                continue
            medium = page.surface("medium")
            page.request(f"/surface/medium.png?revision={medium['revision']}")
            delays.append((time.monotonic() - started) * 1000)
            event_delays.append((arrived - started) * 1000)
            time.sleep(0.1)
        events.close()
        app.close()
        if delays:
            figures["changeToPageMs"] = statistics.median(delays)
            detail["changeToPage"] = {"medianMs": statistics.median(delays), "worstMs": max(delays),
                                      "eventMedianMs": statistics.median(event_delays), "rounds": len(delays)}
    finally:
        session.close()


class Lines:
    """A child's standard output read on a thread, each line with the time it came."""

    def __init__(self, stream):
        self.lines = []
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in stream:
            self.lines.append((time.time(), line.strip()))


def click_to_pixels(build, scratch, figures, detail):
    """A click on the window's play button to the window painting the medium widget
    anew, from the window's log: from the click it took to the first frame painted with
    the new picture. Two shares are taken out, each given on its own: the sample player's, from
    the command it was given (its standard output) to its state written and its reload
    asked for (its log), and the wait for GTK's frame clock, which paints a frame no
    sooner than a refresh interval after the last one, and the click made one (the
    window's `painted` line tells how long the frame it needed waited)."""
    import re
    session = Session(build, scratch, "click")
    try:
        session.xvfb()
        session.host()
        player = session.player(paused=True)
        commands = Lines(player.stdout)
        session.desktop()
        pattern = r"shown: window (0x[0-9a-f]+).*? medium .*? toggle@([\d.]+),([\d.]+) ([\d.]+)x([\d.]+)"
        if not eventually(lambda: re.findall(pattern, session.log("desktop")), limit=30):
            detail["clickToPixels"] = "the window did not show its buttons"
            return
        time.sleep(1)
        totals, ours, players, waits = [], [], [], []
        for _ in range(12):
            window, x, y, width, height = re.findall(pattern, session.log("desktop"))[-1]
            drawn_before = session.log("desktop").count(" painted medium ")
            taps_before = session.log("desktop").count(" tap on medium at ")
            published_before = session.log("player").count(" published ")
            commands_before = len(commands.lines)
            clicked = time.time()
            subprocess.run(["/usr/bin/xdotool", "mousemove", "--window", str(int(window, 16)),
                            str(int(float(x) + float(width) / 2)), str(int(float(y) + float(height) / 2)), "click",
                            "1"], env=session.env, check=True, capture_output=True)
            if not eventually(lambda: session.log("desktop").count(" painted medium ") > drawn_before
                              and session.log("player").count(" published ") > published_before, limit=5):
                continue
            time.sleep(0.3)
            desktop = session.log("desktop").splitlines()
            painted = [line for line in desktop if " painted medium " in line][drawn_before]
            drew = log_time(painted)
            waited = re.search(r"frame clock waited ([\d.]+) ms", painted)
            wait_ms = float(waited.group(1)) if waited else 0.0
            tapped = log_time([line for line in desktop if " tap on medium at " in line][taps_before])
            published = log_time([line for line in session.log("player").splitlines()
                                  if " published " in line][published_before])
            commanded = next((at for at, line in commands.lines[commands_before:] if line.startswith("command")),
                             None)
            if commanded is None:
                continue
            player_ms = (published - commanded) * 1000
            players.append(player_ms)
            waits.append(wait_ms)
            totals.append((drew - clicked) * 1000)
            ours.append((drew - tapped) * 1000 - player_ms - wait_ms)
            time.sleep(0.4)
        if ours:
            figures["clickToPixelsMs"] = statistics.median(ours)
            detail["clickToPixels"] = {"oursMedianMs": statistics.median(ours), "oursWorstMs": max(ours),
                                       "playerMedianMs": statistics.median(players),
                                       "frameClockWaitMedianMs": statistics.median(waits),
                                       "tapToPaintedMedianMs": statistics.median(
                                           [o + p + w for o, p, w in zip(ours, players, waits)]),
                                       "clickToDrawnMedianMs": statistics.median(totals), "clicks": len(ours),
                                       "note": "log times are to the millisecond; the click to drawn includes "
                                               "starting xdotool"}
    finally:
        session.close()


def fast_writer(build, scratch, seconds, figures, detail):
    """The state file rewritten 100 times a second: how soon a distinct write shows in the
    `--out` picture, and the host's CPU meanwhile."""
    session = Session(build, scratch, "writer")
    try:
        write_state(session.container, "Writer 0")
        host = session.host("--watch", "--out", session.out)
        medium = os.path.join(session.out, "widget-medium.png")
        if not eventually(lambda: glob.glob(os.path.join(session.out, "*medium*.png"))):
            detail["writer"] = "no picture of the medium widget was written"
            return
        medium = glob.glob(os.path.join(session.out, "*medium*.png"))[0]
        current = {"title": "Writer 0"}
        stop = threading.Event()
        writes = [0]

        def writer():
            next_at = time.monotonic()
            while not stop.is_set():
                write_state(session.container, current["title"])
                writes[0] += 1
                next_at += 0.01
                time.sleep(max(0.0, next_at - time.monotonic()))

        thread = threading.Thread(target=writer)
        thread.start()
        time.sleep(1)
        window = Window({"host": host.pid})
        written_before = writes[0]
        started = time.monotonic()
        delays = []
        rounds = max(5, int(seconds / 2))
        for number in range(1, rounds + 1):
            with open(medium, "rb") as f:
                before = f.read()
            current["title"] = f"Writer {number}"
            changed_at = time.monotonic()

            def shown():
                try:
                    with open(medium, "rb") as f:
                        return f.read() != before
                except OSError:
                    return False

            if eventually(shown, limit=3, step=0.002):
                delays.append((time.monotonic() - changed_at) * 1000)
            time.sleep(max(0.0, changed_at + 2 - time.monotonic()))
        counts = window.end()["host"]
        rate = (writes[0] - written_before) / (time.monotonic() - started)
        stop.set()
        thread.join()
        figures["writerShownMs"] = max(delays) if delays else None
        figures["writerHostCpuPercent"] = counts["cpuPercent"]
        detail["writer"] = {"writesPerSecond": rate, "shownMedianMs": statistics.median(delays) if delays else None,
                            "shownWorstMs": max(delays) if delays else None, "shown": len(delays),
                            "rounds": rounds, "host": counts}
    finally:
        session.close()


def bridge_idle(build, scratch, seconds, figures, detail):
    """The bridge on a private bus with a player there, paused, beside a host of its own."""
    player_script = os.path.join(ROOT, "tests", "mpris_bridge", "fake_player.py")
    session = Session(build, scratch, "bridge")
    try:
        session.bus()
        session.host()
        player = session.start(["/usr/bin/python3", player_script, "--address",
                                session.env["DBUS_SESSION_BUS_ADDRESS"]], stdout=subprocess.PIPE)
        if player.stdout.readline().strip() != "ready":
            detail["bridge"] = "the scripted player did not start"
            return
        bridge = session.start([session.binary("tovana-mpris-bridge"), "--runtime-dir", session.run, "--container",
                                session.container], log="bridge")
        eventually(lambda: os.path.exists(os.path.join(session.container, "widget_state.json")), limit=10)
        subprocess.run(["/usr/bin/gdbus", "call", "--address", session.env["DBUS_SESSION_BUS_ADDRESS"], "--dest",
                        "org.mpris.MediaPlayer2.fake", "--object-path", "/org/mpris/MediaPlayer2", "--method",
                        "org.mpris.MediaPlayer2.Player.Pause"], check=True, capture_output=True)
        time.sleep(3)
        counts = measure({"bridge": bridge.pid}, seconds)["bridge"]
        detail["bridge"] = counts
        figures["idle.bridge.wakeups"] = counts["wakeupsPerSecond"]
        figures["idle.bridge.cpuPercent"] = counts["cpuPercent"]
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--threads", action="store_true", help="also name the threads that woke")
    parser.add_argument("--only", help="comma-separated: faces, change, click, writer, bridge")
    options = parser.parse_args()
    wanted = set((options.only or "faces,change,click,writer,bridge").split(","))
    figures = {"load": os.getloadavg()[0]}
    detail = {"seconds": options.seconds}
    with tempfile.TemporaryDirectory(prefix="tovana-process-figures-") as scratch:
        if "faces" in wanted:
            idle_and_playing(options.build, scratch, options.seconds, figures, detail)
        if "change" in wanted:
            change_to_page(options.build, scratch, figures, detail)
        if "click" in wanted:
            click_to_pixels(options.build, scratch, figures, detail)
        if "writer" in wanted:
            fast_writer(options.build, scratch, options.seconds, figures, detail)
        if "bridge" in wanted:
            bridge_idle(options.build, scratch, options.seconds, figures, detail)
    figures["loadAfter"] = os.getloadavg()[0]
    if not options.threads:
        for phase in detail.values():
            if isinstance(phase, dict):
                for counts in phase.values():
                    if isinstance(counts, dict):
                        counts.pop("busiest", None)
                phase.pop("busiest", None)
    if options.json:
        print(json.dumps({"figures": figures, "detail": detail}))
    else:
        print(json.dumps({"figures": figures, "detail": detail}, indent=1, ensure_ascii=False))


if __name__ == "__main__":
    sys.exit(main())
