# The orders waiting to be paid, with filters, and their selection run back
# through `trv07 run`.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null
cns() { awk 'NR > 1 && NF > 1 && $1 != "" && $2 ~ /^(plain|global)$/ { print $1 }' | tr '\n' ' '; }
check "every order not yet posted; a global order's own orders only under it" \
  "OP-0001 OP-0002 OG-0001 OP-0003 OP-0004 OP-0005 " "$("$TRV07" orders --db "$db" | cns)"
out=$("$TRV07" orders --db "$db")
contains "a row shows kind, supplier, name, amount, date and lines" \
  "OP-0001          plain  800123456    Papelería y Suministros Andinos        1,530,000.00 2026-12-21     2" "$out"
contains "the total" "6 orders, 9,275,300.00 in all" "$out"
# filter | expected consecutives
while IFS='|' read -r filter expected; do
  # shellcheck disable=SC2086
  check "orders $filter" "$expected" "$("$TRV07" orders --db "$db" $filter 2>/dev/null | cns)"
done <<'CASES'
--supplier 860777888|OG-0001 
--from 2026-12-22|OG-0001 OP-0003 OP-0004 OP-0005 
--to 2026-12-21|OP-0001 OP-0002 
--bank 07|OP-0002 OG-0001 
--bank 01 --from 2026-12-22 --to 2026-12-22|OP-0003 OP-0004 OP-0005 
--supplier nobody|
CASES
out=$("$TRV07" orders --db "$db" --from 2026-02-30 --to 21/12/2026 2>&1); rc=$?
check "bad days exit 2" 2 "$rc"
check "both are named, in the order typed" \
  "trv07: --from: \"2026-02-30\" is not a day written YYYY-MM-DD
trv07: --to: \"21/12/2026\" is not a day written YYYY-MM-DD" "$out"

"$TRV07" orders --db "$db" --bank 07 --selection "$WORK/sel" 2>/dev/null; check "--selection exits 0" 0 $?
check "the selection file" "$(printf '# payment orders waiting to be paid: consecutive, source, kind\nOP-0002\tCIG\tN\nOG-0001\tCIG\tG')" \
  "$(cat "$WORK/sel")"
"$TRV07" run --db "$db" --selection "$WORK/sel" --no-print >/dev/null 2>&1 </dev/null
check "the selection runs" 0 $?
check "what it selected is posted and no longer waits" "OP-0001 OP-0003 OP-0004 OP-0005 " \
  "$("$TRV07" orders --db "$db" | cns)"
check "nothing failed" "" "$("$TRV07" errors --db "$db" 2>/dev/null)"
"$TRV07" orders --db "$db" --bank 99 --selection "$WORK/none" 2>/dev/null
out=$("$TRV07" run --db "$db" --selection "$WORK/none" --no-print 2>&1 </dev/null)
contains "an empty selection is the run's own message" "No existen Comprobantes para Generar" "$out"
finish
