// The combo with a button: the ellipsis combo runs the application's dialog
// handler from its button, from Alt+Down and from a click on the text of a
// drop-down list, and the button sits at the right end of the edit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdbcomb.h"
#include "controls/base/vcdotdot.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "tests/controls/base/library_tables.h"

namespace {

class ComboDlgTest : public ctltest::LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("Guests.dat", {{"Gift", ftString, 30}});
    table->Open();
    table->Append();
    table->FieldByName("Gift")->SetAsString("Vase");
    table->Post();
    MakeForm(table);
    combo = Bound<TvcDBComboDlg>("Gift", 10);
    form->Show();
  }

  void ClickButton() {
    TvcComboDlgButton* b = combo->Button();
    b->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, 5, 5);
    b->HandleMouse(WM_LBUTTONUP, {}, 5, 5);
  }

  TvcVDBTable* table = nullptr;
  TvcDBComboDlg* combo = nullptr;
};

TEST_F(ComboDlgTest, TheButtonRunsTheDialogHandlerWhileDroppedDown) {
  ClickButton();  // no handler: nothing happens
  EXPECT_EQ(table->State(), dsBrowse);

  std::vector<std::string> log;
  combo->OnCustomDlg = [&](TObject* sender) {
    EXPECT_EQ(sender, combo);
    log.push_back(combo->IsDroppedDown() ? "open" : "closed");
    EXPECT_EQ(table->State(), dsEdit);  // ready for what the dialog chooses
    combo->SetTextValue("Clock");
  };
  ClickButton();
  EXPECT_EQ(log, (std::vector<std::string>{"open"}));
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(form->ActiveControl(), combo);  // the button gave the combo the focus

  // What the dialog chose reaches the field when the combo is left.
  form->SetFocusedControl(nullptr);
  EXPECT_EQ(table->FieldByName("Gift")->AsString(), "Clock");

  combo->SetFocus();
  combo->SimulateKey(VK_DOWN, {ssAlt});
  EXPECT_EQ(log.size(), 2u);
  combo->SimulateKey(VK_DOWN);  // without Alt the arrow is the edit's
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ComboDlgTest, ADropDownListTakesNoTypingAndOpensOnAClick) {
  int opened = 0;
  combo->OnCustomDlg = [&](TObject*) { ++opened; };
  combo->SetStyle(csDropDownList);
  combo->SetFocus();
  EXPECT_FALSE(combo->CaretVisible());  // nothing to edit: no caret
  combo->SelectAll();
  combo->SimulateKey('X', {}, 'x');
  EXPECT_EQ(combo->Text(), "Vase");
  EXPECT_FALSE(combo->Editable());
  combo->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, 20, 5);
  combo->HandleMouse(WM_LBUTTONUP, {}, 20, 5);
  EXPECT_EQ(opened, 1);

  combo->SetStyle(csDropDown);
  EXPECT_TRUE(combo->CaretVisible());
  combo->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, 20, 5);
  combo->HandleMouse(WM_LBUTTONUP, {}, 20, 5);
  EXPECT_EQ(opened, 1);  // an editable combo's text is for the caret
}

TEST_F(ComboDlgTest, TheButtonSitsAtTheRightEndAndCanBeHidden) {
  TWinControl* holder = combo->ButtonHolder();
  EXPECT_GE(holder->Width(), 17);
  EXPECT_EQ(holder->Left(), combo->Width() - holder->Width() - 4);
  EXPECT_EQ(holder->Height(), combo->ClientHeight());
  EXPECT_EQ(combo->GetIconIndent(), holder->Width());
  EXPECT_EQ(combo->GetIconLeft(), holder->Left() - 1);
  EXPECT_EQ(combo->GetClientEditRect().Right, combo->ClientWidth() - holder->Width());
  combo->SetShowButton(false);
  EXPECT_FALSE(holder->Visible());
  EXPECT_EQ(combo->GetClientEditRect().Right, combo->ClientWidth());
  combo->SetButtonStyle(cbsDownArrow);
  EXPECT_EQ(combo->ButtonStyle(), cbsDownArrow);
}

TEST_F(ComboDlgTest, GridsBindTheLibrarysEditsAndCombosByPropertyName) {
  auto* edit = new TvcDBEdit(form.get());
  auto* box = new TvcDBComboBox(form.get());
  for (TWinControl* c : {static_cast<TWinControl*>(edit), static_cast<TWinControl*>(box),
                         static_cast<TWinControl*>(combo)}) {
    EXPECT_TRUE(vcSetControlDataSource(c, source)) << c->ClassName();
    EXPECT_TRUE(vcSetControlDataField(c, "Gift")) << c->ClassName();
    EXPECT_EQ(vcGetControlDataSource(c), source) << c->ClassName();
    EXPECT_EQ(vcGetControlDataField(c), "Gift") << c->ClassName();
  }
  EXPECT_EQ(edit->Text(), "Vase");
}

}  // namespace
