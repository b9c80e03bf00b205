#!/usr/bin/env bash
# ./run.sh beside another instance: its simulator peer listens at the port the instance names, and when
# that port is taken (another instance's peer holds it) the script stops with one line, before any
# message is queued or the gateway started, so no message of this instance reaches a peer it did not
# start; and when the instance's sending and receiving simulator ports differ it refuses to start,
# naming both. Runs the real script, which builds the "build" tree's gateway target (a no-op when it is
# built).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
key='SOFTWARE\Dunmarrow\Vantrell'
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL -- "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: one line per check
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
    fi
}

# An instance whose simulator channels, both sides, point at 127.0.0.1:PORT.
make_instance() {  # make_instance HOME PORT
    "$bin/vantrell-setup" --home "$1" >/dev/null || return 1
    for side in Feeders Receivers; do
        "$bin/vantrell-reg" --home "$1" set-dword "$key\\$side\\SIMULATOR" Port "$2" || return 1
    done
}

# Waits up to 60 s until FILE holds TEXT.
await_text() {  # await_text FILE TEXT
    for _ in $(seq 600); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Runs ./run.sh on HOME in a session of its own, so that a gateway it should not have started goes down
# with it; waits up to 300 s for the script to end and returns its status.
run_to_end() {  # run_to_end HOME OUTPUT
    VANTRELL_HOME="$1" setsid "$root/run.sh" >"$2" 2>&1 </dev/null &
    local script=$!
    pids+=(-"$script")
    for _ in $(seq 3000); do
        kill -0 "$script" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- -"$script" 2>/dev/null
    wait "$script"
}

# Case 1: the port is held by the first instance's peer.
"$bin/vantrell-simulator-peer" --record "$work/first-sent.txt" >"$work/first.port" 2>"$work/first.log" &
pids+=($!)
await_text "$work/first.port" "" || { echo "the first peer did not start"; exit 1; }
taken=$(head -n 1 "$work/first.port")
second="$work/second"
make_instance "$second" "$taken" || { echo "setup failed"; exit 1; }
run_to_end "$second" "$work/second.out"
status=$?
line="run.sh: the simulator peer cannot listen on 127.0.0.1:$taken (bind 127.0.0.1:$taken: Address already in use (98)); the gateway is not started."
check "run.sh ends with a failure when its peer cannot listen (status $status)" test "$status" -eq 1
check "one line names the port, the reason and the log" \
    test "$(grep -cF -- "$line" "$work/second.out")" -eq 1 -a \
    "$(grep -cF -- "log: $second/logs/simulator-peer.log" "$work/second.out")" -eq 1
check "the gateway is not started" test "$(grep -c "Gateway starting" "$work/second.out")" -eq 0 -a \
    ! -e "$second/logs/Spooler.log"
check "no message is queued" test "$(find "$second/spool/Kestlebury" -type f | wc -l)" -eq 0
check "the first instance's peer got nothing" test ! -s "$work/first-sent.txt"

# Case 2: only the sending port was changed; the receiving side still names the first instance's port.
# The script refuses to start, naming both, so its receiver never takes that instance's message.
free=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fourth="$work/fourth"
make_instance "$fourth" "$taken" || { echo "setup failed"; exit 1; }
"$bin/vantrell-reg" --home "$fourth" set-dword "$key\\Feeders\\SIMULATOR" Port "$free" || exit 1
run_to_end "$fourth" "$work/fourth.out"
status=$?
line="run.sh: the simulator ports of $fourth differ: Feeders\\SIMULATOR Port is $free, Receivers\\SIMULATOR Port is $taken; its one simulator peer serves one port, so the gateway is not started."
check "run.sh ends with a failure when its simulator ports differ (status $status)" test "$status" -eq 1
check "one line names both ports" test "$(grep -cF -- "$line" "$work/fourth.out")" -eq 1
check "no peer of its own is started" test ! -e "$fourth/logs/simulator-peer.log"
check "the gateway is not started" test "$(grep -c "Gateway starting" "$work/fourth.out")" -eq 0 -a \
    ! -e "$fourth/logs/Spooler.log"
check "no message is queued" test "$(find "$fourth/spool/Kestlebury" -type f | wc -l)" -eq 0
kill "${pids[0]}" 2>/dev/null

# Case 3: a free port the instance names: the script's own peer listens there and takes the message.
free=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
third="$work/third"
make_instance "$third" "$free" || { echo "setup failed"; exit 1; }
VANTRELL_HOME="$third" VANTRELL_TIMING_SCALE=0.01 setsid "$root/run.sh" >"$work/third.out" 2>&1 </dev/null &
script=$!
pids+=(-"$script")
check "the gateway starts" await_text "$work/third.out" "Gateway starting on $third"
check "the message reaches the peer at the instance's port" \
    await_text "$third/logs/simulator-sent.txt" "+15550100002:Hello from Vantrell"
kill -INT -- -"$script" 2>/dev/null
wait "$script"
check "Ctrl+C ends the script" test $? -eq 0

if [[ $failed -ne 0 ]]; then
    tail -n 20 "$work/second.out" "$work/fourth.out" "$work/third.out"
fi
grep -F "run.sh:" "$work/second.out" "$work/fourth.out"
echo "run.sh: $passed passed, $failed failed"
test "$failed" -eq 0
