#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer tree, and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
scripts/build.sh build
scripts/build.sh build-asan -DVANTRELL_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

echo "== tests (normal build)"
ctest --test-dir build --output-on-failure --parallel "$jobs"
echo "== tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
