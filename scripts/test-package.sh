#!/usr/bin/env bash
# Builds the tool as a distribution would and checks it as it is installed: the programs built
# with Debian's flags (dpkg-buildflags, every hardening feature on) in a folder of their own
# (default build-package/), the layout of `cmake --install`, the desktop entry, the manual pages,
# the licence and changelog, and the Debian package, which lintian reads and apt installs, runs
# and removes again. apt needs root (or sudo); an installation of ks7342 that was on the machine
# before is left alone, and then the package is only built and read.
# Usage: scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-package}")

fail() {
    echo "test-package: $*" >&2
    exit 1
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Quiet unless it fails: the tools below write their progress to standard error.
quietly() {
    "$@" >"$stage/log" 2>&1 || { cat "$stage/log" >&2; fail "failed: $*"; }
}

# bindnow and PIE come with hardening=+all; CMake reads no CPPFLAGS, so _FORTIFY_SOURCE goes in
# with the compiler's flags. The programs only: the tests run from the test build.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DKS_BUILD_BENCH=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)"
quietly cmake --build "$build"

cmake --install "$build" --prefix "$stage/usr" >/dev/null
expected=(
    bin/DudUrur7342 bin/ks7342 bin/ks7342-sim
    share/applications/DudUrur7342.desktop
    share/icons/hicolor/scalable/apps/DudUrur7342.svg
    share/man/man1/ks7342.1.gz share/man/man1/ks7342-sim.1.gz share/man/man1/DudUrur7342.1.gz
    share/doc/ks7342/README.md share/doc/ks7342/docs/main-window.png
    share/doc/ks7342/copyright share/doc/ks7342/changelog.Debian.gz
    lib/systemd/system/ks7342-exporter.service lib/systemd/system/ks7342-settime@.service
    lib/systemd/system/ks7342-settime@.timer share/ks7342/prometheus/ks7342.rules.yml
    share/ks7342/prometheus/prometheus.yml
)
for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/DudUrur7342.png")
done
for file in "${expected[@]}"; do
    [[ -f "$stage/usr/$file" ]] || fail "cmake --install left out $file"
done
for program in DudUrur7342 ks7342 ks7342-sim; do
    [[ -x "$stage/usr/bin/$program" ]] || fail "$program is not executable"
    # Position-independent, every relocation bound at start, the checked string functions in.
    # (Read whole before matching: grep -q would leave readelf writing to a closed pipe.)
    elf=$(readelf -h -d --dyn-syms -W "$stage/usr/bin/$program")
    [[ "$elf" =~ Type:\ *DYN ]] || fail "$program is not PIE"
    [[ "$elf" =~ FLAGS[^$'\n']*NOW ]] || fail "$program is not linked with -z now"
    [[ "$elf" =~ __[a-z]+_chk@ ]] || fail "$program calls no fortified function: _FORTIFY_SOURCE is off"
done
zcat "$stage/usr/share/doc/ks7342/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version \
    >"$stage/version"

desktop-file-validate "$stage/usr/share/applications/DudUrur7342.desktop"

for page in "$stage"/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -Tutf8 -man -ww -z 2>&1)
    [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done

rm -f "$build"/ks7342_*.deb  # a package left from an earlier version would stand beside it
(cd "$build" && quietly cpack -G DEB)
debs=("$build"/ks7342_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one package in $build: ${debs[*]}"
deb=${debs[0]}
depends=$(dpkg-deb --field "$deb" Depends)
[[ "$depends" == *libqt6widgets6* ]] || fail "the package's dependencies lack Qt: $depends"
[[ "$(dpkg-deb --field "$deb" Version)" == "$(cat "$stage/version")" ]] ||
    fail "the changelog's version $(cat "$stage/version") is not the package's"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"

# No error and no warning. The tags left out are each explained in packaging/lintian-overrides;
# informational ones that are not are shown. (As root lintian says it would rather not be.)
lintian --fail-on error,warning --display-info \
    --suppress-tags-from-file packaging/lintian-overrides "$deb" >"$stage/lintian" 2>&1 ||
    { cat "$stage/lintian" >&2; fail "lintian found errors or warnings"; }
grep -v 'running with root privileges' "$stage/lintian" | sed 's/^/lintian: /' || true

if dpkg-query -W -f='${Status}' ks7342 2>/dev/null | grep -q 'install ok installed'; then
    echo "ks7342 was installed before: the package is not installed over it"
    exit 0
fi
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
remove_package() {
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 remove -y -qq ks7342 >/dev/null || true
    rm -rf "$stage"
}
trap remove_package EXIT
quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y "$deb"

[[ "$(dpkg-query -S /usr/bin/ks7342)" == "ks7342: /usr/bin/ks7342" ]] ||
    fail "/usr/bin/ks7342 is not the package's"
# The units are installed for the operator to enable: none is enabled by the package.
if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
    for unit in ks7342-exporter.service ks7342-settime@.timer; do
        state=$(systemctl is-enabled "$unit" 2>/dev/null || true)
        [[ "$state" != enabled ]] || fail "the package enabled $unit"
    done
fi
/usr/bin/ks7342 --help >/dev/null
/usr/bin/ks7342-sim --help >/dev/null
# The window comes up and keeps running until it is stopped.
status=0
mkdir -m 700 "$stage/runtime"
XDG_CONFIG_HOME="$stage/config" XDG_RUNTIME_DIR="$stage/runtime" QT_QPA_PLATFORM=offscreen \
    timeout 2 /usr/bin/DudUrur7342 || status=$?
[[ $status -eq 124 ]] || fail "the installed DudUrur7342 ended with status $status"

quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 remove -y ks7342
[[ ! -e /usr/bin/ks7342 ]] || fail "apt-get remove left /usr/bin/ks7342"
trap 'rm -rf "$stage"' EXIT
echo "package installed, run and removed"
