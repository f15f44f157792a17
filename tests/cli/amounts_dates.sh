# Amounts the cheque cannot show, amounts not in whole units, and impossible
# dates are never posted; line amounts are posted rounded to the cent, so
# debits equal credits exactly. Rows written by another program.
. "$(dirname "$0")/lib.sh"
demo_db amounts
# case: order, its amount, its line's amount, its date; the error row expected ("" = posted)
cases="A1|12345678901234|12345678901234|2026-12-21|ERROR ORDEN OP-A1 CON VALOR 12345678901234 QUE EL CHEQUE NO PUEDE MOSTRAR
A2|1e17|1e17|2026-12-21|ERROR ORDEN OP-A2 CON VALOR 1e+17 QUE EL CHEQUE NO PUEDE MOSTRAR
A3|'NaN'|1000|2026-12-21|ERROR ORDEN OP-A3 CON VALOR nan QUE EL CHEQUE NO PUEDE MOSTRAR
A4|1000.4|1000.4|2026-12-21|ERROR ORDEN OP-A4 CON VALOR 1000.4 CON CENTAVOS: EL CHEQUE SE GIRA EN UNIDADES ENTERAS
A5|1000|'NaN'|2026-12-21|ERROR DETALLE DE ORDEN OP-A5 CON VALOR nan EN LA FACTURA FE-A5
A6|1000|999.996|2026-12-21|
A7|999999999999|999999999999|2026-12-21|
D1|1000|1000|2026-02-30|ERROR ORDEN OP-D1 CON FECHA NO VALIDA EN CIG.FECHA: 2026-02-30
D2|1000|1000|2026-13-01|ERROR ORDEN OP-D2 CON FECHA NO VALIDA EN CIG.FECHA: 2026-13-01
D3|1000|1000|garbage|ERROR ORDEN OP-D3 CON FECHA NO VALIDA EN CIG.FECHA: garbage"
entries=
while IFS='|' read -r k valor linea fecha expected; do
  sql "INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, COMPANIA) VALUES ('OP-$k', '9$k', '800123456', '$fecha', $valor, '01')"
  sql "INSERT INTO CIGD (CNSCIG, CNSFCT, N_FACTURA, FORMAPAGO, BANCO, SUCURSAL, CTA_BCO, VALOR) VALUES ('OP-$k', 'F-1001', 'FE-$k', 'CH', '01', '001', '045-12345-6', $linea)"
  entries="$entries OP-$k"
done <<< "$cases"
# shellcheck disable=SC2086
"$TRV07" run --db "$DB" --no-print $entries >/dev/null 2>&1 </dev/null
check "the run goes through" 0 "$?"
log=$("$TRV07" errors --db "$DB")
while IFS='|' read -r k valor linea fecha expected; do
  rows=$(sql "SELECT COUNT(*) FROM MCH WHERE MCPCNS = 'OP-$k'")
  if [ -n "$expected" ]; then
    contains "OP-$k is refused" "$expected" "$log"
    check "OP-$k is not posted" 0 "$rows"
  else
    check "OP-$k is posted" 2 "$rows"
    debit=$(sql "SELECT SUM(VALOR) FROM MCH WHERE MCPCNS = 'OP-$k' AND TIPO = 'D'")
    credit=$(sql "SELECT SUM(VALOR) FROM MCH WHERE MCPCNS = 'OP-$k' AND TIPO = 'C'")
    check "OP-$k: debits equal credits exactly" "$credit" "$debit"
  fi
done <<< "$cases"
check "one error row per refused order" 8 "$(printf '%s\n' "$log" | grep -c .)"

# Printing only, and reprinting, an impossible date leaves the date blank and
# the run says which row and column hold it.
sql "INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, COMPANIA) VALUES ('OP-P1', '9P1', '800123456', 'garbage', 1000, '01')"
sql "INSERT INTO CIGD (CNSCIG, CNSFCT, N_FACTURA, FORMAPAGO, BANCO, SUCURSAL, CTA_BCO, VALOR) VALUES ('OP-P1', 'F-1001', 'FE-P1', 'CH', '01', '001', '045-12345-6', 1000)"
sql "UPDATE MBC SET FECHA = '2026-02-30' WHERE CNSMBC = 'MB-0900'"
"$TRV07" errors --db "$DB" --clear >/dev/null
out=$("$TRV07" run --db "$DB" --param '|1' --no-print --destination MetaFile --output "$WORK/p/c" OP-P1 MB-0900:MBC 2>&1 </dev/null)
check "printing only: both pages are made" "yes yes" "$([ -s "$WORK/p/c001.wmf" ] && echo yes) $([ -s "$WORK/p/c002.wmf" ] && echo yes)"
contains "the order's date is named" 'CIG OP-P1: CIG.FECHA holds "garbage"' "$out"
contains "the movement's date is named" 'MBC MB-0900: MBC.FECHA holds "2026-02-30"' "$out"
check "no error row" "" "$("$TRV07" errors --db "$DB" 2>/dev/null)"
finish
