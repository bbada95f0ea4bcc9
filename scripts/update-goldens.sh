#!/usr/bin/env bash
# Redraws the golden images of every surface into tests/golden/images/, and records
# the text expectations kept in files beside their tests (tests/*/expected/:
# layout outlines and view dumps).
#
#   scripts/update-goldens.sh              build the golden tests in build/ and record
#   scripts/update-goldens.sh BUILD_DIR    the same in another (configured or new) build folder
#
# Run it after a change that is meant to show, then look at every image that changed
# (git status tests/golden/images) and every expectation that changed
# (git diff tests/*/expected) before committing them: a golden only guards what someone
# once looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# The test programs that compare with expectation files (matchesExpectation,
# tests/support/Expectation.h).
expectation_tests=(layout_tests ui_tests)
cmake --build "$build_dir" --target golden_tests "${expectation_tests[@]}"
TOVANA_RECORD=1 "$build_dir/bin/golden_tests" --gtest_filter='EverySurface/GoldenImage.*' --gtest_brief=1
for program in "${expectation_tests[@]}"; do TOVANA_RECORD=1 "$build_dir/bin/$program" --gtest_brief=1; done
# A second run without recording proves that what was recorded matches what is made.
"$build_dir/bin/golden_tests" --gtest_filter='EverySurface/GoldenImage.*' --gtest_brief=1
for program in "${expectation_tests[@]}"; do "$build_dir/bin/$program" --gtest_brief=1; done
du -ch tests/golden/images/*.png | tail -1
