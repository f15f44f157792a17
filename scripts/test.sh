#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test:
#   scripts/test.sh              plain build in build/, tests on SQLite, then on a throwaway PostgreSQL
#   scripts/test.sh --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  bash scripts/build.sh "$dir" -DTRV07_SANITIZE=ON -DTRV07_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  bash scripts/build.sh "$dir"
fi
jobs=$(nproc)
echo "== tests on SQLite"
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
if [ -f scripts/test-postgres.sh ]; then
  echo "== tests on PostgreSQL"
  bash scripts/test-postgres.sh "$dir"
fi
