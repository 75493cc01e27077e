#!/usr/bin/env bash
# Starts or stops the Linux ks7342-sim for the Windows tests and maps the Wine prefix's ports:
#   sim-fixture.sh start|stop STATE PREFIX SIM BAUD FILE_PORT MISSING_PORT SIM_PORT...
# The simulator serves the first SIM_PORT at BAUD, and answers no request sent at another speed; every SIM_PORT's dosdevices entry points at the
# simulator's own link in its ports folder (which follows it to whatever pseudo-terminal it has),
# FILE_PORT at a plain file and MISSING_PORT at nothing. The bus log is STATE/bus.log.
set -euo pipefail
action=$1 state=$2 prefix=$3 sim=$4 baud=$5 file_port=$6 missing_port=$7
shift 7
sim_ports=("$@")
here=$(cd "$(dirname "$0")" && pwd)
dosdevices=$prefix/dosdevices

stop() {
    if [[ -f $state/sim.pid ]]; then
        kill -TERM "$(cat "$state/sim.pid")" 2>/dev/null || true
        # The simulator removes its link as it ends; give it the moment it needs.
        for _ in $(seq 50); do
            kill -0 "$(cat "$state/sim.pid")" 2>/dev/null || break
            sleep 0.1
        done
        rm -f "$state/sim.pid"
    fi
    for n in "${sim_ports[@]}" "$file_port"; do rm -f "$dosdevices/com$n"; done
}

case $action in
    stop)
        stop
        ;;
    start)
        stop
        # A prefix that does not exist yet is made here, once, before anything is put in it.
        "$here/wine-run.sh" "$prefix" cmd /c exit 0
        rm -rf "$state"
        mkdir -p "$state/config"
        # Last set a month ago and running fast since, so that CorrectTime has a drift to measure.
        XDG_CONFIG_HOME=$state/config "$sim" --port "COM${sim_ports[0]}" --baud "$baud" --age 30 --drift-ppm 12 \
            </dev/null >"$state/bus.log" 2>&1 &
        echo $! >"$state/sim.pid"
        link=$state/config/Norvik/Kadrix7342/ports/COM${sim_ports[0]}
        for _ in $(seq 50); do
            [[ -L $link ]] && break
            sleep 0.1
        done
        [[ -L $link ]] || { echo "ks7342-sim made no link at $link"; cat "$state/bus.log"; exit 1; }
        for n in "${sim_ports[@]}"; do ln -sfn "$link" "$dosdevices/com$n"; done
        : >"$state/not-a-port"
        ln -sfn "$state/not-a-port" "$dosdevices/com$file_port"
        rm -f "$dosdevices/com$missing_port"
        echo "ks7342-sim serves ${sim_ports[*]/#/COM} through $link"
        ;;
    *)
        echo "usage: $0 start|stop STATE PREFIX SIM FILE_PORT MISSING_PORT SIM_PORT..." >&2
        exit 2
        ;;
esac
