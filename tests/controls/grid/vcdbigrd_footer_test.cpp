// The footer strip under the rows: its size, what it paints and when the
// program is asked to fill it.
#include <gtest/gtest.h>

#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;

TvcDBGridOptions With(TvcDBGridOptions o, std::initializer_list<TvcDBGridOption> add) {
  for (auto a : add) o.Include(a);
  return o;
}

TEST_F(GridTest, TheFooterTakesARowAndFourPixelsFromTheCells) {
  TvcVDBTable* t = Guests(30);
  auto* g = ShowGrid(t);
  const TRect full = g->ClientRect();
  const int rows = g->VisibleRowCount();
  const Integer row = g->DefaultRowHeight();
  struct Case {
    const char* name;
    std::initializer_list<TvcDBGridOption> options;
    Integer footer_height;
    Integer expected;
  };
  const Case cases[] = {
      {"automatic", {dgShowFooter}, 0, row + 4},
      {"automatic with 3-D cells", {dgShowFooter, dgFooter3DCells}, 0, row + 6},
      {"set height", {dgShowFooter}, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->SetFooterHeight(c.footer_height);
    g->SetOptions(With(g->Options(), c.options));
    Flush();
    EXPECT_EQ(g->ClientRect().Bottom, full.Bottom - c.expected);
    EXPECT_EQ(g->GetFooterRect().Top, g->ClientRect().Bottom);
    EXPECT_LE(g->VisibleRowCount(), rows);
    // The last row shown ends inside the smaller area.
    EXPECT_LE(g->CellRect(1, g->TitleOffset() + g->VisibleRowCount() - 1).Bottom, g->ClientRect().Bottom);
    TvcDBGridOptions o = g->Options();
    o.Exclude(dgShowFooter);
    o.Exclude(dgFooter3DCells);
    g->SetOptions(o);
  }
  Flush();
  EXPECT_EQ(g->ClientRect(), full);
}

TEST_F(GridTest, FooterCellsPaintTheirTextInAFrameAndEmptyOnesShowTheStrip) {
  TvcVDBTable* t = Guests(3);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t);
  g->SetOptions(With(g->Options(), {dgShowFooter}));
  g->SetFooterColor(clYellow);
  g->SetFooterCellColor(clAqua);
  g->ColumnByName("AGE")->SetFooterValue("Total 99");
  Flush();
  std::vector<std::string> drawn;
  g->OnDrawFooterCell = [&](TObject*, TCanvas*, const TRect&, TField* f, const std::string& text, bool&) {
    drawn.push_back(f->FieldName() + "=" + text);
  };
  auto bmp = Paint();
  EXPECT_EQ(drawn, (std::vector<std::string>{"NAME=", "BY=", "AGE=Total 99"}));
  const TRect footer = g->GetFooterRect();
  const Integer mid = (footer.Top + footer.Bottom) / 2;
  const TRect name = g->CellRect(1, 0), age = g->CellRect(3, 0);
  // NAME's cell is empty: the strip's colour; AGE's is filled with the cell colour.
  EXPECT_EQ(RGB(*bmp, name.Left + 3, mid), ColorToRGB(clYellow));
  EXPECT_EQ(RGB(*bmp, age.Right - 4, footer.Top + 4), ColorToRGB(clAqua));
  // Setting the same text again asks for no repaint of the footer.
  int footer_updates = 0;
  g->OnUpdateFooter = [&](TObject*) { ++footer_updates; };
  g->ColumnByName("AGE")->SetFooterValue("Total 99");
  EXPECT_EQ(footer_updates, 0);
}

TEST_F(GridTest, PostingAnEditAsksForTheFooterOnceAndScrollingDoesNot) {
  TvcVDBTable* t = Guests(5);
  auto* g = ShowGrid(t);
  g->SetOptions(With(g->Options(), {dgShowFooter}));
  int updates = 0;
  g->OnUpdateFooter = [&](TObject*) { ++updates; };
  t->Next();  // the first move after a layout change reports once
  Flush();
  updates = 0;
  t->Next();
  t->Next();
  Flush();
  EXPECT_EQ(updates, 0);
  t->Edit();
  t->FieldByName("AGE")->SetAsInteger(70);
  t->Post();
  Flush();
  EXPECT_EQ(updates, 1);
  // Deleting the record last seen asks again.
  updates = 0;
  t->Delete();
  Flush();
  EXPECT_GE(updates, 1);
}

}  // namespace
