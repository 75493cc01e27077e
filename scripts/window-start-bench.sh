#!/usr/bin/env bash
# Runs ks_window_start_bench: the window's start beside a Qt Widgets hello world's, on an X
# server of its own (Xvfb) under a window manager (openbox), as a desktop starts them.
# Usage: scripts/window-start-bench.sh [RUNS]      builds into $BUILD_DIR (default build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh xvfb openbox qt6-qpa-plugins
build=${BUILD_DIR:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ks_window_start_bench >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" "$build/bench/ks_window_start_bench" "$@"
