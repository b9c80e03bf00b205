#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the default instance need; does nothing when all are there.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    libsodium-dev unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3 libsqlite3-dev
    postgresql odbc-postgresql
    qt6-base-dev libpugixml-dev libcurl4-openssl-dev libssl-dev
    python3 python3-gammu clang-format clang libclang-rt-14-dev lld
    xvfb xauth
    nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's own nodejs package comes without npm (NodeSource's carries it).
if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

# The tests' SMPP message centre runs on the npm package "smpp", pinned by its package-lock.json.
centre="$(dirname "$0")/../testing/smpp_centre"
if [ ! -f "$centre/node_modules/smpp/package.json" ]; then
    (cd "$centre" && npm ci --no-audit --no-fund --loglevel=error)
fi
