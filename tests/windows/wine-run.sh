#!/usr/bin/env bash
# Runs a Windows program under Wine for the Windows build's tests: wine-run.sh PREFIX PROGRAM
# [ARGS...]. The prefix is the build's own; no display is used unless KS_WINE_DISPLAY names one
# (the window's tests on Xvfb), and Wine's own messages and the dialogs that would offer to
# install .NET or a browser engine stay away.
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all
# winemenubuilder would copy Start-menu entries the installer makes onto this Linux desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
[[ -z ${KS_WINE_DISPLAY:-} ]] || export DISPLAY=$KS_WINE_DISPLAY
exec wine "$@"
