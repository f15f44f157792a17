#!/usr/bin/env bash
# Starts a throwaway CUPS scheduler in DIR (a new or empty folder) on a free
# port of 127.0.0.1, with one queue per QUEUE named (the cups-pdf driver,
# whose device is the file DIR/out/QUEUE.ps, so a job arrives there as CUPS
# rendered it), and prints its address (for CUPS_SERVER) on standard output.
# The first queue is the server's default destination. Needs root; the
# folders above DIR must let others pass (x), as the filters run as lp.
# Stop it with scripts/cups-stop.sh DIR.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 DIR QUEUE..." >&2; exit 2; }
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ "$(id -u)" -eq 0 ] || { echo "cups-start: needs root" >&2; exit 1; }
[ -x /usr/sbin/cupsd ] && [ -f "$PPD" ] || { echo "cups-start: needs cups and printer-driver-cups-pdf" >&2; exit 1; }

mkdir -p -- "$1"
D=$(cd -- "$1" && pwd -P)
[ -z "$(ls -A -- "$D")" ] || { echo "cups-start: $D is not empty" >&2; exit 1; }
shift
for q in "$@"; do
  case "$q" in ''|*[!A-Za-z0-9_-]*) echo "cups-start: queue names are letters, digits, _ and -" >&2; exit 2;; esac
done
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
SERVER=127.0.0.1:$PORT

mkdir -p "$D/etc/ppd" "$D/spool" "$D/tmp" "$D/cache" "$D/state" "$D/log" "$D/out"
chmod 1777 "$D/tmp" "$D/out"
chmod 755 "$D"
cat > "$D/etc/cupsd.conf" <<CONF
Listen $SERVER
ServerName 127.0.0.1
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat > "$D/etc/cups-files.conf" <<CONF
ServerRoot $D/etc
RequestRoot $D/spool
TempDir $D/tmp
CacheDir $D/cache
StateDir $D/state
ErrorLog $D/log/error_log
AccessLog $D/log/access_log
PageLog $D/log/page_log
FileDevice Yes
CONF
touch "$D/.trv07-cups"
/usr/sbin/cupsd -f -c "$D/etc/cupsd.conf" -s "$D/etc/cups-files.conf" >"$D/log/stdout" 2>&1 </dev/null &
echo $! > "$D/cupsd.pid"
for _ in $(seq 600); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  kill -0 "$(cat "$D/cupsd.pid")" 2>/dev/null || { cat "$D/log/stdout" >&2; echo "cups-start: cupsd ended" >&2; exit 1; }
  sleep 0.1
done
for q in "$@"; do
  lpadmin -h "$SERVER" -p "$q" -E -v "file://$D/out/$q.ps" -P "$PPD" >>"$D/log/stdout" 2>&1 || {
    cat "$D/log/error_log" >&2 2>/dev/null || true; echo "cups-start: queue $q was not made" >&2; exit 1; }
done
lpadmin -h "$SERVER" -d "$1" >>"$D/log/stdout" 2>&1
echo "$SERVER"
