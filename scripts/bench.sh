#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release without the GUI
# layers and runs the table benchmark against SQLite. Arguments go to the
# program: --records N (default 100000), --finds N (default 10000),
# --dir PATH (where the tables go; default a new directory under /var/tmp).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=${VELMORA_JOBS:-$(nproc)}
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=OFF >/dev/null
cmake --build build/bench --target velmora_bench_tables -j "$jobs" >/dev/null
exec build/bench/bench/velmora_bench_tables "$@"
