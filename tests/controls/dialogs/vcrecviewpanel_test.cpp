// The record view panel on a form of the test's: the controls it builds when
// its dataset opens, a borrowed edit given back when it closes, and laying
// them out again on a resize or a change of its settings.
#include "controls/dialogs/vcrecviewpanel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <set>

#include "controls/base/vcdbedit.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

// Fixture that leaves a filled but closed table, a panel without a data source and an edit beside
// it on a shown form. Each test then picks its own order of opening the table and connecting the
// source, and calls Flush before it looks at the controls.
class ViewPanel : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("guests", {{"Name", ftString, 20}, {"Seats", ftInteger}, {"Notes", ftMemo},
                                   {"Host", ftString, 20}});
    // Ties the Host field to a control by name, so the last part must match the name given to the
    // edit below.
    table->ControlType()->Add("Host;CustomEdit;HostEdit");
    table->Open();
    for (const char* n : {"Ada", "Bea"}) {
      table->Append();
      table->FieldByName("Name")->SetAsString(n);
      table->FieldByName("Seats")->SetAsInteger(2);
      table->FieldByName("Host")->SetAsString("Lu");
      table->Post();
    }
    table->First();
    table->Close();
    MakeForm(table);
    form->SetBounds(20, 20, 420, 320);
    host = new TvcDBEdit(form.get());
    host->SetName("HostEdit");
    host->SetParent(form.get());
    // Below the panel, which ends at 260, so the edit's place on the form can't be mistaken for
    // one inside the panel.
    host->SetBounds(300, 280, 60, 22);
    panel = new TvcRecordViewPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 400, 260);
    form->Show();
  }
  // The panel's field controls in tab order.
  std::vector<TWinControl*> Controls() {
    std::vector<TWinControl*> list;
    // The cast drops children that are not windowed controls, so indexes into the result count
    // field controls only.
    for (int i = 0; i < panel->ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(panel->Controls(i))) list.push_back(w);
    std::sort(list.begin(), list.end(), [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
  }

  TvcVDBTable* table = nullptr;
  TvcDBEdit* host = nullptr;
  TvcRecordViewPanel* panel = nullptr;
};

TEST_F(ViewPanel, AClosedDatasetShowsNothingAndOpeningBuildsTheControlsInFieldOrder) {
  panel->SetDataSource(source);
  guitest::Flush();
  EXPECT_EQ(panel->ControlCount(), 0);
  table->Open();
  guitest::Flush();
  auto list = Controls();
  // Five controls for the four fields listed in SetUp: the table's ID comes first, so Name is
  // index 1, Seats 2, Notes 3 and Host 4.
  ASSERT_EQ(list.size(), 5u);
  const char* kinds[] = {"TvcDBEdit", "TvcDBEdit", "TvcDBEdit", "TvcDBMemo", "TvcDBEdit"};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->TabOrder(), static_cast<Integer>(i));
    EXPECT_STREQ(list[i]->ClassName(), kinds[i]) << i;
    EXPECT_TRUE(list[i]->Visible());
    if (i > 0) {
      EXPECT_GT(list[i]->Top(), list[i - 1]->Top());
    }
  }
  EXPECT_EQ(list[4], host);
  EXPECT_EQ(host->Text(), "Lu");
  // Typed into the panel and posted.
  auto* name = static_cast<TvcDBEdit*>(list[1]);
  name->SetFocus();
  // End puts the caret behind "Ada", so the typed m gives "Adam".
  guitest::TypeKey(name->Widget(), Qt::Key_End);
  guitest::TypeText(name, "m");
  table->Post();
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Adam");
}

TEST_F(ViewPanel, ClosingGivesTheBorrowedEditBackAndReopeningRebuilds) {
  // Must be read while the edit is still on the form, before the panel borrows it.
  const TRect before = host->BoundsRect();
  table->Open();
  panel->SetDataSource(source);
  guitest::Flush();
  ASSERT_EQ(host->Parent(), panel);
  table->Close();
  guitest::Flush();
  EXPECT_EQ(host->Parent(), form.get());
  EXPECT_EQ(host->BoundsRect(), before);
  table->Open();
  guitest::Flush();
  auto list = Controls();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(host->Parent(), panel);
  EXPECT_EQ(static_cast<TCustomEdit*>(list[1])->Text(), "Ada");
}

TEST_F(ViewPanel, ResizingWithConsistentWidthsStretchesEveryControl) {
  table->Open();
  panel->SetOptions(vcDefaultRecordViewPanelOptions + TvcRecordViewPanelOptions{rvopConsistentEditWidth});
  panel->SetDataSource(source);
  guitest::Flush();
  // Equal widths collapse to one entry in the set, so a size of 1 means the controls agree. The
  // borrowed edit is left out.
  auto width_of_all = [&] {
    std::set<Integer> widths;
    for (TWinControl* c : Controls())
      if (c != host) widths.insert(c->Width());
    return widths;
  };
  auto before = width_of_all();
  ASSERT_EQ(before.size(), 1u);
  TWinControl* name = Controls()[1];
  const Integer left = name->Left();
  // The available width: less the margin and the single border.
  EXPECT_EQ(*before.begin(), 400 - (left + 5) - 4);
  panel->SetWidth(500);
  guitest::Flush();
  auto after = width_of_all();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(*after.begin(), 500 - (left + 5) - 4);
  // The same controls, moved rather than made anew.
  EXPECT_EQ(Controls()[1], name);
}

TEST_F(ViewPanel, MemoLinesBelowOneAreIgnoredAndAWidthGivenOnCreationSurvives) {
  table->Open();
  // Set before the data source, because connecting an open dataset builds the controls. The cast
  // passes over a control for Seats that is not windowed.
  panel->OnAfterCreateControl = [](TObject*, TField* f, TControl* c) {
    if (f->FieldName() == "Seats" && dynamic_cast<TWinControl*>(c)) c->SetWidth(50);
  };
  panel->SetDataSource(source);
  guitest::Flush();
  // Looks the memo up on each call, so no pointer is held across a new layout.
  auto memo = [&] { return Controls()[3]; };
  const Integer two_lines = memo()->Height();
  // Zero is dropped without an error and the earlier value of 2 stays.
  panel->SetLinesPerMemoControl(0);
  EXPECT_EQ(panel->LinesPerMemoControl(), 2);
  panel->SetLinesPerMemoControl(4);
  guitest::Flush();
  EXPECT_GT(memo()->Height(), two_lines);
  EXPECT_EQ(Controls()[2]->Width(), 50);
  panel->SetWidth(300);
  guitest::Flush();
  EXPECT_EQ(Controls()[2]->Width(), 50);
}

TEST_F(ViewPanel, RenderedOffscreen) {
  table->Open();
  panel->SetDataSource(source);
  guitest::Flush();
  QImage image = guitest::Grab(*form);
  // The picture is saved only when the variable is set; otherwise the test just checks that the
  // 420 wide form gave an image over 300 wide.
  if (const char* path = std::getenv("VELMORA_RECVIEW_PANEL_PNG")) image.save(path);
  EXPECT_GT(image.width(), 300);
}

}  // namespace
