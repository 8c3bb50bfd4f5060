// The date/time picker over a date cell of a data-aware grid: the keys it
// hands the grid, where Tab and Enter go, and how it paints while the grid
// holds the focus.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "controls/datetime/vcdbdatetimepicker.h"
#include "platform/classes/typinfo.h"
#include "platform/gui/stdctrls.h"
#include "tests/controls/grid/grid_fixture.h"
#include "tests/platform/gui/gui_support.h"

namespace {

// The picker knows its grid by class name: this grid stands for the one
// that embeds pickers in its date cells.
class TvcDBGrid : public gridtest::TRecordingGrid {
  VELMORA_CLASS(TvcDBGrid, TvcCustomDBGrid)
 public:
  using gridtest::TRecordingGrid::TRecordingGrid;
};

TDateTime D(int y, int m, int d) { return EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d)); }

class PickerInGrid : public gridtest::GridTest {
 protected:
  void SetUp() override {
    gridtest::GridTest::SetUp();
    table = CreateTable("EVENTS", {{"NAME", ftString, 20}, {"DAY", ftDate}});
    table->Open();
    for (int i = 1; i <= 3; ++i) {
      table->Append();
      table->FieldByName("NAME")->SetAsString("Event " + std::to_string(i));
      table->FieldByName("DAY")->SetAsDateTime(D(2024, 6, i));
      table->Post();
    }
    table->First();
    MakeForm(table);
    form->SetBounds(0, 0, 520, 260);
    grid = new TvcDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 400, 200);
    grid->SetDataSource(source);
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(410, 10, 100, 23);
    picker = new TvcDBDateTimePicker(form.get());
    picker->SetParent(grid);
    picker->SetBorderStyle(bsNone);
    picker->SetDisplayFormat("mm/dd/yyyy");
    // Bound by name, as a grid binds the controls of its cells.
    SetObjectProp(picker, "DataSource", source);
    SetStrProp(picker, "DataField", "DAY");
    form->Show();
    grid->SetSelectedIndex(1);
    picker->SetBoundsRect(grid->CellRect(grid->Col(), grid->Row()));
    Flush();
  }
  void TearDown() override {
    form.reset();
    gridtest::GridTest::TearDown();
  }
  void Key(Word vk, TShiftState shift = {}) {
    picker->SimulateKey(vk, shift);
    Flush();
  }
  std::string Name() { return table->FieldByName("NAME")->AsString(); }

  TvcVDBTable* table = nullptr;
  TvcDBGrid* grid = nullptr;
  TEdit* other = nullptr;
  TvcDBDateTimePicker* picker = nullptr;
};

// Keys the grid takes from its picker: Up and Down once the whole text is
// selected (the grid moves to the next record), Esc on an unchanged text,
// Ctrl+Delete; the rest edit the cell's date.
TEST_F(PickerInGrid, WholeTextSelectedUpAndDownMoveTheGridToAnotherRecord) {
  picker->SetFocus();
  EXPECT_EQ(picker->CurrentToken(), 1);
  EXPECT_EQ(picker->SelLength(), picker->GetTextLen());
  Key(VK_DOWN);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(Name(), "Event 2");
  EXPECT_EQ(picker->Text(), "06/02/2024");
  picker->SetFocus();
  Key(VK_RIGHT);  // the day: no longer the whole text
  Key(VK_UP);
  EXPECT_TRUE(picker->Focused());
  EXPECT_EQ(picker->Text(), "06/03/2024");
  EXPECT_EQ(Name(), "Event 2");
  Key(VK_UP, {ssCtrl});  // with Ctrl, always the grid's
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(Name(), "Event 1");
  EXPECT_EQ(table->State(), dsBrowse);
  table->Next();
  EXPECT_EQ(table->FieldByName("DAY")->AsDateTime(), D(2024, 6, 3)) << "leaving wrote the cell, moving posted it";
  table->Prior();
  picker->SetFocus();
  Key(VK_ESCAPE);  // nothing typed: Esc is the grid's
  EXPECT_TRUE(grid->Focused());
}

// Tab goes to the grid's next cell when the grid has dgTabs and to the next
// control otherwise; Enter always goes to the grid. Leaving writes the date.
TEST_F(PickerInGrid, TabAndEnterGoToTheGridOrTheNextControl) {
  picker->SetFocus();
  Key(VK_RIGHT);
  Key(VK_UP);
  Key(VK_TAB);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(table->FieldByName("DAY")->AsDateTime(), D(2024, 6, 2));
  EXPECT_NE(grid->GetSelectedIndex(), 1) << "the grid moved on from the date cell";

  grid->SetSelectedIndex(1);
  grid->SetOptions(grid->Options() - TvcDBGridOptions{dgTabs});
  picker->SetFocus();
  Key(VK_TAB);
  EXPECT_TRUE(other->Focused());

  picker->SetFocus();
  Key(VK_RIGHT);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(table->FieldByName("DAY")->AsDateTime(), D(2024, 6, 1));
}

// With the grid focused the picker over its cell shows the date highlighted
// with a focus rectangle.
TEST_F(PickerInGrid, OverTheFocusedGridThePickerShowsTheDateHighlighted) {
  grid->SetFocus();
  Flush();
  QImage img = guitest::Grab(*picker);
  int highlighted = 0;
  Integer hl = ColorToRGB(clHighlight);
  for (int x = 0; x < picker->GetIconLeft(); ++x)
    for (int y = 0; y < img.height(); ++y) {
      QRgb p = img.pixel(x, y);
      if (qRed(p) == (hl & 0xFF) && qGreen(p) == ((hl >> 8) & 0xFF) && qBlue(p) == ((hl >> 16) & 0xFF)) ++highlighted;
    }
  EXPECT_GT(highlighted, img.height() * 10);
  if (const char* png = std::getenv("VELMORA_PICKER_PNG"); png && *png) img.save(png);
}

}  // namespace
