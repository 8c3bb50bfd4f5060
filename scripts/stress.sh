#!/usr/bin/env bash
# Stress runs of the table engine, far beyond what the test suite does in
# its bounded, seeded share:
#   - many processes on one table (bench/conc_stress.cpp, Release build);
#   - map saves killed at random moments (bench/map_kill_stress.cpp,
#     Release build);
#   - randomly damaged table files and hostile filter texts, by the
#     thousand, under the address and undefined-behaviour sanitizers (the
#     test suite's own harnesses, scaled up through their environment
#     variables, in shards with their own seeds; a shard that crashes, hangs
#     or reports stops with its trial printed).
#
#   scripts/stress.sh [conc|damage|texts|maps|all]   (default all)
# Environment: PROCS, OPS (8 x 2000), MAP_KILLS (300), DAMAGE_TRIALS (100000), TEXTS (100000),
# SHARDS (3), SHARD_TIMEOUT seconds (3600), VELMORA_JOBS (3).
set -uo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${VELMORA_JOBS:-3}
shards=${SHARDS:-3}
timeout_s=${SHARD_TIMEOUT:-3600}
status=0

if [[ $what == conc || $what == all ]]; then
  cmake -S . -B build/stress -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=OFF >/dev/null
  cmake --build build/stress --target velmora_conc_stress -j "$jobs" >/dev/null
  build/stress/bench/velmora_conc_stress --procs "${PROCS:-8}" --ops "${OPS:-2000}" --dir build/stress/conc || status=1
fi

if [[ $what == maps || $what == all ]]; then
  # The planner's own Release build (the run and test commands use it too).
  [[ -f build/release/CMakeCache.txt ]] || cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target velmora_map_kill_stress -j "$jobs" >/dev/null
  build/release/bench/velmora_map_kill_stress "${MAP_KILLS:-300}" --dir build/release || status=1
fi

if [[ $what == damage || $what == texts || $what == all ]]; then
  cmake -S . -B build/stress-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
    -DVELMORA_GUI=OFF >/dev/null
  cmake --build build/stress-san --target engine_tests -j "$jobs" >/dev/null
  tests=build/stress-san/tests/engine_tests
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_shards() {  # name filter variable total
    local name=$1 filter=$2 variable=$3 total=$4 per pids=() failed=0
    per=$(((total + shards - 1) / shards))
    for ((s = 0; s < shards; ++s)); do
      (env "$variable=$per" VELMORA_DAMAGE_SEED=$((20261212 + s)) VELMORA_FUZZ_SEED=$((20261212 + s)) timeout "$timeout_s" "$tests" \
        --gtest_filter="$filter" >"build/stress-san/$name-$s.log" 2>&1) &
      pids+=($!)
    done
    for ((s = 0; s < shards; ++s)); do
      if ! wait "${pids[$s]}"; then
        failed=1
        echo "$name shard $s failed (crash, hang, sanitizer report or escaped error):"
        grep -E "trial [0-9]+:|escaped|ERROR: |runtime error" "build/stress-san/$name-$s.log" | tail -5
      fi
    done
    echo "$name: $((per * shards)) under the sanitizers in $shards shards, $([[ $failed == 0 ]] && echo clean || echo FAILED)"
    return $failed
  }
  if [[ $what == damage || $what == all ]]; then
    run_shards damage 'TableDamage.RandomlyDamaged*' VELMORA_DAMAGE_TRIALS "${DAMAGE_TRIALS:-100000}" || status=1
  fi
  if [[ $what == texts || $what == all ]]; then
    run_shards texts 'FilterFuzz.RandomTexts*' VELMORA_FUZZ_RUNS "${TEXTS:-100000}" || status=1
  fi
fi
exit $status
