# The pages of a mixed batch, byte for byte: page copies, index, a print job,
# a print file (landscape, font override, two copies) and the preview file.
# The runs name the demo's clerk, so the pages do not depend on who runs the test.
# The expected hashes are in pages_golden.sha256 beside this script; a change
# that is meant to change what is printed must change them in the same commit.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
export TZ=UTC
case "$TRV07" in /*) ;; *) TRV07=$PWD/$TRV07 ;; esac
cd "$WORK" || exit 1
"$TRV07" demo --db a.db >/dev/null
mkdir spool
"$TRV07" run --db a.db --user ana --destination MetaFile --output "$WORK/m/p" --print --spool-dir "$WORK/spool" \
  OP-0001 OP-0002 OP-0003 OP-0004 OP-0005 OG-0001:CIG:G MB-0900:MBC </dev/null >/dev/null 2>&1
check "the MetaFile run ends well" 0 "$?"
mv spool/*.pdf m/job.pdf
check "the index lists the copies" "$(printf '%s\r\n' '#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()' \
  "$WORK/m/p001.wmf" "$WORK/m/p002.wmf" "$WORK/m/p003.wmf" "$WORK/m/p004.wmf" "$WORK/m/p005.wmf" | od -c)" \
  "$(od -c < m/p.wsy)"
"$TRV07" demo --db b.db >/dev/null
"$TRV07" run --db b.db --user ana --destination Disco --output "$WORK/d/p" --print --copies 2 --landscape \
  --font "Times New Roman,10,255,700" OP-0001 OP-0002 OG-0001:CIG:G MB-0900:MBC </dev/null >/dev/null 2>&1
check "the Disco run ends well" 0 "$?"
"$TRV07" demo --db c.db >/dev/null
# The preview asks on a terminal: one is given to it, and it is told no.
echo n | script -qec "'$TRV07' run --db c.db --user ana --output '$WORK/v/p' OP-0001 OP-0003 OG-0001:CIG:G" /dev/null >/dev/null 2>&1
check "the preview was written" yes "$([ -s v/p-preview.pdf ] && echo yes || echo no)"
actual=$(sha256sum m/p001.wmf m/p002.wmf m/p003.wmf m/p004.wmf m/p005.wmf m/job.pdf d/p v/p-preview.pdf)
expected=$(cat "$HERE/pages_golden.sha256")
check "every page file is byte for byte as before" "$expected" "$actual"
finish
