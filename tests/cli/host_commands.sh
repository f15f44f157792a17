# Rights, system variables and the error log through the host program.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" init-db --db "$db" >/dev/null || { echo "init-db failed"; exit 1; }
"$TRV07" init-db --db "$db" >/dev/null; check "init-db twice keeps the database" 0 $?
"$TRV07" var set --db "$db" RPT:DirEnviaPago "pagos@empresa.example.co"
check "var get reads back" "pagos@empresa.example.co" "$("$TRV07" var get --db "$db" RPT:DirEnviaPago)"
"$TRV07" var set --db "$db" "GEN:Moneda" "D$(printf '\xc3\x93')LARES"
check "UTF-8 round trip" "D$(printf '\xc3\x93')LARES" "$("$TRV07" var get --db "$db" GEN:Moneda)"
"$TRV07" var get --db "$db" NOPE >/dev/null 2>&1; check "a missing variable exits 1" 1 $?
"$TRV07" grant --db "$db" bob CXP TRV06 >/dev/null; check "grant" 0 $?
out=$("$TRV07" run --db "$db" --user bob --no-print NO-SUCH 2>&1 </dev/null); rc=$?
check "a granted user runs the batch" 0 "$rc"
contains "the missing order is logged" "ERROR ORDEN NO ENCONTRADA PARA CONSECUTIVO NO-SUCH" "$("$TRV07" errors --db "$db")"
"$TRV07" errors --db "$db" --clear >/dev/null
check "the error log is emptied" "" "$("$TRV07" errors --db "$db" 2>/dev/null)"
finish
