#!/usr/bin/env python3
"""Runs the benchmarks of a release build and prints one Markdown table.

Called by scripts/bench.sh, which builds the programs first. Every figure is a median of
repeated runs, since the machine may be shared; read ratios rather than times.
"""

import argparse
import json
import os
import platform
import re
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
    """Median real time (ms) and counters of each benchmark matching the pattern."""
    out = run([program, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json", *extra]).stdout
    results = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        name = entry["run_name"]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        results[name] = dict(entry, ms=entry["real_time"] * scale)
    return results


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


def peers(directory, ours_warm_ms, ours_cold_ms, rows):
    """The peer renderers on the same medium widget, from a copy outside the project."""
    def node(*arguments):
        return json.loads(run(["node", *arguments], cwd=directory).stdout)

    satori = node("--expose-gc", "render.mjs", "--bench", "100", "--gc-every", "20")
    chromium = node("chromium.mjs", "--bench", "60", "--out", "/tmp/chromium-bench.png")
    chromium_cold = node("chromium.mjs", "--cold", "3", "--out", "/tmp/chromium-cold.png")
    rsvg = node("rsvg.mjs", "--bench", "30")
    satori_cold = wall_times(["node", "render.mjs", "--once", "--out", "/tmp/satori-cold.png"], 3,
                             cwd=directory)[0]
    rows.append(("**Peers, medium widget**", "", ""))
    for name, warm, cold in [
        ("satori + resvg", satori["totalMs"]["median"], satori_cold),
        ("headless Chromium", chromium["totalMs"]["median"], chromium_cold["nodeProcessStartToFirstPngMs"]),
        ("rsvg-convert (one process a frame)", rsvg["perProcessMs"]["median"], rsvg["perProcessMs"]["median"]),
    ]:
        rows.append((f"{name}: warm frame / cold to PNG", f"{warm:.1f} ms / {cold:.0f} ms",
                     f"ours {warm / ours_warm_ms:.1f}× faster warm, {cold / ours_cold_ms:.1f}× cold"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    parser.add_argument("--peers", help="a copy of the peer renderers, prepared")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--long-titles", action="store_true", help="titles of 1 MB and 60 MB too")
    options = parser.parse_args()
    binary = lambda name: os.path.join(options.build, "bin", name)
    rows = []

    frames = google_benchmark(binary("surface_frame_bench"), "BM_(Layout|Draw|Encode|Frame)/",
                              options.repetitions)
    rows.append(("**Surface** (layout / draw / encode / whole frame, PNG size)", "", ""))
    for kind in ["small", "medium", "large", "lockScreen", "expanded", "compactLeading", "compactTrailing",
                 "minimal"]:
        stage = lambda name: frames[f"BM_{name}/{kind}"]["ms"]
        png = frames[f"BM_Encode/{kind}"].get("png_bytes", 0) / 1000
        goal = {"medium": "≤ 3 ms", "large": "≤ 10 ms"}.get(kind, "")
        rows.append((kind, f"{stage('Layout'):.2f} / {stage('Draw'):.2f} / {stage('Encode'):.2f} / "
                     f"**{stage('Frame'):.2f}** ms, {png:.0f} KB", goal))
    medium_frame = frames["BM_Frame/medium"]["ms"]

    env = dict(os.environ)
    cold = wall_times([binary("tovana"), "render", "widget", "--family", "medium", "--container",
                       os.path.join(ROOT, "examples", "container"), "-o", "/tmp/tovana-bench-medium.png"], 15, env)
    rows.append(("**Cold** `tovana render widget --family medium` (process start to PNG)",
                 f"{cold[0]:.1f} ms (fastest {cold[1]:.1f})", "≤ 40 ms"))

    tick = google_benchmark(binary("surface_frame_bench"), "BM_ClockTick", options.repetitions)["BM_ClockTick"]
    rows.append((f"**Clock tick**: the {int(tick.get('surfaces', 0))} surfaces that move, redrawn",
                 f"{tick['ms']:.2f} ms a tick = {tick['ms'] / 10:.2f} % of a core at 1 Hz", "≤ 1 %"))

    if os.path.exists(binary("tap_round_trip")):
        trip = json.loads(run([binary("tap_round_trip"), "--json"]).stdout)
        rows.append(("**Tap round trip** (tool → host → player's handler → back)",
                     f"{trip['tapMs']:.3f} ms; raw relay {trip['relayMs']:.3f} ms = {trip['tapMs'] / trip['relayMs']:.2f}×",
                     "≤ 2×"))
        if "loopTapMs" in trip:
            rows.append(("the same from the tool's socket thread (no hand-over to a caller's thread)",
                         f"{trip['loopTapMs']:.3f} ms = {trip['loopTapMs'] / trip['relayMs']:.2f}×", ""))
        rows.append(("back to back (many taps in a row, per tap)",
                     f"{trip['burstTapMs']:.3f} ms; raw relay {trip['burstRelayMs']:.3f} ms = "
                     f"{trip['burstTapMs'] / trip['burstRelayMs']:.2f}×", "≤ 2×"))

    with tempfile.TemporaryDirectory() as folder:
        containers = cover_containers(folder)
        if containers:
            rows.append(("**Peak memory**, `tovana render widget --family large`, 4000 × 4000 cover", "", "≤ 30 MB"))
        for name, container in containers.items():
            try:
                peak = peak_rss_mb([binary("tovana"), "render", "widget", "--family", "large", "--container",
                                    container, "-o", os.path.join(folder, "large.png")])
                shown = f"{peak:.1f} MB"
                if name == "JPEG progressive 4:2:0":
                    shown += ", refused: no image (past the whole-image budget)"
                rows.append((name, shown, ""))
            except subprocess.CalledProcessError as error:
                rows.append((name, f"failed ({error.returncode})", ""))
        # Ten frames in one process, each reading and drawing the cover afresh.
        cover = os.path.join(containers.get("JPEG baseline 4:4:4", ""), "cover.jpg")
        if os.path.exists(cover) and os.path.exists(binary("large_widget_peak_rss")):
            # It exits 1 past its own goal; the figure is shown either way.
            report = subprocess.run([binary("large_widget_peak_rss"), "--frames", "10", "--input", cover],
                                    capture_output=True, text=True).stdout
            after = re.search(r"\(([\d.]+) MB after every frame\)", report)
            if after:
                rows.append(("repeated frames, 4:4:4 cover (`large_widget_peak_rss --frames 10`)",
                             f"{float(after.group(1)):.1f} MB after ten", "≤ 32 MB"))

    lengths = "BM_MediumFrameWithTitle"
    titles = google_benchmark(binary("surface_frame_bench"), lengths, 3,
                              ["--long-titles"] if options.long_titles else [])
    rows.append(("**Medium frame against title length**", "", ""))
    for name, entry in sorted(titles.items(), key=lambda item: item[1].get("title_bytes", 0)):
        rows.append((f"title of {int(entry.get('title_bytes', 0)):,} bytes", f"{entry['ms']:.2f} ms", ""))

    if options.peers:
        peers(options.peers, medium_frame, cold[0], rows)

    print(f"Machine: {platform.machine()}, {os.cpu_count()} cores, {platform.platform()}, "
          f"load {os.getloadavg()[0]:.1f}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print()
    print("| figure | measured | goal |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    sys.exit(main())
