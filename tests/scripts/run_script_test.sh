#!/usr/bin/env bash
# For each way scripts/run.sh can end, starts it (the sample player and the preview, on
# a free port, its PNGs and temporary folder in a scratch folder), ends it so, and checks
# that none of its programs outlives it and, where the script can see its end, that its
# temporary folder is gone.
#   run_script_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source_dir=$1
bin_dir=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovana-run-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# The programs of a run: every process whose command line names the run's folders.
programs_of() {
  local tmp=$1 pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$tmp/" && echo "$pid"
  done
}

# signal, whether the script sees it (its folder must then be gone)
for case in "INT seen" "HUP seen" "KILL unseen"; do
  read -r signal seen <<<"$case"
  tmp="$scratch/$signal/tmp"
  mkdir -p "$tmp" "$scratch/$signal/out"
  log="$scratch/$signal/run.log"
  # As from a terminal: in a session of its own, so that a signal reaches the script
  # alone, and with SIGINT as a terminal leaves it (a background job of this script
  # would ignore it).
  TMPDIR=$tmp TOVANA_BIN_DIR=$bin_dir env --default-signal=INT setsid "$source_dir/scripts/run.sh" --port 0 \
    --out "$scratch/$signal/out" >"$log" 2>&1 </dev/null &
  script=$!
  # It first writes the dark surfaces with a player and host of their own.
  for _ in $(seq 300); do
    grep -qs "^Live preview: " "$log" && break
    sleep 0.1
  done
  if ! grep -q '^Live preview: ' "$log"; then
    echo "FAIL $signal: run.sh printed no address:"; cat "$log"
    failures=$((failures + 1)); kill -KILL "$script" 2>/dev/null; continue
  fi
  programs=$(programs_of "$tmp" | grep -vx "$script")
  [ -n "$programs" ] || { echo "FAIL $signal: no programs found running"; failures=$((failures + 1)); }
  kill "-$signal" "$script"
  for _ in $(seq 100); do
    kill -0 "$script" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$script" 2>/dev/null; then
    echo "FAIL $signal: run.sh did not end"; failures=$((failures + 1)); kill -KILL "$script"
  fi
  wait "$script" 2>/dev/null
  left=""
  for _ in $(seq 50); do
    left=""
    for pid in $programs; do [ -d "/proc/$pid" ] && left="$left $pid"; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "FAIL $signal: programs outlived run.sh:"; for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done
    failures=$((failures + 1))
    for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
  else
    echo "ok   $signal: every program ended with run.sh"
  fi
  if [ "$seen" = seen ]; then
    if [ -n "$(ls -A "$tmp")" ]; then
      echo "FAIL $signal: run.sh left its folder behind: $(ls -A "$tmp")"; failures=$((failures + 1))
    else
      echo "ok   $signal: its temporary folder is gone"
    fi
  fi
done
exit $((failures > 0))
