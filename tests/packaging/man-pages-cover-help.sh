#!/usr/bin/env bash
# Every command and option that the programs' --help texts name is described in their manual
# pages, so that a new option cannot reach the package undocumented.
# Usage: man-pages-cover-help.sh MAN_DIR KS7342 KS7342_SIM
set -euo pipefail
man_dir=$1
ks7342=$2
ks7342_sim=$3

missing=0
# Checks that the page lists each of the given commands in bold on a line of its own.
expect_commands_in_page() {
    local page=$1
    shift
    for command in "$@"; do
        if ! grep -qx "\.B $command" "$man_dir/$page.1"; then
            echo "$page.1 does not describe the command $command" >&2
            missing=1
        fi
    done
}
# Checks that the page names each of the given words.
expect_in_page() {
    local page=$1
    shift
    local text
    text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$man_dir/$page.1")
    for word in "$@"; do
        if ! grep -qw -- "$word" <<<"$text"; then
            echo "$page.1 does not describe $word" >&2
            missing=1
        fi
    done
}
options_in() {
    grep -o -- '--[a-z][a-z-]*' <<<"$1" | sort -u
}

help=$("$ks7342" --help)
mapfile -t commands < <(awk '/^commands:/ { listed = 1; next }
                             listed && /^  [a-z]/ { print $1 }
                             listed && /^$/ { listed = 0 }' <<<"$help")
[[ ${#commands[@]} -gt 0 ]] || { echo "no commands found in ks7342 --help" >&2; exit 1; }
all_help=$help
for command in "${commands[@]}"; do
    all_help+=$'\n'$("$ks7342" "$command" --help)
done
mapfile -t options < <(options_in "$all_help")
expect_commands_in_page ks7342 "${commands[@]}"
expect_in_page ks7342 "${options[@]}"

mapfile -t options < <(options_in "$("$ks7342_sim" --help)")
expect_in_page ks7342-sim "${options[@]}"

exit "$missing"
