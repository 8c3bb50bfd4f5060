// The "Super Search" form and the search summary, driven through their
// controls by keys and clicks: criteria entered, shown in the summary,
// applied to the table, and cleared again.
#include "controls/dialogs/vcfilterform.h"

#include <gtest/gtest.h>

#include "controls/base/vcdbedit.h"
#include "controls/base/vcintl.h"
#include "controls/dialogs/vcsearchsum.h"
#include "gui/dialogs.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

using guitest::TypeText;

// Runs the filter dialog over a six-row guests table, with scripted handlers taking the user's
// part. A handler is queued first and runs while Execute holds the modal form open; it types,
// clicks and checks the form from inside. Once Execute returns, the test looks at the criteria
// left in the dialog's FieldInfo and at the rows the table still yields. The last test opens no
// form and passes criteria straight to vcFilterSummaryRow.
void Click(TWinControl* c) { guitest::Click(c->Widget(), QPoint(c->Width() / 2, c->Height() / 2)); }
void ClickTab(TTabSet* tabs, int index) {
  // The click goes to the tab set's widget, so the tab is found by the middle of its rectangle.
  const TRect r = tabs->ItemRect(index);
  guitest::Click(tabs->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}
void Key(TWinControl* c, int key) { guitest::TypeKey(c->Widget(), key); }

class SuperSearch : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    // The table also gets an ID field that is not listed here, which is why the form later shows
    // three fields.
    table = CreateTable("guests", {{"Name", ftString, 20}, {"Qty", ftInteger}});
    table->Open();
    // The rows are chosen so that both criteria matter. "bo" at the start, without case, keeps
    // Bob, Bobby, bonny and Boris; the range 5 to 20 then drops Bob (4) and Boris (30). Anna (15)
    // and Carl (9) lie in the range but fail on the name.
    const std::pair<const char*, int> rows[] = {{"Bob", 4},   {"Bobby", 12}, {"Anna", 15},
                                                {"bonny", 20}, {"Carl", 9},   {"Boris", 30}};
    for (auto& r : rows) {
      table->Append();
      table->FieldByName("Name")->SetAsString(r.first);
      table->FieldByName("Qty")->SetAsInteger(r.second);
      table->Post();
    }
    MakeForm(table);
    dialog = std::make_unique<TvcFilterDialog>(nullptr);
    dialog->SetDataSource(source);
    dialog->SetDefaultField("Name");
  }
  void TearDown() override {
    // The dialog refers to the data source of the base fixture, so it goes first, while that still
    // exists.
    dialog.reset();
    LibraryTables::TearDown();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // The walk from First to Eof meets just the rows the current filter lets through, in table
    // order. It leaves the cursor at the end.
    for (table->First(); !table->Eof(); table->Next()) names.push_back(table->FieldByName("Name")->AsString());
    return names;
  }

  TvcVDBTable* table = nullptr;
  // Created with a null owner, so nothing but this pointer frees it.
  std::unique_ptr<TvcFilterDialog> dialog;
};

TEST_F(SuperSearch, CriteriaEnteredShownAppliedAndCleared) {
  TScriptedDialogs script;
  // The two handlers are used in the order they are queued: the search form first, then the
  // summary that opens on top of it.
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcFilterDlg&>(f);
    EXPECT_EQ(form.Caption(), "Super Search");
    ASSERT_EQ(form.FieldsListBox->Items()->Count(), 3);  // ID, Name, Qty in their order
    EXPECT_EQ(form.ShownField(), "Name");
    EXPECT_EQ(form.SelectNotebook->PageIndex(), 0);
    // OK stays disabled until something is typed, as the check after "bo" shows.
    EXPECT_FALSE(form.OKButton->Enabled());
    EXPECT_EQ(Screen()->ActiveControl(), form.ValueControl());
    TypeText(form.ValueControl(), "bo");
    EXPECT_TRUE(form.OKButton->Enabled());
    // Down moves to the next field; a number field opens on its range page.
    Key(form.ValueControl(), Qt::Key_Down);
    EXPECT_EQ(form.ShownField(), "Qty");
    EXPECT_EQ(form.SelectNotebook->PageIndex(), 1);
    EXPECT_EQ(Screen()->ActiveControl(), form.MinControl()) << "the focus follows to the page shown";
    TypeText(form.MinControl(), "5");
    form.MaxControl()->SetFocus();
    TypeText(form.MaxControl(), "20");
    // This opens a second modal form, so the summary handler below runs inside this click, before
    // OK is pressed.
    Click(form.ViewButton);  // the summary shows both criteria
    Click(form.OKButton);
  });
  script.OnModal([&](TCustomForm& f) {
    auto& view = dynamic_cast<TvcFilterDialogView&>(f);
    EXPECT_EQ(view.Caption(), "Show Search Summary");
    TStringGrid* g = view.StringGrid1;
    // Three rows are the heading and the two criteria; the count is asserted because the loop
    // reads cells by row.
    ASSERT_EQ(g->RowCount(), 3);
    const std::vector<std::vector<std::string>> want = {{"Field", "Search Type", "Value"},
                                                        {"Name", "Partial Match at Beginning", "bo"},
                                                        {"Qty", "By Range", ">=5, <=20"}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(g->Cells(c, r), want[r][c]) << r << "," << c;
    Click(view.OKBtn);
  });
  EXPECT_TRUE(dialog->Execute());
  // The checks inside a handler count for nothing if its form never opened, so the test makes sure
  // both handlers ran.
  EXPECT_TRUE(script.AllUsed());
  ASSERT_EQ(dialog->FieldInfo().size(), 2u);
  EXPECT_EQ(dialog->FieldInfo()[1]->FieldName, "Qty");
  // bonny, with a Qty of exactly 20, shows that the upper bound is included and that case is
  // ignored.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bobby", "bonny"}));

  // Opened again on the searched fields: a new search and OK shows every record.
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcFilterDlg&>(f);
    // With criteria in place the form opens on tab 1, which lists the two searched fields instead
    // of all three.
    EXPECT_EQ(form.FieldTabSet->TabIndex(), 1);
    EXPECT_EQ(form.FieldsListBox->Items()->Count(), 2);
    EXPECT_TRUE(form.ClearSearchButton->Enabled());
    Click(form.ClearSearchButton);
    EXPECT_FALSE(form.ClearSearchButton->Enabled());
    EXPECT_EQ(form.FieldTabSet->TabIndex(), 0);
    EXPECT_TRUE(form.FieldInfo.empty());
    Click(form.OKButton);
  });
  // No answer is queued for a message box, so confirming the cleared search is expected to pass
  // without one. Execute still returns true, and the filter is gone: six rows again.
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(dialog->FieldInfo().empty());
  EXPECT_EQ(Names().size(), 6u);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(SuperSearch, ANonNumberForAnIntegerFieldKeepsTheFormOpen) {
  TScriptedDialogs script;
  dialog->SetDefaultField("Qty");
  // A number field would otherwise open on its range page, as in the first test; the value page is
  // asked for because the text goes into ValueControl.
  dialog->SetDefaultFilterBy(fdFilterByValue);
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcFilterDlg&>(f);
    EXPECT_EQ(form.ShownField(), "Qty");
    TypeText(form.ValueControl(), "abc");
    // The control takes the letters as typed. The refusal comes later, when OK validates the text.
    EXPECT_EQ(form.ValueControl()->Text(), "abc");
    EXPECT_FALSE(form.ValidEditValues("abc"));
    Click(form.OKButton);
    // mrNone keeps the modal loop going, so the handler has to press Cancel for Execute to return.
    EXPECT_EQ(form.ModalResult(), mrNone);
    EXPECT_EQ(Screen()->ActiveControl(), form.ValueControl());
    EXPECT_TRUE(form.FieldInfo.empty());
    Click(form.CancelButton);
  });
  EXPECT_FALSE(dialog->Execute());
  EXPECT_TRUE(dialog->FieldInfo().empty());
  EXPECT_EQ(Names().size(), 6u);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(SuperSearch, ClearingASearchedValueAndMovingOnDropsItsCriterion) {
  TScriptedDialogs script;
  // The criterion is added from code, so the form opens as if a search had been made: on Name,
  // with "bo" in the edit.
  TvcFieldInfo* f = dialog->AddFieldInfo();
  f->FieldName = f->DisplayLabel = "Name";
  f->FilterValue = "bo";
  script.OnModal([&](TCustomForm& form_) {
    auto& form = dynamic_cast<TvcFilterDlg&>(form_);
    EXPECT_EQ(form.ShownField(), "Name");
    EXPECT_EQ(form.ValueControl()->Text(), "bo");
    Click(form.FilterValueClearButton);
    EXPECT_EQ(form.ValueControl()->Text(), "");
    // The searched tab lists just Name, so Down would have no next field there; the full list has
    // Qty after it.
    ClickTab(form.FieldTabSet, 0);  // the list of every field
    Key(form.ValueControl(), Qt::Key_Down);
    EXPECT_EQ(form.ShownField(), "Qty");
    // Emptying the edit and then leaving the field is what removes the criterion.
    EXPECT_TRUE(form.FieldInfo.empty());
    // With nothing searched the "Searched" tab is refused.
    ClickTab(form.FieldTabSet, 1);
    EXPECT_EQ(form.FieldTabSet->TabIndex(), 0);
    Click(form.OKButton);
  });
  // Answers the message that OK brings up when no criterion is left. Execute returns true all the
  // same.
  script.Answer(mrOk);
  EXPECT_TRUE(dialog->Execute());
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "You have not selected any search criteria");
  EXPECT_TRUE(dialog->FieldInfo().empty());
  EXPECT_EQ(Names().size(), 6u);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(SuperSearch, AFieldWithAListOfValuesIsEditedInTheCombo) {
  TScriptedDialogs script;
  // Filling List for a field is what makes the form offer a combo. Qty adds nothing to it, so just
  // Name gets one.
  dialog->OnSelectField = [](TObject*, const std::string& FieldName, std::string&, TStrings* List) {
    if (FieldName == "Name") List->Add("Anna"), List->Add("Carl");
  };
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcFilterDlg&>(f);
    EXPECT_EQ(form.ValueControl(), form.FilterValueCombo);
    TypeText(form.ValueControl(), "carl");
    // "Anywhere" edits in the plain edit, keeping the text.
    Click(form.MatchTypeGroup->Buttons(2));
    EXPECT_EQ(form.ValueControl(), form.FilterValueEdit);
    EXPECT_EQ(form.ValueControl()->Text(), "carl");
    // Going back to the first match type brings the combo back. The text has to survive both
    // swaps, or the search for "carl" below would not find Carl.
    Click(form.MatchTypeGroup->Buttons(0));
    EXPECT_EQ(form.ValueControl(), form.FilterValueCombo);
    Click(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  ASSERT_EQ(dialog->FieldInfo().size(), 1u);
  EXPECT_EQ(dialog->FieldInfo()[0]->MatchType, fdMatchExact);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Carl"}));
  EXPECT_TRUE(script.Failures().empty());
}

TEST(SearchSummary, RowsOfEachKindOfCriterion) {
  // The default operators supply the words the summary recognises, such as the "or" in "a or b".
  TvcFieldOperators ops;
  struct Row {
    TvcFieldInfo info;
    std::array<std::string, 3> want;
  };
  // Builds a criterion from match type, value, lower bound, upper bound and the NOT flag, with a
  // fixed label.
  auto make = [](TvcFilterMatchType m, const char* v, const char* lo, const char* hi, bool nm) {
    TvcFieldInfo f;
    f.DisplayLabel = "City";
    f.MatchType = m;
    f.FilterValue = v;
    f.MinValue = lo;
    f.MaxValue = hi;
    f.NonMatching = nm;
    return f;
  };
  // NOT goes before the value, and a value with an operator gets brackets so that NOT covers the
  // whole of it. A range with one empty bound shows just the other comparison. fdMatchEnd has no
  // summary text and yields three empty strings.
  const std::vector<Row> rows = {
      {make(fdMatchExact, "Rome", "", "", false), {"City", "Exact Match", "Rome"}},
      {make(fdMatchAny, "ro", "", "", true), {"City", "Partial Match Anywhere", "NOT ro"}},
      {make(fdMatchStart, "a or b", "", "", true), {"City", "Partial Match at Beginning", "NOT (a or b)"}},
      {make(fdMatchRange, "", "", "M", false), {"City", "By Range", "<=M"}},
      {make(fdMatchRange, "", "B", "", false), {"City", "By Range", ">=B"}},
      {make(fdMatchEnd, "x", "", "", false), {"", "", ""}},
  };
  for (const Row& r : rows) EXPECT_EQ(vcFilterSummaryRow(r.info, &ops), r.want) << r.info.FilterValue;
}

}  // namespace
