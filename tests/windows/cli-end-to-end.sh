#!/usr/bin/env bash
# The Windows ks7342.exe under Wine against the Linux ks7342-sim that sim-fixture.sh started,
# and the settings it keeps in Wine's registry, read and written by Wine's own reg.exe:
#   cli-end-to-end.sh PREFIX STATE KS7342_EXE SETTINGS_PROBE_EXE SIM_PORT LISTED_SIM_PORT
#                     FILE_PORT MISSING_PORT
# The simulator answers on SIM_PORT and on LISTED_SIM_PORT (one of COM1..COM12, which the saved
# settings can name); a plain file stands behind FILE_PORT, nothing behind MISSING_PORT.
# One PASS or FAIL line per check; the exit status is the number of checks that failed.
set -uo pipefail
prefix=$1 state=$2 ks7342=$3 probe=$4 sim_port=COM$5 listed_sim_port=$6 file_port=COM$7
missing_port=COM$8
here=$(cd "$(dirname "$0")" && pwd)
bus_log=$state/bus.log
key='HKCU\Software\Norvik\Kadrix7342'
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

wine_run() { "$here/wine-run.sh" "$prefix" "$@"; }
reg() { wine_run reg "$@" >"$out/reg.txt" 2>&1; }

check() {
    local name=$1
    shift
    if "$@"; then
        echo "PASS: $name"
    else
        echo "FAIL: $name"
        for f in stdout stderr bus reg.txt; do
            [[ -s $out/$f ]] && sed "s/^/    $f: /" "$out/$f"
        done
        failures=$((failures + 1))
    fi
}

# Runs ks7342.exe with the arguments given, its output in $out, the bus lines it caused in
# $out/bus; $status is its exit status.
run_ks7342() {
    local from
    from=$(($(wc -l <"$bus_log") + 1))
    wine_run "$ks7342" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
    status=$?
    # The simulator logs a frame as it handles it; the program has its replies by now.
    tail -n "+$from" "$bus_log" >"$out/bus"
}

logged() { grep -q -- "$1" "$out/bus"; }
said() { tr -d '\r' <"$out/$1" | grep -q -- "$2"; }

# The simulator's speed (ks_sim_baud in CMakeLists.txt): it answers no other.
sim_baud=2400

settime_writes_both_registers() {
    run_ks7342 settime --port "$sim_port" --baud "$sim_baud" --yes
    [[ $status -eq 0 ]] && logged '<- 01 10 0E E0 00 02 04' && logged '-> 01 10 0E E0 00 02 42 D6' &&
        logged '<- 01 10 04 1A 00 02 04' && logged '-> 01 10 04 1A 00 02 61 3F'
}

correcttime_reads_and_writes_nothing() {
    run_ks7342 correcttime --port "$sim_port" --baud "$sim_baud" --no
    [[ $status -eq 0 ]] && said stdout 'Время в приборе:' && logged '<- 01 03 0E E0 00 03' &&
        logged '<- 01 03 04 1A 00 02' && ! logged '<- 01 10'
}

help_names_the_windows_ports() {
    run_ks7342 --help
    [[ $status -eq 0 ]] && said stdout 'COMn is the Windows port of that name.' &&
        ! said stdout '/dev/ttyS'
}

missing_port_cannot_be_opened() {
    run_ks7342 settime --port "$missing_port" --yes
    [[ $status -eq 1 ]] && said stderr 'Нельзя открыть   COM-порт'
}

file_is_not_a_port() {
    run_ks7342 settime --port "$file_port" --yes
    [[ $status -eq 1 ]] && said stderr 'COM-порт не существует'
}

# JSON times carry the local zone's offset from UTC, as Wine gives the zone to the program.
json_times_carry_the_zone_offset() {
    run_ks7342 clock --port "$sim_port" --baud "$sim_baud" --quick --json
    local offset
    offset=$(date +%:z | sed 's/+/\\+/')
    [[ $status -eq 0 ]] &&
        tr -d '\r' <"$out/stdout" |
        grep -Eq "\"host_time\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}$offset\""
}

# A failed --json run says so in JSON on standard output, the window's text on standard error.
missing_port_gives_the_json_error() {
    run_ks7342 settime --port "$missing_port" --yes --json
    [[ $status -eq 1 ]] && said stdout '^{"error": {"code": 5, "message": "Нельзя открыть   COM-порт", "detail": "' &&
        said stderr 'Нельзя открыть   COM-порт'
}

registry_holds_what_the_program_saved() {
    reg delete "$key" /f
    wine_run "$probe" save 3 4 &&
        reg query "$key" &&
        tr -d '\r' <"$out/reg.txt" | grep -Eq '^ +Com +REG_DWORD +0x3$' &&
        tr -d '\r' <"$out/reg.txt" | grep -Eq '^ +Speed +REG_DWORD +0x4$'
}

program_reads_what_reg_wrote() {
    reg delete "$key" /f
    wine_run "$probe" load >"$out/stdout" && said stdout 'Com 5 Speed 0' &&
        ! reg query "$key" &&
        reg add "$key" /v Com /t REG_DWORD /d 11 /f &&
        reg add "$key" /v Speed /t REG_DWORD /d 6 /f &&
        wine_run "$probe" load >"$out/stdout" && said stdout 'Com 11 Speed 6' &&
        reg add "$key" /v Com /t REG_SZ /d 2 /f &&
        wine_run "$probe" load >"$out/stdout" && said stdout 'Com 5 Speed 0'
}

saved_port_is_the_default() {
    reg delete "$key" /f
    # The port list's item n is COM(n+1).
    reg add "$key" /v Com /t REG_DWORD /d $((listed_sim_port - 1)) /f &&
        run_ks7342 settime --baud "$sim_baud" --yes &&
        [[ $status -eq 0 ]] && logged '<- 01 10 0E E0 00 02 04'
}

# CorrectTime measures nothing within a second of the last setting, so it goes before settime.
check "--help says what COMn is on Windows" help_names_the_windows_ports
check "correcttime --no reads the clock and writes nothing" correcttime_reads_and_writes_nothing
check "settime through $sim_port writes the clock and the last setting" settime_writes_both_registers
check "a port with nothing behind it gives 5" missing_port_cannot_be_opened
check "a plain file behind $file_port gives 21" file_is_not_a_port
check "clock --json gives its times with the zone's offset" json_times_carry_the_zone_offset
check "a port with nothing behind it gives its JSON error" missing_port_gives_the_json_error
check "what the program saves, reg query reads as two REG_DWORDs" \
    registry_holds_what_the_program_saved
check "what reg add writes, the program loads; a string Com stops the load" \
    program_reads_what_reg_wrote
check "a Com saved with reg add is the port ks7342 uses" saved_port_is_the_default
reg delete "$key" /f

exit "$failures"
