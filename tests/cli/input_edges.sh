# Input read strictly, and paths the run cannot name its files by refused
# before anything is opened: the message names what is wrong and never
# echoes a raw control byte.
. "$(dirname "$0")/lib.sh"
case "$TRV07" in /*) ;; *) TRV07=$PWD/$TRV07 ;; esac
cd "$WORK" || exit 1  # relative paths, should one be taken, land in the test's own folder
demo_db input
mkdir -p "$WORK/sel"
printf '\357\273\277OP-0001\n' > "$WORK/sel/bom"
printf 'OP-0001\nOP-\001X\n' > "$WORK/sel/control"
printf 'OP-\000X\n' > "$WORK/sel/nul"
printf 'OP-\300\257X\n' > "$WORK/sel/overlong"
printf 'OP-\355\240\200\n' > "$WORK/sel/surrogate"
{ printf 'OP-0001\n'; head -c 5000 /dev/zero | tr '\0' 'x'; printf '\n'; } > "$WORK/sel/longline"
# case: selection file; exit status; what the message says ("" = no message)
cases="bom|0|
control|2|control:2: the consecutive \"OP-\\x01X\" holds a control character
nul|2|nul:1: the consecutive \"OP-\\x00X\" holds a control character
overlong|2|overlong:1: the consecutive \"OP-\\xC0\\xAFX\" is not UTF-8
surrogate|2|surrogate:1: the consecutive \"OP-\\xED\\xA0\\x80\" is not UTF-8
longline|2|longline:2: line longer than 4096 bytes
/dev/zero|2|/dev/zero: larger than 16 MiB: not a selection file"
while IFS='|' read -r f rc expected; do
  case "$f" in /*) path=$f ;; *) path=$WORK/sel/$f ;; esac
  out=$(timeout 60 "$TRV07" run --db "$DB" --param '|1' --no-print --selection "$path" 2>&1 </dev/null)
  check "$f: exit status" "$rc" "$?"
  [ -n "$expected" ] && contains "$f: the message" "$expected" "$out"
  check "$f: no raw control byte in the message" "" "$(printf '%s' "$out" | tr -d '\n' | LC_ALL=C grep -c '[[:cntrl:]]' | grep -v '^0$')"
done <<< "$cases"
check "a byte-order mark is no part of the first consecutive" "" "$("$TRV07" errors --db "$DB" 2>/dev/null)"

# Paths: output base, outbox and the folder of page images.
long=$WORK/$(head -c 240 /dev/zero | tr '\0' 'x')
ctl=$(printf 'o/a\001b')
# case: option or variable; its value; what the message says
cases="--output|$ctl|--output: the base path \"o/a\\x01b\" holds a control character
--output|o/日本/c|--output: the base path \"o/日本/c\" holds characters that Windows-1252 cannot hold
--outbox|$WORK/buzón/日本|--outbox: the folder \"$WORK/buzón/日本\" holds characters that Windows-1252 cannot hold
TMPDIR|$WORK/日本|TMPDIR: the folder for page images \"$WORK/日本\" holds characters that Windows-1252 cannot hold
TMPDIR|$long|is too long: its page images' paths would have"
while IFS='|' read -r opt value expected; do
  if [ "$opt" = TMPDIR ]; then
    out=$(TMPDIR=$value "$TRV07" run --db "$DB" --no-print --destination MetaFile --output "$WORK/m/c" OP-0001 2>&1 </dev/null)
  else
    out=$("$TRV07" run --db "$DB" --no-print --destination Email "$opt" "$value" OP-0001 2>&1 </dev/null)
  fi
  check "$opt $value: refused" 2 "$?"
  contains "$opt: the message" "$expected" "$out"
done <<< "$cases"
check "nothing was posted" 0 "$(sql "SELECT COUNT(*) FROM MCH WHERE MCPCNS = 'OP-0001'")"
check "no page was copied" no "$([ -e "$WORK/m/c001.wmf" ] && echo yes || echo no)"
finish
