// The "Selected" and "ControlType" settings lines.
#include <gtest/gtest.h>

#include "controls/grid/vcgridlines.h"
#include "platform/rtl/stringlist.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

// A field is looked up without regard to case, and its token comes back unchecked: the "x" of the
// Memo line is returned as it stands. Only a missing fourth token is filled in, so the three-token
// LastN line reads "F" for read-only.
TEST(SelectedLines, TokensReadAsTheyStandWithMissingFlagAsF) {
  TStringList list;
  list.Add("LastN\t10\tLast~Name");
  list.Add("Phone\t12\tPhone\tT");
  list.Add("Memo\t5\tNotes\tx");
  struct Case {
    const char* field;
    TvcUpdateSelected which;
    const char* want;
  } cases[] = {
      {"lastn", sptUpdateField, "LastN"},  {"LASTN", sptUpdateWidth, "10"},
      {"LastN", sptUpdateLabel, "Last~Name"}, {"LastN", sptUpdateReadOnly, "F"},
      {"Phone", sptUpdateReadOnly, "T"},  {"Memo", sptUpdateReadOnly, "x"},
      {"Missing", sptUpdateLabel, "untouched"},
  };
  for (const Case& c : cases) {
    // The marker text, rather than an empty string, lets the "Missing" case tell a value left
    // alone from one that was cleared.
    std::string value = "untouched";
    GetSelectedProp(&list, c.field, c.which, value);
    EXPECT_EQ(value, c.want) << c.field << " token " << c.which;
  }
}

// The line is rebuilt from its tokens: "LastN\t10\tLast~Name" with width 14 gains the default "F"
// at the end, while a "T" already there is kept. The update asks for "lastn", yet the line keeps
// its own spelling "LastN".
TEST(SelectedLines, UpdatingATokenWritesAllFourTokens) {
  struct Case {
    const char* line;
    TvcUpdateSelected which;
    const char* value;
    const char* want;
  } cases[] = {
      {"LastN\t10\tLast~Name", sptUpdateWidth, "14", "LastN\t14\tLast~Name\tF"},
      {"LastN\t10\tLast~Name\tT", sptUpdateLabel, "Surname", "LastN\t10\tSurname\tT"},
      {"LastN\t10\tLast", sptUpdateReadOnly, "T", "LastN\t10\tLast\tT"},
  };
  for (const Case& c : cases) {
    TStringList list;
    // An unrelated line at index 0 shows that the update finds its line by field name and leaves
    // the neighbour as it was.
    list.Add("Other\t3\tO");
    list.Add(c.line);
    UpdateSelectedProp(&list, "lastn", c.value, c.which);
    EXPECT_EQ(list.Strings(1), c.want);
    EXPECT_EQ(list.Strings(0), "Other\t3\tO");
  }
  TStringList list;
  list.Add("A\t1\tA");
  // Updating a field that has no line adds none; the list keeps its single line.
  UpdateSelectedProp(&list, "B", "9", sptUpdateWidth);
  EXPECT_EQ(list.Text(), "A\t1\tA\r\n");
}

// Four tokens are the minimum, not the exact count: in "BY;CheckBox;Yes;No;x" the fifth is
// ignored, and on and off are still "Yes" and "No".
TEST(ControlTypeLines, CheckBoxNeedsTheExactFieldTypeAndFourTokens) {
  struct Case {
    const char* line;
    bool want;
  } cases[] = {
      {"BY;CheckBox;Yes;No", true},  {"BY;CheckBox;Yes", false}, {"by;CheckBox;Yes;No", false},
      {"BY;checkbox;Yes;No", false}, {"BY;CheckBox;Yes;No;x", true},
  };
  for (const Case& c : cases) {
    std::string on, off;
    EXPECT_EQ(vcCheckBoxLine(c.line, "BY", on, off), c.want) << c.line;
    // For a refused line the contents of on and off are left open, so callers should read them
    // only after a true result.
    if (c.want) {
      EXPECT_EQ(on + "/" + off, "Yes/No");
    }
  }
}

using GridLines = gridtest::GridTest;

TEST_F(GridLines, SetControlTypeWritesTheListInForceAndIsCheckBoxReadsIt) {
  TvcVDBTable* t = Guests(3);
  auto* g = ShowGrid(t);
  // Into the dataset's list: "by" replaces the "BY" line, keeping its spelling.
  t->ControlType()->Add("BY;Bitmap;Original Size;Source Copy");
  g->SetControlType("by", fctCheckBox, "Yes;No");
  EXPECT_EQ(t->ControlType()->Text(), "BY;CheckBox;Yes;No\r\n");
  std::string on, off;
  EXPECT_TRUE(g->IsCheckBox(3, 1, on, off));  // grid column 3 is BY (after the indicator, ID and NAME)
  EXPECT_FALSE(g->IsCheckBox(2, 1, on, off));
  EXPECT_FALSE(g->IsCheckBox(3, 0, on, off));  // the title row is no data cell

  // A line written for "by" alone is never found for the field "BY".
  t->ControlType()->Clear();
  t->ControlType()->Add("by;CheckBox;Yes;No");
  EXPECT_FALSE(g->IsCheckBox(3, 1, on, off));

  // A plain type deletes the line; the grid's own list once the dataset's is off.
  g->SetControlType("BY", fctField, "");
  EXPECT_EQ(t->ControlType()->Count(), 0);
  // From here the grid's own list is in force for writing and reading alike: the dataset's list
  // stays empty, yet IsCheckBox still finds the line.
  g->SetControlInfoInDataset(false);
  g->SetControlType("BY", fctCheckBox, "T;F");
  EXPECT_EQ(g->ControlType()->Text(), "BY;CheckBox;T;F\r\n");
  EXPECT_EQ(t->ControlType()->Count(), 0);
  EXPECT_TRUE(g->IsCheckBox(3, 1, on, off));
}

TEST_F(GridLines, CustomEditControlIsFoundByNameAndBoundToTheField) {
  TvcVDBTable* t = Guests(2);
  auto* g = ShowGrid(t);
  auto* edit = new TEdit(form.get());
  edit->SetName("PayerEdit");
  edit->SetParent(form.get());
  auto* label = new TLabel(form.get());
  label->SetName("PayerLabel");
  EXPECT_EQ(g->FindEditControl("PayerEdit"), edit);
  EXPECT_EQ(g->FindEditControl("PayerLabel"), nullptr);  // only edits are taken
  // Besides writing the line, this call takes the edit from the form into the grid and hides it.
  g->SetControlType("NAME", fctCustom, "PayerEdit");
  EXPECT_EQ(edit->Parent(), g);
  EXPECT_FALSE(edit->Visible());
  EXPECT_EQ(t->ControlType()->Strings(0), "NAME;CustomEdit;PayerEdit");
}

}  // namespace
