"""A user's desktop session made for one test, shared by desktop_session_test.py and
faces_test.py: a scratch folder holding the runtime folder, the container, the
configuration and a home; a virtual X server (Xvfb) of its own, found through -displayfd;
a private session bus when asked for; the players a test plays with (the sample player,
or mpv with its MPRIS plugin on tones made for the test); and every program started in
it, stopped again at the end. Nothing has a fixed name outside the scratch folder, so
several sessions can run side by side.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

# A sanitized build runs several times slower: its waits are stretched by this factor.
PATIENCE = float(os.environ.get("TOVANA_PATIENCE", "1"))

# mpv's MPRIS plugin, where Debian's mpv-mpris puts it.
MPV_MPRIS_PLUGIN = "/usr/lib/mpv-mpris/mpris.so"


def eventually(condition, limit=20.0, step=0.05):
    """The condition's first truthy value within the limit (times PATIENCE), else its last."""
    deadline = time.monotonic() + limit * PATIENCE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def read(path):
    with open(path) as file:
        return file.read()


def first_line(arguments_with_fd, start):
    """Starts a program that writes one line to the pipe whose write end it is given
    (arguments_with_fd(fd) makes its arguments), and returns that line."""
    reader, writer = os.pipe()
    start(arguments_with_fd(writer), pass_fds=(writer,))
    os.close(writer)
    with os.fdopen(reader) as line:
        return line.readline().strip()


def make_tones(folder, titles, seconds=120):
    """One FLAC tone a title, tagged with it (and one show and one author), in the
    folder: a playlist for a real player. FLAC, whose length a player knows from the start."""
    files = []
    for index, title in enumerate(titles):
        path = os.path.join(folder, "%02d.flac" % (index + 1))
        subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=%d:duration=%d" % (440 + 110 * index, seconds), "-ac", "1", "-ar", "8000",
                        "-metadata", "title=" + title, "-metadata", "album=Forest Talks", "-metadata", "artist=Lin",
                        path], check=True, capture_output=True)
        files.append(path)
    return files


class Session:
    """The scratch folder, the X server, the session bus and the programs of one test."""

    def __init__(self, bin_dir, screen="1280x1280", bus=False, accessibility=False):
        self.bin = bin_dir
        self.root = tempfile.mkdtemp(prefix="tovana-session-test-")
        self.processes = []
        self.files = []
        self.env = None
        for folder in ("run", "container", "config", "home", "media"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        self.run = os.path.join(self.root, "run")
        self.container = os.path.join(self.root, "container")
        self.media = os.path.join(self.root, "media")
        try:
            self.display = ":" + first_line(lambda fd: ["/usr/bin/Xvfb", "-displayfd", str(fd), "-screen", "0",
                                                        screen + "x24", "-nolisten", "tcp"], self.start)
            self.env = {
                "PATH": "/usr/bin:/bin",
                "HOME": os.path.join(self.root, "home"),
                "DISPLAY": self.display,
                "GDK_BACKEND": "x11",
                "GSK_RENDERER": "cairo",
                "LANGUAGE": "en",
                "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
                "XDG_RUNTIME_DIR": self.run,
                # GTK loads modules whose allocations the leak checker of a sanitized build
                # cannot attribute; the programs' leaks are not what these tests check.
                "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            }
            if bus or accessibility:
                # A session bus of its own; the accessibility bus is started on it when asked for.
                self.env["DBUS_SESSION_BUS_ADDRESS"] = first_line(
                    lambda fd: ["/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=%d" % fd], self.start)
            if not accessibility:
                self.env["GTK_A11Y"] = "none"
        except BaseException:
            # What had started is stopped again.
            self.close()
            raise

    def program(self, name):
        return os.path.join(self.bin, name)

    def start(self, arguments, pass_fds=(), env=None, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
              stderr=subprocess.DEVNULL):
        """A program in the session's environment (or the one given), stopped by close()."""
        process = subprocess.Popen(arguments, pass_fds=pass_fds, env=env if env is not None else self.env,
                                   stdin=stdin, stdout=stdout, stderr=stderr, text=True)
        self.processes.append(process)
        return process

    def log(self, name):
        """A new log file in the scratch folder: its path, and the file to write it."""
        path = os.path.join(self.root, "%s-%d.log" % (name, len(self.files)))
        self.files.append(open(path, "w"))
        return path, self.files[-1]

    def sample_player(self):
        """The sample player, paused on its first episode once it has published it."""
        process = self.start([self.program("tovana-sample-player"), "--runtime-dir", self.run, "--container",
                              self.container, "--start-paused"], stdout=subprocess.PIPE)
        line = process.stdout.readline().strip()
        assert line == "ready ep-lin-088", line
        return process

    def mpv(self, files):
        """mpv with its MPRIS plugin on the session bus, playing the files through no sound device."""
        assert "DBUS_SESSION_BUS_ADDRESS" in self.env, "mpv's MPRIS plugin needs the session's bus"
        path, log = self.log("mpv")
        return self.start(["/usr/bin/mpv", "--no-config", "--no-video", "--ao=null", "--idle=yes", "--really-quiet",
                           "--no-terminal", "--script=" + MPV_MPRIS_PLUGIN, *files], stderr=log)

    def playerctl(self, *arguments):
        """playerctl's answer about mpv on the session bus, or None."""
        run = subprocess.run(["/usr/bin/playerctl", "--player=mpv", *arguments], env=self.env, capture_output=True,
                             text=True, timeout=10 * PATIENCE)
        return run.stdout.strip() if run.returncode == 0 else None

    def xdotool(self, *arguments):
        subprocess.run(["/usr/bin/xdotool", *arguments], env=self.env, check=True, capture_output=True)

    def xprop(self, *arguments):
        run = subprocess.run(["/usr/bin/xprop", "-display", self.display, *arguments], capture_output=True,
                             text=True)
        return run.stdout

    def close(self):
        """Stops every program, the last started first, and removes the scratch folder."""
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10 * PATIENCE)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream:
                    stream.close()
        for file in self.files:
            file.close()
        shutil.rmtree(self.root, ignore_errors=True)
