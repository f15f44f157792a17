# Every command has its help.
. "$(dirname "$0")/lib.sh"
for cmd in "" init-db demo grant "var" "var set" "var get" errors run; do
  # shellcheck disable=SC2086
  out=$("$TRV07" $cmd --help 2>&1); rc=$?
  check "trv07 $cmd --help exits 0" 0 "$rc"
  contains "trv07 $cmd --help" "Usage:" "$out"
done
finish
