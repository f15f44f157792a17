# E-mail notices that fail are kept and can be sent again: an SMTP server
# that drops the connection in the middle of DATA, one that accepts and
# never answers (the run's deadline), notices only written to the outbox;
# then `trv07 resend` to a working server.
. "$(dirname "$0")/lib.sh"
PY=/usr/bin/python3
FAULTY=${TRV07_SOURCE_DIR:-$(dirname "$0")/../..}/testing/faulty_smtp.py
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null
"$TRV07" var set --db "$db" RPT:DirEnviaPago "tesoreria@empresa.example.co"
free_port() { $PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 50); do $PY -c "import socket; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null && return; sleep 0.1; done; }
good=$(free_port); drop=$(free_port); silent=$(free_port)
$PY -m aiosmtpd -n -l "127.0.0.1:$good" -c aiosmtpd.handlers.Mailbox "$WORK/mail" >/dev/null 2>&1 & p1=$!
$PY "$FAULTY" "$drop" drop >/dev/null 2>&1 & p2=$!
$PY "$FAULTY" "$silent" silent >/dev/null 2>&1 & p3=$!
trap 'kill $p1 $p2 $p3 2>/dev/null; wait $p1 $p2 $p3 2>/dev/null; rm -rf "$WORK"' EXIT
wait_port "$good"; wait_port "$drop"; wait_port "$silent"
delivered() { find "$WORK/mail/new" -type f 2>/dev/null | wc -l; }
kept() { ls "$1" 2>/dev/null | grep -c '\.eml$'; }

# Dropped in the middle of DATA: each notice is kept in failed/ with its reason.
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/a/CH" --no-print --smtp-url "smtp://127.0.0.1:$drop" \
      --summary "$WORK/a.json" OP-0001 OP-0002 OP-0004 2>&1 </dev/null); rc=$?
check "dropped mid-DATA: exit 3" 3 "$rc"
check "dropped mid-DATA: the three notices are kept" 3 "$(kept "$WORK/a/outbox/failed")"
check "each with its reason" 3 "$(grep -l '^X-Motivo-No-Enviado: ' "$WORK"/a/outbox/failed/*.eml | wc -l)"
check "the summary counts them" "0 3 3" "$($PY -c 'import json,sys; n=json.load(open(sys.argv[1]))["deliveries"]["notices"]; print(n["sent"], n["failed"], n["kept_for_resend"])' "$WORK/a.json")"
contains "the summary line says where they are" "3 kept in $WORK/a/outbox/failed: trv07 resend" "$out"

# Sent again to a working server: delivered whole, moved to sent/.
out=$("$TRV07" resend --outbox "$WORK/a/outbox" --smtp-url "smtp://127.0.0.1:$good" 2>&1); rc=$?
check "resend: exit 0" 0 "$rc"
check "resend: three delivered" 3 "$(delivered)"
check "resend: failed/ is empty" 0 "$(kept "$WORK/a/outbox/failed")"
check "resend: sent/ holds them" 3 "$(kept "$WORK/a/outbox/sent")"
verdict=$($PY - "$WORK/mail" "$WORK/a/CH" <<'PYEOF'
import email, email.policy, mailbox, sys
box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
problems = []
for k in box.keys():
    m = email.message_from_bytes(box.get_bytes(k), policy=email.policy.default)
    if m["X-Unsent"] or m["X-Motivo-No-Enviado"]: problems.append("a kept mark went out")
    wmf = [p.get_content() for p in m.iter_attachments() if p.get_filename().endswith(".wmf")]
    voucher = str(m["subject"]).split()[-1]
    page = {"000101": "001", "000102": "002", "000104": "003"}.get(voucher)
    if not page or wmf != [open(sys.argv[2] + page + ".wmf", "rb").read()]: problems.append(voucher + ": attachment")
print("; ".join(problems) or "ok")
PYEOF
)
check "resend: each notice carries its own page, without the kept marks" ok "$verdict"
out=$("$TRV07" resend --outbox "$WORK/a/outbox" --smtp-url "smtp://127.0.0.1:$good" 2>&1); rc=$?
check "resend with nothing kept: exit 0" 0 "$rc"
check "resend with nothing kept: nothing delivered twice" 3 "$(delivered)"

# Notices only written to the outbox are said so, and are sent by resend.
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/b/CH" --no-print --param "|1" OP-0001 OP-0002 2>&1 </dev/null); rc=$?
check "outbox only: exit 0" 0 "$rc"
check "outbox only: said written, never sent" "2 0" \
  "$(grep -c 'escrito en la bandeja de salida' <<<"$out") $(grep -c ' enviado a ' <<<"$out")"
contains "outbox only: summary" "0 sent, 2 written to the outbox $WORK/b/outbox" "$out"
out=$("$TRV07" resend --outbox "$WORK/b/outbox" --smtp-url "smtp://127.0.0.1:$drop" 2>&1); rc=$?
check "resend to a failing server: exit 3" 3 "$rc"
check "resend to a failing server: both stay, with the reason" 2 "$(grep -l '^X-Motivo-No-Enviado: ' "$WORK"/b/outbox/*.eml | wc -l)"
"$TRV07" resend --outbox "$WORK/b/outbox" --smtp-url "smtp://127.0.0.1:$good" >/dev/null 2>&1; rc=$?
check "then to a working one: exit 0, delivered" "0 5" "$rc $(delivered)"

# A server that never answers holds the run no longer than its deadline.
start=$(date +%s)
out=$("$TRV07" run --db "$db" --destination Email --output "$WORK/c/CH" --no-print --param "|1" --smtp-url "smtp://127.0.0.1:$silent" \
      --mail-deadline 2 OP-0001 OP-0002 OP-0004 2>&1 </dev/null); rc=$?
took=$(( $(date +%s) - start ))
check "silent server: exit 3" 3 "$rc"
check "silent server: the run ends by its deadline" yes "$([ "$took" -lt 15 ] && echo yes || echo no)"
check "silent server: every notice is kept" 3 "$(kept "$WORK/c/outbox/failed")"
finish
