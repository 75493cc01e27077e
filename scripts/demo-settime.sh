#!/usr/bin/env bash
# The tool's main job against the simulated instrument: builds what it needs, starts
# ks7342-sim behind COM6 with its clock 2.345 s ahead ten days after its last setting, reads it
# with `ks7342 clock`, sets it with `ks7342 settime --yes --verify`, shows the bus log and stops
# the simulator. Both sides are given the speed: the instrument answers no other. The simulated
# instrument's clock is set even where this computer's is not synchronised (--unsynced-ok): the
# warning still shows. Uses a configuration folder of its own, never the operator's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ks7342 ks7342-sim

demo_home=$(mktemp -d)
export XDG_CONFIG_HOME="$demo_home"
bus_log="$demo_home/bus.log"
build/src/sim/ks7342-sim --port COM6 --baud 2400 --clock-offset 2345 --age 10 >"$bus_log" &
sim_pid=$!
cleanup() {
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -rf "$demo_home"
}
trap cleanup EXIT

for _ in $(seq 50); do
    [[ -L "$demo_home/Norvik/Kadrix7342/ports/COM6" ]] && break
    sleep 0.1
done

echo "== ks7342 clock --port COM6 --baud 2400"
status=0
build/src/cli/ks7342 clock --port COM6 --baud 2400 || status=$?
echo "== ks7342 settime --port COM6 --baud 2400 --yes --unsynced-ok --verify"
build/src/cli/ks7342 settime --port COM6 --baud 2400 --yes --unsynced-ok --verify || status=$?

kill -TERM "$sim_pid"
wait "$sim_pid" || true
echo "== the simulated instrument's bus log"
cat "$bus_log"
exit "$status"
