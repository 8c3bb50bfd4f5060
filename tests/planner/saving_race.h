// Two planners saving one file at the same moment: two child processes save
// over and over while this process reads, as a third planner (or the print
// centre) would. What each side met is counted for the test to judge.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/exceptions.h"

namespace plannertest {

struct SavingRace {
  int failed_saves[2] = {0, 0};  // saves told they failed
  bool torn_after_save[2] = {false, false};  // a save told it succeeded, then no whole file
  bool writer_ended[2] = {false, false};     // the process came back with its report
  int reads = 0;
  int torn_reads = 0;  // reads here that found no whole file
};

// Writer w (0 or 1) saves `rounds` times with save(w), raising on failure;
// after each save it counts, whole() tells whether the file now read is one
// whole save of either writer (false, or raising, when it is not).
inline SavingRace RaceTwoSavers(int rounds, const std::function<void(int writer)>& save,
                                const std::function<bool()>& whole) {
  auto is_whole = [&whole] {
    try {
      return whole();
    } catch (const Exception&) {
      return false;
    }
  };
  SavingRace race;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    if (writers[w] != 0) continue;
    // The report is the exit status: 100 for a torn file after a save told
    // it succeeded, else how many saves were told they failed.
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
      try {
        save(w);
      } catch (const Exception&) {
        ++failed;
        continue;
      }
      if (!is_whole()) _exit(100);
    }
    _exit(failed > 99 ? 99 : failed);
  }
  for (bool running = true; running;) {
    running = false;
    for (pid_t pid : writers) running |= waitpid(pid, nullptr, WNOHANG | WNOWAIT) == 0;
    if (!is_whole()) ++race.torn_reads;
    ++race.reads;
  }
  for (int w = 0; w < 2; ++w) {
    int status = 0;
    if (waitpid(writers[w], &status, 0) != writers[w] || !WIFEXITED(status)) continue;
    race.writer_ended[w] = true;
    if (WEXITSTATUS(status) == 100) race.torn_after_save[w] = true;
    else race.failed_saves[w] = WEXITSTATUS(status);
  }
  return race;
}

// Every save was told the truth and every read found one whole save.
inline void ExpectOnlyWholeSaves(const SavingRace& race) {
  for (int w = 0; w < 2; ++w) {
    EXPECT_TRUE(race.writer_ended[w]) << "writer " << w;
    EXPECT_EQ(race.failed_saves[w], 0) << "saves of writer " << w << " told they failed";
    EXPECT_FALSE(race.torn_after_save[w]) << "writer " << w << " told its save succeeded, then no whole file";
  }
  EXPECT_EQ(race.torn_reads, 0) << "of " << race.reads << " reads";
}

}  // namespace plannertest
