# A PostgreSQL server stopped in the middle of a run: the batch stops taking
# entries, the run exits 3, and every order is either posted (with its page)
# or named on standard error.
GEN=${TRV07_BATCH_GEN:?the batch generator}
SRC=${TRV07_SOURCE_DIR:?the source folder}
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
chmod 755 "$WORK"  # the server runs as its own user
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -rV | head -1)
if [ -z "$BIN" ] || ! addr=$(TRV07_PG_PORT=55431 bash "$SRC/scripts/pg-start.sh" "$WORK/pg" 2>/dev/null); then
  echo "note: no PostgreSQL server here; skipped"
  finish
fi
trap 'TRV07_PG_PORT=55431 bash "$SRC/scripts/pg-stop.sh" "$WORK/pg" >/dev/null 2>&1; rm -rf "$WORK"' EXIT
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
(cd "$WORK" && "$GEN" "$addr" 1500 >/dev/null 2>&1) || { echo "FAIL: batch_gen"; exit 1; }
"$TRV07" grant --db "$addr" "$(id -un)" CXP TRV06 >/dev/null
"$TRV07" run --db "$addr" --selection "$WORK/batch.sel" --no-print --summary "$WORK/s.json" </dev/null \
  >"$WORK/out" 2>&1 &
pid=$!
sleep 1.5
as_pg "$BIN/pg_ctl" -D "$WORK/pg/data" -m fast -w stop >/dev/null 2>&1
wait "$pid"; rc=$?
check "server stopped mid-run: exit 3" 3 "$rc"
contains "the batch stopped taking entries" "the database could no longer be written" "$(cat "$WORK/out")"
as_pg "$BIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/log" -w start >/dev/null 2>&1
psql "$addr" -Atc "SELECT CNSCIG FROM CIG WHERE CONTABILIZADO = '1'" >"$WORK/posted" 2>/dev/null
verdict=$($PY - "$WORK/s.json" "$WORK/out" "$WORK/posted" <<'PYEOF'
import json, sys
s = json.load(open(sys.argv[1])); said = open(sys.argv[2]).read()
posted = set(open(sys.argv[3]).read().split())
paged = {e["consecutive"] for e in s["entries"] if e["outcome"] == "posted"}
problems = [c + " posted, without page or name" for c in posted - paged if c not in said]
if s["totals"]["taken"] == 1500: problems.append("the batch never stopped")
if not posted: problems.append("nothing posted before the stop")
print("; ".join(sorted(problems)[:5]) or "ok")
PYEOF
)
check "every order is posted with its page or named on standard error" ok "$verdict"
finish
