#!/usr/bin/env bash
# Installs what is missing, builds everything in Release (assertions on) and runs
# every test headless; then builds the platform and engine layers with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs their tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# VELMORA_JOBS caps the parallel jobs (default: one per processor).
jobs=${VELMORA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_GUI=OFF
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --timeout 600 -L "platform|engine")
