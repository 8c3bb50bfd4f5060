/*
 * Draws pseudo-random numbers from one engine shared by the process. It starts from a fixed seed,
 * so runs that never reseed it repeat the same sequence.
 */
#include "platform/rtl/random.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>

namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937 engine{5489u};
};

Generator& TheGenerator() {
  static Generator g;
  return g;
}

}  // namespace

void Randomize() {
  auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Takes no lock here: SetRandSeed locks the mutex, and std::mutex cannot be locked twice by one
  // thread.
  SetRandSeed(static_cast<std::uint32_t>(ticks ^ (ticks >> 32) ^ (static_cast<std::uint64_t>(getpid()) << 16)));
}

void SetRandSeed(std::uint32_t seed) {
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.engine.seed(seed);
}

int Random(int range) {
  if (range <= 0) return 0;
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> lock(g.mutex);
  // Both bounds are inclusive, so a range of 6 gives 0 to 5.
  return std::uniform_int_distribution<int>(0, range - 1)(g.engine);
}

double Random() {
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> lock(g.mutex);
  return std::uniform_real_distribution<double>(0.0, 1.0)(g.engine);
}
