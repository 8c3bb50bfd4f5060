// The lookup list driven by the mouse and the keys: a press held past the
// list's ends scrolls it on the grid's timer, the focus frame around the
// chosen row, typing and double clicks.
#include <QImage>

#include "controls/grid/vcdblook.h"
#include "tests/controls/lookup/lookup_fixture.h"

namespace lookuptest {
namespace {

// Name order: Adams, Baker, then "Payer 00002" on (Baker is payer 1200).
std::string NameAt(int index) {
  if (index == 0) return "Adams";
  if (index == 1) return "Baker";
  char buf[24];
  std::snprintf(buf, sizeof buf, "Payer %05d", index);
  return buf;
}

TEST_F(LookupTest, APressHeldPastTheListsEndsScrollsItOnTheTimerAndPicksWhereLetGo) {
  struct Case {
    const char* name;
    int down_ticks;  // held below the last row
    int up_ticks;    // then above the first
    int picked;      // index in name order, from the rows shown when the list opened
    bool rows_plus;  // picked counts from the rows shown (below the last)
    int chosen_row;  // -1: the last row
  };
  const Case cases[] = {
      {"below the list", 5, 0, 4, true, -1},
      {"below, then above", 5, 2, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* budget = Budget();
    TvcVDBTable* payers = Payers();
    TvcPopupGrid* list = DropPayerList(budget, payers);
    ASSERT_TRUE(combo->ListVisible());
    const int rows = list->VisibleRowCount();
    ASSERT_GE(rows, 3);
    const TRect cell = list->CellRect(0, 1);
    const QPoint press(cell.Left + 5, cell.Top + 3);
    guitest::Mouse(list->Widget(), QEvent::MouseButtonPress, press);
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Baker");
    // Ticks by hand with no messages handled in between, while the press is held.
    const QPoint below(press.x(), list->Height() + 20), above(press.x(), -20);
    guitest::Mouse(list->Widget(), QEvent::MouseMove, below, Qt::NoButton);
    for (int i = 0; i < c.down_ticks; ++i) list->Perform(WM_TIMER, 1);
    if (c.up_ticks > 0) guitest::Mouse(list->Widget(), QEvent::MouseMove, above, Qt::NoButton);
    for (int i = 0; i < c.up_ticks; ++i) list->Perform(WM_TIMER, 1);
    const std::string expected = NameAt(c.rows_plus ? rows + c.picked : c.picked);
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), expected);
    EXPECT_EQ(list->ChosenRow(), c.chosen_row < 0 ? rows - 1 : c.chosen_row);
    guitest::Mouse(list->Widget(), QEvent::MouseButtonRelease, c.up_ticks > 0 ? above : below, Qt::LeftButton,
                   Qt::NoButton);
    guitest::Flush();
    EXPECT_FALSE(combo->ListVisible());
    EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), expected);
    EXPECT_EQ(combo->Text(), expected);
    form.reset();
    tables.clear();
  }
}

// A list of its own on the form (no combo): ten payers in ID order, the
// value "Payer 00003" chosen on the third row while the table stays on Adams.
class LookupListTest : public LookupTest {
 protected:
  TvcDBLookupList* ShowList() {
    TvcVDBTable* payers = Payers(10);
    payers->First();
    MakeForm(payers);
    form->SetBounds(40, 40, 360, 260);
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(10, 220, 100, 24);
    list = new TvcDBLookupList(form.get());
    list->SetParent(form.get());
    list->SetBounds(10, 10, 200, 150);
    list->SetLookupTable(payers);
    list->SetLookupField("WHO");
    list->SetValue("Payer 00003");
    form->Show();
    other->SetFocus();
    guitest::Flush();
    return list;
  }
  // The pixels of the frame of a list row's cells.
  std::vector<QRgb> RowFrame(int row) {
    QImage img = guitest::Grab(*list);
    const TRect r = list->CellRect(0, row);
    std::vector<QRgb> px;
    for (Integer x = r.Left; x < r.Right; ++x) {
      px.push_back(img.pixel(x, r.Top));
      px.push_back(img.pixel(x, r.Bottom - 1));
    }
    for (Integer y = r.Top; y < r.Bottom; ++y) px.push_back(img.pixel(r.Left, y));
    return px;
  }
  TvcDBLookupList* list = nullptr;
};

TEST_F(LookupListTest, TheFocusedListFramesItsChosenRowAndLeavingTakesTheFrameAway) {
  ShowList();
  ASSERT_EQ(list->ChosenRow(), 2);
  ASSERT_EQ(list->Row(), 0);  // the table's record, Adams
  const std::vector<QRgb> unfocused = RowFrame(2);
  list->SetFocus();
  guitest::Flush();
  ASSERT_TRUE(list->Focused());
  EXPECT_NE(RowFrame(2), unfocused);
  other->SetFocus();
  guitest::Flush();
  ASSERT_FALSE(list->Focused());
  EXPECT_EQ(RowFrame(2), unfocused);
}

TEST_F(LookupListTest, ACharacterTypedOnTheListAsksToEditTheLookupTable) {
  ShowList();
  list->SetFocus();
  guitest::Flush();
  TDataSet* payers = list->LookupTable();
  Type(list, "{Esc}");
  EXPECT_EQ(payers->State(), dsBrowse);
  Type(list, "x");
  EXPECT_EQ(payers->State(), dsEdit);
  payers->Cancel();
}

TEST_F(LookupListTest, ADoubleClickOnARowRunsOnDblClickOnce) {
  ShowList();
  int clicks = 0;
  list->OnDblClick = [&](TObject*) { ++clicks; };
  const TRect cell = list->CellRect(0, 4);
  const QPoint at(cell.Left + 5, cell.Top + 3);
  guitest::Click(list->Widget(), at);
  guitest::Mouse(list->Widget(), QEvent::MouseButtonDblClick, at);
  guitest::Mouse(list->Widget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  guitest::Flush();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->LookupTable()->FieldByName("WHO")->AsString(), "Payer 00005");
}

}  // namespace
}  // namespace lookuptest
