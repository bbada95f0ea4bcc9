#!/usr/bin/env bash
# Builds the benchmarks in a release configuration and prints one table of every figure:
# each surface's layout, drawing, encoding and whole frame; the cold render; the clock
# tick; peak memory for each cover format; frame time against title length.
#   scripts/bench.sh                   our figures
#   scripts/bench.sh --peers           also the peer renderers on the same medium widget, with ratios
#   scripts/bench.sh --long-titles     titles of 1 MB and 60 MB as well
# The peers are copied out of ../shared/peers (or $TOVANA_PEERS) into a temporary folder
# and prepared there; nothing of theirs enters the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

peers=false
table_options=()
for argument in "$@"; do
  case "$argument" in
    --peers) peers=true ;;
    --long-titles) table_options+=(--long-titles) ;;
    *) echo "scripts/bench.sh: unknown option $argument" >&2; exit 2 ;;
  esac
done

# Packages the figures need beyond the build's: ImageMagick paints the covers of each
# format and GNU time reads a process's peak memory; the peers need a browser and more.
wanted=(python3 imagemagick time)
# Our running programs: a virtual X server, clicks, a private bus with a scripted player
# (python3-gi, gdbus), and Chromium for the preview's page.
wanted+=(xvfb xdotool dbus-daemon python3-gi libglib2.0-bin chromium)
$peers && wanted+=(librsvg2-bin python3-fonttools nodejs npm)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js from elsewhere brings its own npm.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir=build-rel
# TOVANA_BENCH_JOBS bounds the build on a shared machine; every core otherwise.
jobs=${TOVANA_BENCH_JOBS:-$(nproc)}
options=(-DCMAKE_BUILD_TYPE=Release -DTOVANA_BUILD_TESTS=OFF)
command -v ccache >/dev/null 2>&1 && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs" --target tovana tovana-desktop tovana-sample-player tovana-mpris-bridge surface_frame_bench large_widget_bench tap_round_trip face_delivery large_widget_peak_rss >/dev/null

if $peers; then
  source_peers=${TOVANA_PEERS:-../shared/peers}
  [ -d "$source_peers" ] || source_peers=/work/shared/peers
  # A fresh copy for every run, as a new user makes one: nothing left by an earlier run
  # (node_modules, fonts, widget.svg) is relied on.
  peers_dir=$(mktemp -d "${TMPDIR:-/tmp}/tovana-peers-XXXXXX")
  trap 'rm -rf "$peers_dir"' EXIT
  cp -r "$source_peers/." "$peers_dir"
  rm -rf "$peers_dir/node_modules" "$peers_dir/fonts" "$peers_dir/results" "$peers_dir"/*.png "$peers_dir/widget.svg"
  (cd "$peers_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  (cd "$peers_dir" && ./prepare.sh >/dev/null)
  table_options+=(--peers "$peers_dir")
fi

python3 scripts/bench_table.py --build "$build_dir" "${table_options[@]}"
