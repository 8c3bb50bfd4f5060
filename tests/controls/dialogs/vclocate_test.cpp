// The locate dialog driven through its form's controls, and its searches
// repeated from code.
#include "controls/dialogs/vclocate.h"

#include <gtest/gtest.h>

#include "controls/base/vcintl.h"
#include "gui/dialogs.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

using guitest::TypeText;

// Runs the locate dialog over six guests, first through its form and then by FindNext and
// FindFirst from code. The form's handler is queued before Execute and works the controls while
// the form is open. What was entered there ends up in the dialog's SearchField, FieldValue and
// MatchType, which the calls from code then reuse. Results are checked by the ID of the current
// record, which runs from 1 to 6 in the order the rows are appended.
void ClickButton(TWinControl* b) { guitest::Click(b->Widget(), QPoint(b->Width() / 2, b->Height() / 2)); }

class LocateDialog : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    // The tilde belongs to the field name; the form shows it as a space, "Home Town", while
    // SearchField keeps the real name.
    table = CreateTable("guests", {{"Name", ftString, 20}, {"Home~Town", ftString, 20}});
    table->Open();
    // "ber" at the start of the town matches records 2, 3, 4 and 6, the last one only when case is
    // ignored.
    const char* rows[][2] = {{"Anna", "Paris"},  {"Bob", "Berlin"}, {"Carl", "Bern"},
                             {"Dora", "Berlin"}, {"Emil", "Rome"},  {"Fay", "berlin"}};
    for (auto& r : rows) {
      table->Append();
      table->FieldByName("Name")->SetAsString(r[0]);
      table->FieldByName("Home~Town")->SetAsString(r[1]);
      table->Post();
    }
    // Appending leaves the cursor on the last row, and a search for the next match starts from the
    // cursor.
    table->First();
    MakeForm(table);
    dialog = std::make_unique<TvcLocateDialog>(nullptr);
    dialog->SetDataSource(source);
  }
  void TearDown() override {
    // Released before the base fixture takes down the data source it refers to.
    dialog.reset();
    LibraryTables::TearDown();
  }
  Integer Id() { return table->FieldByName("ID")->AsInteger(); }

  TvcVDBTable* table = nullptr;
  std::unique_ptr<TvcLocateDialog> dialog;
};

TEST_F(LocateDialog, TheFormFindsTheNextRecordThroughItsControls) {
  TScriptedDialogs script;
  table->Next();  // on Bob, who lives in Berlin: the next match is Carl in Bern
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcLocateDlg&>(f);
    EXPECT_EQ(form.Caption(), "Locate Field Value");
    EXPECT_EQ(form.FieldNameComboBox->Items()->Count(), 3);  // ID, Name, Home Town
    EXPECT_TRUE(form.NextButton->Default());
    form.FieldNameComboBox->SetFocus();
    // One letter is enough: H picks the only field starting with it.
    guitest::TypeKey(form.FieldNameComboBox->Widget(), Qt::Key_H, Qt::NoModifier, "h");
    EXPECT_EQ(form.FieldNameComboBox->Text(), "Home Town");
    // Picking a field empties the value and moves the focus there.
    EXPECT_EQ(Screen()->ActiveControl(), form.SearchValue);
    TypeText(form.SearchValue, "ber");
    ClickButton(form.NextButton);
  });
  EXPECT_TRUE(dialog->Execute());
  // The current record is not tried again: Bob (2) matches too, but the search starts after him
  // and stops at 3.
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(dialog->SearchField, "Home~Town");
  EXPECT_EQ(dialog->FieldValue, "ber");
  EXPECT_EQ(dialog->MatchType, mtPartialMatchStart);

  // The same search from code: Dora, then Fay (no case), then nothing more.
  EXPECT_TRUE(dialog->FindNext());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(dialog->FindNext());
  EXPECT_EQ(Id(), 6);
  // Record 6 is the last match, so the next call shows a message that needs an answer. A failed
  // search leaves the cursor where it was.
  script.Answer(mrOk);
  EXPECT_FALSE(dialog->FindNext());
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(script.Messages().back().text, "No more matches found");
  // Starts from the top whatever the cursor's position, so it goes from 6 back to 2.
  EXPECT_TRUE(dialog->FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(LocateDialog, AFailedSearchKeepsTheFormOpenUntilCancelled) {
  TScriptedDialogs script;
  dialog->SearchField = "Name";
  dialog->FieldValue = "dora";
  dialog->MatchType = mtExactMatch;
  // Dora is record 4, behind the cursor, so a search forward from 6 finds nothing.
  table->Last();
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcLocateDlg&>(f);
    EXPECT_EQ(form.FieldNameComboBox->Text(), "Name");
    EXPECT_EQ(form.SearchValue->Text(), "dora");
    EXPECT_TRUE(form.ExactMatchBtn->Checked());
    ClickButton(form.NextButton);  // nothing after the last record
    EXPECT_EQ(form.ModalResult(), mrNone);
    // Without this the next click would find Dora, since FirstButton searches from the top; with
    // case, "dora" differs from "Dora".
    ClickButton(form.CaseSensitiveCheckBox);
    ClickButton(form.FirstButton);  // "dora" with case: none at all
    EXPECT_EQ(form.ModalResult(), mrNone);
    ClickButton(form.CancelButton);
  });
  // Both messages appear while the form is open, so their answers must be queued before Execute.
  script.Answer(mrOk).Answer(mrOk);
  EXPECT_FALSE(dialog->Execute());
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "No more matches found");
  EXPECT_EQ(script.Messages()[1].text, "No matches found");
  EXPECT_EQ(Id(), 6);
  // The check box's state reaches the dialog even though the form was cancelled.
  EXPECT_TRUE(dialog->CaseSensitive);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(LocateDialog, WithoutAnActiveDatasetNoFormShows) {
  TScriptedDialogs script;
  table->Close();
  // One answer for each call below. No form handler is queued, as Execute must stop at the
  // message; the two calls word it differently.
  script.Answer(mrOk).Answer(mrOk);
  EXPECT_FALSE(dialog->Execute());
  EXPECT_FALSE(dialog->FindNext());
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "DataSource does not reference an active DataSet");
  EXPECT_EQ(script.Messages()[1].text, "DataSource does not refer to an active table!");
  EXPECT_TRUE(script.Failures().empty());
}

}  // namespace
