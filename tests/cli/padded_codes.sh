# Codes padded with blanks, as other programs write them: keyed fetches and
# the run's statements find the row whatever trailing blanks the stored code
# or the searched value carry, and the order is posted.
. "$(dirname "$0")/lib.sh"
demo_db padded
sql "INSERT INTO PRO (IDTERCERO, RAZONSOCIAL, EMAIL) VALUES ('PB1  ', 'Proveedor Relleno', 'pagos@relleno.example')"
sql "INSERT INTO FPF (CODIGO, TIPO) VALUES ('CHB ', 'C ')"
sql "INSERT INTO BCO (CODIGO, DESCRIPCION) VALUES ('02 ', 'Banco Relleno')"
sql "INSERT INTO BCU (BANCO, SUCURSAL) VALUES ('02  ', '001   ')"
sql "INSERT INTO FCT (CNSFCT, N_FACTURA, VR_TOTAL, ACUM_PAG, CUENTA) VALUES ('F-B1   ', 'FB-1 ', 5000, 5000, '22050501')"
sql "INSERT INTO BCT (BANCO, CTA_BCO, COMPANIA, CUENTA, ULT_CHEQUE) VALUES ('02 ', 'ACC-B1  ', '01', '11100501', 300)"
# The order's consecutive is stored with blanks, its line's without; the
# line's codes carry blanks where the tables' do not, and the other way round.
sql "INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, COMPANIA) VALUES ('OP-B1  ', '9B1', 'PB1', '2026-12-21', 5000, '01')"
sql "INSERT INTO CIGD (CNSCIG, CNSFCT, N_FACTURA, FORMAPAGO, BANCO, SUCURSAL, CTA_BCO, VALOR) VALUES ('OP-B1', 'F-B1', 'FB-1', 'CHB', '02', '001', 'ACC-B1', 5000)"
# A line whose payment form is stored as "CH " (the demo's form is "CH").
sql "INSERT INTO CIG (CNSCIG, N_CBTE, IDTERCERO, FECHA, VALOR, COMPANIA) VALUES ('OP-B2', '9B2', '800123456   ', '2026-12-21', 1000, '01')"
sql "INSERT INTO CIGD (CNSCIG, CNSFCT, N_FACTURA, FORMAPAGO, BANCO, SUCURSAL, CTA_BCO, VALOR) VALUES ('OP-B2   ', 'F-1001 ', 'FE-1001', 'CH ', '01 ', '001 ', '045-12345-6 ', 1000)"
out=$("$TRV07" run --db "$DB" --no-print --destination MetaFile --output "$WORK/o/c" OP-B1 'OP-B2   ' 2>&1 </dev/null); rc=$?
check "the run goes through" 0 "$rc"
check "no error row" "" "$("$TRV07" errors --db "$DB" 2>/dev/null)"
for k in B1 B2; do
  check "OP-$k is posted: a debit and a credit" 2 "$(sql "SELECT COUNT(*) FROM MCH WHERE MCPCNS = 'OP-$k'")"
  check "OP-$k is marked posted" 1 "$(sql "SELECT CONTABILIZADO FROM CIG WHERE CNSCIG = 'OP-$k'")"
done
check "the padded bank account's chequebook moved" 301 "$(sql "SELECT ULT_CHEQUE FROM BCT WHERE BANCO = '02' AND CTA_BCO = 'ACC-B1'")"
check "two pages" "yes yes" "$([ -s "$WORK/o/c001.wmf" ] && echo yes) $([ -s "$WORK/o/c002.wmf" ] && echo yes)"
finish
