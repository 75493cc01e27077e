#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each for a
# number of seconds under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [seconds] [target...]     seconds: 60 unless given; targets: all below
#
# A target is fuzz/<Target>.cpp; its committed seeds are in fuzz/corpus/<Target>/ and its
# dictionary, if it has one, is fuzz/<Target>.dict. Inputs a run finds stay in the build folder,
# never among the seeds. A target that fails leaves the input under <build>/crashes/<Target>/, the
# others still run, and the script ends with status 1.
set -uo pipefail

targets=(
    UnpackDeviceTimeFuzz
    DeviceSingleToDoubleFuzz
    RegFileFuzz
    ReplyPathFuzz
    ProbeQueryFuzz
)

seconds=${1:-60}
[[ $# -gt 0 ]] && shift
[[ $# -gt 0 ]] && targets=("$@")

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KS_FUZZ_BUILD_DIR:-$root/build-fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

set -e
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKS_FUZZ=ON -DKS_WERROR=ON -DKS_BUILD_APP=OFF -DKS_BUILD_BENCH=OFF \
    -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}"
set +e

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    crashes=$build/crashes/$target/
    mkdir -p "$corpus" "$crashes"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$crashes")
    [[ -f $root/fuzz/$target.dict ]] && options+=(-dict="$root/fuzz/$target.dict")
    echo "== $target, ${seconds} s"
    if ! "$build/fuzz/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target"; then
        failed+=("$target")
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing clean: ${targets[*]}"
