// Saving and opening maps as the couple does it, by the editor's buttons: a
// map of labels only, a map opened over the one on screen, a save over an
// existing map; and two editors saving one map at the same moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/mapkillstress.h"
#include "gui/clipbrd.h"
#include "gui/dialogs.h"
#include "planner/core/globals.h"
#include "planner/printcentre/mapfile.h"
#include "planner/printcentre/mapform.h"
#include "platform/os/files.h"
#include "platform/rtl/streams.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/printcentre/map_fixture.h"
#include "tests/planner/qt_app.h"
#include "tests/planner/saving_race.h"
#include "tests/support/tempdir.h"

namespace {

using maptest::Picture;
using planner::TMapForm;
using planner::TMapObject;

// What the editor asked, "caption|text" each.
std::vector<std::string> Asked(const TScriptedDialogs& d) {
  std::vector<std::string> out;
  for (const TMessageBoxRequest& m : d.Messages()) out.push_back(m.caption + "|" + m.text);
  return out;
}

class MapSaving : public maptest::MapEditor {
 protected:
  // A map whose second label says `caption`, saved by the button under a
  // new name; its bytes.
  std::string SaveNewMap(TScriptedDialogs& dialogs, const std::string& path, const std::string& caption) {
    form_->Label2->SetCaption(caption);
    dialogs.PickFile(path);
    ClickButton(form_->SaveMapBitBtn);
    EXPECT_THAT(Asked(dialogs), testing::IsEmpty()) << "a new map is saved without a question";
    return os::FileExists(path) ? ReadFileToString(path) : "";
  }
};

TEST_F(MapSaving, AMapOfLabelsOnlyIsSavedAndOpenedAgainWholeAndWithoutAMessage) {
  TMapForm& f = *form_;
  const std::string map = dir_.file("church.csv");
  TScriptedDialogs dialogs;
  const std::string saved = SaveNewMap(dialogs, map, "Church, 2 pm");
  ASSERT_FALSE(saved.empty());

  // Opened over the same map, and over a changed one, in the same editor.
  for (const char* what : {"over itself", "over a changed map"}) {
    SCOPED_TRACE(what);
    f.Label1->SetCaption("changed on screen");
    dialogs.PickFile(map);
    ClickButton(f.OpenMapBitBtn);
    EXPECT_THAT(Asked(dialogs), testing::IsEmpty());
    EXPECT_EQ(Names(), (std::vector<std::string>{
                           "Image1@" + std::to_string(planner::kMapAreaLeft + 8),
                           "Label1:Click on and hold left mouse button down to move any object", "Label2:Church, 2 pm"}));
    ASSERT_NE(f.Image1, nullptr);
    EXPECT_EQ(f.Image1->Name(), "Image1");
    EXPECT_TRUE(f.BorderShape->Visible() && f.RightShape->Visible() && f.BottomShape->Visible());
    EXPECT_EQ(f.Edit2->Text(), map);
  }
  // Saved again it is the same map, its master picture still "Image1".
  const std::string again = dir_.file("church2.csv");
  dialogs.PickFile(again);
  ClickButton(f.SaveMapBitBtn);
  EXPECT_EQ(ReadFileToString(again), saved);
  EXPECT_THAT(saved, testing::StartsWith("Image1,"));
}

TEST_F(MapSaving, SavingOverAnExistingMapAsksFirst) {
  TMapForm& f = *form_;
  const std::string map = dir_.file("hall.csv");
  TScriptedDialogs dialogs;
  const std::string first = SaveNewMap(dialogs, map, "first");

  f.Label2->SetCaption("second");
  const struct {
    int answer;
    bool replaced;
  } cases[] = {{mrNo, false}, {mrYes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer == mrYes ? "Yes" : "No");
    const size_t asked = dialogs.Messages().size();
    dialogs.PickFile(dir_.file("HALL.CSV")).Answer(c.answer);
    ClickButton(f.SaveMapBitBtn);
    ASSERT_EQ(dialogs.Messages().size(), asked + 1);
    EXPECT_EQ(dialogs.Messages().back().text, "Overwrite Existing File?");
    const std::string now = ReadFileToString(map);
    EXPECT_EQ(now != first, c.replaced);
    EXPECT_EQ(now.find("second") != std::string::npos, c.replaced);
  }
}

TEST_F(MapSaving, TwoSavesOfOneMapAtOnceLeaveOneWholeMapAndAreToldTheTruth) {
  const std::string map = dir_.file("plan.csv");
  // Two maps that differ in every file: picture size, label count and text.
  const std::unique_ptr<TBitmap> pictures[2] = {Picture(20, 10, clRed), Picture(300, 200, clBlue)};
  std::vector<TMapObject> maps[2];
  for (int m = 0; m < 2; ++m) {
    TMapObject image;
    image.image = true;
    image.name = "Image1";
    image.left = 300;
    image.top = 100;
    image.width = pictures[m]->Width();
    image.height = pictures[m]->Height();
    maps[m].push_back(image);
    for (int i = 0; i < (m ? 300 : 2); ++i) {
      TMapObject label;
      label.name = "Label" + std::to_string(i + 1);
      label.text = std::string(m ? "Reception hall " : "Church ") + std::to_string(i);
      label.left = 240 + i % 50;
      label.top = 20 + i % 300;
      label.font_name = "Arial";
      maps[m].push_back(label);
    }
  }
  // Which of the two maps was read, -1 for neither or a mixture.
  auto which = [&](const std::vector<TMapObject>& read) {
    for (int m = 0; m < 2; ++m) {
      if (read.size() != maps[m].size() || !read[0].picture || read[0].picture->Width() != pictures[m]->Width() ||
          read[0].picture->Height() != pictures[m]->Height())
        continue;
      bool same = true;
      for (size_t i = 1; i < read.size() && same; ++i) same = read[i].text == maps[m][i].text;
      if (same) return m;
    }
    return -1;
  };
  planner::WriteMapFile(map, maps[0], {pictures[0].get()});
  plannertest::ExpectOnlyWholeSaves(plannertest::RaceTwoSavers(
      100, [&](int w) { planner::WriteMapFile(map, maps[w], {pictures[w].get()}); },
      [&] { return which(planner::ReadMapFile(map)) >= 0; }));
  EXPECT_GE(which(planner::ReadMapFile(map)), 0);
  std::vector<std::string> files;
  for (const os::DirEntry& e : os::ListDirectory(dir_.path(), "plan*")) files.push_back(e.name);
  EXPECT_EQ(files, (std::vector<std::string>{"plan.csv", "plan1.bmp"})) << "no temporary file is left";
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const os::DirEntry& e : os::ListDirectory(dir, "*")) out[e.name] = ReadFileToString(dir + "/" + e.name);
  return out;
}

// A save whose Nth file cannot be written (a full disk) is refused naming
// that file, and the map, every picture and the folder are as they were.
TEST_F(MapSaving, ASaveThatCannotWriteOneOfItsFilesLeavesTheOldMapAndPicturesByteForByte) {
  const std::string folder = dir_.file("maps");  // the window made it when shown
  const std::string map = folder + "/plan.csv";
  const mapkillstress::Maps maps;
  maps.Save(map, 0);
  const auto before = FolderBytes(folder);
  ASSERT_EQ(before.size(), 4u);
  const struct {
    const char* fails;  // the file whose write meets the full disk
    int nth;            // of the writes to files of its kind
  } cases[] = {{"plan1.bmp", 1}, {"plan2.bmp", 2}, {"plan3.bmp", 3}, {"plan.csv", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fails);
    int writes = 0;
    const std::string kind = std::string(c.fails).substr(std::string(c.fails).size() - 4);
    os::SetReplaceFileFault([&](const std::string& target) {
      if (target.size() < 4 || target.compare(target.size() - 4, 4, kind) != 0) return 0;
      return ++writes == c.nth ? ENOSPC : 0;
    });
    try {
      maps.Save(map, 1);
      ADD_FAILURE() << "the save was told it succeeded";
    } catch (const planner::EMapFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot write " + folder + "/" + c.fails + ". There is not enough space on the disk.");
    }
    os::SetReplaceFileFault({});
    EXPECT_EQ(FolderBytes(folder), before);
  }
  maps.Save(map, 1);
  EXPECT_EQ(maps.Which(planner::ReadMapFile(map)), 1);
}

// The same on a small disk of its own (where one can be mounted): the new
// pictures do not fit, and the old map stays whole.
TEST_F(MapSaving, OnAFullDiskTheOldMapStaysWhole) {
  testsupport::SmallDisk disk(dir_.path() + "/maps", "96k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string map = dir_.path() + "/maps/plan.csv";
  std::vector<TMapObject> objects;
  std::vector<std::unique_ptr<TBitmap>> bitmaps;
  auto save = [&](Integer side, TColor colour) {
    objects.clear();
    bitmaps.clear();
    std::vector<const TBitmap*> pictures;
    for (int i = 0; i < 3; ++i) {
      bitmaps.push_back(Picture(side + i, side, colour));
      TMapObject image;
      image.image = true;
      image.name = "Image" + std::to_string(i + 1);
      image.width = side + i;
      image.height = side;
      objects.push_back(image);
      pictures.push_back(bitmaps.back().get());
    }
    planner::WriteMapFile(map, objects, pictures);
  };
  save(40, clRed);  // 3 x 5 KB
  const auto before = FolderBytes(dir_.path() + "/maps");
  try {
    save(100, clBlue);  // 3 x 30 KB beside the old ones: more than the disk holds
    ADD_FAILURE() << "the save was told it succeeded";
  } catch (const planner::EMapFileError& e) {
    EXPECT_THAT(e.what(), testing::EndsWith(". There is not enough space on the disk."));
  }
  EXPECT_EQ(FolderBytes(dir_.path() + "/maps"), before);
}

// Saves killed at random moments (bench/mapkillstress.h; the stress program
// runs many more): every map read back is one whole map with only its own
// pictures, and the next save leaves no temporary file behind.
TEST(MapKills, MapsOfASaveKilledAtAnyMomentReadBackWholeAndLeaveNothingAfterTheNextSave) {
  plannertest::EnsureQtApplication();
  testsupport::TempDir dir;
  mapkillstress::Figures f;
  mapkillstress::Run(dir.path(), 40, 20261212, f);
  EXPECT_EQ(f.kills, 40);
  EXPECT_TRUE(f.Sound()) << f.mixed << " mixed, " << f.unreadable << " unreadable, " << f.left_after_read
                         << " left after a read, " << f.left_after_save << " after a save; "
                         << (f.problems.empty() ? "" : f.problems.front());
}

}  // namespace
