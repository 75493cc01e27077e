#!/usr/bin/env bash
# The main window under a real X server (Xvfb, no window manager), keyboard first, as an
# operator meets it, against ks7342-sim behind COM6:
#  1. SetTime clicked and confirmed with Enter; then Enter alone, with the pointer off the window
#     and no Tab, brings the confirmation back.
#  2. The instrument silent, a confirmed SetTime waits for its reply: two screenshots of the
#     clock taken 1.1 s apart differ, and a click on SetTime and Enter during the wait start
#     nothing. After the error, Enter alone brings the confirmation back.
# Needs Xvfb, xdotool and ImageMagick, which scripts/install-deps.sh leaves out: CI does not run
# this. Builds into $BUILD_DIR (default build). Uses a configuration folder and an X display of
# its own; the screenshots stay in the folder given as $1, or one it names at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb xdotool import compare; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing: $tool (apt-get install xvfb xdotool imagemagick)"
        exit 2
    fi
done

build=${BUILD_DIR:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target DudUrur7342 ks7342-sim >/dev/null

shots=${1:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
xvfb_pid="" sim_pid="" app_pid=""
cleanup() {
    for pid in "$app_pid" "$sim_pid" "$xvfb_pid"; do
        if [[ -n "$pid" ]]; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    tail -n 50 "$work"/*.log
    import -window root "$shots/failed.png" || true
    exit 1
}

# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

start_sim() {  # log file, then extra simulator options
    local log=$1
    shift
    "$build/src/sim/ks7342-sim" --port COM6 --baud 2400 "$@" >"$log" &
    sim_pid=$!
    for _ in $(seq 50); do
        [[ -L "$XDG_CONFIG_HOME/Norvik/Kadrix7342/ports/COM6" ]] && return
        sleep 0.1
    done
    fail "the simulator did not link COM6"
}
stop_sim() {
    kill -TERM "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=""
}
# Frames in a simulator log; its first line names the link and is not one.
received() { grep -c '^[0-9:.]* <- ' "$1" || true; }
replied() { grep -c '^[0-9:.]* -> ' "$1" || true; }

shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }  # a title pattern
wait_shown() {
    for _ in $(seq 100); do shown "$1" && return 0; sleep 0.05; done
    return 1
}
wait_gone() {
    for _ in $(seq 100); do shown "$1" || return 0; sleep 0.05; done
    return 1
}
pointer_away() { xdotool mousemove --sync 1020 760; }

start_sim "$work/sim.log"
# On the X server whatever platform the caller's environment names (the test run's is offscreen).
QT_QPA_PLATFORM=xcb "$build/src/app/DudUrur7342" >"$work/app.log" 2>&1 &
app_pid=$!
wait_shown '^  SetTime  ' || fail "the main window did not show"
window=$(xdotool search --onlyvisible --name '^  SetTime  ' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
set_time_x=$((X + 120 + 51)) set_time_y=$((Y + 33 + 13))
window_area="${WIDTH}x${HEIGHT}+$X+$Y"
clock_in_window="116x33+64+72"
controls_in_window="${WIDTH}x62+0+0"
shot_window() {
    import -window root -crop "$window_area" "$1"
    convert "$1" +repage "$1"
}
pixels_differ() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

echo "== 1. SetTime through the confirmation, then Enter"
xdotool mousemove --sync "$set_time_x" "$set_time_y" click 1
pointer_away
wait_shown '^Confirm$' || fail "no confirmation after the click"
xdotool key Return
wait_gone '^Confirm$' || fail "Enter did not answer the confirmation"
for _ in $(seq 100); do [[ $(replied "$work/sim.log") -ge 2 ]] && break; sleep 0.05; done
[[ $(received "$work/sim.log") -eq 2 ]] ||
    fail "SetTime did not write the clock and the last setting"
sleep 0.3
shot_window "$shots/1-after-settime.png"
xdotool key Return
wait_shown '^Confirm$' || fail "Enter after SetTime did not bring the confirmation back"
echo "confirmation back after Enter alone"
xdotool key Escape
wait_gone '^Confirm$' || fail "Escape did not answer No"

echo "== 2. SetTime with the instrument silent"
stop_sim
start_sim "$work/silent.log" --silent
xdotool key Return
wait_shown '^Confirm$' || fail "no confirmation after Enter"
xdotool key Return
for _ in $(seq 300); do [[ $(received "$work/silent.log") -ge 1 ]] && break; sleep 0.01; done
# Each screenshot takes the whole window: the clock is cut out of it, and the rest tells that
# the window was still waiting, with no error box over it.
start=$EPOCHREALTIME
shot_window "$shots/2-waiting-a.png"
# The operator tries the busy window: a click on SetTime and Enter.
xdotool mousemove --sync "$set_time_x" "$set_time_y" click 1
xdotool key Return
pointer_away
sleep "$(awk \
    -v s="$start" -v n="$EPOCHREALTIME" 'BEGIN { d = s + 1.1 - n; print (d > 0 ? d : 0) }')"
second=$EPOCHREALTIME
shot_window "$shots/2-waiting-b.png"
for shot in a b; do
    convert "$shots/2-waiting-$shot.png" -crop "$clock_in_window" +repage "$shots/2-clock-$shot.png"
    convert "$shots/2-waiting-$shot.png" -crop "$controls_in_window" +repage \
        "$work/controls-$shot.png"
done
[[ $(pixels_differ "$work/controls-a.png" "$work/controls-b.png") == 0 ]] ||
    fail "the window changed above its clock between the screenshots (the error came too soon?)"
apart=$(awk -v a="$start" -v b="$second" 'BEGIN { printf "%.3f", b - a }')
differing=$(pixels_differ "$shots/2-clock-a.png" "$shots/2-clock-b.png")
echo "clock screenshots taken ${apart} s apart while waiting: $differing pixels differ"
[[ "$differing" =~ ^[0-9]+$ && "$differing" -gt 0 ]] ||
    fail "the clock stood still while the window waited"

wait_shown '^Error$' || fail "no error after the reply deadline"
shot_window "$shots/2-error.png"
xdotool key Return
wait_gone '^Error$' || fail "Enter did not close the error"
sleep 1
shown '^Confirm$' && fail "the click or Enter during the wait started a command"
[[ $(received "$work/silent.log") -eq 1 ]] || fail "more than one frame went out"
echo "the click and Enter during the wait started nothing; one frame on the line"
xdotool key Return
wait_shown '^Confirm$' || fail "Enter after the error did not bring the confirmation back"
echo "confirmation back after the error with Enter alone"
xdotool key Escape
wait_gone '^Confirm$' || fail "Escape did not answer No"

echo "PASS (screenshots in $shots)"
