#!/usr/bin/env bash
# Stops the server that scripts/pg-start.sh started in DIR and removes its files.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
[ -d "$1" ] || exit 0
D=$(cd -- "$1" && pwd -P)
[ -e "$D/.trv07-pg" ] || { echo "pg-stop: $D was not made by pg-start.sh" >&2; exit 1; }

BIN=${TRV07_PG_BIN:-}
if [ -z "$BIN" ]; then
  for b in /usr/lib/postgresql/15/bin $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -rV); do
    if [ -x "$b/pg_ctl" ]; then BIN=$b; break; fi
  done
fi
as_owner() { "$@"; }
[ "$(id -u)" -ne 0 ] || as_owner() { runuser -u postgres -- "$@"; }

if [ -f "$D/data/postmaster.pid" ]; then
  as_owner "$BIN/pg_ctl" -D "$D/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || {
    echo "pg-stop: the server in $D did not stop" >&2; exit 1; }
fi
rm -rf -- "$D/data" "$D/sock" "$D/log" "$D/initdb.log" "$D/.trv07-pg"
rmdir -- "$D" 2>/dev/null || true
