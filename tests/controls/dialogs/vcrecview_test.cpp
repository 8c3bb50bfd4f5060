// The record view dialog driven through its generated form: the controls it
// chooses per field, typing and clicking in them, OK posting, Cancel and
// Escape cancelling with the exit warning, and its navigator.
#include "controls/dialogs/vcrecview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include "controls/base/vcdbedit.h"
#include "controls/base/vcintl.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcdblook.h"
#include "controls/richedit/vcdbrichedit.h"
#include "platform/gui/dialogs.h"
#include "tests/controls/base/library_tables.h"
#include "tests/platform/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

void TypeText(TWinControl* c, const std::string& text) {
  for (char ch : text) {
    const int key = std::isalpha(static_cast<unsigned char>(ch)) ? Qt::Key_A + (std::toupper(ch) - 'A') : ch;
    guitest::TypeKey(c->Widget(), key, Qt::NoModifier, QString(QChar(ch)));
  }
}

void ClickControl(TControl* b) {
  TWinControl* w = dynamic_cast<TWinControl*>(b);
  if (w != nullptr) {
    guitest::Click(w->Widget(), QPoint(b->Width() / 2, b->Height() / 2));
  } else {
    guitest::Click(b->Parent()->Widget(), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
  }
}

// The label and the control of each field on the form's scroll box, in order.
struct Row {
  TCustomLabel* label = nullptr;
  TWinControl* control = nullptr;
};
std::vector<Row> Rows(TvcRecordViewForm& form) {
  std::vector<Row> rows;
  TScrollBox* box = form.ScrollBox;
  for (int i = 0; i < box->ControlCount(); ++i)
    if (auto* l = dynamic_cast<TCustomLabel*>(box->Controls(i))) rows.push_back({l, l->FocusControl()});
  return rows;
}

TvcNavButton* NavButton(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  for (Integer i = 0; i < nav->Buttons()->Count(); ++i)
    if (nav->Buttons()->Items(i)->Style() == style) return nav->Buttons()->Items(i);
  return nullptr;
}

void ClickNav(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  TvcNavButton* b = NavButton(nav, style);
  const QPoint at(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
  guitest::Mouse(nav->Widget(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  guitest::Click(nav->Widget(), at);
}

// The planner's group editor: one "Selected" line over a table of groups.
class GroupView : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("groups", {{"Group", ftString, 30}});
    table->Open();
    for (const char* name : {"Family", "Friends", "Work"}) {
      table->Append();
      table->FieldByName("Group")->SetAsString(name);
      table->Post();
    }
    table->First();
    MakeForm(table);
    dialog = new TvcRecordViewDialog(form.get());
    dialog->SetDataSource(source);
    dialog->SetBorderStyle(bsDialog);
    dialog->SetNavigatorButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete});
    dialog->SetNavigatorFlat(true);
    dialog->SetCaption("Record View");
    dialog->Selected()->Add("Group\t24\tGroup");
  }
  std::string Group() { return table->FieldByName("Group")->AsString(); }
  TvcDBEdit* Edit(TvcRecordViewForm& f) {
    auto rows = Rows(f);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? nullptr : dynamic_cast<TvcDBEdit*>(rows[0].control);
  }

  TvcVDBTable* table = nullptr;
  TvcRecordViewDialog* dialog = nullptr;
};

TEST_F(GroupView, TheFormShowsTheGroupWithItsNavigatorAndOKPostsWhatWasTyped) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    EXPECT_EQ(form.Caption(), "Record View");
    EXPECT_EQ(form.BorderStyle(), bsDialog);
    auto rows = Rows(form);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label->Caption(), "Group");
    TvcDBEdit* edit = dynamic_cast<TvcDBEdit*>(rows[0].control);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "Family");
    EXPECT_EQ(edit->MaxLength(), 30);
    // Label right-aligned left of the edit; the edit 25 characters wide.
    EXPECT_EQ(rows[0].label->Alignment(), taRightJustify);
    EXPECT_LT(rows[0].label->Left() + rows[0].label->Width(), edit->Left());
    form.Canvas()->SetFont(*form.Font());
    EXPECT_EQ(edit->Width(), form.Canvas()->TextWidth("0") * 25 + 3);
    // The navigator holds the six buttons, flat, at the top.
    ASSERT_NE(form.Navigator, nullptr);
    EXPECT_TRUE(form.Navigator->Flat());
    EXPECT_EQ(form.Navigator->Buttons()->VisibleCount(), 6);
    EXPECT_EQ(form.Navigator->Top(), 1);
    ASSERT_NE(form.OKButton, nullptr);
    EXPECT_TRUE(form.OKButton->Default());
    EXPECT_FALSE(form.CancelButton->Cancel());
    EXPECT_LT(form.OKButton->Left(), form.CancelButton->Left());

    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), Qt::Key_End);
    TypeText(edit, " & Kin");
    EXPECT_TRUE(dialog->IsModified());
    ClickControl(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Group(), "Family & Kin");
  EXPECT_EQ(dialog->Form(), nullptr);
}

TEST_F(GroupView, CancelAsksBeforeDiscardingAChangeAndEachAnswerDoesWhatItSays) {
  struct Case {
    int answer;
    bool result;
    const char* group;
  } cases[] = {
      {mrYes, true, "Familyx"},  // save
      {mrNo, false, "Familyx"},  // discard the second "x"
  };
  for (const Case& c : cases) {
    table->First();
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& form = dynamic_cast<TvcRecordViewForm&>(f);
      TvcDBEdit* edit = Edit(form);
      edit->SetFocus();
      guitest::TypeKey(edit->Widget(), Qt::Key_End);
      TypeText(edit, "x");
      ClickControl(form.CancelButton);
    });
    script.Answer(c.answer);
    EXPECT_EQ(dialog->Execute(), c.result) << c.answer;
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Changes have been made!  Do you wish to save your changes?");
    EXPECT_EQ(script.Messages()[0].type, mtConfirmation);
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(Group(), c.group);
  }
}

TEST_F(GroupView, AnsweringCancelToTheWarningKeepsTheFormAndItsText) {
  TScriptedDialogs script;
  bool checked = false;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    TvcDBEdit* edit = Edit(form);
    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), Qt::Key_End);
    TypeText(edit, "!");
    ClickControl(form.CancelButton);
    // Once the form has tried to close and asked:
    QTimer::singleShot(0, [&, edit] {
      checked = true;
      EXPECT_EQ(script.Messages().size(), 1u);
      EXPECT_TRUE(form.Visible());
      EXPECT_EQ(edit->Text(), "Family!");
      EXPECT_EQ(dialog->Form(), &form);
      // Ctrl+Enter then closes with OK, without asking.
      guitest::TypeKey(edit->Widget(), Qt::Key_Return, Qt::ControlModifier);
    });
  });
  script.Answer(mrCancel);
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(checked);
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(Group(), "Family!");
}

TEST_F(GroupView, EscapeInAnUnchangedEditClosesWithCancelAndAfterAChangeFirstUndoesIt) {
  {
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      TvcDBEdit* edit = Edit(dynamic_cast<TvcRecordViewForm&>(f));
      edit->SetFocus();
      guitest::TypeKey(edit->Widget(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(script.Messages().empty());
  }
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    TvcDBEdit* edit = Edit(form);
    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), Qt::Key_End);
    TypeText(edit, "zz");
    // The edit takes the first Escape (it undoes the typing); the form stays.
    guitest::TypeKey(edit->Widget(), Qt::Key_Escape);
    guitest::Flush();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(edit->Text(), "Family");
    // The record is still in edit: the second Escape asks first.
    guitest::TypeKey(edit->Widget(), Qt::Key_Escape);
  });
  script.Answer(mrNo);
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Group(), "Family");
}

TEST_F(GroupView, TheNavigatorMovesBetweenRecordsAndTheEditFollows) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    TvcDBEdit* edit = Edit(form);
    ClickNav(form.Navigator, nbsNext);
    EXPECT_EQ(edit->Text(), "Friends");
    ClickNav(form.Navigator, nbsLast);
    EXPECT_EQ(edit->Text(), "Work");
    ClickNav(form.Navigator, nbsFirst);
    EXPECT_EQ(edit->Text(), "Family");
    // A new record typed in and posted with OK.
    ClickNav(form.Navigator, nbsInsert);
    EXPECT_EQ(edit->Text(), "");
    edit->SetFocus();
    TypeText(edit, "Neighbours");
    ClickControl(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(Group(), "Neighbours");
}

TEST_F(GroupView, TheNavigatorsRecordViewButtonOpensThisDialog) {
  auto* nav = new TvcDBNavigator(form.get());
  nav->SetParent(form.get());
  nav->SetDataSource(source);
  TvcNavButton* view = nav->Buttons()->Add(nbsRecordViewDialog);
  TvcCustomDialog* d = view->GetDialog(table);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->ClassName(), "TvcRecordViewDialog");
  EXPECT_EQ(d->GetPrimaryDataSet(), table);
  TScriptedDialogs script;
  bool shown = false;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    shown = true;
    // Every field of the table, with the default caption.
    EXPECT_EQ(form.Caption(), "Record View");
    EXPECT_EQ(Rows(form).size(), 2u);
    ClickControl(form.CancelButton);
  });
  form->Show();
  ClickNav(nav, nbsRecordViewDialog);
  EXPECT_TRUE(shown);
}

TEST_F(GroupView, WithoutAnActiveDatasetAWarningAndNoForm) {
  struct Case {
    std::function<void()> make;
    const char* text;
  } cases[] = {
      {[&] { table->Close(); }, "DataSet must be active."},
      {[&] { dialog->SetDataSource(nullptr); }, "DataSource or DataSource.DataSet not defined."},
  };
  for (const Case& c : cases) {
    c.make();
    TScriptedDialogs script;
    script.Answer(mrOk);
    EXPECT_FALSE(dialog->Execute());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, c.text);
    EXPECT_EQ(script.Messages()[0].type, mtWarning);
  }
}

}  // namespace
