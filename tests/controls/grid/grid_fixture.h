// A shown form with a data-aware grid over a library table, for the grid tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/vcdbigrd.h"
#include "tests/controls/base/library_tables.h"
#include "gui/forms.h"
#include "gui/images.h"

namespace gridtest {

// Records what each painted data cell showed, by grid row and column.
class TRecordingGrid : public TvcCustomDBGrid {
 public:
  using TvcCustomDBGrid::TvcCustomDBGrid;
  std::vector<std::vector<std::string>> shown;  // [grid row][grid col]
  int layouts = 0;
  void LayoutChanged() override {
    ++layouts;
    TvcCustomDBGrid::LayoutChanged();
  }
  using TvcCustomDBGrid::CanEditModify;
  using TvcCustomDBGrid::SetEditText;
  using TvcCustomDBGrid::UpdateData;
  using TvcCustomDBGrid::MouseDown;
  using TvcCustomDBGrid::MouseUp;
  using TvcCustomDBGrid::MouseMove;

 protected:
  std::string GetFieldValue(int DataCol) override {
    std::string value = TvcCustomDBGrid::GetFieldValue(DataCol);
    const size_t row = static_cast<size_t>(DataLink()->ActiveRecord() + TitleOffset());
    if (shown.size() <= row) shown.resize(row + 1);
    const size_t col = static_cast<size_t>(DataCol + IndicatorOffset());
    if (shown[row].size() <= col) shown[row].resize(col + 1);
    shown[row][col] = value;
    return value;
  }
};

class GridTest : public ctltest::LibraryTables {
 protected:
  void TearDown() override {
    // VELMORA_GRID_HOLD_MS=<ms> keeps the test's form up that long after the
    // test (run with a real display to look at the grid and drive it).
    if (const char* hold = std::getenv("VELMORA_GRID_HOLD_MS"); hold && *hold && form) {
      form->Show();
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(hold));
      while (std::chrono::steady_clock::now() < end) Application()->ProcessMessages();
    }
    ctltest::LibraryTables::TearDown();
  }

  // A table "GUESTS" with NAME (string 20), BY (string 3) and AGE (integer),
  // holding `count` records "Guest 0001" ...; open.
  TvcVDBTable* Guests(int count) {
    TvcVDBTable* t = CreateTable("GUESTS", {{"NAME", ftString, 20}, {"BY", ftString, 3}, {"AGE", ftInteger}});
    t->Open();
    for (int i = 1; i <= count; ++i) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(Name(i));
      t->FieldByName("BY")->SetAsString(i % 2 ? "Yes" : "No");
      t->FieldByName("AGE")->SetAsInteger(20 + i % 50);
      t->Post();
    }
    t->First();
    return t;
  }
  static std::string Name(int i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "Guest %04d", i);
    return buf;
  }

  // The grid on a shown form of the planner's list-page size.
  TRecordingGrid* ShowGrid(TDataSet* ds, Integer width = 600, Integer height = 300) {
    MakeForm(ds);
    form->SetBounds(0, 0, width + 20, height + 20);
    grid = new TRecordingGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, width, height);
    grid->SetDataSource(source);
    form->Show();
    Flush();
    return grid;
  }

  static void Flush() {
    for (int i = 0; i < 5; ++i) Application()->ProcessMessages();
  }

  // Paints the grid and returns its pixels (window coordinates); `grid->shown`
  // holds the texts the data cells showed.
  std::unique_ptr<TBitmap> Paint() {
    grid->shown.clear();
    auto bmp = std::make_unique<TBitmap>();
    grid->Canvas()->GrabInto(TRect{0, 0, grid->Width(), grid->Height()}, bmp->NativeImage());
    return bmp;
  }
  static Integer RGB(TBitmap& bmp, Integer x, Integer y) { return ColorToRGB(bmp.Canvas()->Pixel(x, y)); }

  // A left click at a client point, as the mouse gives it.
  void Click(Integer x, Integer y) {
    grid->MouseDown(mbLeft, {ssLeft}, x, y);
    grid->MouseUp(mbLeft, {}, x, y);
    Flush();
  }

  TRecordingGrid* grid = nullptr;
};

}  // namespace gridtest
