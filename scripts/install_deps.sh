#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the default instance need; does nothing when all are there.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    libsodium-dev unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
    postgresql odbc-postgresql
    qt6-base-dev libpugixml-dev libcurl4-openssl-dev
    python3 python3-gammu clang-format clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
