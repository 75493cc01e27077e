#!/usr/bin/env bash
# Takes docs/fleet-prometheus.png, the README's picture of a fleet in Prometheus: two simulated
# instruments, one behind ser2net, probed by `ks7342 exporter` and scraped every 3 s (room for the quick read and, over the raw
# line, its measurement of the line's speed) by
# Debian's Prometheus on ports and a data folder of its own; headless Chromium draws the graph of
# their clock offsets from Prometheus's classic page.
# Usage: scripts/screenshot-fleet.sh [BUILD_DIR] [SECONDS_OF_DATA]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-90}

scripts/install-deps.sh chromium
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ks7342 ks7342-sim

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
export XDG_CONFIG_HOME=$work/config

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
exporter_port=$(free_port)
prometheus_port=$(free_port)
raw_port=$(free_port)

# One instrument 0.8 s ahead and gaining 40 ppm on COM5; one 0.3 s behind and losing 25 ppm on
# COM3, reached through ser2net as COM7.
"$build/src/sim/ks7342-sim" --port COM5 --baud 9600 --clock-offset 800 --drift-ppm 40 \
    >"$work/sim5.log" &
pids+=($!)
"$build/src/sim/ks7342-sim" --port COM3 --baud 9600 --clock-offset -300 --drift-ppm -25 \
    >"$work/sim3.log" &
pids+=($!)
sleep 1
device=$(readlink "$XDG_CONFIG_HOME/Norvik/Kadrix7342/ports/COM3")
cat >"$work/ser2net.yaml" <<YAML
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$device,9600n82,local
  options:
    chardelay: false
YAML
ser2net -n -d -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
pids+=($!)
echo "tcp://127.0.0.1:$raw_port" >"$XDG_CONFIG_HOME/Norvik/Kadrix7342/ports/COM7"

"$build/src/cli/ks7342" exporter --listen "127.0.0.1:$exporter_port" 2>"$work/exporter.log" &
pids+=($!)
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 3s
  scrape_timeout: 3s
scrape_configs:
  - job_name: ks7342
    metrics_path: /probe
    params:
      baud: ['9600']
    static_configs:
      - targets: [COM5, COM7]
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:$exporter_port
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
echo "gathering $seconds s of offsets"
sleep "$seconds"

query='ks7342_clock_offset_seconds'
url="http://127.0.0.1:$prometheus_port/classic/graph?g0.expr=$query&g0.tab=0&g0.range_input=2m"
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/chromium" --hide-scrollbars --window-size=1100,900 \
    --virtual-time-budget=8000 --screenshot="$work/shot.png" "$url" >/dev/null 2>&1
[[ -s $work/shot.png ]] || { echo "screenshot-fleet: Chromium drew nothing" >&2; exit 1; }
cp "$work/shot.png" docs/fleet-prometheus.png
echo "docs/fleet-prometheus.png"
