# Shared by end-to-end scripts of the older form (new cases are files of tests/cases/): a fresh folder, the program, checks.
set -u
TRV07=${1:?the trv07 program}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trv07-cli-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The program's settings come from this test alone: no settings file of the
# machine or the person running the tests, no TRV07_* variable of theirs.
for v in $(env | sed -n 's/^\(TRV07_[A-Z_]*\)=.*/\1/p'); do
  [ "$v" = TRV07_SOURCE_DIR ] || unset "$v"
done
unset PRINTER
export XDG_CONFIG_HOME=$WORK/config TRV07_SYSTEM_CONF=$WORK/system.conf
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
# A fresh host database holding the demo data, in $DB: a SQLite file, or a
# schema of its own on the PostgreSQL server of TRV07_TEST_PG when set.
demo_db() {  # demo_db NAME
  if [ -n "${TRV07_TEST_PG:-}" ]; then
    local sep='?'
    case "$TRV07_TEST_PG" in *\?*) sep='&' ;; esac
    DB="$TRV07_TEST_PG${sep}options=-csearch_path%3Dt_$(printf '%s' "$1-$$-$RANDOM-$WORK" | md5sum | cut -c1-20)"
  else
    DB=$WORK/$1.db
  fi
  "$TRV07" demo --db "$DB" >/dev/null || { echo "FAIL: demo database $1"; exit 1; }
}
# Runs one SQL statement on $DB as another program would; rows come out
# with their columns separated by tabs.
sql() {  # sql STATEMENT
  if [ -n "${TRV07_TEST_PG:-}" ]; then
    psql "$DB" -X -q -A -t -F "$(printf '\t')" -v ON_ERROR_STOP=1 -c "$1"
  else
    sqlite3 -bail -separator "$(printf '\t')" "$DB" "$1"
  fi
}
