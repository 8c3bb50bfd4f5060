// The data-aware rich edit as the control of a grid's rich-text cells: the
// grid binds it to the cell's field, F2 on the cell opens its editor window,
// and what OK writes is the field's new rich text.
#include <gtest/gtest.h>

#include "controls/grid/vcdbgrid.h"
#include "controls/richedit/vcdbrichedit.h"
#include "controls/richedit/vcricheditform.h"
#include "platform/rtf/reader.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

class RichGridCell : public ctltest::LibraryTables {};

TEST_F(RichGridCell, F2OnTheCellEditsTheWordingInTheEditorWindow) {
  TvcVDBTable* t = CreateTable("CARDS", {{"NAME", ftString, 20}, {"CARD", ftMemo}});
  t->Open();
  // One record: the grid cannot yet paint other records' memo cells while
  // one is being edited (the engine refuses their blob handles).
  for (const char* name : {"Bob"}) {
    t->Append();
    t->FieldByName("NAME")->SetAsString(name);
    t->FieldByName("CARD")->SetAsString(std::string("{\\rtf1\\ansi Dear {\\i ") + name + "}\\par}");
    t->Post();
  }
  t->First();
  t->ControlType()->Add("CARD;RichEdit;CardEdit");
  MakeForm(t);
  form->SetBounds(0, 0, 620, 320);
  auto* rich = new TvcDBRichEdit(form.get());
  rich->SetName("CardEdit");
  rich->SetParent(form.get());
  auto* grid = new TvcDBGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 0, 600, 300);
  grid->SetDataSource(source);
  form->Show();
  grid->SetFocus();
  grid->RefreshDisplay();
  guitest::Flush();
  EXPECT_EQ(rich->Parent(), grid);
  EXPECT_EQ(rich->DataSource(), source);
  EXPECT_EQ(rich->DataField(), "CARD");

  grid->SetSelectedIndex(2);
  std::string shown;
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    shown = ed.RichEdit1->GetText();
    ed.RichEdit1->SetSel(ed.RichEdit1->GetTextLen(), ed.RichEdit1->GetTextLen());
    ed.RichEdit1->SetSelText(" and family");
    ed.SaveExit1->Click();
  });
  grid->SimulateKey(VK_F2, {});
  guitest::Flush();
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_EQ(shown, "Dear Bob");
  grid->FlushChanges();
  if (t->State() != dsBrowse) t->Post();
  EXPECT_EQ(rtf::RtfToText(t->FieldByName("CARD")->AsString()), "Dear Bob and family");
  // The grid shows the new wording as text.
  EXPECT_EQ(rtf::RtfToText(grid->GetActiveField()->AsString()), "Dear Bob and family");
}

}  // namespace
