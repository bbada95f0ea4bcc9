#!/usr/bin/env python3
"""Runs the benchmarks of a release build and prints one Markdown table.

Called by scripts/bench.sh, which builds the programs first. Every figure is a median of
repeated runs, since the machine may be shared; read ratios rather than times, and CPU
time (summed over every thread and child process) where wall time is noisy.

The table is made of sections, each a function `def name(bench, table)` listed in
SECTIONS (or PEER_SECTIONS, run with --peers) in the order they print. `bench` holds the
options, `bench.binary(name)` and what earlier sections left for later ones in
`bench.figures` (ours_medium_ms, ours_medium_cpu_ms, ours_cold_ms); `table.section(title, detail)`
starts a group and `table.row(figure, measured, goal="")` adds a line. To add figures,
write such a function and add it to the list; `cpu_ms_of(command)` and
`per_run_cpu_ms(make_command, few, many)` measure CPU over all threads of a process
tree, `google_benchmark` reports wall (`ms`) and, for benchmarks that measure the
process's CPU time, CPU over all threads (`cpu_ms`).
"""

import argparse
import json
import os
import platform
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def google_benchmark(program, pattern, repetitions, extra=()):
    """Median real time (ms), CPU time (cpu_ms) and counters of each benchmark matching the pattern."""
    out = run([program, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json", *extra]).stdout
    results = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        # Benchmarks that time the process's CPU carry their options in the name.
        name = entry["run_name"].replace("/process_time", "").replace("/real_time", "")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        results[name] = dict(entry, ms=entry["real_time"] * scale, cpu_ms=entry["cpu_time"] * scale)
    return results


def cpu_ms_of(command, cwd=None, env=None):
    """Runs the command to its end; its wall time and the CPU time (user + system) of it and
    every child it waited for, all threads, in ms."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    completed = subprocess.run(command, check=True, capture_output=True, text=True, cwd=cwd, env=env)
    wall = (time.perf_counter() - started) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
    return wall, cpu, completed.stdout


def per_run_cpu_ms(make_command, few, many, cwd=None):
    """CPU time over all threads of one iteration of a benchmarking command, without its start:
    the difference of a run of `many` iterations and one of `few`, divided by the difference."""
    _, cpu_few, _ = cpu_ms_of(make_command(few), cwd=cwd)
    _, cpu_many, _ = cpu_ms_of(make_command(many), cwd=cwd)
    return max(0.0, (cpu_many - cpu_few) / (many - few))


def wall_times(command, runs, env=None, cwd=None):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run(command, check=True, capture_output=True, env=env, cwd=cwd)
        times.append((time.perf_counter() - started) * 1000)
    return statistics.median(times), min(times)


def peak_rss_mb(command):
    """The peak resident memory of one run of the command, from GNU time."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command], check=True,
                       capture_output=True)
        return int(report.read().strip().splitlines()[-1]) / 1024


def cover_containers(folder):
    """A container per cover format: the sample state with a 4000 × 4000 cover (one 1400 × 1400), made with
    ImageMagick from one painted picture. Formats ImageMagick cannot write are left out."""
    convert = shutil.which("convert")
    if not convert:
        return {}
    source = os.path.join(folder, "source.png")
    run([convert, "-size", "4000x4000", "gradient:#1b4d5c-#6fbf9f", "-attenuate", "0.4", "+noise",
         "Gaussian", source])
    formats = {
        "JPEG baseline 4:4:4": ("jpg", ["-sampling-factor", "1x1", "-quality", "86"]),
        "JPEG baseline 4:2:2": ("jpg", ["-sampling-factor", "2x1", "-quality", "86"]),
        "JPEG baseline 4:2:0": ("jpg", ["-sampling-factor", "2x2", "-quality", "86"]),
        "JPEG progressive 4:2:0": ("jpg", ["-sampling-factor", "2x2", "-quality", "86", "-interlace", "JPEG"]),
        # Within the budget for images decoded whole (README, Limits), so it is drawn.
        "JPEG progressive 4:2:0 at 1400": ("jpg", ["-resize", "1400x1400", "-sampling-factor", "2x2", "-quality",
                                                 "86", "-interlace", "JPEG"]),
        "PNG 8-bit": ("png", ["-depth", "8"]),
        "PNG 16-bit": ("png", ["-depth", "16"]),
        "PNG 8-bit interlaced": ("png", ["-depth", "8", "-interlace", "PNG"]),
        "WebP lossy": ("webp", ["-quality", "86"]),
    }
    state_path = os.path.join(ROOT, "examples", "container", "widget_state.json")
    with open(state_path) as f:
        state = json.load(f)
    made = {}
    for name, (extension, options) in formats.items():
        container = os.path.join(folder, name.replace(" ", "-").replace(":", ""))
        os.makedirs(container)
        art = "cover." + extension
        try:
            run([convert, source, *options, os.path.join(container, art)])
        except subprocess.CalledProcessError:
            continue
        with open(os.path.join(container, "widget_state.json"), "w") as f:
            json.dump(dict(state, art=art), f)
        made[name] = container
    return made


class Table:
    """Rows of figure, measured value and goal, in sections."""

    def __init__(self):
        self.rows = []

    def section(self, title, detail="", goal=""):
        """A line naming a group of rows: the title in bold, then the detail."""
        self.rows.append((f"**{title}**" + (f" {detail}" if detail else ""), "", goal))

    def row(self, figure, measured, goal=""):
        self.rows.append((figure, measured, goal))

    def print(self):
        print("| figure | measured | goal |")
        print("|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


class Bench:
    def __init__(self, options):
        self.options = options
        self.figures = {}

    def binary(self, name):
        return os.path.join(self.options.build, "bin", name)


def wall_and_cpu(entry):
    return f"{entry['ms']:.2f} ms wall, {entry['cpu_ms']:.2f} ms CPU"


def surfaces(bench, table):
    frames = google_benchmark(bench.binary("surface_frame_bench"), "BM_(Layout|Draw|Encode|Frame)/",
                              bench.options.repetitions)
    table.section("Surface", "(layout / draw / encode / whole frame, PNG size; CPU of the whole frame, all threads)")
    for kind in ["small", "medium", "large", "lockScreen", "expanded", "compactLeading", "compactTrailing",
                 "minimal"]:
        stage = lambda name: frames[f"BM_{name}/{kind}"]["ms"]
        png = frames[f"BM_Encode/{kind}"].get("png_bytes", 0) / 1000
        goal = {"medium": "≤ 3 ms", "large": "≤ 10 ms"}.get(kind, "")
        table.row(kind, f"{stage('Layout'):.2f} / {stage('Draw'):.2f} / {stage('Encode'):.2f} / "
                  f"**{stage('Frame'):.2f}** ms, {png:.0f} KB; CPU {frames[f'BM_Frame/{kind}']['cpu_ms']:.2f} ms",
                  goal)
    bench.figures["ours_medium_ms"] = frames["BM_Frame/medium"]["ms"]
    bench.figures["ours_medium_cpu_ms"] = frames["BM_Frame/medium"]["cpu_ms"]


def large_covers(bench, table):
    """The large widget's frame with a big cover, after the first (the entry keeps its decode)."""
    if not os.path.exists(bench.binary("large_widget_bench")):
        return
    results = google_benchmark(bench.binary("large_widget_bench"), "BM_LargeFrameWithCover/", 3)
    if not results:
        return
    table.section("Large frame with a big cover", "(after the first frame of the entry)")
    goals = {"jpeg3000": "≤ 6 ms", "png4000": "≤ 6 ms"}
    names = {"jpeg3000": "3000 × 3000 JPEG", "png4000": "4000 × 4000 PNG"}
    for key, entry in sorted(results.items()):
        cover = key.split("/", 1)[1]
        first = entry.get("first_frame_ms")
        shown = wall_and_cpu(entry) + (f"; first frame {first:.0f} ms" if first else "")
        table.row(names.get(cover, cover), shown, goals.get(cover, ""))


def cold_start(bench, table):
    cold = wall_times([bench.binary("tovana"), "render", "widget", "--family", "medium", "--container",
                       os.path.join(ROOT, "examples", "container"), "-o",
                       os.path.join(bench.scratch, "medium.png")], 15)
    bench.figures["ours_cold_ms"] = cold[0]
    table.row("**Cold** `tovana render widget --family medium` (process start to PNG)",
              f"{cold[0]:.1f} ms (fastest {cold[1]:.1f})", "≤ 40 ms")


def clock_tick(bench, table):
    ticks = google_benchmark(bench.binary("surface_frame_bench"), "BM_(ClockTick|LockScreenTick)/",
                             bench.options.repetitions)
    tick = ticks["BM_ClockTick"]
    table.row(f"**Clock tick**: the {int(tick.get('surfaces', 0))} surfaces that move, redrawn",
              f"{tick['ms']:.2f} ms wall, {tick['cpu_ms']:.2f} ms CPU a tick = {tick['cpu_ms'] / 10:.2f} % of a "
              "core at 1 Hz", "≤ 1 %")
    if "BM_LockScreenTick" in ticks:
        table.row("lock-screen tick (the frame after one second, as the host draws it)",
                  wall_and_cpu(ticks["BM_LockScreenTick"]), "≤ 1 ms CPU")


def tap_round_trip(bench, table):
    if not os.path.exists(bench.binary("tap_round_trip")):
        return
    trip = json.loads(run([bench.binary("tap_round_trip"), "--json"]).stdout)
    table.row("**Tap round trip** (tool → host → player's handler → back)",
              f"{trip['tapMs']:.3f} ms; raw relay {trip['relayMs']:.3f} ms = {trip['tapMs'] / trip['relayMs']:.2f}×",
              "≤ 2×")
    if "loopTapMs" in trip:
        table.row("the same from the tool's socket thread (no hand-over to a caller's thread)",
                  f"{trip['loopTapMs']:.3f} ms = {trip['loopTapMs'] / trip['relayMs']:.2f}×")
    table.row("back to back (many taps in a row, per tap)",
              f"{trip['burstTapMs']:.3f} ms; raw relay {trip['burstRelayMs']:.3f} ms = "
              f"{trip['burstTapMs'] / trip['burstRelayMs']:.2f}×", "≤ 2×")


def face_delivery(bench, table):
    if not os.path.exists(bench.binary("face_delivery")):
        return
    faces = json.loads(run([bench.binary("face_delivery"), "--json"]).stdout)
    table.row("**Host change → attached face's new frame** (over the socket, PNG in hand)",
              f"{faces['attachedMs']:.1f} ms (worst {faces['attachedWorstMs']:.1f} ms); beside the host "
              f"{faces['besideMs']:.1f} ms", "≤ 50 ms")
    table.row("host change → `--out` PNG written", f"{faces['outMs']:.1f} ms", "≤ 30 ms beyond the drawing")
    table.row("notifications per change, attached face", f"{faces['notificationsPerChange']:.2f}", "1")


def process_figures(bench, table):
    """Our programs as they run (bench/process_figures.py): wakeups and CPU with nothing
    moving and while an activity plays, the preview's CPU per tap, a change reaching the
    page and the window, and a writer rewriting the state 100 times a second."""
    if not os.path.exists(bench.binary("tovana-sample-player")):
        return
    completed = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "process_figures.py"), "--build",
                                bench.options.build, "--json"], capture_output=True, text=True)
    if completed.returncode != 0:
        table.row("**Process figures**", "failed: " + (completed.stderr.strip().splitlines() or ["?"])[-1])
        return
    result = json.loads(completed.stdout)
    figures, detail = result["figures"], result["detail"]
    seconds = detail.get("seconds", 20)
    table.section("Our programs running", f"(context switches of every thread over {seconds:.0f} s; CPU of a core; "
                  f"load {figures['load']:.1f} to {figures['loadAfter']:.1f})")

    def counts(phase, name):
        wakeups = figures.get(f"{phase}.{name}.wakeups")
        cpu = figures.get(f"{phase}.{name}.cpuPercent")
        if wakeups is None:
            return "not measured"
        return f"{wakeups:.2f}/s, {cpu:.3f} %"

    for name, shown in [("host", "`tovana host` (sample player paused)"), ("preview", "`tovana preview`, no page"),
                        ("window", "`tovana desktop` (Xvfb, its default renderer)"),
                        ("bridge", "`tovana-mpris-bridge` (private bus, its player paused)")]:
        table.row(f"wakeups, nothing moving: {shown}", counts("idle", name), "≤ 1/s")
    table.row("wakeups, nothing moving: `tovana preview`, page open in Chromium", counts("idlePageOpen", "preview"),
              "≤ 1/s")
    moving = detail.get("movingSurfaces", [])
    for name, shown in [("preview", "`tovana preview`, page open"), ("window", "`tovana desktop`"),
                        ("host", "`tovana host`, both faces asking")]:
        table.row(f"activity playing ({len(moving)} surfaces move): {shown}", counts("playing", name),
                  "≤ 0.3 % CPU; about 1 wakeup/s per moving surface" if name != "host" else
                  "about 1 wakeup/s per moving surface")
    if figures.get("playing.windowGL.cpuPercent") is not None:
        table.row("activity playing: a second window with `GSK_RENDERER=ngl`, for the renderer's choice",
                  counts("playing", "windowGL"), "the default costs less")
    if "previewCpuPerTapMs" in figures:
        taps = detail.get("tapCpuMs", {})
        table.row("preview CPU per tap (page open in Chromium, taps as the page sends them)",
                  f"{figures['previewCpuPerTapMs']:.1f} ms (idle share {taps.get('baselineMsPerSecond', 0):.2f} ms/s "
                  "taken out)", "≤ 8 ms")
    if "changeToPageMs" in figures:
        change = detail["changeToPage"]
        table.row("host change → preview `changed` + state + PNG fetched",
                  f"{change['medianMs']:.1f} ms (worst {change['worstMs']:.1f}; the event alone "
                  f"{change['eventMedianMs']:.1f})", "≤ 30 ms")
    if "clickToPixelsMs" in figures:
        click = detail["clickToPixels"]
        table.row("click in the window → the widget drawn anew, our own work",
                  f"{click['oursMedianMs']:.1f} ms (worst {click['oursWorstMs']:.1f}); not counted: the sample "
                  f"player's share {click['playerMedianMs']:.1f} ms, the wait for GTK's frame clock "
                  f"{click.get('frameClockWaitMedianMs', 0):.1f} ms (tap to painted "
                  f"{click.get('tapToPaintedMedianMs', 0):.1f} ms)", "≤ 16 ms")
    if "writerShownMs" in figures:
        writer = detail["writer"]
        table.row(f"state rewritten {writer['writesPerSecond']:.0f}×/s (`tovana host --watch --out`)",
                  f"a change shown within {writer['shownWorstMs']:.0f} ms (median {writer['shownMedianMs']:.0f}); "
                  f"host {figures['writerHostCpuPercent']:.2f} % CPU", "≤ 250 ms, ≤ 2 % CPU")


def peak_memory(bench, table):
    folder = os.path.join(bench.scratch, "covers")
    os.makedirs(folder)
    containers = cover_containers(folder)
    if containers:
        table.section("Peak memory", "(`tovana render widget --family large`, 4000 × 4000 cover)", "≤ 30 MB")
    for name, container in containers.items():
        try:
            peak = peak_rss_mb([bench.binary("tovana"), "render", "widget", "--family", "large", "--container",
                                container, "-o", os.path.join(folder, "large.png")])
            shown = f"{peak:.1f} MB"
            if name == "JPEG progressive 4:2:0":
                shown += ", refused: no image (past the whole-image budget)"
            table.row(name, shown)
        except subprocess.CalledProcessError as error:
            table.row(name, f"failed ({error.returncode})")
    # Ten frames in one process, each reading and drawing the cover afresh.
    cover = os.path.join(containers.get("JPEG baseline 4:4:4", ""), "cover.jpg")
    if os.path.exists(cover) and os.path.exists(bench.binary("large_widget_peak_rss")):
        # It exits 1 past its own goal; the figure is shown either way.
        report = subprocess.run([bench.binary("large_widget_peak_rss"), "--frames", "10", "--input", cover],
                                capture_output=True, text=True).stdout
        after = re.search(r"\(([\d.]+) MB after every frame\)", report)
        if after:
            table.row("repeated frames, 4:4:4 cover (`large_widget_peak_rss --frames 10`)",
                      f"{float(after.group(1)):.1f} MB after ten", "≤ 32 MB")


def title_lengths(bench, table):
    titles = google_benchmark(bench.binary("surface_frame_bench"), "BM_MediumFrameWithTitle", 3,
                              ["--long-titles"] if bench.options.long_titles else [])
    table.section("Medium frame against title length")
    for name, entry in sorted(titles.items(), key=lambda item: item[1].get("title_bytes", 0)):
        table.row(f"title of {int(entry.get('title_bytes', 0)):,} bytes", f"{entry['ms']:.2f} ms")


def peers(bench, table):
    """The peer renderers on the same medium widget, from a copy outside the project. Each
    warm figure is wall time and CPU time over all threads and child processes."""
    directory = bench.options.peers
    scratch = bench.scratch

    def node(*arguments):
        return json.loads(run(["node", *arguments], cwd=directory).stdout)

    # rsvg-convert draws the SVG satori writes: write it first.
    run(["node", "render.mjs", "--once", "--out", os.path.join(scratch, "satori.png"), "--svg",
         os.path.join(directory, "widget.svg")], cwd=directory)
    satori = node("--expose-gc", "render.mjs", "--bench", "100", "--gc-every", "20")
    satori_cpu = per_run_cpu_ms(lambda n: ["node", "--expose-gc", "render.mjs", "--bench", str(n), "--warmup", "30",
                                           "--gc-every", "20"], 20, 120, cwd=directory)
    chromium = node("chromium.mjs", "--bench", "60", "--out", os.path.join(scratch, "chromium-bench.png"))
    chromium_cold = node("chromium.mjs", "--cold", "3", "--out", os.path.join(scratch, "chromium-cold.png"))
    rsvg = node("rsvg.mjs", "--bench", "30")
    rsvg_cpu = per_run_cpu_ms(lambda n: ["node", "rsvg.mjs", "--bench", str(n), "--warmup", "0"], 5, 35,
                              cwd=directory)
    satori_cold = wall_times(["node", "render.mjs", "--once", "--out", os.path.join(scratch, "satori-cold.png")], 3,
                             cwd=directory)[0]
    ours_wall, ours_cpu = bench.figures["ours_medium_ms"], bench.figures["ours_medium_cpu_ms"]
    ours_cold = bench.figures["ours_cold_ms"]
    table.section("Peers, medium widget", f"(ours: {ours_wall:.2f} ms wall, {ours_cpu:.2f} ms CPU a frame)")
    for name, warm, cpu, cold, goal in [
        ("satori + resvg", satori["totalMs"]["median"], satori_cpu, satori_cold, "≥ 20× by CPU time"),
        ("headless Chromium", chromium["totalMs"]["median"], chromium.get("cpuMsPerRender_allProcs"),
         chromium_cold["nodeProcessStartToFirstPngMs"], ""),
        ("rsvg-convert (one process a frame)", rsvg["perProcessMs"]["median"], rsvg_cpu,
         rsvg["perProcessMs"]["median"], ""),
    ]:
        cpu_text = f", {cpu:.1f} ms CPU" if cpu is not None else ""
        ratio = f", {cpu / ours_cpu:.1f}× by CPU" if cpu is not None and ours_cpu > 0 else ""
        table.row(f"{name}: warm frame / cold to PNG", f"{warm:.1f} ms wall{cpu_text} / {cold:.0f} ms",
                  f"ours {warm / ours_wall:.1f}× faster warm by wall{ratio}, {cold / ours_cold:.1f}× cold"
                  + (f" (goal {goal})" if goal else ""))


# The sections in the order they print; a new group of figures is a function added here.
SECTIONS = [surfaces, large_covers, cold_start, clock_tick, tap_round_trip, face_delivery, process_figures, peak_memory,
            title_lengths]
PEER_SECTIONS = [peers]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    parser.add_argument("--peers", help="a copy of the peer renderers, prepared")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--long-titles", action="store_true", help="titles of 1 MB and 60 MB too")
    options = parser.parse_args()
    bench = Bench(options)
    table = Table()
    with tempfile.TemporaryDirectory(prefix="tovana-bench-") as scratch:
        bench.scratch = scratch
        for section in SECTIONS + (PEER_SECTIONS if options.peers else []):
            section(bench, table)

    print(f"Machine: {platform.machine()}, {os.cpu_count()} cores, {platform.platform()}, "
          f"load {os.getloadavg()[0]:.1f}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print()
    table.print()


if __name__ == "__main__":
    sys.exit(main())
