#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, then configures and builds.
# Safe to run again: apt skips what is installed and cmake rebuilds only what changed.
#   scripts/setup.sh            release build in build/
#   scripts/setup.sh --sanitize build with AddressSanitizer and UBSan in build-asan/
#   scripts/setup.sh --clang-ubsan  build with clang and its UBSan alone in build-clang-ubsan/
#   scripts/setup.sh --tsan     the transport and host tests with ThreadSanitizer in build-tsan/
#   scripts/setup.sh --fuzz     the fuzz targets, clang with libFuzzer, ASan and UBSan, in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config ninja-build python3
  nlohmann-json3-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libdeflate-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev
  fonts-inter fonts-noto-cjk fonts-noto-cjk-extra fonts-noto-color-emoji fonts-noto-core fonts-noto-ui-core
  gettext libutf8proc-dev libcpp-httplib-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev clang-format
  chromium
  libglib2.0-dev libssl-dev ca-certificates
  dbus-daemon mpv mpv-mpris playerctl ffmpeg libglib2.0-bin python3-gi
  vlc-bin vlc-plugin-base audacious audacious-plugins
  dpkg-dev groff-base libgtk-4-dev xvfb xdotool
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 openbox x11-utils lintian
)
# Node.js brings npm on most machines; ask for Debian's npm only where it is missing.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Browser tests drive the system chromium through playwright-core; no browser is downloaded.
if [ ! -d tests/e2e/node_modules/playwright-core ] && [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

build_dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
targets=(all)
case "${1:-}" in
  --sanitize)
    build_dir=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug -DTOVANA_SANITIZE=ON)
    ;;
  --clang-ubsan)
    build_dir=build-clang-ubsan
    # The benchmarks are no part of the suite, and the release build already compiles them.
    options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DTOVANA_UBSAN=ON -DTOVANA_BUILD_BENCH=OFF)
    ;;
  --tsan)
    build_dir=build-tsan
    # Only what runs under it: the transport and host tests.
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANA_TSAN=ON -DTOVANA_BUILD_BENCH=OFF)
    targets=(transport_tests host_tests hostkit_tests)
    ;;
  --fuzz)
    build_dir=build-fuzz
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTOVANA_FUZZ=ON
             -DTOVANA_BUILD_TESTS=OFF -DTOVANA_BUILD_BENCH=OFF)
    targets=(fuzzers)
    ;;
esac
# A compiler cache, where the machine has one, makes rebuilds after a branch switch cheap.
command -v ccache >/dev/null 2>&1 && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
