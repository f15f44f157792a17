# Before the first entry: a database that cannot be written, a temporary
# folder that takes no page image and an output folder that takes no file
# are found, and the run takes no entry: nothing posted, no number used.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null
state() {  # what a run that takes an entry changes
  sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM CIG WHERE CONTABILIZADO = '1'), (SELECT COUNT(*) FROM RRU),
                        (SELECT group_concat(ULT_CHEQUE) FROM BCT), (SELECT COUNT(*) FROM MCH),
                        (SELECT COALESCE(group_concat(ULTIMO), '') FROM CBTN)"
}
before=$(state)

out=$("$TRV07" run --db "file:$db?mode=ro" --no-print OP-0001 OP-0002 2>&1 </dev/null); rc=$?
check "read-only database: exit 2" 2 "$rc"
contains "read-only database: said" "cannot be written" "$out"
check "read-only database: nothing taken" "$before" "$(state)"

out=$(TMPDIR=$WORK/no-such-folder "$TRV07" run --db "$db" --destination MetaFile --output "$WORK/o/CH" --no-print \
      OP-0001 OP-0002 2>&1 </dev/null); rc=$?
check "missing TMPDIR: the run answers 2, exit 1" 1 "$rc"
contains "missing TMPDIR: the failure is shown" "No se pudo abrir el reporte" "$out"
contains "missing TMPDIR: and what it means" "took no entry" "$out"
check "missing TMPDIR: nothing posted, no number used" "$before" "$(state)"

# Read-only folders need a mount of their own: in a private mount namespace.
if unshare -m true 2>/dev/null; then
  mkdir -p "$WORK/ro-tmp" "$WORK/ro-out"
  out=$(unshare -m bash -c '
    mount -t tmpfs -o size=1m,ro tmpfs "$1/ro-tmp" && mount --bind -o ro "$1/ro-tmp" "$1/ro-out" || exit 99
    TMPDIR="$1/ro-tmp" "$2" run --db "$3" --no-print OP-0001 2>&1 </dev/null; echo "rc=$?"
    mount -o remount,rw "$1/ro-tmp"; mount -o remount,ro "$1/ro-tmp"
    "$2" run --db "$3" --destination MetaFile --output "$1/ro-out/CH" --no-print OP-0001 2>&1 </dev/null
    echo "rc=$?"' _ "$WORK" "$TRV07" "$db")
  check "read-only TMPDIR, then read-only output folder: exit statuses" "rc=1 rc=2" \
    "$(grep -o 'rc=[0-9]*' <<<"$out" | tr '\n' ' ' | sed 's/ $//')"
  contains "read-only output folder: named" "the output folder $WORK/ro-out cannot be written" "$out"
  check "read-only folders: nothing posted, no number used" "$before" "$(state)"
else
  echo "note: no private mount namespace here; read-only folder cases skipped"
fi
finish
