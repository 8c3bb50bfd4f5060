// The data-aware grid: its field map, its layout and how it follows its dataset.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;

TEST_F(GridTest, FieldMapFollowsVisibleFieldsOrSelectedLines) {
  TvcVDBTable* t = Guests(3);
  t->FieldByName("AGE")->SetVisible(false);
  auto* g = ShowGrid(t);
  // Visible fields in field order; hidden ones get no column.
  ASSERT_EQ(g->GetFieldCount(), 3);  // ID, NAME, BY
  EXPECT_EQ(g->GetFields(1)->FieldName(), "NAME");
  EXPECT_EQ(g->ColCount(), 4);

  // "Selected" order; a line for a field the table lacks goes, and the walk
  // does not skip the line after it.
  TStringList lines;
  // A line holds the field name, the width in characters and the label, separated by tabs; a
  // fourth token "T" marks the column read-only.
  lines.Add("AGE\t4\tAge");
  lines.Add("GONE\t4\tGone");
  lines.Add("BY\t3\tBy");
  g->SetUseTFields(false);
  g->SetSelected(lines);
  ASSERT_EQ(g->GetFieldCount(), 2);
  // AGE is hidden as a field and still gets a column: with UseTFields off the lines decide, not
  // the field's Visible.
  EXPECT_EQ(g->GetFields(0)->FieldName(), "AGE");
  EXPECT_EQ(g->GetFields(1)->FieldName(), "BY");
  // The line for the missing field leaves the grid's own list too, so lines and data columns keep
  // the same numbers.
  EXPECT_EQ(g->Selected()->Text(), "AGE\t4\tAge\r\nBY\t3\tBy\r\n");
  EXPECT_EQ(g->GetFields(2), nullptr);

  // No lines still leave one (empty) data column.
  g->SetSelected(TStringList());
  EXPECT_EQ(g->GetFieldCount(), 0);
  EXPECT_EQ(g->ColCount(), 2);
  EXPECT_EQ(g->GetSelectedField(), nullptr);
}

TEST_F(GridTest, SelectedFieldIsNoneOnTheIndicatorOrPastTheFields) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  g->SetCol(1);
  EXPECT_EQ(g->GetSelectedField()->FieldName(), "ID");
  // -1 is the data index of the indicator, since data columns count from the column after it; the
  // field count is the first index past the last field.
  EXPECT_EQ(g->GetColField(-1), nullptr);
  EXPECT_EQ(g->GetColField(g->GetFieldCount()), nullptr);
  g->SetSelectedField(t->FieldByName("BY"));
  EXPECT_EQ(g->Col(), 3);
  EXPECT_EQ(g->GetSelectedField(), t->FieldByName("BY"));
}

TEST_F(GridTest, TheMapRefusesMoreFieldsThanItsCap) {
  TvcVDBTable* t = Guests(1);
  auto* g = ShowGrid(t);
  TvcGridDataLink* link = g->DataLink();
  // The grid has already mapped the table's fields, so the map is emptied for the loop to count
  // from 0. One field may be mapped any number of times up to the cap.
  link->ClearMapping();
  for (int i = 0; i < TvcGridDataLink::kMaxMapSize; ++i) ASSERT_TRUE(link->AddMapping("NAME"));
  EXPECT_EQ(link->MapCapacity(), TvcGridDataLink::kMaxMapSize);
  try {
    // There are two kinds of refusal: a full map throws, while an unknown field name just returns
    // false and leaves the map as it was.
    link->AddMapping("NAME");
    FAIL() << "no exception";
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Grid requested to display more than 256 columns");
  }
  link->ClearMapping();
  EXPECT_FALSE(link->AddMapping("NOSUCH"));
  EXPECT_EQ(link->FieldCount(), 0);
}

TEST_F(GridTest, ColumnsAreSizedFromWidthsAndTitles) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  // Widths depend on the font, so the canvas gets the grid's before it measures. DisplayWidth
  // counts zeros: with a "0" 7 pixels wide, 10 characters take 10 * 7 + 4 = 74 pixels.
  g->Canvas()->SetFont(*g->Font());
  const Integer z = g->Canvas()->TextWidth("0");
  t->FieldByName("NAME")->SetDisplayWidth(10);
  t->FieldByName("BY")->SetDisplayWidth(1);
  t->FieldByName("BY")->SetDisplayLabel("Invited~by the bride");
  EXPECT_EQ(g->ColWidths(2), 10 * z + 4);
  // The expected title width has to be measured in the title's own font. The ~ in the label breaks
  // it into two lines, of which "by the bride" is the longer.
  g->Canvas()->SetFont(*g->TitleFont());
  // The widest title line wins over a narrow field.
  EXPECT_EQ(g->ColWidths(3), g->Canvas()->TextWidth("by the bride") + 4);
  EXPECT_EQ(g->ColWidths(0), 11);  // the indicator column
  // The last column reaches the right edge, less room for the scroll bar.
  Integer right = g->CellRect(4, 0).Right + g->GridLineWidth();
  EXPECT_EQ(right, g->GetClientRect().Right - GetSystemMetrics(SM_CXVSCROLL) - 5);
  // A last column wider than the room is left as it is.
  t->FieldByName("AGE")->SetDisplayWidth(200);
  EXPECT_EQ(g->ColWidths(4), 200 * z + 4);
}

TEST_F(GridTest, RowHeightsFollowFontPercentAndTitleLines) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  g->Canvas()->SetFont(*g->Font());
  // With text 13 pixels high the base is 16, so 150 percent gives 16 * 150 / 100 = 24, and two
  // title lines give 2 * 13 + 4 = 30. The percentage does not touch the title row.
  const Integer base = g->Canvas()->TextHeight("W") + 3;  // with row lines
  EXPECT_EQ(g->DefaultRowHeight(), base);
  EXPECT_EQ(g->RowHeights(0), g->Canvas()->TextHeight("W") + 4);
  g->SetRowHeightPercent(150);
  EXPECT_EQ(g->DefaultRowHeight(), base * 150 / 100);
  g->SetTitleLines(2);
  EXPECT_EQ(g->RowHeights(0), 2 * g->Canvas()->TextHeight("W") + 4);
  // 0 means 100, without laying out again.
  const int layouts = g->layouts;
  // No layout runs here, so the return to 100 percent is seen in the heights only after the
  // options change below: base - 1, not a value raised by half.
  g->SetRowHeightPercent(0);
  EXPECT_EQ(g->RowHeightPercent(), 100);
  EXPECT_EQ(g->layouts, layouts);
  // Without row lines the rows lose their pixel and the title gains one.
  g->SetOptions(g->Options() - TvcDBGridOptions{dgRowLines});
  EXPECT_EQ(g->DefaultRowHeight(), base - 1);
  EXPECT_EQ(g->RowHeights(0), 2 * g->Canvas()->TextHeight("W") + 5);
}

TEST_F(GridTest, UserResizedWidthsAreWrittenBackInCharacters) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  g->Canvas()->SetFont(*g->Font());
  const Integer z = g->Canvas()->TextWidth("0");
  // With fields: the field's display width.
  g->SetColWidths(2, 10 * z + 4);
  // Pixels become characters again with rounding. For z = 8 this is (80 + 4 - 3) / 8 = 10; for z =
  // 5 it is (50 + 2 - 3) / 5 = 9, so a narrow font can lose a character.
  EXPECT_EQ(t->FieldByName("NAME")->DisplayWidth(), (10 * z + 4 - 4 + z / 2 - 3) / z);
  // With "Selected" lines: the width token; a flag stays, a three-token line stays three.
  TStringList lines;
  lines.Add("NAME\t5\tName\tT");
  lines.Add("BY\t5\tBy");
  g->SetUseTFields(false);
  g->SetSelected(lines);
  g->SetColWidths(1, 12 * z + 4);
  g->SetColWidths(2, 7 * z + 4);
  EXPECT_EQ(g->Selected()->Strings(0), "NAME\t12\tName\tT");
  EXPECT_EQ(g->Selected()->Strings(1), "BY\t7\tBy");
  // Widths the program sets are not written back.
  g->SetColWidthsPixels(1, 3 * z + 4);
  EXPECT_EQ(g->Selected()->Strings(0), "NAME\t12\tName\tT");
}

TEST_F(GridTest, ColumnsReadAndWriteTheirSelectedLine) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  TStringList lines;
  lines.Add("NAME\t10\tName");
  g->SetUseTFields(false);
  g->SetSelected(lines);
  // Names are matched without regard to case.
  TvcColumn* c = g->ColumnByName("name");
  EXPECT_EQ(c->FieldName(), "NAME");
  EXPECT_EQ(c->DisplayWidth(), 10);
  // Adds the fourth token, "T", to a line that had three; the label set next replaces the third,
  // and the width stays.
  c->SetReadOnly(true);
  EXPECT_TRUE(c->ReadOnly());
  c->SetDisplayLabel("Guest");
  EXPECT_EQ(g->Selected()->Strings(0), "NAME\t10\tGuest\tT");
  c->SetFooterValue("3 guests");
  EXPECT_EQ(g->ColumnByName("NAME")->FooterValue(), "3 guests");
  // An unknown name gives the placeholder: it takes nothing and answers empty.
  TvcColumn* none = g->ColumnByName("NOSUCH");
  // The caller gets an object even for a name that does not exist, so calls can be chained without
  // a null check.
  ASSERT_NE(none, nullptr);
  none->SetReadOnly(true);
  none->SetDisplayWidth(5);
  EXPECT_FALSE(none->ReadOnly());
  EXPECT_EQ(none->DisplayWidth(), 0);
  EXPECT_EQ(none->DisplayLabel(), "");
  EXPECT_EQ(g->Selected()->Count(), 1);
}

TEST_F(GridTest, OptionsMapToTheBaseGridAndRelayoutOnlyWhenTheyMatter) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  // dgRowSelect wins over dgEditing in the same set. dgRowLines, dgIndicator and dgTitles are left
  // out, which is why the horizontal lines are off and both offsets are 0.
  g->SetOptions({dgEditing, dgRowSelect, dgColLines});
  EXPECT_TRUE(g->TCustomGrid::Options().Contains(goRowSelect));
  EXPECT_FALSE(g->TCustomGrid::Options().Contains(goEditing));
  EXPECT_FALSE(g->TCustomGrid::Options().Contains(goHorzLine));
  EXPECT_EQ(g->IndicatorOffset(), 0);
  EXPECT_EQ(g->TitleOffset(), 0);
  const int layouts = g->layouts;
  g->SetOptions(g->Options() + TvcDBGridOptions{dgConfirmDelete, dgTrailingEllipsis});
  EXPECT_EQ(g->layouts, layouts);
  g->SetOptions(g->Options() + TvcDBGridOptions{dgTitles});
  EXPECT_EQ(g->layouts, layouts + 1);
}

TEST_F(GridTest, CanEditModifyAsksGridColumnFieldAndLink) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  TStringList lines;
  lines.Add("NAME\t10\tName\tT");
  lines.Add("BY\t3\tBy");
  lines.Add("ID\t3\tId");
  struct Case {
    const char* what;
    int col;
    bool grid_read_only;
    bool want;
  } cases[] = {
      {"plain column", 2, false, true},
      {"column flagged read-only", 1, false, false},
      {"read-only grid", 2, true, false},
      {"read-only field", 3, false, false},
  };
  // The "Selected" line of ID has no read-only flag, so this case can be refused only because of
  // the field's own property.
  t->FieldByName("ID")->SetReadOnly(true);
  g->SetUseTFields(false);
  g->SetSelected(lines);
  for (const Case& c : cases) {
    // A granted edit leaves the dataset in dsEdit. It is cancelled before the next case, or a
    // refused one would still find the dataset editing.
    t->Cancel();
    g->SetReadOnly(c.grid_read_only);
    g->SetCol(c.col);
    // Asking has effects: a yes puts the dataset into edit and marks the link as modified, and a
    // no leaves both alone.
    EXPECT_EQ(g->CanEditModify(), c.want) << c.what;
    EXPECT_EQ(t->State() == dsEdit, c.want) << c.what;
    EXPECT_EQ(g->DataLink()->IsModified(), c.want) << c.what;
  }
}

TEST_F(GridTest, ResetAsksBeforeDroppingChanges) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  // mrNo leaves the edit open, so the second pass starts on a record that is already being edited;
  // after mrYes the stored name is back.
  for (int answer : {mrNo, mrYes}) {
    t->Edit();
    t->FieldByName("NAME")->SetAsString("Changed");
    TScriptedDialogs script;
    script.Answer(answer);
    g->DataLink()->Reset();
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Discard changes to this record?");
    if (answer == mrNo) {
      EXPECT_EQ(t->State(), dsEdit);
      EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Changed");
    } else {
      EXPECT_EQ(t->State(), dsBrowse);
      EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 0001");
    }
  }
}

TEST_F(GridTest, EditorTextIsWrittenOnceAndReportedOnce) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  std::vector<std::string> changed;
  g->OnFieldChanged = [&](TObject*, TField* f) { changed.push_back(f->FieldName() + "=" + f->AsString()); };
  g->SetCol(2);
  // This comes before each SetEditText because it opens the edit and marks the link as modified.
  // FlushChanges is then the step that brings the text to the field and reports it.
  ASSERT_TRUE(g->CanEditModify());
  g->SetEditText(2, 1, "Guest 0001");  // the same text: no change to report
  g->FlushChanges();
  EXPECT_TRUE(changed.empty());
  ASSERT_TRUE(g->CanEditModify());
  g->SetEditText(2, 1, "Anna");
  g->FlushChanges();
  EXPECT_EQ(changed, std::vector<std::string>{"NAME=Anna"});
  t->Post();
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Anna");
}

TEST_F(GridTest, RowChangesAreReportedOncePerNewRecord) {
  TvcVDBTable* t = Guests(10);
  auto* g = ShowGrid(t);
  int rows = 0, tops = 0;
  g->OnRowChanged = [&](TObject*) { ++rows; };
  g->OnTopRowChanged = [&](TObject*) { ++tops; };
  t->Next();
  EXPECT_EQ(rows, 1);  // the first check has nothing to compare with
  t->Next();
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(tops, 0);  // both inside the rows shown
  // An edit, its post and a refresh all notify the grid, but the record stays the same and must
  // not be reported again.
  t->Edit();
  t->FieldByName("AGE")->SetAsInteger(99);
  t->Post();
  t->Refresh();
  EXPECT_EQ(rows, 2);  // the same record
  Click(g->CellRect(2, 5).Left + 3, g->CellRect(2, 5).Top + 3);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 0005");
  // Past the rows shown the window moves: the top row changes.
  t->Close();
  t->Open();
  for (int i = 11; i <= 40; ++i) {
    t->Append();
    t->FieldByName("NAME")->SetAsString(Name(i));
    t->Post();
  }
  t->First();
  tops = 0;
  // With 10 records buffered this goes from record 1 to 14, past the rows shown. The window shifts
  // by several rows at once and is still reported a single time.
  t->MoveBy(g->DataLink()->BufferCount() + 3);
  EXPECT_EQ(tops, 1);
}

TEST_F(GridTest, ADateTypedIntoADateTimeCellIsStoredAsThatDate) {
  TvcVDBTable* t = CreateTable("DATES", {{"WHEN", ftDateTime}});
  t->Open();
  t->Append();
  // The half day is noon. The exact comparison at the end shows that the typed date replaces the
  // whole value, time included.
  t->FieldByName("WHEN")->SetAsDateTime(EncodeDate(2026, 5, 1) + 0.5);
  t->Post();
  auto* g = ShowGrid(t);
  // The typed text is read by these settings: the month comes first, so 6/20/2026 is June 20.
  FormatSettings().ShortDateFormat = "m/d/yyyy";
  FormatSettings().DateSeparator = '/';
  g->SetCol(2);
  ASSERT_TRUE(g->CanEditModify());
  g->SetEditText(2, 1, "6/20/2026");
  g->FlushChanges();
  t->Post();
  EXPECT_EQ(t->FieldByName("WHEN")->AsDateTime(), EncodeDate(2026, 6, 20));
}

TEST_F(GridTest, TitleFontFollowsTheParentUntilSetItself) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  TFont big;
  big.Assign(*form->Font());
  big.SetSize(14);
  form->SetFont(big);
  EXPECT_EQ(g->TitleFont()->Size(), 14);
  EXPECT_TRUE(g->ParentFont());
  TFont small;
  small.Assign(big);
  small.SetSize(7);
  g->SetTitleFont(small);
  EXPECT_FALSE(g->ParentFont());
  big.SetSize(16);
  form->SetFont(big);
  EXPECT_EQ(g->TitleFont()->Size(), 7);
}

// The rows shown are always the dataset's records around the current one, in order.
TEST_F(GridTest, RowsFollowTheDatasetThroughARandomRun) {
  TvcVDBTable* t = Guests(1000);
  t->Close();
  t->SetExclusive(true);
  t->Open();
  t->AddIndex("BYNAME", "NAME", {});
  t->First();
  auto* g = ShowGrid(t, 500, 260);
  // A fixed seed gives the same run each time, so the step named in a failure can be reached
  // again.
  std::mt19937 rng(24);
  // Starts above the 1000 names of the table, so new names are unique and sort behind the old
  // ones: in NAME order a renamed record moves to the end.
  int next_name = 2000;
  for (int step = 0; step < 160; ++step) {
    switch (rng() % 8) {
      // rng() is unsigned, so the remainder is made an int before 20 is taken off: 5 gives -15 and
      // not a huge number. The moves run from -20 to 20.
      case 0: t->MoveBy(static_cast<int>(rng() % 41) - 20); break;
      case 1: t->MoveBy(static_cast<int>(rng() % 5) - 2); break;
      case 2:
        t->Insert();
        t->FieldByName("NAME")->SetAsString(Name(next_name++));
        t->Post();
        break;
      case 3:
        if (!t->IsEmpty()) t->Delete();
        break;
      case 4:
        if (!t->IsEmpty()) {
          t->Edit();
          t->FieldByName("NAME")->SetAsString(Name(next_name++));
          t->Post();
        }
        break;
      case 5:
        t->SetFilter(rng() % 2 ? "AGE > 40" : "AGE < 30");
        t->SetFiltered(!t->Filtered());
        break;
      case 6: t->SetIndexFieldNames(rng() % 2 ? "NAME" : ""); break;
      case 7: (rng() % 2) ? t->First() : t->Last(); break;
    }
    Flush();
    Paint();
    // The model: the records the dataset holds around its current one.
    const int rows = g->RowCount() - g->TitleOffset();
    const int current = g->Row() - g->TitleOffset();
    TBookmark here = t->GetBookmark();
    std::vector<std::string> want;
    // Goes back to the record on the top row and reads forward from there: with Row() at 4 and one
    // title row, current is 3 and the top record is three back. The bookmark then restores the
    // position, from which the next step goes on.
    t->MoveBy(-current);
    for (int i = 0; i < rows && !t->Eof(); ++i) {
      if (!t->IsEmpty()) want.push_back(t->FieldByName("NAME")->AsString());
      t->Next();
    }
    t->GotoBookmark(here);
    t->FreeBookmark(here);
    std::vector<std::string> got;
    // The rows in shown were filled by Paint before the walk above, so the walk does not count
    // here. Index 2 is NAME, behind the indicator and ID.
    for (int r = g->TitleOffset(); r < static_cast<int>(g->shown.size()); ++r)
      if (g->shown[static_cast<size_t>(r)].size() > 2) got.push_back(g->shown[static_cast<size_t>(r)][2]);
    // Stops at the first wrong step, since the later ones build on the same dataset.
    ASSERT_EQ(got, want) << "step " << step;
    ASSERT_LE(g->RowCount() - g->TitleOffset(), g->DataLink()->BufferCount()) << "step " << step;
  }
}

TEST_F(GridTest, ClickingARowMovesTheDataset) {
  TvcVDBTable* t = Guests(30);
  auto* g = ShowGrid(t);
  TRect cell = g->CellRect(2, 4);
  Click(cell.Left + 5, cell.Top + 3);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 0004");
  EXPECT_EQ(g->Row(), 4);
}

}  // namespace

namespace {

TEST_F(GridTest, AFreedDataSourceLeavesAnEmptyGrid) {
  TvcVDBTable* t = Guests(5);
  auto* g = ShowGrid(t);
  ASSERT_EQ(g->RowCount(), 6);
  TComponent::Free(source);
  source = nullptr;
  EXPECT_EQ(g->DataSource(), nullptr);
  EXPECT_EQ(g->GetFieldCount(), 0);
  EXPECT_EQ(g->RowCount(), 2);  // the title row and one empty row
  Paint();
  EXPECT_TRUE(g->shown.empty());
}

}  // namespace

namespace {

TEST_F(GridTest, IndicatorButtonSizesTheIndicatorColumnAndTitleRow) {
  TvcVDBTable* t = Guests(3);
  auto* g = ShowGrid(t);
  auto* button = new TvcIButton(form.get());
  button->SetBounds(5, 5, 20, 40);
  // Giving the button the grid as its parent makes it the indicator button and pulls it into the
  // top left corner.
  button->SetParent(g);
  EXPECT_EQ(g->IndicatorButton(), button);
  EXPECT_EQ(button->Left(), 0);
  EXPECT_EQ(button->Top(), 0);
  EXPECT_EQ(g->ColWidths(0), 19);
  EXPECT_EQ(g->RowHeights(0), 39);  // as high as the button, less one with row lines
  // A later change of the bounds works like the first one: the left edge goes back to 0 and the
  // column follows the width, 26 - 1 = 25.
  button->SetBounds(3, 0, 26, 20);
  EXPECT_EQ(button->Left(), 0);
  EXPECT_EQ(g->ColWidths(0), 25);
  EXPECT_LT(g->RowHeights(0), 39);
  TComponent::Free(button);
  EXPECT_EQ(g->IndicatorButton(), nullptr);
  EXPECT_EQ(g->ColWidths(0), 11);
}

}  // namespace
