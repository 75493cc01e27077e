#!/usr/bin/env bash
# Takes docs/main-window.png, the README's picture of the main window, as a desktop shows it: on a
# real X server (Xvfb) under a window manager (openbox). On the way it checks what the desktop
# reads from the window: the caption, the icon, and the window class that the desktop entry
# names. Re-run it after changing the window's look. With --check it makes those checks only and
# leaves the picture as it is (the test run does that).
# Usage: scripts/screenshot.sh [--check] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
check_only=false
if [[ ${1:-} == --check ]]; then
    check_only=true
    shift
fi
build=${1:-build}

desktop=(xvfb openbox x11-utils qt6-qpa-plugins)
$check_only || desktop+=(imagemagick)
scripts/install-deps.sh "${desktop[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target DudUrur7342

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

fail() {
    echo "screenshot: $*" >&2
    exit 1
}

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 480x320x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# The window can be minimised but not maximised; openbox's default title bar would still carry a
# maximise button, and the room it takes would cut the caption.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Clearlooks</name><titleLayout>NLIC</titleLayout></theme>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# A configuration folder of its own: nothing saved, so the window shows its defaults.
mkdir -m 700 "$work/runtime"
# On the X server whatever platform the caller's environment names (the tests name offscreen).
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    "$build/src/app/DudUrur7342" &
pids+=($!)

caption="  SetTime  КС7342   (V1)"
window=""
for _ in $(seq 100); do
    # awk reads to the end: leaving early would fail the pipe under pipefail.
    window=$(xwininfo -root -tree |
        awk -v name="\"$caption\":" 'index($0, name) && !found { found = $1 } END { print found }')
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || fail "the main window did not appear"
sleep 1.5  # the window manager maps and decorates it; the clock shows a whole second

entry_class=$(sed -n 's/^StartupWMClass=//p' packaging/DudUrur7342.desktop)
wm_class=$(xprop -id "$window" WM_CLASS)
[[ "$wm_class" == "WM_CLASS(STRING) = \"$entry_class\", \"$entry_class\"" ]] ||
    fail "window class $wm_class, the desktop entry names \"$entry_class\""
icon_sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
[[ "$icon_sizes" == *"Icon (16 x 16)"* && "$icon_sizes" == *"Icon (48 x 48)"* ]] ||
    fail "no window icon at 16 and 48 pixels: $icon_sizes"
xprop -id "$window" _NET_WM_NAME | grep -qF "\"$caption\"" || fail "the caption is not \"$caption\""
echo "window $window: $wm_class; _NET_WM_ICON: $icon_sizes"
$check_only && exit 0

# The window with its frame, as the window manager draws it.
read -r x y width height < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
         /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' | awk '{ print $3, $4, $5, $6 }')
read -r left right top bottom <<<"$extents"
import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
    +repage -strip docs/main-window.png
echo "docs/main-window.png: $(identify -format '%wx%h' docs/main-window.png)"
