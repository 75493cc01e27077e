#!/usr/bin/env bash
# Builds a static Qt for mingw-w64 (x86-64, posix threads) with only what the window and its
# tests need, from the qtbase source in Debian's archive (the same version as the host's Qt
# tools, which do the code generation), and prints the folder it is installed in.
#
# The result is kept in a cache folder named by the Qt version, outside any checkout, so that
# a second run, or another clone on the same machine, costs nothing:
#   ${KS_QT_WINDOWS_CACHE:-$HOME/.cache/ks7342}/qt-<version>-mingw-w64-static
# The build happens in a folder of its own beside it, which a failed or interrupted run leaves
# for the next to go on from; Qt is renamed into place only when it is complete, so a half
# cache is never taken for a whole one. Quiet unless it fails; then the tail of the build log.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

say() { echo "build-qt-windows: $*" >&2; }

# The project's own packages (cmake, ninja, dpkg-dev, the host's Qt) and what a cross build of Qt
# adds; standard output carries only Qt's folder.
"$repo/scripts/install-deps.sh" xz-utils qt6-base-dev-tools g++-mingw-w64-x86-64-posix >&2

# The host tools (moc, rcc, uic) must be the same Qt version as the libraries built here.
package_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qt_version=${package_version%%+*}
cache_root=${KS_QT_WINDOWS_CACHE:-$HOME/.cache/ks7342}
prefix=$cache_root/qt-$qt_version-mingw-w64-static
if [[ -f $prefix/lib/cmake/Qt6/qt.toolchain.cmake ]]; then
    echo "$prefix"
    exit 0
fi

# The build folder outlives a failed or interrupted run, so that the next run goes on where this
# one stopped; it goes once Qt is in place.
work=$cache_root/.qt-build-$qt_version
mkdir -p "$work"
rm -rf "$work/install"
trap 'rm -rf "$work/install"' EXIT
log=$work/build.log
: >"$log"
fail() {
    say "$1 failed; the end of $log:"
    tail -n 60 "$log" >&2
    say "the build folder stays for the next run: $work"
    exit 1
}
started=$SECONDS

# Debian's source package, through a source list of our own so that the machine's apt
# configuration is neither needed nor changed.
if [[ ! -f $work/src/.complete ]]; then
    rm -rf "$work/src" "$work/apt"
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"
    # The host's Qt may come from a point release's updates or a security fix.
    cat >"$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
              -o "Dir::Etc::SourceParts=$apt_dir/none" -o "Dir::State::Lists=$apt_dir/lists"
              -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
    {
        apt-get "${apt_opts[@]}" update &&
            (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only \
                "qt6-base=$package_version") &&
            (cd "$work/src" && dpkg-source -x ./*.dsc qtbase)
    } >>"$log" 2>&1 || fail "fetching Qt's source"
    touch "$work/src/.complete"
fi

# What the window does not use is left out, to keep the build short: no network, SQL, XML,
# D-Bus, Vulkan, printing or concurrency modules, no JPEG or GIF. OpenGL stays (loaded at run
# time only, nothing to link): without it 6.4.2's windows plugin does not compile. Freetype stays for the
# offscreen platform plugin the tests draw on. tabletevent: Debian's source leaves out the header
# the windows plugin would need for it; direct2d is a second platform plugin not needed here,
# and with it off directwrite3 would make every program fail to link.
features_off=(network sql xml dbus vulkan printsupport concurrent
              jpeg gif icu zstd glib pkg_config androiddeployqt
              tabletevent direct2d directwrite3
              system_zlib system_pcre2 system_png system_freetype system_harfbuzz system_doubleconversion)
feature_args=()
for f in "${features_off[@]}"; do feature_args+=("-DFEATURE_$f=OFF"); done

host_cmake_dir=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6HostInfo/')")")
cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_freetype=ON -DFEATURE_png=ON \
    "${feature_args[@]}" >>"$log" 2>&1 || fail "configuring Qt"
configured=$SECONDS

jobs=${KS_QT_BUILD_JOBS:-2}
nice -n 10 cmake --build "$work/build" --parallel "$jobs" >>"$log" 2>&1 || fail "building Qt"
DESTDIR=$work/install cmake --install "$work/build" >>"$log" 2>&1 || fail "installing Qt"

# The toolchain file and the CMake packages name the prefix they were configured for, so the
# tree is installed under a staging root and then renamed into that prefix in one step.
mv -T "$work/install$prefix" "$prefix" || fail "moving Qt into $prefix"
rm -rf "$work"
say "Qt $qt_version for mingw-w64 built in $((SECONDS - started))s" \
    "(configure $((configured - started))s), $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
