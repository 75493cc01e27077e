#!/usr/bin/env bash
# The alert rules as Prometheus reads them: promtool checks their form and runs their tests, in
# which each alert fires on a small series of its own and stays quiet just inside its bound; and
# the example configuration that scrapes the exporter and loads them.
# Usage: prometheus-rules.sh RULES_DIR
set -euo pipefail
rules_dir=$1
if ! command -v promtool >/dev/null; then
    echo "promtool is not installed (Debian package prometheus): skipped"
    exit 77
fi
cd "$rules_dir"
promtool check rules ks7342.rules.yml
promtool test rules ks7342.rules.test.yml
# It names the rules where the package installs them: here, the ones beside it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s#/usr/share/ks7342/prometheus/#$PWD/#" prometheus.yml >"$work/prometheus.yml"
promtool check config "$work/prometheus.yml"
