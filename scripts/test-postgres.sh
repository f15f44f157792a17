#!/usr/bin/env bash
# Runs the test suite of BUILD_DIR against a throwaway PostgreSQL server:
# starts it, runs ctest with TRV07_TEST_PG set to its address, stops it.
# Extra arguments go to ctest.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGS...]" >&2; exit 2; }
BUILD=$1
shift
HERE=$(cd -- "$(dirname -- "$0")" && pwd -P)
D=$(mktemp -d "${TMPDIR:-/tmp}/trv07-pg.XXXXXX")
trap '"$HERE/pg-stop.sh" "$D"' EXIT
TRV07_TEST_PG=$("$HERE/pg-start.sh" "$D")
export TRV07_TEST_PG
echo "test-postgres: server in $D" >&2
ctest --test-dir "$BUILD" --output-on-failure -j "${TRV07_TEST_JOBS:-$(nproc)}" "$@"
