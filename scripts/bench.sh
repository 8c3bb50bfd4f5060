#!/usr/bin/env bash
# Installs what is missing, builds the table benchmark in Release without the
# GUI layers and runs it against SQLite. Arguments go to the program: the
# table sizes RECORDS... (default 10000 100000), --finds N (default 10000),
# --counts N (range counts, default 1000), --sync-records N (appends outside
# a transaction at durability full, default 1000), --durability off|full|both
# (default both), --dir PATH (where the tables go for the run; default
# build/bench/bench, on the same disk as the build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=${VELMORA_JOBS:-$(nproc)}
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=OFF >/dev/null
cmake --build build/bench --target velmora_bench -j "$jobs" >/dev/null
exec build/bench/bench/velmora_bench "$@"
