#!/usr/bin/env bash
# Installs what is missing, builds, sets up the default instance in ./.instance and starts the gateway
# headless, with the simulator peer as its outbound channel and its receiver. Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
# Only what this script runs: the test programs are built by ./test.sh (or scripts/build.sh build).
scripts/build.sh build --target gateway

export VANTRELL_HOME=${VANTRELL_HOME:-$PWD/.instance}
build/bin/vantrell-setup --home "$VANTRELL_HOME"

# The instance's channel: the simulator peer at the port both its sides name (7070 on a new instance).
# It records what the gateway sends and delivers one incoming message, which becomes a request file in
# spool/request. One peer serves one port: a receiver pointed elsewhere would take its messages from a
# peer this script did not start, maybe another instance's.
port=$(build/bin/vantrell-reg --home "$VANTRELL_HOME" get 'SOFTWARE\Dunmarrow\Vantrell\Feeders\SIMULATOR' Port)
receiving_port=$(build/bin/vantrell-reg --home "$VANTRELL_HOME" get 'SOFTWARE\Dunmarrow\Vantrell\Receivers\SIMULATOR' Port)
if [[ $receiving_port != "$port" ]]; then
    echo "run.sh: the simulator ports of $VANTRELL_HOME differ: Feeders\\SIMULATOR Port is $port, Receivers\\SIMULATOR Port is $receiving_port; its one simulator peer serves one port, so the gateway is not started. Set both to the same port." >&2
    exit 1
fi
sent="$VANTRELL_HOME/logs/simulator-sent.txt"
log="$VANTRELL_HOME/logs/simulator-peer.log"
# The peer prints its port once it listens, and ends at once when it cannot.
exec {listening}< <(exec build/bin/vantrell-simulator-peer --port "$port" --delivery-user delivery \
    --delivery-password delivery --record "$sent" --deliver "+15550100001:HELLO GATEWAY" 2>"$log")
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT
answer=""
read -r -t 30 -u "$listening" answer || true
if [[ $answer != "$port" ]]; then
    # Another instance's peer may hold the port: the gateway must not send this instance's messages
    # to a peer this script did not start.
    why=$(sed -n 's/^vantrell-simulator-peer: cannot listen: //p' "$log" | head -n 1)
    echo "run.sh: the simulator peer cannot listen on 127.0.0.1:$port (${why:-it did not start}); the gateway is not started. Free the port or give this instance another (Feeders\\SIMULATOR and Receivers\\SIMULATOR Port); log: $log" >&2
    exit 1
fi

# One text message waiting in the spool: the gateway sends it through the simulator at start-up.
build/bin/vantrell-queue-sms --home "$VANTRELL_HOME" +15550100002 -- "Hello from Vantrell" >/dev/null

echo "Gateway starting on $VANTRELL_HOME; messages the simulator received: $sent; Ctrl+C stops."
build/bin/vantrell --headless
