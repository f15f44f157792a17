# Deliveries that fail tell the truth: a print queue that refuses the job, a
# print file that cannot be written, page images that stop fitting in the
# temporary folder part-way, and page copies that do not fit beside an
# earlier run's: exit 3 and the summary says which; no order is posted
# without its page or an error row naming it; an earlier run's files stay.
GEN=${TRV07_BATCH_GEN:?the batch generator}
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null

out=$("$TRV07" run --db "$db" --print --printer "trv07-no-such-queue-$$" --summary "$WORK/q.json" OP-0001 \
      2>&1 </dev/null); rc=$?
check "a print queue that refuses: exit 3" 3 "$rc"
contains "the refusal is said" "print job to trv07-no-such-queue-$$ failed" "$out"
check "and is in the summary" "False 1" "$($PY -c 'import json,sys; d=json.load(open(sys.argv[1]))["deliveries"]; print(d["print_job"]["ok"], d["failed"])' "$WORK/q.json")"

mkdir -p "$WORK/disco/CH"
out=$("$TRV07" run --db "$db" --destination Disco --output "$WORK/disco/CH" --print OP-0002 2>&1 </dev/null); rc=$?
check "a print file that cannot be written: exit 3" 3 "$rc"
contains "it is named" "print job to $WORK/disco/CH failed" "$out"

out=$("$TRV07" run --db "$db" --print --spool-dir "$WORK" OP-0004 2>&1 </dev/null); rc=$?
check "a print job that is taken: exit 0" 0 "$rc"

if ! unshare -m true 2>/dev/null; then
  echo "note: no private mount namespace here; full-disk cases skipped"
  finish
fi

# Page images stop fitting in a small TMPDIR part-way through 40 orders.
"$GEN" "$WORK/full.db" 40 2>/dev/null
"$TRV07" grant --db "$WORK/full.db" "$(id -un)" CXP TRV06 >/dev/null
mkdir -p "$WORK/small"
unshare -m bash -c 'mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
  SQLITE_TMPDIR="$4" TMPDIR="$1" "$2" run --db "$3" --selection "$3.sel" --destination MetaFile --output "$4/full/CH" \
    --no-print \
    --summary "$4/full.json" </dev/null >"$4/full.out" 2>&1
  echo $? >"$4/full.rc"' _ "$WORK/small" "$TRV07" "$WORK/full.db" "$WORK"
check "page images that do not fit: exit 3" 3 "$(cat "$WORK/full.rc")"
verdict=$($PY - "$WORK/full.db" "$WORK/full.json" "$WORK/full/CH" <<'PYEOF'
import glob, json, sqlite3, sys
db, summary, base = sys.argv[1:4]
c = sqlite3.connect(db)
s = json.load(open(summary))
posted = {r[0] for r in c.execute("SELECT CNSCIG FROM CIG WHERE CONTABILIZADO = '1'")}
rows = [r[0] for r in c.execute("SELECT MENSAJE FROM RRU")]
problems = []
made = [e for e in s["entries"] if e["page"] > 0]
lost = [e for e in s["entries"] if e["outcome"] == "posted-no-page"]
if s["totals"]["taken"] != 40: problems.append("the batch stopped at %d" % s["totals"]["taken"])
if not made or not lost: problems.append("%d pages made, %d not: the disk did not fill part-way" % (len(made), len(lost)))
if len(posted) != 40: problems.append("%d posted" % len(posted))
for e in lost:
    want = "ERROR NO SE PUDO GENERAR LA PAGINA PARA CONSECUTIVO " + e["consecutive"] + ":"
    if not any(r.startswith(want) for r in rows): problems.append(e["consecutive"] + " has no error row")
if len(glob.glob(base + "[0-9]*.wmf")) != len(made): problems.append("copies differ from pages made")
print("; ".join(problems) or "ok")
PYEOF
)
check "every posted order has its page or an error row naming it" ok "$verdict"

# Page copies that stop fitting beside an earlier run's: nothing of the new
# run is put in place, the earlier copies and index stay as they were.
"$GEN" "$WORK/copies.db" 12 2>/dev/null
"$TRV07" grant --db "$WORK/copies.db" "$(id -un)" CXP TRV06 >/dev/null
mkdir -p "$WORK/out"
unshare -m bash -c 'mount -t tmpfs -o size=256k tmpfs "$1" || exit 99
  "$2" run --db "$3" --destination MetaFile --output "$1/CH" --no-print OP-0000001 OP-0000002 OP-0000003 \
    </dev/null >/dev/null 2>&1
  md5sum "$1"/CH* >"$4/earlier.md5"
  dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; truncate -s -8K "$1/filler"
  "$2" run --db "$3" --selection "$3.sel" --destination MetaFile --output "$1/CH" --no-print \
    --summary "$4/copies.json" </dev/null >"$4/copies.out" 2>&1
  echo $? >"$4/copies.rc"
  md5sum "$1"/CH* >"$4/later.md5"
  ls -A "$1" >"$4/copies.ls"' _ "$WORK/out" "$TRV07" "$WORK/copies.db" "$WORK"
check "page copies that do not fit: exit 3" 3 "$(cat "$WORK/copies.rc")"
contains "the failed copy is said" "failed: No space left on device" "$(cat "$WORK/copies.out")"
check "the earlier copies and index are as they were" "$(cat "$WORK/earlier.md5")" "$(cat "$WORK/later.md5")"
check "no temporary file is left" "" "$(grep -v -e '^CH' -e '^filler$' -e '^outbox$' "$WORK/copies.ls")"
finish
