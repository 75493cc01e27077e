#!/usr/bin/env bash
# The Windows DudUrur7342.exe under Wine on a virtual X server (Xvfb, which Wine draws on, named
# by KS_WINE_DISPLAY), keyboard first, against the Linux ks7342-sim that sim-fixture.sh started:
#   window-end-to-end.sh PREFIX STATE EXE SIM LISTED_SIM_PORT SILENT_PORT [SCREENSHOT]
# With no settings saved the window opens on COM6; the operator picks LISTED_SIM_PORT (the next
# one down the list), runs SetTime and answers Yes: both frames reach the simulator, each reply is
# taken as it comes (not at the reply deadline) and the window takes Enter again. Then the next
# port down, SILENT_PORT, where a simulator that never answers listens: the window keeps
# repainting while it waits, and the error box shows once the deadline has passed. Closing the
# window leaves the chosen port and speed in Wine's registry. SCREENSHOT, when given, receives a
# picture of the window as it first shows.
set -euo pipefail
prefix=$1 state=$2 exe=$3 sim=$4 listed_port=$5 silent_port=$6 screenshot=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
bus_log=$state/bus.log
key='HKCU\Software\Norvik\Kadrix7342'
# The port list runs COM1, COM2, ...: an index is the number less one.
[[ $silent_port -eq $((listed_port + 1)) && $listed_port -eq 7 ]] || {
    echo "the ports must be COM7 and COM8, the two below the window's first choice" >&2
    exit 2
}

work=$(mktemp -d)
silent_pid="" app_pid=""
wine_run() { "$here/wine-run.sh" "$prefix" "$@"; }
cleanup() {
    if [[ -n $app_pid ]]; then
        kill -TERM "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $silent_pid ]]; then
        kill -TERM "$silent_pid" 2>/dev/null || true
        wait "$silent_pid" 2>/dev/null || true
    fi
    rm -f "$prefix/dosdevices/com$silent_port"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    import -window root "$state/window-failed.png" 2>/dev/null &&
        echo "the screen at the failure: $state/window-failed.png"
    for f in "$work"/*.log; do [[ -s $f ]] && sed "s|^|    $(basename "$f"): |" "$f" | tail -n 30; done
    exit 1
}
step() { echo "== $*"; }

# The X server test-windows.sh started for every Wine program of the run: Wine's desktop
# process takes the display it finds at its start, so the whole prefix runs on that one.
[[ -n ${KS_WINE_DISPLAY:-} ]] || { echo "KS_WINE_DISPLAY names no X display" >&2; exit 2; }
export DISPLAY=$KS_WINE_DISPLAY
# Wine hands the environment on: the test run's offscreen platform would hide the window.
unset QT_QPA_PLATFORM

# No window manager here: Wine manages its windows itself, or it stalls after each closed box.
wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
wine_run reg delete "$key" /f >/dev/null 2>&1 || true

# The silent instrument, behind the port the first one's entry in the list is followed by.
mkdir -p "$work/silent-config"
XDG_CONFIG_HOME=$work/silent-config "$sim" --port "COM$silent_port" --baud 2400 --silent \
    </dev/null >"$work/silent-bus.log" 2>&1 &
silent_pid=$!
silent_link=$work/silent-config/Norvik/Kadrix7342/ports/COM$silent_port
for _ in $(seq 50); do [[ -L $silent_link ]] && break; sleep 0.1; done
[[ -L $silent_link ]] || fail "the silent simulator made no link"
ln -sfn "$silent_link" "$prefix/dosdevices/com$silent_port"

shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }  # a title pattern
wait_shown() {
    for _ in $(seq 200); do shown "$1" && return 0; sleep 0.05; done
    return 1
}
wait_gone() {
    for _ in $(seq 200); do shown "$1" || return 0; sleep 0.05; done
    return 1
}
# Frames in a simulator log from line $2 on; the first line names the link and is not one.
count() { tail -n "+$2" "$1" | grep -c "^[0-9:.]* $3 " || true; }
millis() {  # HH:MM:SS.mmm of the n-th frame of a kind ($3), from line $2 of log $1
    tail -n "+$2" "$1" | grep "^[0-9:.]* $3 " | sed -n "$4p" |
        awk -F'[:. ]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}
shot_window() { import -window "$window" "$1"; }
pixels_differ() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

step "start: the window under Wine on $DISPLAY"
wine_run "$exe" >"$work/app.log" 2>&1 &
app_pid=$!
wait_shown '^  SetTime  ' || fail "the main window did not show"
window=$(xdotool search --onlyvisible --name '^  SetTime  ' | head -1)
# Keys go where the pointer is when nothing else holds the X focus.
xdotool mousemove --sync --window "$window" 5 5
sleep 1
[[ -z $screenshot ]] || { shot_window "$screenshot" && echo "the window: $screenshot"; }

step "SetTime on COM$listed_port, confirmed with the keyboard"
from=$(($(wc -l <"$bus_log") + 1))
# The speed list has the focus; two Tabs on is the port list, one more the SetTime button.
xdotool key Tab Tab Down Tab Return
wait_shown '^Confirm$' || fail "no confirmation after Enter on SetTime"
xdotool key Return
wait_gone '^Confirm$' || fail "Enter did not answer Yes"
for _ in $(seq 100); do [[ $(count "$bus_log" "$from" '->') -ge 2 ]] && break; sleep 0.05; done
[[ $(count "$bus_log" "$from" '<-') -eq 2 && $(count "$bus_log" "$from" '->') -eq 2 ]] ||
    fail "SetTime did not write the clock and the last setting: $(tail -n "+$from" "$bus_log")"
tail -n "+$from" "$bus_log" | grep -q '<- 01 10 0E E0 00 02 04' || fail "no clock write"
tail -n "+$from" "$bus_log" | grep -q '<- 01 10 04 1A 00 02 04' || fail "no last-setting write"
# The second request follows the first reply as soon as the window has it: a wait that missed the
# reply would send it only at the deadline, 1.7 s on.
gap=$(($(millis "$bus_log" "$from" '<-' 2) - $(millis "$bus_log" "$from" '->' 1)))
echo "from the first reply to the second request: $gap ms"
[[ $gap -ge 0 && $gap -lt 800 ]] || fail "the window took the reply $gap ms late"
sleep 1
shown '^Error$' && fail "an error box after a SetTime the instrument answered"
xdotool key Return
wait_shown '^Confirm$' || fail "the window did not take Enter again after SetTime"
xdotool key Escape
wait_gone '^Confirm$' || fail "Escape did not answer No"
echo "PASS: SetTime through the window, both frames answered"

step "SetTime on COM$silent_port, where nothing answers"
xdotool key shift+Tab Down Tab Return
wait_shown '^Confirm$' || fail "no confirmation after Enter on SetTime"
xdotool key Return
confirmed=$EPOCHREALTIME
for _ in $(seq 300); do [[ $(count "$work/silent-bus.log" 1 '<-') -ge 1 ]] && break; sleep 0.01; done
[[ $(count "$work/silent-bus.log" 1 '<-') -ge 1 ]] || fail "no request reached COM$silent_port"
# Pictures of the window for as long as no box is up: the clock on it turns each second, so
# a window that paints while it waits shows two that differ within the 1.7 s deadline. Only a
# picture with no box up after it is taken counts, whatever the machine's load makes of the pace.
pictures=0 differing=0
while [[ $pictures -lt 100 ]]; do
    shot_window "$work/waiting-$pictures.png"
    shown '^Error$' && break
    if [[ $pictures -gt 0 ]]; then
        d=$(pixels_differ "$work/waiting-0.png" "$work/waiting-$pictures.png")
        [[ $d =~ ^[0-9]+$ && $d -gt $differing ]] && differing=$d
    fi
    pictures=$((pictures + 1))
    sleep 0.1
done
echo "$pictures pictures of the window while waiting; the first and another differ in $differing pixels"
[[ $differing -gt 0 ]] || fail "the window did not repaint while waiting"
wait_shown '^Error$' || fail "no error box after the deadline"
waited=$(awk -v a="$confirmed" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
echo "the error box showed $waited ms after the answer"
[[ $waited -ge 1700 ]] || fail "the error box came before the reply deadline"
xdotool key Return
wait_gone '^Error$' || fail "Enter did not close the error box"
echo "PASS: no reply ends in the error box after the deadline, the window painting meanwhile"

step "closing the window saves the port and the speed"
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Alt+F4 did not close the window"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
wine_run reg query "$key" >"$work/registry.log" 2>&1 || fail "no settings in the registry"
tr -d '\r' <"$work/registry.log" | grep -Eq "Com[[:space:]]+REG_DWORD[[:space:]]+0x$((silent_port - 1))\$" ||
    fail "the registry does not hold COM$silent_port"
tr -d '\r' <"$work/registry.log" | grep -Eq 'Speed[[:space:]]+REG_DWORD[[:space:]]+0x0$' ||
    fail "the registry does not hold 2400 bit/s"
echo "PASS: COM$silent_port and 2400 bit/s in $key"
