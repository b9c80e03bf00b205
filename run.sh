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

# The default instance's channel: the simulator peer on 127.0.0.1:7070. It records what the gateway
# sends and delivers one incoming message, which becomes a request file in spool/request.
sent="$VANTRELL_HOME/logs/simulator-sent.txt"
build/bin/vantrell-simulator-peer --port 7070 --delivery-user delivery --delivery-password delivery \
    --record "$sent" --deliver "+15550100001:HELLO GATEWAY" >/dev/null 2>"$VANTRELL_HOME/logs/simulator-peer.log" &
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT

# One text message waiting in the spool: the gateway sends it through the simulator at start-up.
build/bin/vantrell-queue-sms --home "$VANTRELL_HOME" +15550100002 -- "Hello from Vantrell" >/dev/null

echo "Gateway starting on $VANTRELL_HOME; messages the simulator received: $sent; Ctrl+C stops."
build/bin/vantrell --headless
