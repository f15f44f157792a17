# A key longer than its field is refused with the whole value, never looked
# up by its first characters; rows written by another program.
. "$(dirname "$0")/lib.sh"
demo_db keys
# Rows whose first characters name rows that exist.
sql "INSERT INTO PRO (IDTERCERO, RAZONSOCIAL, EMAIL) VALUES ('IMPOSTOR0123456789AB', '*** IMPOSTOR LTDA ****', 'x@impostor.example')"
sql "INSERT INTO FPF (CODIGO, TIPO) VALUES ('CHEQUE0123456789', 'C')"
sql "INSERT INTO BCO (CODIGO, DESCRIPCION) VALUES ('0199', 'Banco Impostor')"
sql "INSERT INTO BCU (BANCO, SUCURSAL) VALUES ('01', 'SUCURSAL012345678901')"
sql "INSERT INTO FCT (CNSFCT, N_FACTURA, VR_TOTAL, CUENTA) VALUES ('F-IMPOSTOR-0123456789012345678901234567', 'FI-1', 1000, '22050501')"
sql "INSERT INTO BCT (BANCO, CTA_BCO, COMPANIA, CUENTA, ULT_CHEQUE) VALUES ('01', '045-12345-6-IMPOSTOR', '01', '11100501', 5000)"
# case: order, supplier, form, bank, branch, invoice, account of its line; the error row expected
cases="K1|IMPOSTOR0123456789ABC|CH|01|001|F-1001|045-12345-6|TERCERO IMPOSTOR0123456789ABC NO ENCONTRADO
K2|800123456|CHEQUE0123456789X|01|001|F-1001|045-12345-6|ERROR FORMA DE PAGO CHEQUE0123456789X NO ENCONTRADA
K3|800123456|CH|01999|001|F-1001|045-12345-6|ERROR BANCO 01999 NO ENCONTRADO
K4|800123456|CH|01|SUCURSAL012345678901X|F-1001|045-12345-6|ERROR BANCO 01 Y SUCURSAL SUCURSAL012345678901X NO ENCONTRADO
K5|800123456|CH|01|001|F-IMPOSTOR-0123456789012345678901234567X|045-12345-6|ERROR COMPROMISO FE-K5 NO ENCONTRADA
K6|800123456|CH|01|001|F-1001|045-12345-6-IMPOSTORX|ERROR CUENTA BANCARIA 01 045-12345-6-IMPOSTORX SIN CUENTA CONTABLE PARA ORDEN OP-K6"
entries=
while IFS='|' read -r k tercero forma banco sucursal factura cuenta expected; do
  sql "INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, COMPANIA) VALUES ('OP-$k', '9$k', '$tercero', '2026-12-21', 1000, '01')"
  sql "INSERT INTO CIGD (CNSCIG, CNSFCT, N_FACTURA, FORMAPAGO, BANCO, SUCURSAL, CTA_BCO, VALOR) VALUES ('OP-$k', '$factura', 'FE-$k', '$forma', '$banco', '$sucursal', '$cuenta', 1000)"
  entries="$entries OP-$k"
done <<< "$cases"
# shellcheck disable=SC2086
out=$("$TRV07" run --db "$DB" --no-print --destination MetaFile --output "$WORK/o/c" $entries 2>&1 </dev/null); rc=$?
check "the run goes through" 0 "$rc"
log=$("$TRV07" errors --db "$DB")
while IFS='|' read -r k tercero forma banco sucursal factura cuenta expected; do
  contains "OP-$k is refused with the whole value" "$expected" "$log"
  check "OP-$k is not posted" 0 "$(sql "SELECT COUNT(*) FROM MCH WHERE MCPCNS = 'OP-$k'")"
done <<< "$cases"
check "no page was made" no "$([ -e "$WORK/o/c001.wmf" ] && echo yes || echo no)"

# A reprint whose supplier id is one character too long finds no supplier.
sql "INSERT INTO MBC (CNSMBC, BANCO, CTA_BCO, N_CHEQUE, IDTERCERO, FECHA, VALOR, IMPRESO, N_CBTE) VALUES ('MB-K7', '07', '260-98765-1', '7411', 'IMPOSTOR0123456789ABC', '2026-11-28', 5000, '0', '77')"
out=$("$TRV07" run --db "$DB" --no-print --destination MetaFile --output "$WORK/r/c" MB-K7:MBC 2>&1 </dev/null)
contains "the reprint says the supplier is not found" "TERCERO NO ENCONTRADO" "$out"
check "no page for it" no "$([ -e "$WORK/r/c001.wmf" ] && echo yes || echo no)"
check "the movement is not marked" 0 "$(sql "SELECT IMPRESO FROM MBC WHERE CNSMBC = 'MB-K7'")"
finish
