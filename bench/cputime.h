// What the engine-against-SQLite benchmarks share: processor time (the
// machine is shared, so wall time would measure the neighbours too) and
// their command line, a size and a folder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

// Processor milliseconds `work` takes.
inline double CpuMs(const std::function<void()>& work) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  const double start = now();
  work();
  return now() - start;
}

// The median of some measurements (the mean of the middle two for an even
// count); sorts them.
inline double Median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// [SIZE] [--dir PATH]: what is not given keeps its default.
inline void ParseSizeAndDir(int argc, char** argv, int& size, std::string& dir) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
      dir = argv[++i];
    else
      size = std::atoi(argv[i]);
  }
}

}  // namespace benchsupport
