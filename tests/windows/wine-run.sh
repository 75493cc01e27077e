#!/usr/bin/env bash
# Runs a Windows program under Wine for the Windows build's tests: wine-run.sh PREFIX PROGRAM
# [ARGS...]. The prefix is the build's own; no display is used, and Wine's own messages and the
# dialogs that would offer to install .NET or a browser engine stay away.
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
