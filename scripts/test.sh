#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite.
#   scripts/test.sh                the release build in build/, then each fuzz target for a few seconds
#   scripts/test.sh --sanitize     the same suite built with AddressSanitizer and UBSan, in build-asan/
#   scripts/test.sh --clang-ubsan  the same suite built with clang's UBSan, in build-clang-ubsan/
#   scripts/test.sh --tsan         the transport and host tests built with ThreadSanitizer, in build-tsan/
# TOVANA_FUZZ_SECONDS sets the length of the fuzz runs (5 s each; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh "$@"
case "${1:-}" in
  --sanitize) build_dir=build-asan ;;
  --clang-ubsan) build_dir=build-clang-ubsan ;;
  --tsan) build_dir=build-tsan ;;
  *) build_dir=build ;;
esac
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The programs the tests start are checked for leaks too, less fontconfig's own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
if [ "${1:-}" = --tsan ]; then
  # Suppressions name only libraries built without the instrumentation (tests/tsan.supp).
  export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1}
  export TOVANA_SOURCE_DIR=$PWD
  for suite in transport_tests host_tests hostkit_tests; do
    "$build_dir/bin/$suite" --gtest_brief=1
  done
  exit 0
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
fuzz_seconds=${TOVANA_FUZZ_SECONDS:-5}
if [ -z "${1:-}" ] && [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh --seconds "$fuzz_seconds"
fi
