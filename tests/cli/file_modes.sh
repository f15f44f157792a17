# Files that hold bank data are the owner's only, whatever the umask: page
# copies, index, marker, print file, print jobs, notices and their folders;
# the outbox is made only when a notice is kept; a setting gives other modes.
. "$(dirname "$0")/lib.sh"
demo_db modes
"$TRV07" var set --db "$DB" RPT:DirEnviaPago pagos@empresa.example >/dev/null
umask 000
"$TRV07" run --db "$DB" --param '|1' --destination Email --no-print --output "$WORK/e/x/c" OP-0001 OP-0002 >/dev/null 2>&1 </dev/null
"$TRV07" run --db "$DB" --param '|1' --destination Disco --print --output "$WORK/d/p" OP-0001 >/dev/null 2>&1 </dev/null
mkdir -m 777 "$WORK/spool"
"$TRV07" run --db "$DB" --param '|1' --destination Archivo --print --spool-dir "$WORK/spool" --output "$WORK/a/m" OP-0001 \
  >/dev/null 2>&1 </dev/null
mode() { stat -c %a "$1" 2>/dev/null || echo missing; }
# case: file or folder; its mode
cases="e|700
e/x|700
e/x/c001.wmf|600
e/x/c002.wmf|600
e/x/c.wsy|600
e/x/outbox|700
d/p|600
a/m.syt|600"
while IFS='|' read -r f m; do check "$f" "$m" "$(mode "$WORK/$f")"; done <<< "$cases"
check "each notice is the owner's only" "600 600" "$(for f in "$WORK"/e/x/outbox/*.eml; do mode "$f"; done | tr '\n' ' ' | sed 's/ $//')"
check "the print job is the owner's only" 600 "$(mode "$(ls "$WORK"/spool/*.pdf | head -1)")"
check "no outbox where no notice was kept" no "$([ -e "$WORK/d/outbox" ] && echo yes || echo no)"

# Another mode, from a setting.
TRV07_FILE_MODE=640 "$TRV07" run --db "$DB" --param '|1' --destination MetaFile --no-print --output "$WORK/g/c" OP-0001 \
  >/dev/null 2>&1 </dev/null
check "the setting's file mode" 640 "$(mode "$WORK/g/c001.wmf")"
check "the setting's folder mode" 750 "$(mode "$WORK/g")"
out=$("$TRV07" run --db "$DB" --file-mode 066 OP-0001 2>&1 </dev/null)
check "a mode that keeps the owner out is refused" 2 "$?"
contains "it is named" '--file-mode: "066" is no file mode' "$out"
finish
