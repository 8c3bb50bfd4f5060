#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it with DATA_DIR (default
# ~/Velmora) as its data directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$HOME/Velmora}

bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" -j "${VELMORA_JOBS:-$(nproc)}" --target velmora
mkdir -p "$data"
cd "$data"
exec "$root/build/release/app/velmora"
