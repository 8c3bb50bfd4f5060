// The password dialog: its layout, which buttons it enables as the user
// types and adds, and what reaches the session on OK and on Cancel.
#include <gtest/gtest.h>

#include <cctype>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbsessions.h"
#include "gui/dialogs.h"
#include "gui/passworddlg.h"

namespace {

// Sends one key per character: the key code is the upper-cased character and the character itself
// goes along unchanged, so 's' is sent as key code 'S' with 's'. The cast to unsigned char comes
// before std::toupper, whose behaviour is undefined for negative char values.
void Type(TWinControl& c, const std::string& s) {
  for (char ch : s) c.SimulateKey(static_cast<Word>(std::toupper(static_cast<unsigned char>(ch))), {}, ch);
}

class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdb::InitDatasetLayer();
    InstallDatasetDialogs();
  }
  void TearDown() override {
    // Both hooks are cleared before the layer shuts down, so no dialog of this test can be called
    // from the next one.
    vdb::SetPasswordDialogHook(nullptr);
    vdb::SetHandleExceptionHook(nullptr);
    vdb::ShutdownDatasetLayer();
  }
  bool Has(const std::string& password) { return vdb::Session->Handle()->CheckForPassword(password); }
  // Being a member, it is built before SetUp() and destroyed after TearDown(), so it outlives the
  // dataset layer of the test.
  TScriptedDialogs script;
};

TEST_F(PasswordDialogTest, TheDialogIsLaidOutAsDesigned) {
  TVDBPasswordDialog d(nullptr, vdb::Session);
  EXPECT_EQ(d.Caption(), "Enter password");
  EXPECT_EQ(d.ClientWidth(), 273);
  EXPECT_EQ(d.ClientHeight(), 132);
  EXPECT_EQ(d.BorderStyle(), bsDialog);
  EXPECT_EQ(d.Position(), poScreenCenter);
  EXPECT_EQ(d.ActiveControl(), d.Edit);
  EXPECT_EQ(d.Edit->PasswordChar(), '*');
  struct Expect {
    TControl* control;
    TWinControl* parent;
    int left, top, width, height;
    const char* caption;
  };
  // Places are relative to the parent, so the edit and its three buttons count from the group box
  // and not from the dialog. The right edges line up: 8 + 257 for the box and 190 + 75 for Cancel
  // are both 265, 8 short of the width 273.
  const std::vector<Expect> expected = {
      {d.GroupBox1, &d, 8, 8, 257, 81, "Password"},          {d.Edit, d.GroupBox1, 16, 18, 225, 21, ""},
      {d.AddButton, d.GroupBox1, 16, 46, 65, 25, "&Add"},     {d.RemoveButton, d.GroupBox1, 88, 46, 65, 25, "&Remove"},
      {d.RemoveAllButton, d.GroupBox1, 160, 46, 81, 25, "Re&move all"},
      {d.OKButton, &d, 109, 98, 75, 25, "&OK"},               {d.CancelButton, &d, 190, 98, 75, 25, "Cancel"}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.control->Name());
    EXPECT_EQ(e.control->Parent(), e.parent);
    EXPECT_EQ(e.control->Left(), e.left);
    EXPECT_EQ(e.control->Top(), e.top);
    EXPECT_EQ(e.control->Width(), e.width);
    EXPECT_EQ(e.control->Height(), e.height);
    EXPECT_EQ(e.control->Caption(), e.caption);
  }
  EXPECT_TRUE(d.OKButton->Default());
  EXPECT_EQ(d.OKButton->ModalResult(), mrOk);
  EXPECT_TRUE(d.CancelButton->Cancel());
  EXPECT_EQ(d.CancelButton->ModalResult(), mrCancel);
}

TEST_F(PasswordDialogTest, TypingAndAddingEnableTheButtonsAndCancelKeepsWhatWasAdded) {
  // The step is handed over before GetPassword(), which does not return until the dialog closes. A
  // form of another type makes the dynamic_cast to a reference throw.
  script.OnModal([](TCustomForm& f) {
    auto& d = dynamic_cast<TVDBPasswordDialog&>(f);
    EXPECT_FALSE(d.OKButton->Enabled());
    EXPECT_FALSE(d.AddButton->Enabled());
    EXPECT_FALSE(d.RemoveButton->Enabled());
    EXPECT_TRUE(d.RemoveAllButton->Enabled());
    d.Edit->SetFocus();
    Type(*d.Edit, "s");
    EXPECT_TRUE(d.OKButton->Enabled());
    EXPECT_TRUE(d.AddButton->Enabled());
    EXPECT_TRUE(d.RemoveButton->Enabled());
    Type(*d.Edit, "ecret");
    d.AddButton->Click();
    EXPECT_EQ(d.Edit->Text(), "");
    EXPECT_FALSE(d.AddButton->Enabled());
    EXPECT_FALSE(d.RemoveButton->Enabled());
    EXPECT_TRUE(d.OKButton->Enabled());  // a password was added
    d.CancelButton->Click();
  });
  EXPECT_FALSE(vdb::Session->GetPassword());
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_TRUE(Has("secret"));
}

TEST_F(PasswordDialogTest, OKAddsTheTypedPasswordAndRemoveTakesOneAway) {
  // "old" is the beginning of "older", so a removal that compared only the beginning would take
  // both.
  vdb::Session->AddPassword("old");
  vdb::Session->AddPassword("older");
  script.OnModal([](TCustomForm& f) {
    auto& d = dynamic_cast<TVDBPasswordDialog&>(f);
    d.Edit->SetFocus();
    Type(*d.Edit, "old");
    d.RemoveButton->Click();
    EXPECT_EQ(d.Edit->Text(), "");
    EXPECT_FALSE(d.OKButton->Enabled());  // nothing added in this dialog yet
    // "guests" is typed but not added with the button, so finding it later shows that OK itself
    // adds what is in the edit.
    Type(*d.Edit, "guests");
    d.OKButton->Click();
  });
  EXPECT_TRUE(vdb::Session->GetPassword());
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_TRUE(Has("guests"));
  EXPECT_FALSE(Has("old"));
  EXPECT_TRUE(Has("older"));

  script.OnModal([](TCustomForm& f) {
    auto& d = dynamic_cast<TVDBPasswordDialog&>(f);
    d.RemoveAllButton->Click();
    d.CancelButton->Click();
  });
  EXPECT_FALSE(vdb::Session->GetPassword());
  // Cancel does not bring back what Remove all took away.
  EXPECT_FALSE(Has("guests"));
  EXPECT_FALSE(Has("older"));
}

}  // namespace
