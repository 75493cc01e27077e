#!/usr/bin/env bash
# Builds the Windows programs (ks7342.exe, and DudUrur7342.exe against a static Qt that
# build-qt-windows.sh makes once and keeps), their installer and the Windows tests with mingw-w64
# into build-windows, and runs the tests under Wine on a virtual X server, against the Linux
# ks7342-sim (build/src/sim/ks7342-sim, else one built here). Installs the cross compiler, Wine,
# Xvfb and NSIS when they are missing; leaves no Wine, X server or simulator process behind.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine wine64
          xvfb xdotool imagemagick nsis)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

out=build-windows
sim=build/src/sim/ks7342-sim
if [[ ! -x $sim ]]; then
    # Only the simulator, so this needs nothing beyond a compiler.
    cmake -S . -B "$out/linux-sim" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_APP=OFF \
        -DKS_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$out/linux-sim" --target ks7342-sim
    sim=$out/linux-sim/src/sim/ks7342-sim
fi

qt=$(scripts/build-qt-windows.sh)
# Qt's own toolchain file finds Qt's packages and the host's code generators, then hands over to
# ours for the compiler; a folder configured with another toolchain starts afresh.
toolchain=$qt/lib/cmake/Qt6/qt.toolchain.cmake
if [[ -f $out/CMakeCache.txt ]] && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" \
    "$out/CMakeCache.txt" && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:UNINITIALIZED=$toolchain" \
    "$out/CMakeCache.txt"; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_APP=ON -DKS_BUILD_BENCH=OFF -DBUILD_TESTING=ON \
    -DKS_SIM_EXECUTABLE="$(realpath "$sim")" >/dev/null
cmake --build "$out"
cmake --build "$out" --target windows_packages

# One Wine server for the whole run, up and past its first start before any test needs it:
# test discovery can otherwise hang while Wine's background services come up.
export WINEPREFIX=$PWD/$out/wineprefix
wine_started=$SECONDS
xvfb_pid=""
stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [[ -n $xvfb_pid ]]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$display_file"
}
display_file=$(mktemp)
trap stop_wine EXIT
# Wine's desktop process takes the display it finds when it starts, for every program after it:
# the X server comes first, for the whole run. Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
[[ -s $display_file ]] || { echo "Xvfb did not start"; exit 1; }
export KS_WINE_DISPLAY=":$(cat "$display_file")"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
tests/windows/wine-run.sh "$WINEPREFIX" cmd /c exit 0
# With no window manager, Wine places its windows itself; left to one that is not there, it
# stalls a program for seconds after each closed box.
tests/windows/wine-run.sh "$WINEPREFIX" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >/dev/null

ctest --test-dir "$out" --output-on-failure -j2 --timeout 300 --no-tests=error
echo "test-windows: passed in ${SECONDS}s, the part under Wine in $((SECONDS - wine_started))s"
