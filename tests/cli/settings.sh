# Settings: flag > environment > user's file > system's file > default, as
# `trv07 config` shows them; bad files are named with their line.
. "$(dirname "$0")/lib.sh"
user_conf=$XDG_CONFIG_HOME/trv07/trv07.conf
mkdir -p "$(dirname "$user_conf")"
setting() {  # setting KEY ARGS...: "VALUE from WHERE" of KEY in trv07 config ARGS
  key=$1; shift
  "$TRV07" config "$@" | awk -v k="$key" '$1 == k { $1 = ""; sub(/^ +/, ""); gsub(/ +from /, " from "); print }'
}
check "defaults" "out/cheques from default" "$(setting output)"
check "no printer: the print system's default" "(the print system's default printer) from default" "$(setting printer)"
check "the user is the login" "$(id -un) (your login) from default" "$(setting user)"

printf 'db = %s\noutput = sys-out\nprinter = Sistema\ncompany = 07\n' "$WORK/sys.db" > "$TRV07_SYSTEM_CONF"
printf '# mine\noutput = "user out"\nprinter = Mia\n' > "$user_conf"
check "the system file gives what no one else does" "07 from $TRV07_SYSTEM_CONF:4" "$(setting company)"
check "the user's file wins over the system's" "user out from $user_conf:2" "$(setting output)"
check "PRINTER wins over the files" "Env from PRINTER" "$(PRINTER=Env setting printer)"
check "TRV07_PRINTER wins over PRINTER" "Propia from TRV07_PRINTER" "$(PRINTER=Env TRV07_PRINTER=Propia setting printer)"
check "the environment wins over the files" "env-out from TRV07_OUTPUT" "$(TRV07_OUTPUT=env-out setting output)"
check "the flag wins over everything" "flag-out from --output" "$(TRV07_OUTPUT=env-out setting output --output flag-out)"

# The database from the system file is the one a command opens.
"$TRV07" init-db >/dev/null; check "init-db takes the database from the settings" 0 $?
check "it is the system file's" yes "$([ -s "$WORK/sys.db" ] && echo yes || echo no)"

out=$(TRV07_DB=$WORK/none.db "$TRV07" orders 2>&1); rc=$?
check "a database that cannot be used exits 2" 2 "$rc"
contains "it is named with where it came from" "(the database named by TRV07_DB)" "$out"

# Passwords never appear.
out=$(TRV07_SMTP_PASSWORD=s3cr3t TRV07_SMTP_URL='smtps://cxp:pw@mail.example.co' "$TRV07" config)
case "$out" in *s3cr3t*|*:pw@*) echo "FAIL: config shows a password: $out"; failures=$((failures + 1)) ;; esac
contains "the SMTP password is only said to be set" "(set, not shown)" "$out"

# A bad file is refused, named with its line, before anything is done.
while IFS='|' read -r content expected; do
  printf "$content" > "$user_conf"
  out=$("$TRV07" init-db --db "$WORK/never.db" 2>&1); rc=$?
  check "bad settings file ($content) exits 2" 2 "$rc"
  contains "bad settings file ($content)" "$user_conf:$expected" "$out"
  check "nothing was created for ($content)" no "$([ -e "$WORK/never.db" ] && echo yes || echo no)"
done <<'CASES'
output = x\nprinterr = P\n|2: unknown key "printerr" (did you mean "printer"?)
smtp-password = x\n|1: "smtp-password": passwords are never kept in settings files
[run]\n|1: sections are not used
output x\n|1: expected "key = value"
db = "unterminated\n|1: the value of "db" has no closing quote
output = a\noutput = b\n|2: "output" is already set on line 1
CASES
rm -f "$user_conf"; mkdir "$user_conf"
out=$("$TRV07" config 2>&1); rc=$?
check "a settings file that is a folder exits 2" 2 "$rc"
contains "it is named" "$user_conf: cannot be read: it is a folder" "$out"
rmdir "$user_conf"
printf 'output = x\n' > "$user_conf"; chmod 000 "$user_conf"
if [ "$(id -u)" -ne 0 ]; then
  out=$("$TRV07" config 2>&1); contains "an unreadable file is named" "$user_conf: cannot be read" "$out"
fi
chmod 600 "$user_conf"; rm -f "$user_conf" "$TRV07_SYSTEM_CONF"

# No printer named: the print system's default destination (lp without -d).
mkdir -p "$WORK/bin"
printf '#!/bin/sh\necho "$@" > "%s/lp.args"\necho "request id is Q-1 (1 file(s))"\n' "$WORK" > "$WORK/bin/lp"
chmod +x "$WORK/bin/lp"
"$TRV07" demo --db "$WORK/p.db" >/dev/null
PATH=$WORK/bin:$PATH "$TRV07" run --db "$WORK/p.db" --output "$WORK/out/c" --print OP-0001 >/dev/null 2>&1 </dev/null
case " $(cat "$WORK/lp.args" 2>/dev/null) " in
  "  ") echo "FAIL: nothing was sent to lp"; failures=$((failures + 1)) ;;
  *" -d "*) echo "FAIL: a printer was named to lp: $(cat "$WORK/lp.args")"; failures=$((failures + 1)) ;;
esac
PATH=$WORK/bin:$PATH TRV07_PRINTER=Cheques "$TRV07" run --db "$WORK/p.db" --output "$WORK/out/c" --print OP-0002 \
  >/dev/null 2>&1 </dev/null
contains "a printer named in the environment goes to lp" "-d Cheques" "$(cat "$WORK/lp.args")"

# The run's user: the login by default; another name only when the database allows it.
db=$WORK/d.db
"$TRV07" init-db --db "$db" >/dev/null
"$TRV07" grant --db "$db" "$(id -un)" CXP TRV06 >/dev/null
out=$("$TRV07" run --db "$db" --no-print NO-SUCH 2>&1 </dev/null); rc=$?
check "the login runs the batch" 0 "$rc"
for how in "--user ana" "env TRV07_USER=ana" "file user = ana"; do
  case "$how" in
    --user*) out=$("$TRV07" run --db "$db" --user ana --no-print NO-SUCH 2>&1 </dev/null); rc=$?; where="--user" ;;
    env*) out=$(TRV07_USER=ana "$TRV07" run --db "$db" --no-print NO-SUCH 2>&1 </dev/null); rc=$?; where="TRV07_USER" ;;
    file*) echo "user = ana" > "$user_conf"; where="$user_conf:1"
           out=$("$TRV07" run --db "$db" --no-print NO-SUCH 2>&1 </dev/null); rc=$?; rm -f "$user_conf" ;;
  esac
  check "another user ($how) is refused" 2 "$rc"
  contains "the refusal names where the name came from ($how)" "$where: the batch runs under your login" "$out"
done
check "only the login's run was logged" 1 "$("$TRV07" errors --db "$db" 2>/dev/null | grep -c NO-SUCH)"
out=$("$TRV07" run --db "$db" --user "$(printf 'x%.0s' $(seq 1 21))" --no-print NO-SUCH 2>&1 </dev/null)
check "a user longer than the run holds exits 2" 2 $?
contains "it is named" "--user: the user" "$out"
finish
