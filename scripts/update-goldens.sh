#!/usr/bin/env bash
# Redraws the golden images of every surface into tests/golden/images/.
#
#   scripts/update-goldens.sh              build the golden tests in build/ and record
#   scripts/update-goldens.sh BUILD_DIR    the same in another (configured or new) build folder
#
# Run it after a change that is meant to show, then look at every image that changed
# (git status tests/golden/images) before committing them: a golden only guards what
# someone once looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target golden_tests
TOVANA_RECORD=1 "$build_dir/bin/golden_tests" --gtest_filter='EverySurface/GoldenImage.*' --gtest_brief=1
# A second run without recording proves that the new images match what is drawn.
"$build_dir/bin/golden_tests" --gtest_filter='EverySurface/GoldenImage.*' --gtest_brief=1
du -ch tests/golden/images/*.png | tail -1
