#!/usr/bin/env bash
# Installs what is missing, builds the normal, the address-sanitizer and the thread-sanitizer tree, and
# runs the tests of each: every test in the normal tree, every test but the window tests (label
# "widgets") in the address-sanitizer tree, the tests that start threads in the thread-sanitizer tree
# (the trees build only the test programs they run).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
scripts/build.sh build
scripts/build.sh build-asan -DVANTRELL_SANITIZE=ON
scripts/build.sh build-tsan -DVANTRELL_TSAN=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Most tests of the normal tree wait on peers, child programs and files far more than they compute:
# twice as many test jobs as cores keep the cores busy. Under the sanitizers the tests compute, and
# more jobs than cores would only stretch each test towards its time limit.
jobs=$(nproc)
wait_jobs=$((2 * jobs))

# A throwaway PostgreSQL cluster for the database tests, which read its connection string from
# VANTRELL_TEST_PG; stopped and removed however the run ends.
pgdir=$(mktemp -d)
chmod 755 "$pgdir"
trap 'scripts/pg_cluster.sh stop "$pgdir"' EXIT
VANTRELL_TEST_PG=$(scripts/pg_cluster.sh start "$pgdir")
export VANTRELL_TEST_PG

echo "== tests (normal build)"
ctest --test-dir build --output-on-failure --parallel "$wait_jobs"
echo "== tests (address-sanitizer build, without the window tests)"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude widgets
echo "== tests (thread-sanitizer build, the tests that start threads)"
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --label-exclude widgets
