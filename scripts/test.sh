#!/usr/bin/env bash
# Builds everything and runs every test: the full build, then the core, simulator and command
# line tests again under AddressSanitizer and UndefinedBehaviorSanitizer; the package (built with
# Debian's hardening flags, read by lintian) and the window as a desktop sees it; the fuzz
# targets; the Windows build, window and installer under Wine. Ends with the time each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each phase took, said at the end, whether the run passed or not: where the minutes go.
phase_times=()
phase_running=""
run_started=$SECONDS
phase_started=$SECONDS
say_phase_times() {
    local status=$?
    [[ -z $phase_running ]] || phase_times+=("$phase_running failed after $((SECONDS - phase_started)) s")
    if [[ ${#phase_times[@]} -gt 0 ]]; then
        local joined
        joined=$(printf '%s, ' "${phase_times[@]}")
        echo "test.sh: ${joined%, }; $((SECONDS - run_started)) s in all"
    fi
    return "$status"
}
trap say_phase_times EXIT
phase() {  # name, then the command
    phase_running=$1
    phase_started=$SECONDS
    shift
    "$@"
    phase_times+=("$phase_running $((SECONDS - phase_started)) s")
    phase_running=""
}

# The tests that run alone (RUN_SERIAL) in a build folder, as one regular expression: the
# real-pace cases, which the sanitizers learn nothing more from than from the quick ones.
serial_tests() {
    ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, re, sys
tests = json.load(sys.stdin)["tests"]
alone = [t["name"] for t in tests
         if any(p["name"] == "RUN_SERIAL" and p["value"] for p in t.get("properties", []))]
print("|".join("^" + re.escape(name) + "$" for name in alone))'
}

build_all() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_WERROR=ON >/dev/null
    cmake --build build
}
main_tests() {
    # No single test may hold the run up: a hang fails that test, not the whole run.
    ctest --test-dir build --output-on-failure -j2 --timeout 300
}
sanitized_tests() {
    # The core, the simulator, the command line and the exchange under the sanitizers: the
    # parsing, the buffers, the settings files. The window and the benchmarks are left out, and
    # so are the long and real-pace cases: the same code at the instrument's pace adds nothing
    # for the sanitizers to see.
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_WERROR=ON \
        -DKS_BUILD_APP=OFF -DKS_BUILD_BENCH=OFF >/dev/null
    cmake --build build-sanitize
    local alone
    alone=$(serial_tests build-sanitize)
    local leave_out=(-LE long)
    [[ -z $alone ]] || leave_out+=(-E "$alone")
    ctest --test-dir build-sanitize --output-on-failure -j2 --timeout 300 "${leave_out[@]}"
}

phase deps scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Tests get a configuration folder of their own, never the operator's.
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME_FOR_TESTS:-$(mktemp -d)}"

phase build build_all
phase tests main_tests
# The package, from programs built as Debian builds them, in build-package/.
phase package scripts/test-package.sh
# The window on a real X server under a window manager: its class, icon and caption as the
# desktop reads them.
phase window scripts/screenshot.sh --check build
phase sanitizers sanitized_tests
# The reply path, the device words and the settings reader under libFuzzer, a minute each.
phase fuzz scripts/fuzz.sh 60
# The Windows side: the core, ks7342 and the window cross-built with mingw-w64 (the window
# against a static Qt built once from Debian's source and kept), the installer, and their tests
# under Wine on a virtual X server against the Linux simulator built above. The static Qt first,
# as a phase of its own: on a fresh machine it is the longest one, and nothing once it is kept.
phase windows-qt scripts/build-qt-windows.sh >/dev/null
phase windows scripts/test-windows.sh
