# E-mail notices of a run through a real SMTP server on 127.0.0.1, and the
# outbox default.
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null
port=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

$PY -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Mailbox "$WORK/mail" >"$WORK/smtpd.log" 2>&1 &
smtpd=$!
trap 'kill $smtpd 2>/dev/null; wait $smtpd 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do
  $PY -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
  sleep 0.1
done

# A blank sender: its message once per notice, nothing delivered.
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/a/CH" --no-print --param "|1" \
      --smtp-url "smtp://127.0.0.1:$port" OP-0001 OP-0002 OP-0004 2>&1 </dev/null)
check "blank sender: the run answers 1" 0 $?
check "blank sender: one message per notice" 3 "$(grep -c 'Defina el Email del Remiten del Correo' <<<"$out")"
check "blank sender: nothing delivered" 0 "$(find "$WORK/mail" -type f 2>/dev/null | wc -l)"

# Three orders posted, three notices, each with its own page.
"$TRV07" var set --db "$db" RPT:DirEnviaPago "tesoreria@empresa.example.co"
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/b/CH" --no-print \
      --smtp-url "smtp://127.0.0.1:$port" OP-0001 OP-0002 OP-0004 2>&1 </dev/null)
check "three notices: the run answers 1" 0 $?
verdict=$($PY - "$WORK/mail" "$WORK/b/CH" <<'PYEOF'
import email, email.policy, mailbox, sys
box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
msgs = [email.message_from_bytes(box.get_bytes(k), policy=email.policy.default) for k in box.keys()]
want = {
  "Pago de Facturas con Comprobante No. 000101": ({"pagos@andinos.example.co"}, "001"),
  "Pago de Facturas con Comprobante No. 000102": ({"tesoreria@rapidos.example.co", "cartera@rapidos.example.co"}, "002"),
  "Pago de Facturas con Comprobante No. 000104": ({"mfpenaloza@example.co"}, "003"),
}
problems = []
if len(msgs) != 3: problems.append("%d messages" % len(msgs))
for m in msgs:
    subject = str(m["subject"])
    if subject not in want: problems.append("unexpected subject " + subject); continue
    to, page = want.pop(subject)
    got = {a.addr_spec for a in m["to"].addresses}
    if got != to: problems.append("%s: to %s" % (subject, sorted(got)))
    if m["from"].addresses[0].addr_spec != "tesoreria@empresa.example.co": problems.append("from " + str(m["from"]))
    parts = {p.get_filename(): p.get_content() for p in m.iter_attachments()}
    wmf = open(sys.argv[2] + page + ".wmf", "rb").read()
    if parts.get("CH%s.wmf" % page) != wmf: problems.append("%s: attachment differs from the page copy" % subject)
    if not any(n and n.endswith(".pdf") and parts[n][:5] == b"%PDF-" for n in parts): problems.append(subject + ": no PDF")
print("; ".join(problems) or "ok")
PYEOF
)
check "three notices delivered with their own pages" ok "$verdict"

# A supplier without e-mail: its message, and the next notice is still delivered.
before=$(find "$WORK/mail/new" -type f | wc -l)
sqlite3 "$db" "UPDATE PRO SET EMAIL = '' WHERE IDTERCERO = '800123456'"
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/c/CH" --no-print --param "|1" \
      --smtp-url "smtp://127.0.0.1:$port" OP-0001 OP-0002 2>&1 </dev/null)
contains "blank supplier address: its message" "Defina el Email del Proveedor" "$out"
check "blank supplier address: the next notice is delivered" $((before + 1)) "$(find "$WORK/mail/new" -type f | wc -l)"

# Without an SMTP server the notices are .eml files in the outbox.
sqlite3 "$db" "UPDATE PRO SET EMAIL = 'pagos@andinos.example.co' WHERE IDTERCERO = '800123456'"
"$TRV07" run --db "$db" --destination Email --output "$WORK/d/CH" --no-print --param "|1" OP-0001 OP-0002 \
  >/dev/null 2>&1 </dev/null
verdict=$($PY - "$WORK/d/outbox" "$WORK/d/CH" <<'PYEOF'
import email, email.policy, glob, sys
files = sorted(glob.glob(sys.argv[1] + "/*.eml"))
problems = [] if len(files) == 2 else ["%d files in the outbox" % len(files)]
for n, f in enumerate(files, 1):
    m = email.message_from_bytes(open(f, "rb").read(), policy=email.policy.default)
    if m.defects: problems.append(f + ": defects")
    wmf = [p.get_content() for p in m.iter_attachments() if p.get_filename().endswith(".wmf")]
    if wmf != [open(sys.argv[2] + "%03d.wmf" % n, "rb").read()]: problems.append(f + ": attachment")
print("; ".join(problems) or "ok")
PYEOF
)
check "outbox: one readable .eml per printed order" ok "$verdict"
finish
