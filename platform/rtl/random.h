// Random numbers for the whole process: one generator behind a lock.
#pragma once

#include <cstdint>

// Seeds from the clock and the process.
void Randomize();
void SetRandSeed(std::uint32_t seed);
// 0 <= result < range (0 when range <= 0).
int Random(int range);
// 0 <= result < 1.
double Random();
