// Map saves killed at random moments: one round forks a process that saves
// two maps by turns to one file, over and over, and kills it with SIGKILL
// after a random delay (up to about two saves long, so that kills land while
// pictures are written, while the files are put in place and between
// saves). The two maps differ in every file: each picture's size, the label
// texts. After the kill the next user comes, by turns a reader (the map is
// opened) and a writer (the map is saved over, then opened):
//   - every map read back is one of the two whole, with only its own
//     pictures: a picture of the other map is a mixed map;
//   - after the next save no temporary and no set-aside file is left.
//
// Used by the map save test (a few rounds) and by the map kill-stress
// program (many).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/images.h"
#include "planner/printcentre/mapfile.h"
#include "platform/os/files.h"

namespace mapkillstress {

using planner::TMapObject;

struct Figures {
  int kills = 0;
  int left_something = 0;       // kills that left a temporary or a set-aside map
  int in_renames = 0;           // of them, kills after the old map was set aside
  int mixed = 0;                // maps read back with a picture of the other map: must stay 0
  int unreadable = 0;           // maps that could not be read back: must stay 0
  int left_after_read = 0;      // files left after the next reader: must stay 0
  int left_after_save = 0;      // files left after the next save: must stay 0
  int saves_failed = 0;         // the next user's saves that failed: must stay 0
  std::vector<std::string> problems;
  bool Sound() const {
    return mixed == 0 && unreadable == 0 && left_after_read == 0 && left_after_save == 0 && saves_failed == 0 &&
           problems.empty();
  }
};

// Two maps of three pictures and some labels each, differing in every file.
class Maps {
 public:
  Maps() {
    for (int m = 0; m < 2; ++m) {
      for (int i = 0; i < 3; ++i) {
        const Integer w = 60 + 40 * i + m * 7, h = 40 + 30 * i + m * 5;
        auto b = std::make_unique<TBitmap>(w, h);
        b->Canvas()->Brush()->SetColor(m ? clBlue : clRed);
        b->Canvas()->FillRect(Rect(0, 0, w, h));
        b->Canvas()->SetPixel(i, i, clBlack);
        TMapObject image;
        image.image = true;
        image.name = "Image" + std::to_string(i + 1);
        image.left = 260 + 20 * i;
        image.top = 60 + 20 * i;
        image.width = w;
        image.height = h;
        objects_[m].push_back(image);
        bitmaps_[m].push_back(std::move(b));
      }
      for (int i = 0; i < 4; ++i) {
        TMapObject label;
        label.name = "Label" + std::to_string(i + 1);
        label.text = std::string(m ? "Reception hall " : "Church ") + std::to_string(i);
        label.left = 240 + 10 * i;
        label.top = 30 + 10 * i;
        label.font_name = "Arial";
        objects_[m].push_back(label);
      }
    }
  }
  void Save(const std::string& path, int m) const {
    std::vector<const TBitmap*> pictures;
    for (const auto& b : bitmaps_[m]) pictures.push_back(b.get());
    planner::WriteMapFile(path, objects_[m], pictures);
  }
  // Which of the two a map read back is, -1 for neither (a mixture).
  int Which(const std::vector<TMapObject>& read) const {
    for (int m = 0; m < 2; ++m) {
      if (read.size() != objects_[m].size()) continue;
      bool same = true;
      for (size_t i = 0; i < read.size() && same; ++i) {
        const TMapObject& want = objects_[m][i];
        same = read[i].name == want.name && read[i].text == want.text;
        if (same && want.image)
          same = read[i].picture && read[i].picture->Width() == want.width && read[i].picture->Height() == want.height;
      }
      if (same) return m;
    }
    return -1;
  }

 private:
  std::vector<TMapObject> objects_[2];
  std::vector<std::unique_ptr<TBitmap>> bitmaps_[2];
};

// The temporaries and set-aside maps in the folder.
inline std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const os::DirEntry& e : os::ListDirectory(dir, "*"))
    if (os::IsReplaceLeftover(e.name)) out.push_back(e.name);
  return out;
}

// `kills` rounds on dir/plan.csv.
inline void Run(const std::string& dir, int kills, unsigned seed, Figures& f) {
  const std::string map = dir + "/plan.csv";
  const Maps maps;
  // How long a save takes here, so that the kills spread over whole saves.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) maps.Save(map, i % 2);
  const long save_us = std::max<long>(
      200, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 4);
  std::mt19937 random(seed);
  int last = 1;  // the map saved last
  for (int round = 0; round < kills; ++round) {
    auto note = [&](const std::string& what) {
      f.problems.push_back("round " + std::to_string(round) + ": " + what);
    };
    const pid_t pid = fork();
    if (pid == 0) {
      for (int m = 1 - last;; m = 1 - m) {
        try {
          maps.Save(map, m);
        } catch (...) {
          _exit(3);
        }
      }
    }
    usleep(static_cast<useconds_t>(random() % (2 * save_us + 1)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ++f.kills;
    if (!WIFSIGNALED(status)) note("the writer ended by itself");
    const std::vector<std::string> left = Leftovers(dir);
    if (!left.empty()) ++f.left_something;
    for (const std::string& name : left)
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
        ++f.in_renames;
        break;
      }
    auto read = [&] {
      try {
        const int which = maps.Which(planner::ReadMapFile(map));
        if (which < 0) {
          ++f.mixed;
          note("a map with pictures of the other map");
        }
      } catch (const std::exception& e) {
        ++f.unreadable;
        note(std::string("not read back: ") + e.what());
      }
    };
    // By turns the next user reads first, or saves first.
    if (round % 2 == 0) {
      read();
      if (!Leftovers(dir).empty()) ++f.left_after_read;
    }
    last = static_cast<int>(random() % 2);
    try {
      maps.Save(map, last);
    } catch (const std::exception& e) {
      ++f.saves_failed;
      note(std::string("the next save failed: ") + e.what());
    }
    if (!Leftovers(dir).empty()) {
      ++f.left_after_save;
      note("left after the next save: " + Leftovers(dir).front());
    }
    if (round % 2 == 1) read();
  }
}

}  // namespace mapkillstress
