# Two runs at the same time over the same orders: each order is posted by
# one of them and logged by the other; each run's summary counts only its
# own error rows, and `trv07 errors --run ID` shows exactly those.
GEN=${TRV07_BATCH_GEN:?the batch generator}
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
db=$WORK/d.db
"$GEN" "$db" 150 2>/dev/null || { echo "FAIL: batch_gen"; exit 1; }
"$TRV07" grant --db "$db" "$(id -un)" CXP TRV06 >/dev/null
for r in a b; do
  "$TRV07" run --db "$db" --selection "$db.sel" --no-print --summary "$WORK/$r.json" </dev/null >"$WORK/$r.out" 2>&1 &
  eval "pid_$r=\$!"
done
wait "$pid_a"; wait "$pid_b"
verdict=$($PY - "$TRV07" "$db" "$WORK/a.json" "$WORK/b.json" <<'PYEOF'
import json, sqlite3, subprocess, sys
trv07, db, *summaries = sys.argv[1:]
problems, posted, rows = [], 0, 0
for path in summaries:
    s = json.load(open(path))
    posted += s["totals"]["posted"]
    own = [m for e in s["entries"] for m in e["errors"]]
    listed = subprocess.run([trv07, "errors", "--db", db, "--run", s["run"]], capture_output=True,
                            text=True).stdout.splitlines()
    if s["totals"]["error_rows"] != len(own) or sorted(own) != sorted(listed):
        problems.append("%s: %d rows counted, %d listed" % (s["run"], s["totals"]["error_rows"], len(listed)))
    rows += len(listed)
c = sqlite3.connect(db)
if posted != 150: problems.append("%d orders posted by the two runs" % posted)
if rows != c.execute("SELECT COUNT(*) FROM RRU").fetchone()[0]: problems.append("rows of neither run")
if rows < 150: problems.append("only %d rows: the runs did not overlap" % rows)
kinds = {r[0] for r in c.execute("SELECT DISTINCT TIPO FROM RRU")}
if kinds != {"ERROR"}: problems.append("kinds %s" % kinds)
print("; ".join(problems) or "ok")
PYEOF
)
check "two runs at once: each counts and lists only its own rows" ok "$verdict"
finish
