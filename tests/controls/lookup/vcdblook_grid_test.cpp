// The lookup combo floated over a grid cell by a "CustomEdit" line: picked
// from its list and written back when the grid flushes its changes.
#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vcdblook.h"
#include "tests/controls/lookup/lookup_fixture.h"

namespace lookuptest {
namespace {

TEST_F(LookupTest, InAGridCellTheComboEditsAndPostsThroughFlushChanges) {
  TvcVDBTable* budget = Budget();
  TvcVDBTable* payers = Payers();
  budget->ControlType()->Add("PAYS;CustomEdit;PaysCombo");
  MakeForm(budget);
  form->SetBounds(40, 40, 520, 260);
  auto* grid = new TvcDBGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 0, 500, 200);
  combo = new TvcDBLookupCombo(form.get());
  combo->SetName("PaysCombo");
  combo->SetParent(form.get());
  combo->SetLookupTable(payers);
  combo->SetLookupField("WHO");
  grid->SetDataSource(source);
  form->Show();
  guitest::Flush();
  grid->RefreshDisplay();
  EXPECT_EQ(combo->Parent(), grid);
  EXPECT_EQ(combo->DataSource(), source);
  EXPECT_EQ(combo->DataField(), "PAYS");

  // Onto the PAYS cell of the first record: the combo floats over it.
  grid->SetFocus();
  grid->SetActiveField("PAYS");
  guitest::Flush();
  ASSERT_EQ(grid->CurrentControl(), combo);
  EXPECT_TRUE(combo->Visible());
  EXPECT_EQ(combo->Text(), "Adams");

  combo->SetFocus();
  guitest::Flush();
  Type(combo, "{Alt+Down}{Bs}smy");
  Advance(333);
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smythe");
  Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  grid->FlushChanges();
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Smythe");
  budget->Post();
  budget->First();
  EXPECT_EQ(budget->FieldByName("PAYS")->AsString(), "Smythe");
}

}  // namespace
}  // namespace lookuptest
