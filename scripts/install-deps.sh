#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project, and the packages
# named as arguments (the extra tools of a script that needs more). Idempotent and quiet when
# everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev fonts-dejavu-core fonts-dejavu-extra
    libmodbus-dev locales
    # the zone rules that the JSON offsets are checked against
    tzdata
    python3
    clang libclang-rt-dev
    dpkg-dev file desktop-file-utils groff-base lintian
    ser2net
    # cpp-httplib, the exporter's HTTP server
    libcpp-httplib-dev
    # Prometheus and promtool, for the exporter's and the alert rules' tests; a machine running
    # systemd starts its server as a service (port 9090), which no test uses.
    prometheus
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}" >/dev/null
fi

# The number texts are tested under a locale with a decimal comma: made once here rather than on
# every run of the tests.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
    "${sudo_cmd[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 >/dev/null 2>&1 || true
fi
