#!/usr/bin/env bash
# Installs what is missing, builds, sets up the default instance in ./.instance and starts the gateway.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
scripts/build.sh build

export VANTRELL_HOME=${VANTRELL_HOME:-$PWD/.instance}
build/bin/vantrell-setup --home "$VANTRELL_HOME"

if [ -x build/bin/vantrell ]; then
    exec build/bin/vantrell --headless
fi
echo "Instance ready in $VANTRELL_HOME; the gateway host is not built yet, so nothing was started."
