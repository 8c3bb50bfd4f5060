// The data-aware rich edit on an engine table with BLOB wording fields,
// typed into through its window: editing starts with the first key, the post
// stores the content as RTF that reads back the same, record and field
// changes reload it, and read-only tables and inserted records behave.
#include "controls/richedit/vcdbrichedit.h"

#include <gtest/gtest.h>

#include <QTextEdit>

#include "gui/backend_richedit.h"
#include "platform/rtf/reader.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

const char* const kInvitation =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Dear {\\b guest}\\par}";

class DBRichEdit : public ctltest::LibraryTables {
 protected:
  // Wording records: an invitation in rich text, one in plain text, one empty.
  TvcVDBTable* Wording() {
    TvcVDBTable* t = CreateTable("Wording", {{"InvMemo", ftBlob}, {"ReceptMemo", ftMemo}});
    t->Open();
    for (const char* text : {kInvitation, "Please come\r\nto the party", ""}) {
      t->Append();
      t->FieldByName("InvMemo")->SetAsString(text);
      t->FieldByName("ReceptMemo")->SetAsString(std::string("Reception: ") + (*text ? "yes" : "no"));
      t->Post();
    }
    t->First();
    return t;
  }
  TvcDBRichEdit* Edit(TDataSet* ds, const char* field, bool show = true) {
    MakeForm(ds);
    form->SetBounds(0, 0, 420, 260);
    auto* e = new TvcDBRichEdit(form.get());
    e->SetParent(form.get());
    e->SetBounds(10, 10, 380, 200);
    e->SetDataSource(source);
    e->SetDataField(field);
    if (show) {
      form->Show();
      e->SetFocus();
      guitest::Flush();
    }
    return e;
  }
  void Type(TvcDBRichEdit* e, const char* text) {
    QWidget* w = e->Backend().Edit();
    for (const char* p = text; *p; ++p) guitest::TypeKey(w, *p == ' ' ? Qt::Key_Space : Qt::Key_A + (*p - 'a'),
                                                         Qt::NoModifier, QString(QChar(*p)));
  }
};

TEST_F(DBRichEdit, TypingEditsAndPostStoresTheSameRichText) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Edit(t, "InvMemo");
  EXPECT_EQ(e->GetText(), "Dear guest");
  EXPECT_TRUE(e->IsMemoLoaded());
  EXPECT_TRUE(e->TCustomRichEdit::ReadOnly());  // until editing starts
  EXPECT_EQ(t->State(), dsBrowse);

  e->SetSel(10, 10);
  Type(e, " and family");
  EXPECT_EQ(t->State(), dsEdit);
  EXPECT_FALSE(e->TCustomRichEdit::ReadOnly());
  EXPECT_EQ(e->GetText(), "Dear guest and family");
  const std::string shown = e->StreamOut(sfRtf);
  t->Post();
  const std::string stored = t->FieldByName("InvMemo")->AsString();
  EXPECT_EQ(stored, shown);
  rtf::Document doc = rtf::ReadRtf(stored);
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(rtf::PlainTextAnsi(doc), "Dear guest and family");
  EXPECT_TRUE(doc.paragraphs[0].runs[1].format.bold);  // "guest" kept its bold
  EXPECT_TRUE(e->TCustomRichEdit::ReadOnly());

  // Following the records: plain text shows as text; an empty field gives
  // an empty left-aligned control with black text and no bullets.
  t->Next();
  EXPECT_EQ(e->GetText(), "Please come\r\nto the party");
  t->Next();
  EXPECT_EQ(e->GetText(), "");
  EXPECT_EQ(e->Paragraph()->Alignment(), taLeftJustify);
  EXPECT_EQ(e->Paragraph()->Numbering(), nsNone);
  EXPECT_EQ(e->SelAttributes()->Color(), clBlack);
  t->First();
  EXPECT_EQ(e->GetText(), "Dear guest and family");

  // Escape drops the edit.
  e->SetSel(0, 0);
  Type(e, "x");
  EXPECT_EQ(e->GetText(), "xDear guest and family");
  guitest::TypeKey(e->Backend().Edit(), Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  EXPECT_EQ(e->GetText(), "Dear guest and family");
  t->Cancel();
}

TEST_F(DBRichEdit, InsertedRecordTakesTheWording) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Edit(t, "InvMemo");
  t->Append();
  EXPECT_EQ(e->GetText(), "");
  EXPECT_FALSE(e->TCustomRichEdit::ReadOnly());  // the dataset is already inserting
  Type(e, "welcome");
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(rtf::RtfToText(t->FieldByName("InvMemo")->AsString()), "welcome");
  EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(DBRichEdit, ReadOnlyTableNeverStartsEditing) {
  TvcVDBTable* t = Wording();
  t->Close();
  t->SetReadOnly(true);
  t->Open();
  TvcDBRichEdit* e = Edit(t, "InvMemo");
  EXPECT_TRUE(e->GetReadOnly());
  Type(e, "xyz");
  guitest::TypeKey(e->Backend().Edit(), Qt::Key_Delete);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(e->GetText(), "Dear guest");
  EXPECT_TRUE(e->TCustomRichEdit::ReadOnly());
}

TEST_F(DBRichEdit, SwitchingFieldsReloadsAndStaysBrowsing) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Edit(t, "InvMemo");
  e->SetDataField("ReceptMemo");
  EXPECT_EQ(e->GetText(), "Reception: yes");
  EXPECT_EQ(t->State(), dsBrowse);
  e->SetDataField("InvMemo");
  EXPECT_EQ(e->GetText(), "Dear guest");
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(e->TCustomRichEdit::ReadOnly());

  // The text as a memo field carries it is stored as rich text once edited.
  e->SetDataField("ReceptMemo");
  e->SetSel(0, 0);
  Type(e, "a");
  t->Post();
  EXPECT_EQ(rtf::RtfToText(t->FieldByName("ReceptMemo")->AsString()), "aReception: yes");
}

TEST_F(DBRichEdit, AutoDisplayOffShowsTheLabelUntilAsked) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Edit(t, "InvMemo", false);
  e->SetAutoDisplay(false);
  t->Next();
  EXPECT_EQ(e->GetText(), "(InvMemo)");
  EXPECT_FALSE(e->IsMemoLoaded());
  e->DblClick();
  EXPECT_TRUE(e->IsMemoLoaded());
  EXPECT_EQ(e->GetText(), "Please come\r\nto the party");
  t->Prior();
  EXPECT_EQ(e->GetText(), "(InvMemo)");
  e->SetAutoDisplay(true);
  EXPECT_EQ(e->GetText(), "Dear guest");

  // A hidden control loads when it is shown.
  e->SetVisible(false);
  form->Show();
  t->Next();
  EXPECT_FALSE(e->IsMemoLoaded());
  e->SetVisible(true);
  guitest::Flush();
  EXPECT_TRUE(e->IsMemoLoaded());
  EXPECT_EQ(e->GetText(), "Please come\r\nto the party");
}

TEST_F(DBRichEdit, BlobStartShowsTheFirstParagraph) {
  TvcVDBTable* t = Wording();
  t->Next();
  TvcDBRichEdit* e = Edit(t, "InvMemo", false);
  TvcDBRichEdit cell(nullptr);
  cell.LoadBlobStart(t->FieldByName("InvMemo"));
  EXPECT_EQ(cell.GetText(), "Please come");
  EXPECT_FALSE(cell.IsMemoLoaded());
  EXPECT_FALSE(e->IsMemoLoaded());  // a control never shown has not read its field
}

// Text assigned by program is no user's edit: the record stays as it was.
TEST_F(DBRichEdit, AssigningLinesByProgramStartsNoEdit) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Edit(t, "InvMemo");
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  e->Lines()->SetText("one\r\ntwo\r\nthree");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_FALSE(e->DataLink()->Modified());
}

}  // namespace
