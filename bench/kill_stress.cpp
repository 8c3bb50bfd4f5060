// Kill stress: a writer on a shared guest table killed with SIGKILL at random
// moments, ROUNDS times (default 1,000), each kill followed by the next
// user's open (which finishes or undoes a commit left behind), a repair where
// the table was refused as damaged, and a check of every invariant and every
// acknowledged change (bench/killstress.h). Every other round the writer has
// a journal budget of 2 KB and transactions of up to 16 changes, so that
// kills land while it spills and while it commits. Prints the figures; exits
// non-zero when a table opened silently damaged, a repair failed, an
// acknowledged change was lost or a change was left part done.
//
//   velmora_kill_stress [ROUNDS] [--seed N] [--dir PATH]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/killstress.h"

int main(int argc, char** argv) {
  int rounds = 1000;
  unsigned seed = 1;
  std::string parent = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc) parent = argv[++i];
    else rounds = std::atoi(a.c_str());
  }
  std::string dir = parent + "/velmora-kill-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  vdb::InitializeVDB();
  const std::string base = dir + "/Guests";
  killstress::CreateTable(base);
  killstress::Model model;
  killstress::Figures f;
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round)
    killstress::Round(base, dir + "/writer.log", model, random(), round, static_cast<int>(random() % 4),
                      random() % 5000, f, round % 2 == 0 ? killstress::WriterShape{} : killstress::WriterShape{2048, 16});
  size_t live = 0;
  for (auto& [name, g] : model) live += g.has_value();
  std::printf("kills                            %d\n", f.rounds);
  std::printf("changes acknowledged before kills %d\n", f.acknowledged);
  std::printf("kills that left a spill file      %d\n", f.journalLeft);
  std::printf("changes under way found finished  %d\n", f.underWayFinished);
  std::printf("opened sound without repair       %d\n", f.openedSound);
  std::printf("refused as damaged, repaired      %d\n", f.flaggedAndRepaired);
  std::printf("opened silently damaged           %d\n", f.openedDamaged);
  std::printf("repairs that failed or left damage %d\n", f.unrepairable);
  std::printf("changes lost or left part done    %d\n", f.lostOrChanged);
  std::printf("records in the table at the end   %zu\n", live);
  for (size_t i = 0; i < f.problems.size() && i < 20; ++i) std::printf("  %s\n", f.problems[i].c_str());
  vdb::ExitVDB();
  if (getenv("KEEP") == nullptr) std::filesystem::remove_all(dir);
  return f.openedDamaged == 0 && f.unrepairable == 0 && f.lostOrChanged == 0 && f.problems.empty() ? 0 : 1;
}
