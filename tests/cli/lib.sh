# Shared by end-to-end scripts of the older form (new cases are files of tests/cases/): a fresh folder, the program, checks.
set -u
TRV07=${1:?the trv07 program}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trv07-cli-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The program's settings come from this test alone: no settings file of the
# machine or the person running the tests, no TRV07_* variable of theirs.
export XDG_CONFIG_HOME=$WORK/config TRV07_SYSTEM_CONF=$WORK/system.conf
for v in $(env | sed -n 's/^\(TRV07_[A-Z_]*\)=.*/\1/p'); do
  [ "$v" = TRV07_SOURCE_DIR ] || unset "$v"
done
unset PRINTER
failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}
contains() {  # contains DESCRIPTION NEEDLE HAYSTACK
  case "$3" in
    *"$2"*) ;;
    *) echo "FAIL: $1: \"$2\" not in:"; echo "$3"; failures=$((failures + 1)) ;;
  esac
}
finish() {
  [ "$failures" -eq 0 ] && echo "ok" && exit 0
  exit 1
}
