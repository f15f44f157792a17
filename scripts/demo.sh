#!/usr/bin/env bash
# Installs what the project needs, builds it, makes a demo host database and
# runs a real batch over it: the good orders are posted and their cheque pages
# written as page images with their index under out/, the faulty ones logged.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
mkdir -p out
rm -f out/demo.db out/demo.db-wal out/demo.db-shm
./build/cli/trv07 demo --db out/demo.db
./build/cli/trv07 run --db out/demo.db --destination MetaFile --output out/cheques --no-print \
  OP-0001 OP-0002 OP-0003 OP-0004 OP-0005 OG-0001:CIG:G MB-0900:MBC || true
echo "== error log"
./build/cli/trv07 errors --db out/demo.db
echo "== files"
ls -l out/
