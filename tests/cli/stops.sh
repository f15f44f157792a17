# A run stopped by real signals at random moments of a 2,000-order batch:
# SIGINT and SIGTERM finish the entry in hand and deliver the pages made
# (every order posted has its page copy, nothing is half posted, exit
# 130/143, no folder left in the private TMPDIR); a stop after the batch,
# at the preview's question too, prints nothing; a second SIGINT ends at once; what a killed run leaves in
# TMPDIR is removed by the next run.
GEN=${TRV07_BATCH_GEN:?the batch generator}
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
"$GEN" "$WORK/base.db" 2000 2>/dev/null || { echo "FAIL: batch_gen"; exit 1; }
"$TRV07" grant --db "$WORK/base.db" "$(id -un)" CXP TRV06 >/dev/null

# The verdict of one stopped run: database, summary and files agree.
verdict() {  # verdict DB SUMMARY OUTPUT_BASE SPOOL
  $PY - "$@" <<'PYEOF'
import glob, json, os, sqlite3, sys
db, summary, base, spool = sys.argv[1:5]
problems = []
s = json.load(open(summary))
c = sqlite3.connect(db)
posted = {r[0] for r in c.execute("SELECT CNSCIG FROM CIG WHERE CONTABILIZADO = '1'")}
said = {e["consecutive"]: e for e in s["entries"]}
for cns in posted:
    e = said.get(cns)
    if e is None: problems.append(cns + " posted but not in the summary"); continue
    if e["outcome"] != "posted": problems.append(cns + " posted, summary says " + e["outcome"])
for cns, e in said.items():
    if e["outcome"] == "posted" and cns not in posted: problems.append(cns + " said posted, is not")
# Nothing half posted: each posted order has its four ledger rows and its bank movement, no other has any.
mch = dict(c.execute("SELECT MCPCNS, COUNT(*) FROM MCH GROUP BY MCPCNS"))
mbc = {r[0] for r in c.execute("SELECT CNSMBC FROM MBC")}
if set(mch) != posted: problems.append("ledger rows for %d orders, %d posted" % (len(mch), len(posted)))
if any(n != 4 for n in mch.values()): problems.append("an order with other than 4 ledger rows")
if mbc != posted: problems.append("bank movements for %d orders, %d posted" % (len(mbc), len(posted)))
# Every page made has its copy, and the index lists exactly them.
pages = sorted(e["page"] for e in s["entries"] if e["page"] > 0)
copies = sorted(glob.glob(base + "[0-9][0-9][0-9]*.wmf"))
if len(copies) != len(pages): problems.append("%d copies for %d pages" % (len(copies), len(pages)))
if pages:
    lines = open(base + ".wsy", "rb").read().decode("cp1252").split("\r\n")
    if lines[1:-1] != [base + "%03d.wmf" % k for k in range(1, len(pages) + 1)]: problems.append("index")
if glob.glob(os.path.dirname(base) + "/*.part"): problems.append("temporary files left beside the copies")
# A stop heeded during the batch prints nothing; a signal that came after the batch may find
# the job already handed to the print system, which is no fault.
if os.listdir(spool) and s["totals"]["not_taken"] > 0: problems.append("something was printed after the stop")
if s["totals"]["taken"] + s["totals"]["not_taken"] != 2000: problems.append("totals")
print("; ".join(problems) or "ok")
PYEOF
}

run_and_signal() {  # run_and_signal NAME SIGNAL... : starts a run, sends the signals, waits
  local name=$1; shift
  cp "$WORK/base.db" "$WORK/$name.db"
  mkdir -p "$WORK/$name.tmp" "$WORK/$name.spool"
  TMPDIR="$WORK/$name.tmp" "$TRV07" run --db "$WORK/$name.db" --selection "$WORK/base.db.sel" \
    --destination MetaFile --output "$WORK/$name/CH" --print --spool-dir "$WORK/$name.spool" \
    --summary "$WORK/$name.json" </dev/null >"$WORK/$name.out" 2>&1 &
  local pid=$!
  sleep "$($PY -c 'import random; print(round(random.uniform(0.3, 2.5), 2))')"
  for sig in "$@"; do kill -"$sig" "$pid" 2>/dev/null; sleep 0.05; done
  wait "$pid"
}

for round in 1 2; do
  for sig in INT TERM; do
    name=$sig$round
    run_and_signal "$name" "$sig"; rc=$?
    want=$([ "$sig" = INT ] && echo 130 || echo 143)
    check "$name: exit status" "$want" "$rc"
    contains "$name: the summary says so" "stopped by SIG$sig" "$(cat "$WORK/$name.out")"
    check "$name: database, summary and files agree" ok \
      "$(verdict "$WORK/$name.db" "$WORK/$name.json" "$WORK/$name/CH" "$WORK/$name.spool")"
    check "$name: nothing left in TMPDIR" "" "$(ls -A "$WORK/$name.tmp")"
  done
done

# The batch takes longer than the longest wait: a stop that was heeded left entries untaken.
untaken=$(cat "$WORK"/INT*.json "$WORK"/TERM*.json | grep -c '"not_taken": [1-9]')
check "the stops left entries untaken" yes "$([ "$untaken" -ge 1 ] && echo yes || echo no)"

# A stop after the batch, before the print job is handed over, withholds the job: the run is
# frozen as soon as its index is in place (after the copies, while the job is being made).
for sig in INT TERM; do
  name=late$sig
  cp "$WORK/base.db" "$WORK/$name.db"
  mkdir -p "$WORK/$name.tmp" "$WORK/$name.spool"
  TMPDIR="$WORK/$name.tmp" "$TRV07" run --db "$WORK/$name.db" --selection "$WORK/base.db.sel" \
    --destination MetaFile --output "$WORK/$name/CH" --print --spool-dir "$WORK/$name.spool" \
    --summary "$WORK/$name.json" </dev/null >"$WORK/$name.out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ ! -e "$WORK/$name/CH.wsy" ]; do sleep 0.01; done
  kill -STOP "$pid"; kill -"$sig" "$pid"; kill -CONT "$pid"; wait "$pid"; rc=$?
  check "$name: exit status" "$([ "$sig" = INT ] && echo 130 || echo 143)" "$rc"
  check "$name: nothing handed to the print system" "" "$(ls -A "$WORK/$name.spool")"
  contains "$name: the summary says so" "nothing printed" "$(cat "$WORK/$name.out")"
  contains "$name: and names the forms not printed" "cheques not printed, forms" "$(cat "$WORK/$name.out")"
  check "$name: every cheque is pending" 2000 "$("$TRV07" pending --db "$WORK/$name.db" | grep -c '^OP-')"
  check "$name: database, summary, copies and index agree" ok \
    "$(verdict "$WORK/$name.db" "$WORK/$name.json" "$WORK/$name/CH" "$WORK/$name.spool")"
done

# A stop while the preview asks on a terminal ends the question as "no": nothing is printed.
for sig in INT TERM; do
  "$TRV07" demo --db "$WORK/ask$sig.db" >/dev/null
  mkdir -p "$WORK/ask$sig.spool"
  out=$($PY - "$TRV07" "$WORK/ask$sig" "$sig" <<'PYEOF'
import os, pty, signal, subprocess, sys, time
trv07, name, sig = sys.argv[1:4]
master, slave = pty.openpty()
p = subprocess.Popen([trv07, "run", "--db", name + ".db", "--destination", "MetaFile", "--output", name + "/CH",
                      "--spool-dir", name + ".spool", "OP-0001", "OP-0002"], stdin=slave, stdout=slave, stderr=slave)
os.close(slave)
said, end = b"", time.time() + 60
while b"Print them?" not in said and time.time() < end:
    said += os.read(master, 65536)
p.send_signal(getattr(signal, "SIG" + sig))
try:
    print(p.wait(timeout=20))
except subprocess.TimeoutExpired:
    p.kill()
    print("still asking after the stop")
PYEOF
)
  check "ask$sig: the question ends at the stop" "$([ "$sig" = INT ] && echo 130 || echo 143)" "$out"
  check "ask$sig: nothing printed" "" "$(ls -A "$WORK/ask$sig.spool")"
  check "ask$sig: both cheques pending" 2 "$("$TRV07" pending --db "$WORK/ask$sig.db" | grep -c '^OP-')"
done

# A second SIGINT ends at once: the order in hand rolls back, nothing is half posted.
run_and_signal twice INT INT; rc=$?
check "second SIGINT: exit status" 130 "$rc"
verdict=$($PY - "$WORK/twice.db" <<'PYEOF'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
posted = {r[0] for r in c.execute("SELECT CNSCIG FROM CIG WHERE CONTABILIZADO = '1'")}
mch = {r[0] for r in c.execute("SELECT DISTINCT MCPCNS FROM MCH")}
print("ok" if posted == mch else "half posted: %d orders, ledger rows of %d" % (len(posted), len(mch)))
PYEOF
)
check "second SIGINT: nothing half posted" ok "$verdict"

# SIGKILL leaves the page folder behind; the next run removes it, as its process is gone.
cp "$WORK/base.db" "$WORK/kill.db"
mkdir -p "$WORK/kill.tmp"
TMPDIR="$WORK/kill.tmp" "$TRV07" run --db "$WORK/kill.db" --selection "$WORK/base.db.sel" --no-print \
  --destination MetaFile --output "$WORK/kill/CH" </dev/null >/dev/null 2>&1 &
pid=$!
sleep 1
kill -KILL "$pid"; wait "$pid" 2>/dev/null
check "SIGKILL leaves its page folder" 1 "$(ls "$WORK/kill.tmp" | grep -c '^trv07-pages-')"
TMPDIR="$WORK/kill.tmp" "$TRV07" run --db "$WORK/kill.db" --no-print OP-0001999 >/dev/null 2>&1 </dev/null
check "the next run removes it" "" "$(ls -A "$WORK/kill.tmp")"
finish
