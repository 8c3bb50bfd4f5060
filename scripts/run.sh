#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it with DATA_DIR (default
# ~/Velmora) as its data directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$HOME/Velmora}
build="$root/build/release"

bash "$root/scripts/deps.sh"
# Configure only a build tree that has never been configured: ninja itself
# runs cmake again when a CMakeLists.txt changed, so a built, unchanged tree
# goes straight to the no-op build below.
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "${VELMORA_JOBS:-$(nproc)}" --target velmora
mkdir -p "$data"
cd "$data"
exec "$build/app/velmora"
