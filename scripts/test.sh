#!/usr/bin/env bash
# Installs what is missing, builds everything in Release (assertions on) and runs
# every test headless (the build and the tests also check that Qt stays inside
# the GUI backend); then, on a machine with four processors or more, builds
# everything again with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test under them, the GUI's included. VELMORA_SANITIZE_TESTS=1 runs that
# second pass on any machine, =0 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
trap 'echo "Test run: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"' EXIT

bash scripts/deps.sh
# VELMORA_JOBS caps the parallel jobs (default: one per processor).
jobs=${VELMORA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 300)

# The sanitizer build doubles the work; on a two-processor machine it would push
# the whole run past twenty minutes.
sanitize=${VELMORA_SANITIZE_TESTS:-}
if [ -z "$sanitize" ]; then
  if [ "$(nproc)" -ge 4 ]; then sanitize=1; else sanitize=0; fi
fi
if [ "$sanitize" != 1 ]; then
  echo "Sanitizer pass skipped on $(nproc) processors (VELMORA_SANITIZE_TESTS=1 runs it)."
  exit 0
fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
cmake --build build/asan -j "$jobs"
# Leaks inside the desktop's own libraries (fonts, the display connection) are
# theirs, not ours: scripts/lsan.supp names them.
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../../scripts/lsan.supp" \
  ctest --output-on-failure -j "$jobs" --timeout 600)
