// Map kill stress: a process saving two maps by turns to one file, killed
// with SIGKILL at random moments, KILLS times (default 300), each kill
// followed by the next user, by turns a reader and a writer
// (bench/mapkillstress.h). Prints the figures; exits non-zero when a map
// read back was mixed or unreadable, or a temporary or set-aside file
// outlived the next read or save.
//
//   velmora_map_kill_stress [KILLS] [--seed N] [--dir PATH]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/mapkillstress.h"
#include "gui/forms.h"

int main(int argc, char** argv) {
  int kills = 300;
  unsigned seed = 1;
  std::string parent = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc) parent = argv[++i];
    else kills = std::atoi(a.c_str());
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application()->Initialize(argc, argv);
  const std::string dir = parent + "/velmora-map-kill-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  mapkillstress::Figures f;
  mapkillstress::Run(dir, kills, seed, f);
  std::printf("kills                                    %d\n", f.kills);
  std::printf("kills that left a temporary or set-aside %d\n", f.left_something);
  std::printf("  of them after the old map was set aside %d\n", f.in_renames);
  std::printf("maps read back mixed                     %d\n", f.mixed);
  std::printf("maps that could not be read back         %d\n", f.unreadable);
  std::printf("files left after the next read           %d\n", f.left_after_read);
  std::printf("files left after the next save           %d\n", f.left_after_save);
  std::printf("next saves that failed                   %d\n", f.saves_failed);
  for (size_t i = 0; i < f.problems.size() && i < 20; ++i) std::printf("  %s\n", f.problems[i].c_str());
  if (getenv("KEEP") == nullptr) std::filesystem::remove_all(dir);
  return f.Sound() ? 0 : 1;
}
