// The date/time picker over a date cell of the data-aware grid: a date
// edited there and posted, the keys it hands the grid, where Tab and Enter
// go, and how it paints while the grid holds the focus.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <cstdlib>
#include <string>

#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcdbgrid.h"
#include "platform/classes/typinfo.h"
#include "gui/stdctrls.h"
#include "tests/controls/grid/grid_fixture.h"
#include "tests/gui/gui_support.h"

namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d)); }

// A grid over three events with a date each; its own picker stands over
// the current date cell.
class PickerInGrid : public gridtest::GridTest {
 protected:
  void SetUp() override {
    gridtest::GridTest::SetUp();
    SetNowFunction([] { return D(2024, 1, 25) + EncodeTime(10, 30, 0, 0); });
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
    form->Show();
    grid->SetFocus();
    for (int i = 0; grid->GetFields(i); ++i)
      if (grid->GetFields(i)->FieldName() == "DAY") day_col = i;
    grid->SetSelectedIndex(day_col == 0 ? 1 : 0);
    grid->SetSelectedIndex(day_col);
    picker = grid->DateTimePicker();
    ASSERT_NE(picker, nullptr);
    picker->SetDisplayFormat("mm/dd/yyyy");
    picker->CalendarAttributes()->SetFirstDayOfWeek(vcdowSunday);
    grid->Invalidate();
    Flush();
    ASSERT_TRUE(picker->Visible());
  }
  void TearDown() override {
    // VELMORA_PICKER_HOLD_MS=<ms> keeps the form up that long after the test
    // (run with a real display to look at it and drive it).
    if (const char* hold = std::getenv("VELMORA_PICKER_HOLD_MS"); hold && *hold) {
      QElapsedTimer timer;
      timer.start();
      while (timer.elapsed() < std::atol(hold)) Application()->ProcessMessages();
    }
    form.reset();
    SetNowFunction({});
    gridtest::GridTest::TearDown();
  }
  void Key(TWinControl* c, Word vk, TShiftState shift = {}) {
    c->SimulateKey(vk, shift);
    Flush();
  }
  void Key(Word vk, TShiftState shift = {}) { Key(picker, vk, shift); }
  // The grid shows its picker over the current cell; the picker takes the focus.
  void FocusPicker() {
    grid->SetFocus();
    grid->Invalidate();
    Flush();
    picker->SetFocus();
    Flush();
  }
  std::string Name() { return table->FieldByName("NAME")->AsString(); }
  TDateTime Day() { return table->FieldByName("DAY")->AsDateTime(); }

  TFormatSettingsScope us{UsEnglishFormatSettings()};
  TvcVDBTable* table = nullptr;
  TvcDBGrid* grid = nullptr;
  TEdit* other = nullptr;
  TvcDBDateTimePicker* picker = nullptr;
  int day_col = -1;
};

// From the grid: Alt+Down opens the cell's calendar, a day is clicked, Enter
// goes back to the grid, which posts the date when it moves to another row.
TEST_F(PickerInGrid, ADateCellEditedThroughTheGridIsPosted) {
  EXPECT_EQ(picker->BoundsRect(), grid->CellRect(grid->Col(), grid->Row()));
  Key(grid, VK_DOWN, {ssAlt});
  ASSERT_TRUE(picker->IsDroppedDown());
  EXPECT_TRUE(picker->Focused());
  TvcPopupCalendar* cal = picker->Calendar();
  TRect day = cal->DayRect(D(2024, 6, 20));
  guitest::Click(cal->Widget(), QPoint((day.Left + day.Right) / 2, (day.Top + day.Bottom) / 2));
  Flush();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(picker->Text(), "06/20/2024");
  Key(VK_RETURN);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(Day(), D(2024, 6, 20)) << "leaving the picker wrote the cell";
  Key(grid, VK_DOWN);
  EXPECT_EQ(Name(), "Event 2");
  EXPECT_EQ(table->State(), dsBrowse);
  table->First();
  EXPECT_EQ(Day(), D(2024, 6, 20));
  // A date typed on the grid goes to the picker of the date cell, its
  // first digit included.
  grid->SetFocus();
  grid->Invalidate();
  Flush();
  Key(grid, '1');
  EXPECT_TRUE(picker->Focused());
  for (char c : std::string("2132026")) Key(static_cast<Word>(c));
  EXPECT_EQ(picker->Text(), "12/13/2026");
}

// Keys the grid takes from its picker: Up and Down once the whole text is
// selected (the grid moves to the next record), Esc on an unchanged text,
// Ctrl+Delete; the rest edit the cell's date.
TEST_F(PickerInGrid, WholeTextSelectedUpAndDownMoveTheGridToAnotherRecord) {
  FocusPicker();
  EXPECT_EQ(picker->CurrentToken(), 1);
  EXPECT_EQ(picker->SelLength(), picker->GetTextLen());
  Key(VK_DOWN);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(Name(), "Event 2");
  EXPECT_EQ(picker->Text(), "06/02/2024");
  FocusPicker();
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
  FocusPicker();
  Key(VK_ESCAPE);  // nothing typed: Esc is the grid's
  EXPECT_TRUE(grid->Focused());
}

// Tab goes to the grid's next cell when the grid has dgTabs and to the next
// control otherwise; Enter always goes to the grid. Leaving writes the date.
TEST_F(PickerInGrid, TabAndEnterGoToTheGridOrTheNextControl) {
  FocusPicker();
  Key(VK_RIGHT);
  Key(VK_UP);
  Key(VK_TAB);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(table->FieldByName("DAY")->AsDateTime(), D(2024, 6, 2));
  EXPECT_NE(grid->GetSelectedIndex(), day_col) << "the grid moved on from the date cell";

  grid->SetSelectedIndex(day_col);
  grid->SetOptions(grid->Options() - TvcDBGridOptions{dgTabs});
  FocusPicker();
  Key(VK_TAB);
  EXPECT_TRUE(other->Focused());

  FocusPicker();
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
