#!/usr/bin/env bash
# Stops the scheduler that scripts/cups-start.sh started in DIR and removes its files.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
[ -d "$1" ] || exit 0
D=$(cd -- "$1" && pwd -P)
[ -e "$D/.trv07-cups" ] || { echo "cups-stop: $D was not made by cups-start.sh" >&2; exit 1; }
if [ -f "$D/cupsd.pid" ]; then
  pid=$(cat "$D/cupsd.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
fi
rm -rf -- "$D"
