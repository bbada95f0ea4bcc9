#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job on the sample data: the sample
# player and the live preview of its widgets and Live Activity, with a PNG of every
# surface in out/ (the dark colour scheme as dark-*.png).
#
#   scripts/run.sh              run until Ctrl-C; the preview's address (with its secret) is printed
#   scripts/run.sh --once       write out/ and exit (for scripts and CI)
#   scripts/run.sh --port N     serve the preview on 127.0.0.1:N (default 8765; 0 picks one)
#   scripts/run.sh --container DIR
#                               show the widget from your own container (its widget_state.json and
#                               artwork) instead of the sample's, reloaded whenever a file in it
#                               changes; nothing is copied into it or written to it (the sample
#                               player keeps its own state elsewhere and only runs the activity)
#   scripts/run.sh --mpris      the live preview of whatever plays in a player on the session bus
#                               (MPRIS), through tovana-mpris-bridge, instead of the sample player;
#                               with --player NAME it follows that player only, with --dark in
#                               the dark colours. It uses the app group's own container and the
#                               user's runtime folder, so `tovana render` and `tovana tap` need
#                               no folders named. A widget host already running there (the
#                               user's service) is attached to, not replaced, and a bridge
#                               already connected to it is not started a second time.
#   scripts/run.sh --out DIR    write the PNGs to DIR instead of out/
#
# TOVANA_BIN_DIR=DIR runs the programs of that folder and skips the set-up (tests).
# The programs end with the script, however it ends (a kill -9 included): each is
# started to get SIGTERM from the kernel when the script dies.
set -euo pipefail
cd "$(dirname "$0")/.."

once=false
out=out
port=8765
container=""
mpris=false
bridge_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --once) once=true ;;
    --mpris) mpris=true ;;
    --player) bridge_args+=(--player "${2:?--player needs a name}"); shift ;;
    --player=*) bridge_args+=(--player "${1#--player=}") ;;
    --dark) bridge_args+=(--dark) ;;
    --port) port="${2:?--port needs a number}"; shift ;;
    --port=*) port="${1#--port=}" ;;
    --container) container="${2:?--container needs a folder}"; shift ;;
    --out) out="${2:?--out needs a folder}"; shift ;;
    --out=*) out="${1#--out=}" ;;
    --container=*) container="${1#--container=}" ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ ${#bridge_args[@]} -gt 0 ] && ! $mpris; then
  echo "run.sh: --player and --dark go with --mpris" >&2
  exit 2
fi
if $mpris && { $once || [ -n "$container" ]; }; then
  echo "run.sh: --mpris runs until Ctrl-C in the app group's own container; --once and --container are for the sample player" >&2
  exit 2
fi

if [ -n "$container" ]; then
  [ -d "$container" ] || { echo "run.sh: --container $container is no folder" >&2; exit 2; }
  container=$(cd "$container" && pwd)
  [ -f "$container/widget_state.json" ] ||
    echo "run.sh: $container holds no widget_state.json; the widget shows its empty state until one appears" >&2
fi

if [ -n "${TOVANA_BIN_DIR:-}" ]; then
  bin=$TOVANA_BIN_DIR
else
  scripts/setup.sh
  bin=build/bin
fi
# Each program gets SIGTERM from the kernel when this script dies, even of a signal it
# cannot see (setpriv of util-linux; without it they are still stopped on every exit
# the script sees).
guard=()
command -v setpriv >/dev/null 2>&1 && guard=(setpriv --pdeathsig TERM --)
mkdir -p "$out"
rm -f "$out"/*.png

work=$(mktemp -d "${TMPDIR:-/tmp}/tovana-run.XXXXXX")
pids=()

stop_all() {
  # SIGTERM rather than SIGINT: a shell without job control starts its background
  # children with SIGINT ignored.
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo; echo "stopping"; exit 130' INT TERM

# A runtime folder for the socket and an app-group container seeded with the sample
# state, of its own for each run of the player.
prepare() {
  local dir="$work/$1"
  mkdir -p "$dir/runtime" "$dir/container"
  chmod 700 "$work" "$dir/runtime"
  cp examples/container/* "$dir/container/"
  echo "$dir"
}

# The container the widget is drawn from: the user's own, read as it is, or the run's.
widget_container() {
  if [ -n "$container" ]; then echo "$container"; else echo "$1/container"; fi
}

# Writes every surface as the player shows it (with the player's flags) to out/, then
# stops both.
snapshot() {
  local name=$1 prefix=$2
  shift 2
  local dir
  dir=$(prepare "$name")
  ${guard[@]+"${guard[@]}"} "$bin/tovana" host --runtime-dir "$dir/runtime" --container "$(widget_container "$dir")" \
    --out "$out" --prefix "$prefix" --once --wait 20 2>"$dir/host.log" &
  local host=$!
  pids+=("$host")
  ${guard[@]+"${guard[@]}"} "$bin/tovana-sample-player" --container "$dir/container" --runtime-dir "$dir/runtime" "$@" \
    >"$dir/player.log" 2>&1 &
  pids+=("$!")
  local status=0
  wait "$host" || status=$?
  stop_all
  if [ "$status" -ne 0 ]; then
    echo "run.sh: could not write the ${name} surfaces:" >&2
    cat "$dir/host.log" >&2
    exit 1
  fi
}

if $once; then
  snapshot light ""
  snapshot dark dark- --dark
  echo "wrote $(ls "$out"/*.png | wc -l) surfaces to $out/"
  exit 0
fi

if $mpris; then
  # The bridge finds the session bus as every desktop program does; it waits for one
  # that is not there yet, but a missing bus is worth saying at once.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    echo "run.sh: no session bus here (DBUS_SESSION_BUS_ADDRESS is not set); the bridge waits for one" >&2
  fi
else
  snapshot dark dark- --dark
fi

live=$(prepare live)
# With --mpris, the user's own folders: the app group's container and the runtime folder.
# The bridge asks for a reload after every write, so nothing needs watching there.
preview_folders=()
$mpris || preview_folders=(--runtime-dir "$live/runtime" --container "$(widget_container "$live")" --watch)
# The address the preview prints carries its secret, so it is read through a pipe and
# only shown, never written to a file.
# What it says on stderr is shown, and kept to tell why it did not start.
start_preview() {
  rm -f "$live/preview.pipe"
  mkfifo -m 600 "$live/preview.pipe"
  : >"$live/preview.err"
  ${guard[@]+"${guard[@]}"} "$bin/tovana" preview --port "$1" ${preview_folders[@]+"${preview_folders[@]}"} --out "$out" \
    >"$live/preview.pipe" 2> >(tee -a "$live/preview.err" >&2) &
  preview=$!
  # Held open for the preview's life, so that it can always write to its output.
  exec 3<"$live/preview.pipe"
  url=""
  local line=""
  IFS= read -r -t 10 line <&3 || true
  case "$line" in
    "preview: "*) url=${line#preview: }; return 0 ;;
  esac
  exec 3<&-
  return 1
}
preview_failed() {
  echo "run.sh: the preview did not start: $(grep -E ' error |: error' "$live/preview.err" | tail -1 || true)" >&2
  exit 1
}
if ! start_preview "$port"; then
  wait "$preview" 2>/dev/null || true
  # Only a port in use is worth another try; anything else is told as it is.
  grep -q "another preview running there" "$live/preview.err" || preview_failed
  echo "run.sh: port $port is taken; letting the preview pick a free one" >&2
  start_preview 0 || { wait "$preview" 2>/dev/null || true; preview_failed; }
fi
pids+=("$preview")
if $mpris; then
  # Attached to the user's running host, the bridge may be running beside it already
  # (its own service): a second one would only follow the same players twice.
  if grep -q "attached to the widget host" "$live/preview.err" &&
     "$bin/tovana" status 2>/dev/null | grep -q "tovana-mpris-bridge"; then
    echo "run.sh: the widget host's own tovana-mpris-bridge is connected; not starting another" >&2
  else
    ${guard[@]+"${guard[@]}"} "$bin/tovana-mpris-bridge" ${bridge_args[@]+"${bridge_args[@]}"} &
    pids+=("$!")
  fi
else
  ${guard[@]+"${guard[@]}"} "$bin/tovana-sample-player" --container "$live/container" --runtime-dir "$live/runtime" &
  pids+=("$!")
fi

echo
echo "Live preview: $url"
if $mpris; then
  echo "Following the MPRIS players on the session bus: start playing in any of them."
  echo "Draw a widget:   $bin/tovana render widget --family medium -o /tmp/widget.png"
  echo "Tap its next:    $bin/tovana tap widget --family medium --at 118,104 --perform"
  echo "Surfaces in $out/ (kept current). Ctrl-C stops."
else
  echo "Surfaces in $out/ (kept current; dark-*.png for the dark colours). Ctrl-C stops."
fi
[ -z "$container" ] || echo "The widget shows $container; edit its widget_state.json and the page follows."
echo

# Whichever stops first, the other follows.
status=0
wait -n "${pids[@]}" || status=$?
exit "$status"
