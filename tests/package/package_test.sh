#!/usr/bin/env bash
# Installs the build into a scratch folder and runs the installed programs from there.
#   package_test.sh prefix BUILD   cmake --install --prefix SCRATCH
#   package_test.sh deb BUILD      cpack -G DEB, then dpkg -x into SCRATCH
#   package_test.sh home BUILD     cmake --install --prefix ~/.local, with HOME in SCRATCH
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/tovana-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package test ($mode): $*" >&2; exit 1; }

case $mode in
  prefix)
    cmake --install "$build" --prefix "$scratch/root/usr" >"$scratch/install.log" || {
      cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
    ;;
  home)
    # A prefix in the home folder: the units go where systemctl --user looks there.
    mkdir -p "$scratch/home"
    HOME="$scratch/home" cmake --install "$build" --prefix "$scratch/home/.local" >"$scratch/install.log" || {
      cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
    units="$scratch/home/.local/share/systemd/user"
    [ -e "$units/tovana-host.service" ] || fail "the host unit is not in ~/.local/share/systemd/user"
    [ ! -e "$scratch/home/.local/lib/systemd/user/tovana-host.service" ] ||
      fail "the host unit went to ~/.local/lib/systemd/user, where the user's manager does not look"
    grep -qx "ExecStart=$scratch/home/.local/bin/tovana host" "$units/tovana-host.service" ||
      fail "the host unit does not start the installed tovana"
    if command -v systemd-analyze >/dev/null; then
      for unit in "$units"/*.service; do
        # Only what it finds wrong with the unit itself: no user manager runs here.
        report=$(systemd-analyze verify --man=no "$unit" 2>&1 | grep -F "$(basename "$unit")" || true)
        [ -z "$report" ] || fail "systemd-analyze verify: $report"
      done
    fi
    echo "package test (home): the units are in ~/.local/share/systemd/user"
    exit 0
    ;;
  deb)
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) || {
      cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
    deb=$(ls "$scratch"/pkg/*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    # The libraries come from Debian's runtime packages, found by dpkg-shlibdeps.
    for package in libcairo2 libpango-1.0-0 libpng16-16 libjpeg62-turbo libwebp7 libgtk-4-1 fonts-inter; do
      [[ $depends == *"$package"* ]] || fail "the package does not depend on $package: $depends"
    done
    recommends=$(dpkg-deb -f "$deb" Recommends)
    [[ $recommends == *bash-completion* ]] || fail "the package does not recommend bash-completion: $recommends"
    description=$(dpkg-deb -f "$deb" Description)
    [ "$(printf '%s\n' "$description" | wc -l)" -ge 4 ] || fail "the description has no body: $description"
    # Debian's own checks: no error, and no warning at all (each has a plain fix).
    if command -v lintian >/dev/null; then
      lintian --no-tag-display-limit --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || {
        cat "$scratch/lintian.log" >&2; fail "lintian found errors or warnings"; }
    fi
    dpkg -x "$deb" "$scratch/root"
    ;;
  *) fail "unknown mode $mode" ;;
esac

usr="$scratch/root/usr"
for file in bin/tovana libexec/tovana/tovana-desktop bin/tovana-sample-player share/tovana/web/index.html \
            share/tovana/examples/container/widget_state.json share/tovana/examples/activity/attributes.json \
            share/locale/en/LC_MESSAGES/tovana.mo share/man/man1/tovana.1.gz share/man/man1/tovana-sample-player.1.gz \
            share/bash-completion/completions/tovana share/applications/org.tovana.Widgets.desktop \
            lib/systemd/user/tovana-host.service share/doc/tovana/copyright share/doc/tovana/changelog.gz \
            share/icons/hicolor/scalable/apps/org.tovana.Widgets.svg share/icons/hicolor/48x48/apps/org.tovana.Widgets.png \
            share/icons/hicolor/256x256/apps/org.tovana.Widgets.png; do
  [ -e "$usr/$file" ] || fail "$file was not installed"
done

if [ -e "$usr/bin/tovana-mpris-bridge" ]; then
  for file in lib/systemd/user/tovana-mpris-bridge.service share/man/man1/tovana-mpris-bridge.1.gz; do
    [ -e "$usr/$file" ] || fail "$file was not installed"
  done
fi

# The units and the desktop entry name the installed program.
case $mode in
  prefix) bindir="$usr/bin" ;;
  deb) bindir=/usr/bin ;;
esac
grep -qx "ExecStart=$bindir/tovana host" "$usr/lib/systemd/user/tovana-host.service" ||
  fail "the host unit does not start $bindir/tovana: $(grep ExecStart "$usr/lib/systemd/user/tovana-host.service")"
grep -qx "Exec=$bindir/tovana desktop" "$usr/share/applications/org.tovana.Widgets.desktop" ||
  fail "the desktop entry does not start $bindir/tovana desktop"

# Internal programs stay out of bin/, and the manual pages name no folder of the build.
[ ! -e "$usr/bin/tovana-desktop" ] || fail "tovana-desktop, an internal program, is in bin/"
if zcat -f "$usr"/share/man/man1/* | grep -F "$build"; then fail "a manual page names the build folder $build"; fi

# The entry's icon is the one installed, and a dock can match the window to the entry.
entry="$usr/share/applications/org.tovana.Widgets.desktop"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -e "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the entry's icon $icon is not installed"
grep -qx "StartupWMClass=org.tovana.Widgets" "$entry" || fail "the entry names no StartupWMClass of the window"
[ "$(head -c 4 "$usr/share/icons/hicolor/48x48/apps/$icon.png" | od -An -c | tr -d ' ')" = "211PNG" ] ||
  fail "the 48x48 icon is no PNG"

# Run from elsewhere, so that nothing is found through the working folder.
cd "$scratch"
version=$("$usr/bin/tovana" --version)
[ "$version" = "tovana $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "tovana --version says '$version'"
"$usr/bin/tovana-sample-player" --version >/dev/null || fail "tovana-sample-player --version failed"

# render --all draws the samples from the installed share/tovana, in English from the
# installed translations.
LANGUAGE=en "$usr/bin/tovana" render --all -o "$scratch/out" --scale 1 >"$scratch/render.log" ||
  fail "tovana render --all failed: $(cat "$scratch/render.log")"
[ "$(ls "$scratch/out" | wc -l)" -eq 16 ] || fail "render --all wrote $(ls "$scratch/out" | wc -l) images, not 16"
LANGUAGE=en "$usr/bin/tovana" render widget --family medium \
  --container "$usr/share/tovana/examples/container" -o - >"$scratch/medium.png"
[ "$(head -c 4 "$scratch/medium.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "render -o - wrote no PNG"
LANGUAGE=en "$usr/bin/tovana" timeline --container "$scratch" | grep -q '"Pick an episode to start"' ||
  fail "the installed translations were not found"
echo "package test ($mode): installed into $scratch/root and ran from there"
