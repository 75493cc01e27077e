#!/usr/bin/env bash
# Builds the Windows ks7342.exe and the Windows tests with mingw-w64 into build-windows and runs
# the tests under Wine, against the Linux ks7342-sim (build/src/sim/ks7342-sim, else one built
# here). Installs the cross compiler and Wine when they are missing; leaves no Wine process
# behind.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine wine64)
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
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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

cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_APP=OFF -DKS_BUILD_BENCH=OFF -DBUILD_TESTING=ON \
    -DKS_SIM_EXECUTABLE="$(realpath "$sim")" >/dev/null
cmake --build "$out"

# One Wine server for the whole run, up and past its first start before any test needs it:
# test discovery can otherwise hang while Wine's background services come up.
export WINEPREFIX=$PWD/$out/wineprefix
stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
tests/windows/wine-run.sh "$WINEPREFIX" cmd /c exit 0

ctest --test-dir "$out" --output-on-failure -j2 --timeout 300 --no-tests=error
echo "test-windows: passed in ${SECONDS}s"
