// The start every planner benchmark shares: its arguments ([COUNT] [--keep
// DIR]), the data directory (a fresh one under /tmp, or DIR kept afterwards),
// the toolkit (offscreen unless a platform is named), the dataset layer, and
// the shared data module with the windows whose fonts a new settings record
// takes. The benchmark then opens its tables there.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/planner_data.h"

namespace benchsupport {

struct TPlannerBench {
  int count = 2000;
  std::string keep;  // the directory to leave the data in, empty for a temporary one
  std::string dir;
  std::unique_ptr<TForm> windows;
};

// False when the data directory cannot be made. `name` names the temporary
// directory; counts below `min_count` are raised to it.
inline bool StartPlannerBench(int argc, char** argv, const char* name, TPlannerBench& b, int min_count = 1) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) b.keep = argv[++i];
    else b.count = std::max(min_count, std::atoi(argv[i]));
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (b.keep.empty()) {
    std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    b.dir = tmpl;
  } else {
    std::filesystem::create_directories(b.keep);
    b.dir = std::filesystem::absolute(b.keep).string();
  }
  Application()->Initialize(argc, argv);
  b.windows = MakePlannerDataModule(b.dir);
  return true;
}

}  // namespace benchsupport
