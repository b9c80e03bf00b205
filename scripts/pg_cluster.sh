#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, on a loopback port, in a folder of its own.
#
#   scripts/pg_cluster.sh start DIR   creates and starts the cluster in DIR (made if missing) with a
#                                     database and login for the tests; prints the ODBC connection
#                                     string (psqlODBC by driver path) on stdout
#   scripts/pg_cluster.sh stop DIR    stops the cluster and removes DIR
#
# initdb refuses root, so as root the cluster runs as the "postgres" user.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
start)
    driver=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1 || true)
    [ -n "$driver" ] || { echo "psqlODBC (psqlodbcw.so) not found" >&2; exit 1; }
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    as_owner "$pgbin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    # A free loopback port; retried when another process takes it first.
    started=0
    for _ in 1 2 3 4 5; do
        port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        if as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" \
            start >/dev/null; then
            started=1
            break
        fi
    done
    [ "$started" -eq 1 ] || { cat "$dir/server.log" >&2; exit 1; }
    as_owner "$pgbin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
        -c "CREATE ROLE vantrell_test LOGIN PASSWORD '$password'" \
        -c "CREATE DATABASE vantrell_test OWNER vantrell_test" >/dev/null
    echo "DRIVER={$driver};SERVER=127.0.0.1;PORT=$port;DATABASE=vantrell_test;UID=vantrell_test;PWD={$password}"
    ;;
stop)
    if [ -d "$dir/data" ]; then
        as_owner "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
