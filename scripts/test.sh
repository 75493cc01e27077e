#!/usr/bin/env bash
# Builds everything and runs every test: the full build, then the core, simulator and command
# line tests again under AddressSanitizer and UndefinedBehaviorSanitizer; the package (built with
# Debian's hardening flags, read by lintian) and the window as a desktop sees it; the fuzz
# targets; the Windows build, window and installer under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Tests get a configuration folder of their own, never the operator's.
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME_FOR_TESTS:-$(mktemp -d)}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_WERROR=ON >/dev/null
cmake --build build
# No single test may hold the run up: a hang fails that test, not the whole run.
ctest --test-dir build --output-on-failure -j2 --timeout 300
# The package, from programs built as Debian builds them, in build-package/.
scripts/test-package.sh
# The window on a real X server under a window manager: its class, icon and caption as the
# desktop reads them.
scripts/screenshot.sh --check build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_WERROR=ON \
    -DKS_BUILD_APP=OFF -DKS_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j2 --timeout 300

# The reply path, the device words and the settings reader under libFuzzer, a minute each.
scripts/fuzz.sh 60

# The Windows side: the core, ks7342 and the window cross-built with mingw-w64 (the window
# against a static Qt built once from Debian's source and kept), the installer, and their tests
# under Wine on a virtual X server against the Linux simulator built above.
scripts/test-windows.sh
