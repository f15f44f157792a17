# How the program answers a command line: version, unknown words with the
# closest valid one, refusals in reading order, destinations in any capitals.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null

out=$("$TRV07" --version); check "--version exits 0" 0 $?
case "$out" in "trv07 "[0-9]*) ;; *) echo "FAIL: --version printed: $out"; failures=$((failures + 1)) ;; esac
check "--version is one line" 1 "$(printf '%s\n' "$out" | wc -l)"

# word typed | expected exit | text expected in the answer
while IFS='|' read -r line rc text; do
  # shellcheck disable=SC2086
  out=$("$TRV07" $line 2>&1 </dev/null); got=$?
  check "trv07 $line exits $rc" "$rc" "$got"
  contains "trv07 $line" "$text" "$out"
done <<'CASES'
rn|2|unknown command "rn" (did you mean "run"?)
--bogus|2|unknown option "--bogus" for "trv07"
var lst --db x|2|unknown command "var lst" (did you mean "list"?)
run --db x --destinaton Email|2|unknown option "--destinaton" for "trv07 run" (did you mean "--destination"?)
run --bogus|2|unknown option "--bogus"
|2|a command is needed
var|2|var: a command is needed (set, get, list)
CASES

# Every problem is named, in the order of the line; the missing database last.
out=$("$TRV07" run --copies 0 --bogus --destination Emial 2>&1); rc=$?
check "refusals exit 2" 2 "$rc"
first=$(printf '%s\n' "$out" | head -1)
contains "the first word's problem comes first" "--copies" "$first"
out=$("$TRV07" run --destination Emial --bogus --db "$db" 2>&1)
contains "an unknown option before a bad value" "--bogus" "$(printf '%s\n' "$out" | head -1)"
out=$("$TRV07" run --output "$WORK/o/c" --destination Emial --db "$db" OP-0001 2>&1); rc=$?
check "an unknown destination exits 2" 2 "$rc"
contains "it is named with the closest choice" '"Emial" is none of Pantalla, Disco, Archivo, MetaFile, Email (did you mean "Email"?)' "$out"
check "nothing was posted" "" "$("$TRV07" errors --db "$db" 2>/dev/null)"
check "the order still waits" 1 "$("$TRV07" orders --db "$db" | grep -c '^OP-0001 ')"
out=$("$TRV07" run 2>&1); rc=$?
check "no database exits 2" 2 "$rc"
contains "it says where a database can come from" "no host database: give --db, set TRV07_DB" "$out"

# Any capitals give the dialog's own spelling: "disco" prints to the print file.
"$TRV07" run --db "$db" --destination disco --output "$WORK/p/chq" --print OP-0001 >/dev/null 2>&1 </dev/null
check "disco prints into the print file as Disco does" yes "$([ -s "$WORK/p/chq" ] && echo yes || echo no)"
"$TRV07" run --db "$db" --destination METAFILE --output "$WORK/m/chq" --no-print OP-0002 >/dev/null 2>&1 </dev/null
check "METAFILE writes the page images" yes "$([ -s "$WORK/m/chq001.wmf" ] && [ -s "$WORK/m/chq.wsy" ] && echo yes || echo no)"

out=$("$TRV07" run --help)
contains "run's help says flag 0 posts before any preview" "POSTS every order to the ledger as it is printed, before any preview" "$(printf '%s' "$out" | tr -s ' \n' '  ')"
finish
