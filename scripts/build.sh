#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# Parallel jobs: the processors that are idle now (a busy machine gets fewer), at least 2;
# TRV07_BUILD_JOBS sets the number outright.
jobs=${TRV07_BUILD_JOBS:-$(awk -v n="$(nproc)" '{ j = int(n - $1); if (j < 2) j = 2; print j }' /proc/loadavg)}
cmake --build "$dir" -j"$jobs"
