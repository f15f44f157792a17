# The answers of the host program: exit status and what it shows.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null

out=$("$TRV07" run --db "$db" --no-print 2>&1 </dev/null); rc=$?
check "empty selection exits 1" 1 "$rc"
contains "empty selection message" "No existen Comprobantes para Generar" "$out"

out=$("$TRV07" run --db "$db" --user bob --no-print OP-0001 2>&1 </dev/null); rc=$?
check "user without the right exits 1" 1 "$rc"
case "$out" in *"No existen"*|*Revise*) echo "FAIL: a user without the right saw a message"; failures=$((failures+1));; esac

out=$("$TRV07" run --db "$db" --cancel --no-print OP-0001 2>&1 </dev/null); rc=$?
check "giving up at the dialog exits 1" 1 "$rc"

out=$("$TRV07" run --db "$WORK/none.db" OP-0001 2>&1); rc=$?
check "missing database exits 2" 2 "$rc"
contains "missing database is named" "$WORK/none.db" "$out"
check "missing database is not created" "no" "$([ -e "$WORK/none.db" ] && echo yes || echo no)"

echo "not a database" > "$WORK/text.db"
out=$("$TRV07" run --db "$WORK/text.db" OP-0001 2>&1); rc=$?
check "a file that is no host database exits 2" 2 "$rc"
contains "it is named" "$WORK/text.db" "$out"
check "it is left as it was" "not a database" "$(cat "$WORK/text.db")"

printf 'OP-0001\tCIG\tN\nOP-0002\tCIG\tN\textra\n' > "$WORK/sel.tsv"
out=$("$TRV07" run --db "$db" --selection "$WORK/sel.tsv" 2>&1); rc=$?
check "a malformed selection line exits 2" 2 "$rc"
contains "file and line are named" "$WORK/sel.tsv:2:" "$out"
check "nothing was posted" "" "$("$TRV07" errors --db "$db" 2>/dev/null)"

out=$("$TRV07" run --db "$db" --bogus 2>&1); rc=$?
check "an unknown option exits 2" 2 "$rc"
finish
