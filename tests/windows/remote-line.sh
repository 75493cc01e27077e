#!/usr/bin/env bash
# A COM name that stands for a line through a serial device server, on Windows: the string value
# COMn under the program's key in Wine's registry, ser2net (raw TCP) on Linux's loopback in front
# of the Linux ks7342-sim that sim-fixture.sh started, and ks7342.exe under Wine between them:
#   remote-line.sh PREFIX STATE KS7342_EXE SIM_PORT COM_PORT
# SIM_PORT is a COM number the prefix maps to the simulator's pseudo-terminal; COM_PORT one with
# nothing behind it, so that it reaches the instrument only through its value.
# One PASS or FAIL line per check; the exit status is the number of checks that failed.
set -uo pipefail
prefix=$1 state=$2 ks7342=$3 sim_port=$4 com=COM$5
here=$(cd "$(dirname "$0")" && pwd)
bus_log=$state/bus.log
key='HKCU\Software\Norvik\Kadrix7342'
ser2net=/usr/sbin/ser2net
# The simulator's speed (ks_sim_baud in CMakeLists.txt): it answers no other.
sim_baud=2400
out=$(mktemp -d)
failures=0

wine_run() { "$here/wine-run.sh" "$prefix" "$@"; }
reg() { wine_run reg "$@" >"$out/reg.txt" 2>&1; }

stop_ser2net() {
    [[ -f $out/ser2net.pid ]] || return 0
    local pid
    pid=$(cat "$out/ser2net.pid")
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    rm -f "$out/ser2net.pid"
}
finish() {
    stop_ser2net
    reg delete "$key" /v "$com" /f
    rm -rf "$out"
}
trap finish EXIT

# Whether something listens at the loopback's TCP port $1, asked of the socket table: a
# connection would be a client, for which ser2net opens the instrument's line.
listening() {
    local local_port
    local_port=$(printf ':%04X ' "$1")
    grep -h -- "$local_port" /proc/net/tcp /proc/net/tcp6 2>/dev/null | grep -q ' 0A '
}

# A port the system handed out a moment ago, closed again.
tcp_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address=tcp://127.0.0.1:$tcp_port
pty=$(readlink -f "$prefix/dosdevices/com$sim_port")
cat >"$out/ser2net.yaml" <<YAML
connection: &raw
    accepter: tcp,127.0.0.1,$tcp_port
    connector: serialdev,$pty,${sim_baud}n82,local
    options:
      kickolduser: true
YAML
"$ser2net" -n -d -c "$out/ser2net.yaml" -P "$out/ser2net.pid.own" </dev/null >"$out/ser2net.log" 2>&1 &
echo $! >"$out/ser2net.pid"
for _ in $(seq 100); do
    listening "$tcp_port" && break
    sleep 0.1
done
listening "$tcp_port" || {
    echo "ser2net does not listen at $tcp_port"
    cat "$out/ser2net.log"
    exit 1
}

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
    tail -n "+$from" "$bus_log" >"$out/bus"
}

logged() { grep -q -- "$1" "$out/bus"; }
said() { tr -d '\r' <"$out/$1" | grep -q -- "$2"; }

# The clock read through whatever COM_PORT stands for now, told by its trace.
clock_through_the_server() {
    run_ks7342 clock --port "$com" --baud "$sim_baud" --quick --trace
    [[ $status -eq 0 ]] && said stderr "$com is $address" && logged '<- 01 03 0E E0 00 03'
}

value_written_by_reg_makes_a_remote_line() {
    reg add "$key" /v "$com" /t REG_SZ /d "$address" /f && clock_through_the_server
}

link_writes_the_value() {
    reg delete "$key" /v "$com" /f
    run_ks7342 ports --link "$com" "$address"
    [[ $status -eq 0 ]] && said stdout "^$com -> $address\$" &&
        reg query "$key" /v "$com" &&
        tr -d '\r' <"$out/reg.txt" | grep -Eq "^ +$com +REG_SZ +$address\$" &&
        clock_through_the_server
}

ports_lists_the_line_and_that_it_answers() {
    run_ks7342 ports
    [[ $status -eq 0 ]] && tr -d '\r' <"$out/stdout" |
        grep -Eq "^$com +line $address +answers a connection\$"
}

device_link_is_a_usage_error() {
    run_ks7342 ports --link "$com" /dev/ttyUSB0
    [[ $status -eq 2 ]] && said stderr "--link takes only an address" &&
        reg query "$key" /v "$com" && tr -d '\r' <"$out/reg.txt" | grep -q "$address"
}

without_the_value_the_windows_port_is_opened() {
    reg delete "$key" /v "$com" /f
    run_ks7342 clock --port "$com" --baud "$sim_baud" --quick
    [[ $status -eq 1 ]] && said stderr 'Нельзя открыть   COM-порт' && [[ ! -s $out/bus ]]
}

check "a REG_SZ $com holding $address reaches the instrument through ser2net" \
    value_written_by_reg_makes_a_remote_line
check "ports --link $com $address writes the value the program then opens" link_writes_the_value
check "ports lists $com as the line at $address and that it answers" \
    ports_lists_the_line_and_that_it_answers
check "ports --link $com /dev/ttyUSB0 is a usage error and leaves the value" \
    device_link_is_a_usage_error
check "without the value $com is the Windows port of that name" \
    without_the_value_the_windows_port_is_opened

exit "$failures"
