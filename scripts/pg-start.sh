#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server in DIR (a new or empty folder) that
# listens only on a Unix socket in DIR/sock, and prints its connection string
# on standard output. Stop it with scripts/pg-stop.sh DIR.
#   TRV07_PG_PORT  port number of the socket (default 55432)
#   TRV07_PG_BIN   folder of initdb and pg_ctl (default: the newest installed)
set -euo pipefail

usage() { echo "usage: $0 DIR" >&2; exit 2; }
[ $# -eq 1 ] || usage
PORT=${TRV07_PG_PORT:-55432}
case "$PORT" in ''|*[!0-9]*) echo "pg-start: TRV07_PG_PORT must be a number" >&2; exit 2;; esac

BIN=${TRV07_PG_BIN:-}
if [ -z "$BIN" ]; then
  for b in /usr/lib/postgresql/15/bin $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -rV); do
    if [ -x "$b/initdb" ]; then BIN=$b; break; fi
  done
fi
[ -n "$BIN" ] && [ -x "$BIN/initdb" ] || { echo "pg-start: no PostgreSQL server found (install postgresql-15)" >&2; exit 1; }

mkdir -p -- "$1"
D=$(cd -- "$1" && pwd -P)
# pg_ctl hands its paths to a shell; keep them to plain characters.
case "$D" in *[!A-Za-z0-9_./-]*) echo "pg-start: the folder path may hold only letters, digits and _ . / -" >&2; exit 2;; esac
[ -z "$(ls -A -- "$D")" ] || { echo "pg-start: $D is not empty" >&2; exit 1; }
# A Unix socket path is limited to 107 bytes.
[ ${#D} -le 80 ] || { echo "pg-start: $D is too long a path for a socket folder" >&2; exit 1; }

# As root the server runs as the postgres user; otherwise as the caller.
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "pg-start: running as root needs the postgres user" >&2; exit 1; }
  chown postgres: -- "$D"
  as_owner() { runuser -u postgres -- "$@"; }
fi

touch "$D/.trv07-pg"
mkdir -m 700 "$D/sock"
[ "$(id -u)" -ne 0 ] || chown postgres: "$D/sock" "$D/.trv07-pg"

as_owner "$BIN/initdb" -D "$D/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$D/initdb.log" 2>&1 || {
  cat "$D/initdb.log" >&2; echo "pg-start: initdb failed" >&2; exit 1; }
# Settings for a test server: socket only, no durability, room for parallel tests.
as_owner sh -c 'cat >> "$1"' sh "$D/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$D/sock'
port = $PORT
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
as_owner "$BIN/pg_ctl" -D "$D/data" -l "$D/log" -w -t 60 start >/dev/null 2>&1 || {
  cat "$D/log" >&2 2>/dev/null || true; echo "pg-start: the server did not start" >&2; exit 1; }

echo "postgresql://postgres@/postgres?host=$D/sock&port=$PORT"
