#!/usr/bin/env bash
# The systemd units as systemd reads them: systemd-analyze verify finds no error and no warning in
# the exporter's service or in the settime template and its timer (as one instance), with their
# command pointed at the ks7342 just built. The manual page they name is the package's, checked
# by the package test.
# Usage: systemd-units.sh UNITS_DIR KS7342
set -euo pipefail
units_dir=$1
ks7342=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is not installed: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in ks7342-exporter.service ks7342-settime@.service ks7342-settime@.timer; do
    sed "s#/usr/bin/ks7342 #$ks7342 #" "$units_dir/$unit" >"$work/$unit"
done
grep -q "^ExecStart=$ks7342 settime --port %i --yes --if-off-by " "$work/ks7342-settime@.service" ||
    { echo "the settime template does not run settime --if-off-by for its instance" >&2; exit 1; }
if grep -q "^ExecStart=.*--unsynced-ok" "$work/ks7342-settime@.service"; then
    echo "the settime template must not set clocks from an unsynchronised computer clock" >&2
    exit 1
fi
cd "$work"
status=0
said=$(systemd-analyze verify --man=no ks7342-exporter.service ks7342-settime@COM3.service \
    ks7342-settime@COM3.timer 2>&1) || status=$?
if [[ $status -ne 0 || -n "$said" ]]; then
    echo "systemd-analyze verify (exit $status):" >&2
    echo "$said" >&2
    exit 1
fi
# The hardening as systemd rates it (lower is better, under 3 is "OK"), printed for the log. It
# must leave the read of the time service's state (adjtimex, clock_adjtime: the @clock set) to
# the program, or every run would take the computer's clock for unsynchronised.
for unit in ks7342-exporter.service ks7342-settime@COM3.service; do
    report=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null || true)
    grep 'Overall exposure' <<<"$report" || true
    if ! grep -q 'SystemCallFilter=~@clock .*@clock is included' <<<"$report" ||
        grep -q '✓ ProtectClock=' <<<"$report"; then
        echo "$unit denies the read of the computer's clock state (adjtimex)" >&2
        exit 1
    fi
done
