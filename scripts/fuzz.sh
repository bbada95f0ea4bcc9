#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: clang, libFuzzer, ASan and UBSan over every
# library) and runs each for a while.
#   scripts/fuzz.sh                              every target for 60 s
#   scripts/fuzz.sh --seconds 600 transport      one target for ten minutes
#   scripts/fuzz.sh --jobs 2                     at most two targets at once
# Targets: state_file activity_record transport tap_request http_head image_decoder folder_events mpris_properties.
# Each starts from its seeds in fuzz/corpus/<target>/ and keeps the inputs it finds in
# build-fuzz/corpus/<target>/. An input that crashes or breaks an invariant is saved in
# build-fuzz/findings/ and the script fails; build-fuzz/logs/<target>.log has the report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=$(($(nproc) / 2))
[ "$jobs" -gt 4 ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("${1%_fuzzer}"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(state_file activity_record transport tap_request http_head image_decoder folder_events mpris_properties)
for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "fuzz.sh: no target named $target" >&2; exit 2; }
done

scripts/setup.sh --fuzz >/dev/null
mkdir -p build-fuzz/logs build-fuzz/findings
# A smaller quarantine than ASan's 256 MB keeps several targets beside the builds of a
# shared machine; a use after free is still caught while the block is in it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32"

run() {
  local target=$1 options=()
  # The JSON readers learn their syntax and member names from a dictionary, the HTTP head
  # its request line and headers; the image decoders get room for a few larger images.
  case "$target" in
    image_decoder) options+=(-max_len=32768) ;;
    http_head) options+=(-dict=fuzz/http.dict) ;;
    folder_events | mpris_properties) ;;
    *) options+=(-dict=fuzz/json.dict) ;;
  esac
  mkdir -p "build-fuzz/corpus/$target"
  # Every input runs in milliseconds; the timeout is generous because a loaded machine
  # can stall a process for seconds, and a hang still shows.
  build-fuzz/bin/"$target"_fuzzer "${options[@]}" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
    >"build-fuzz/logs/$target.log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    # From libFuzzer's last status line: runs, edges covered, features, corpus size.
    summary=$(grep -E '^#[0-9]+' "build-fuzz/logs/$target.log" | tail -1 |
      sed -E 's/^#([0-9]+).*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 runs, \2 edges, \3 features, \4 inputs/')
    echo "fuzz $target: nothing found ($summary)"
  else
    failed=1
    echo "fuzz $target: FAILED; build-fuzz/logs/$target.log:" >&2
    grep -E 'invariant broken|ERROR|runtime error|SUMMARY|Test unit written' "build-fuzz/logs/$target.log" >&2 || \
      tail -20 "build-fuzz/logs/$target.log" >&2
  fi
done
exit $failed
