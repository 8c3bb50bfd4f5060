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
#include "controls/grid/vcmemodlg.h"
#include "controls/richedit/vcdbrichedit.h"
#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

using guitest::TypeText;

// Text typed at the end of what c shows, c focused first.
void AppendText(TWinControl* c, const std::string& text) {
  c->SetFocus();
  // Focusing alone does not say where the caret lands, so End puts it after the shown text first.
  // "Family" followed by " & Kin" then becomes "Family & Kin". In a text of several lines a plain
  // End stops at the end of the current line, so this helper suits one-line contents.
  guitest::TypeKey(c->Widget(), Qt::Key_End);
  TypeText(c, text);
}

// A control with its own widget is clicked at its centre in its own coordinates. One without a
// widget has nothing to receive the event, so the click goes to the parent's widget at the place
// the control occupies there.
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
  // Null when the label has no focus control, or when the row is default-made; tests check it
  // before using it.
  TWinControl* control = nullptr;
};
// Finds the rows through their labels: the scroll box's children are walked in index order and
// each label brings its control along as its FocusControl. A control that no label points to is
// therefore not in the result, and a field that was vetoed or hidden leaves no gap in the indexes.
std::vector<Row> Rows(TvcRecordViewForm& form) {
  std::vector<Row> rows;
  TScrollBox* box = form.ScrollBox;
  for (int i = 0; i < box->ControlCount(); ++i)
    if (auto* l = dynamic_cast<TCustomLabel*>(box->Controls(i))) rows.push_back({l, l->FocusControl()});
  return rows;
}

// Returns the first button of that style, or null when the navigator holds none.
TvcNavButton* NavButton(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  for (Integer i = 0; i < nav->Buttons()->Count(); ++i)
    if (nav->Buttons()->Items(i)->Style() == style) return nav->Buttons()->Items(i);
  return nullptr;
}

// The buttons are areas of the navigator's own widget, not widgets themselves, so both events go
// to the navigator at the button's centre. The style has to be one the navigator holds.
void ClickNav(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  TvcNavButton* b = NavButton(nav, style);
  const QPoint at(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
  // The pointer is moved over the button with nothing pressed before the click, the order in which
  // a real mouse produces these events.
  guitest::Mouse(nav->Widget(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  guitest::Click(nav->Widget(), at);
}

// One posted record for each value, set in Field of the open table t.
void AddRows(TvcVDBTable* t, const char* Field, std::initializer_list<const char*> Values) {
  // The table is left on the last record added, so a caller that wants the first one must call
  // First() afterwards, as the set-up of GroupView does.
  for (const char* v : Values) {
    t->Append();
    t->FieldByName(Field)->SetAsString(v);
    t->Post();
  }
}

// The planner's group editor: one "Selected" line over a table of groups.
class GroupView : public LibraryTables {
 protected:
  // The base set-up must come first, since the table and form are made with its helpers. The table
  // is filled and put back on "Family" before the form is made, so tests in this fixture start
  // from that record.
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("groups", {{"Group", ftString, 30}});
    table->Open();
    AddRows(table, "Group", {"Family", "Friends", "Work"});
    table->First();
    MakeForm(table);
    dialog = new TvcRecordViewDialog(form.get());
    dialog->SetDataSource(source);
    dialog->SetBorderStyle(bsDialog);
    dialog->SetNavigatorButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete});
    dialog->SetNavigatorFlat(true);
    dialog->SetCaption("Record View");
    // A Selected line holds the field name, the width in characters and the caption, separated by
    // tabs. Naming Group alone keeps the table's ID field out of the view, which is why Edit() can
    // insist on exactly one row.
    dialog->Selected()->Add("Group\t24\tGroup");
  }
  // Reads the table's current record, not the edit. After Execute it shows what was really stored,
  // provided the table still stands on the record the test means.
  std::string Group() { return table->FieldByName("Group")->AsString(); }
  // Gives null when there is no row or when the row's control is of another class; a wrong number
  // of rows is also reported as a failure of the calling test.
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
  // The handler runs inside Execute, while the modal form is up. Checks on the form and its
  // controls belong in here; checks on the posted record and on Execute's result come after it
  // returns.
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
    // The length limit comes from the field's size of 30, not from the 24 characters of display
    // width in the Selected line.
    EXPECT_EQ(edit->MaxLength(), 30);
    // Label right-aligned left of the edit; the edit 25 characters wide.
    EXPECT_EQ(rows[0].label->Alignment(), taRightJustify);
    EXPECT_LT(rows[0].label->Left() + rows[0].label->Width(), edit->Left());
    // The canvas must carry the form's font before measuring, or the width of "0" would be that of
    // another font. The expected width is the 24 characters asked for plus one more, and 3 pixels.
    form.Canvas()->SetFont(*form.Font());
    EXPECT_EQ(edit->Width(), form.Canvas()->TextWidth("0") * 25 + 3);
    // The navigator holds the six buttons, flat, at the top.
    ASSERT_NE(form.Navigator, nullptr);
    EXPECT_TRUE(form.Navigator->Flat());
    EXPECT_EQ(form.Navigator->Buttons()->VisibleCount(), 6);
    EXPECT_EQ(form.Navigator->Top(), 1);
    ASSERT_NE(form.OKButton, nullptr);
    EXPECT_TRUE(form.OKButton->Default());
    // Escape is not tied to the button here; the Escape tests below show that the key still closes
    // the form with a cancel.
    EXPECT_FALSE(form.CancelButton->Cancel());
    EXPECT_LT(form.OKButton->Left(), form.CancelButton->Left());

    AppendText(edit, " & Kin");
    // The text is still unposted at this point, so the dialog has to count pending typing as a
    // modification.
    EXPECT_TRUE(dialog->IsModified());
    ClickControl(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Group(), "Family & Kin");
  // A modal run leaves no form behind, so a pointer to it or its controls must not be kept beyond
  // Execute.
  EXPECT_EQ(dialog->Form(), nullptr);
}

// The cases build on one another, so their order matters. The first turns "Family" into "Familyx"
// and saves it; the second types "Familyxx", discards that, and must find the "Familyx" left by
// the first.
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
    // Puts the table back on the first record, the one whose text both cases expect.
    table->First();
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& form = dynamic_cast<TvcRecordViewForm&>(f);
      TvcDBEdit* edit = Edit(form);
      AppendText(edit, "x");
      ClickControl(form.CancelButton);
    });
    // The answer is queued before Execute because the question comes up inside it, where the test
    // has no other chance to reply.
    script.Answer(c.answer);
    // Answering Yes makes Execute return true although the Cancel button was clicked: the result
    // tells whether the changes were kept, not which button was used.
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
    AppendText(edit, "!");
    // The click starts the close, but the question is asked after this handler has returned. A
    // zero timer therefore runs the following checks later, from the event loop. The edit pointer
    // is captured by value because the local variable is gone by then.
    ClickControl(form.CancelButton);
    // Once the form has tried to close and asked:
    QTimer::singleShot(0, [&, edit] {
      // Checked after Execute: without this flag the test could pass even if the timer's body had
      // not run.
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
  // Still one message: the single queued answer served the Cancel click, and closing with
  // Ctrl+Enter asked nothing more.
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(Group(), "Family!");
}

TEST_F(GroupView, EscapeInAnUnchangedEditClosesWithCancelAndAfterAChangeFirstUndoesIt) {
  {
    // The inner block ends this script before the second one is made, so the two runs do not share
    // handlers or messages.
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
    AppendText(edit, "zz");
    // The edit takes the first Escape (it undoes the typing); the form stays.
    guitest::TypeKey(edit->Widget(), Qt::Key_Escape);
    // Lets pending events run first. If the Escape had also started to close the form, the check
    // for visibility would then notice it.
    guitest::Flush();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(edit->Text(), "Family");
    // The record is still in edit: the second Escape asks first.
    guitest::TypeKey(edit->Widget(), Qt::Key_Escape);
  });
  // Answers the question raised by the second Escape. Undoing the text did not take the record out
  // of edit state, so the form still sees something to discard.
  script.Answer(mrNo);
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Group(), "Family");
}

TEST_F(GroupView, EscapeCancelsAndCtrlEnterAcceptsWhateverTheCloseOption) {
  // Without rvoCloseIsCancel a close by other means counts as OK; Escape
  // still cancels (asking first) and Ctrl+Enter still accepts.
  dialog->SetOptions(vcDefaultRecordViewOptions - TvcRecordViewOptions{rvoCloseIsCancel});
  // The cancelling case comes first because it leaves "Family" in place for the accepting one,
  // which then ends with "Family+". In the other order the first record would already carry a
  // plus.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool result;
    size_t asked;
    const char* group;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, false, 1, "Family"},
      {Qt::Key_Return, Qt::ControlModifier, true, 0, "Family+"},
  };
  for (const Case& c : cases) {
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      TvcDBEdit* edit = Edit(dynamic_cast<TvcRecordViewForm&>(f));
      AppendText(edit, "+");
      // With the text already in the record the edit has nothing to undo, so a single Escape
      // reaches the form. In the test above, where the typing was still in the edit, the first
      // Escape was used up there.
      edit->Perform(CM_EXIT, 0, 0);  // written to the record: the edit reports no change
      guitest::TypeKey(edit->Widget(), c.key, c.mods);
    });
    // An answer is queued for the case that should ask; the message count then confirms that
    // Ctrl+Enter raised no question.
    if (c.asked) script.Answer(mrNo);
    EXPECT_EQ(dialog->Execute(), c.result) << c.key;
    EXPECT_EQ(script.Messages().size(), c.asked) << c.key;
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(Group(), c.group) << c.key;
  }
}

TEST_F(GroupView, ARecordThatCannotBePostedKeepsTheFormOpen) {
  // Runs on the way to posting and stops it by throwing, so an empty name makes OK fail while
  // other names go through.
  table->BeforePost = [](TDataSet* ds) {
    if (ds->FieldByName("Group")->AsString().empty()) throw EDatabaseError("A group needs a name");
  };
  TScriptedDialogs script;
  bool checked = false;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    TvcDBEdit* edit = Edit(form);
    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), Qt::Key_End);
    // Six backspaces remove the six letters of "Family". The key text is the backspace character,
    // so the event looks like one from a keyboard.
    for (int i = 0; i < 6; ++i) guitest::TypeKey(edit->Widget(), Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
    EXPECT_EQ(edit->Text(), "");
    ClickControl(form.OKButton);
    // The failed post is reported after this handler returns, so the checks and the second attempt
    // wait for the event loop, as in the test of the Cancel answer above.
    QTimer::singleShot(0, [&, edit] {
      checked = true;
      // The error was shown; the form and the typing are still there.
      ASSERT_EQ(script.Messages().size(), 1u);
      // The thrown text has no full stop; the one expected here is added when the error is shown.
      EXPECT_EQ(script.Messages()[0].text, "A group needs a name.");
      EXPECT_TRUE(form.Visible());
      // The table stays in edit state after the failed post, so the typing that follows continues
      // the same edit and the next OK can post it.
      EXPECT_EQ(table->State(), dsEdit);
      TypeText(edit, "Kin");
      ClickControl(form.OKButton);
    });
  });
  // Dismisses the error message, not the record view; the form closes with the second OK, which is
  // why Execute still returns true.
  script.Answer(mrOk);
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(checked);
  EXPECT_EQ(Group(), "Kin");
}

TEST_F(GroupView, TheNavigatorMovesBetweenRecordsAndTheEditFollows) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    TvcDBEdit* edit = Edit(form);
    // The fixture starts on "Family", so Next must give "Friends", Last "Work" and First "Family"
    // again. The edit is read straight after each click, so it has to follow the table at once.
    ClickNav(form.Navigator, nbsNext);
    EXPECT_EQ(edit->Text(), "Friends");
    ClickNav(form.Navigator, nbsLast);
    EXPECT_EQ(edit->Text(), "Work");
    ClickNav(form.Navigator, nbsFirst);
    EXPECT_EQ(edit->Text(), "Family");
    // A new record typed in and posted with OK.
    ClickNav(form.Navigator, nbsInsert);
    // The inserted record is empty, so no End key is needed before typing the new name.
    EXPECT_EQ(edit->Text(), "");
    edit->SetFocus();
    TypeText(edit, "Neighbours");
    ClickControl(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  // The three records of the fixture and the new one, which is also the current record after
  // posting.
  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(Group(), "Neighbours");
}

TEST_F(GroupView, TheNavigatorsRecordViewButtonOpensThisDialog) {
  // This navigator sits on the fixture's own form, not in a record view, and the dialog it opens
  // comes from its button instead of the fixture's dialog member.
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
    // Inside the handlers this local name hides the fixture's form member: here it is the record
    // view, while outside the lambda it is the form that owns the navigator.
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    shown = true;
    // Every field of the table, with the default caption.
    EXPECT_EQ(form.Caption(), "Record View");
    // ID and Group. The fixture's dialog would show one row because of its Selected line; the
    // dialog of the button has none and falls back to the fields of the table.
    EXPECT_EQ(Rows(form).size(), 2u);
    ClickControl(form.CancelButton);
  });
  // The form with the navigator is shown before its button is clicked.
  form->Show();
  ClickNav(nav, nbsRecordViewDialog);
  EXPECT_TRUE(shown);
}

// The cases add up: in the second the table is still closed from the first, and it is the missing
// source that gets reported. No modal handler is set, as no form should appear.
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

// ---- A table of every kind of field ------------------------------------------------------------

class EveryKindView : public LibraryTables {
 protected:
  // Builds two tables: people feeds the lookup combo, and events has one field for each kind of
  // control under test. The dialog gets no Selected lines here, so tests that add none see the
  // whole table.
  void SetUp() override {
    LibraryTables::SetUp();
    people = CreateTable("people", {{"Name", ftString, 20}});
    people->Open();
    AddRows(people, "Name", {"Ada", "Bea", "Cleo"});
    // The table also gets an ID field ahead of the ten listed here, so an unrestricted view has
    // eleven rows and Name is at index 1.
    table = CreateTable("events", {{"Name", ftString, 20},
                                   {"Guests", ftInteger},
                                   {"Budget", ftFloat},
                                   {"Attending", ftBoolean},
                                   {"Wedding", ftDate},
                                   {"Arrival", ftDateTime},
                                   {"Notes", ftMemo},
                                   {"Photo", ftGraphic},
                                   {"Wording", ftBlob},
                                   {"Host", ftString, 20}});
    // Each line gives a field, the control it should have and that control's settings, separated
    // by semicolons. The last one refers to a combo by name, so it must match the name set on the
    // combo below.
    table->ControlType()->Add("Attending;CheckBox;True;False");
    table->ControlType()->Add("Wording;RichEdit");
    table->ControlType()->Add("Host;LookupCombo;HostCombo");
    table->Open();
    for (const char* n : {"Dinner", "Ceremony"}) {
      table->Append();
      table->FieldByName("Name")->SetAsString(n);
      table->FieldByName("Guests")->SetAsInteger(40);
      table->FieldByName("Attending")->SetAsBoolean(false);
      table->FieldByName("Wedding")->SetAsDateTime(EncodeDate(2027, 6, 12));
      // A date-time counts in days, so the fraction 0.75 stands for 18:00 on that date. Budget,
      // Photo and Wording are left unset, so the view also has to cope with empty values.
      table->FieldByName("Arrival")->SetAsDateTime(EncodeDate(2027, 6, 11) + 0.75);
      table->FieldByName("Notes")->SetAsString("Bring rings");
      table->FieldByName("Host")->SetAsString("Bea");
      table->Post();
    }
    table->First();
    MakeForm(table);
    form->SetBounds(30, 30, 300, 200);
    combo = new TvcDBLookupCombo(form.get());
    combo->SetName("HostCombo");
    combo->SetParent(form.get());
    // The view borrows this combo while it is open, so parent and bounds are part of what the
    // tests check: it must return to exactly this place.
    combo->SetBounds(12, 14, 90, 22);
    combo->SetLookupTable(people);
    combo->SetLookupField("Name");
    dialog = new TvcRecordViewDialog(form.get());
    dialog->SetDataSource(source);
  }

  TvcVDBTable* people = nullptr;
  TvcVDBTable* table = nullptr;
  TvcDBLookupCombo* combo = nullptr;
  TvcRecordViewDialog* dialog = nullptr;
};

TEST_F(EveryKindView, EachFieldGetsItsControlAndTypingAndClickingThemPostsWithOK) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    // The ID field and the ten declared ones. The assertion stops the test before the loop below,
    // which uses the row index to read the table of expectations.
    ASSERT_EQ(rows.size(), 11u);
    struct Expect {
      const char* label;
      const char* control;
    } expect[] = {{"ID", "TvcDBEdit"},          {"Name", "TvcDBEdit"},
                  {"Guests", "TvcDBEdit"},      {"Budget", "TvcDBEdit"},
                  {"Attending", "TvcDBCheckBox"}, {"Wedding", "TvcDBDateTimePicker"},
                  {"Arrival", "TvcDBDateTimePicker"}, {"Notes", "TvcDBMemo"},
                  {"Photo", "TDBImage"},        {"Wording", "TvcDBRichEdit"},
                  {"Host", "TvcDBLookupCombo"}};
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].label->Caption(), expect[i].label);
      ASSERT_NE(rows[i].control, nullptr) << i;
      EXPECT_STREQ(rows[i].control->ClassName(), expect[i].control) << i;
      // One row a field, top to bottom, the controls in one column.
      if (i > 0) {
        EXPECT_GT(rows[i].control->Top(), rows[i - 1].control->Top()) << i;
      }
      // Row 4, the check box, is left out: its left edge is not held to the common column.
      if (i > 0 && i != 4) {
        EXPECT_EQ(rows[i].control->Left(), rows[1].control->Left()) << i;
      }
    }
    // The check box's label is the library's, the others plain labels.
    EXPECT_NE(dynamic_cast<TvcLabel*>(rows[4].label), nullptr);
    EXPECT_EQ(dynamic_cast<TvcLabel*>(rows[1].label), nullptr);
    EXPECT_EQ(rows[4].control->Width(), 17);
    // Multi-line controls: two lines of text high.
    form.Canvas()->SetFont(*form.Font());
    // Two lines of text in the form's font and 8 pixels more, measured after the canvas has been
    // given that font.
    const Integer memo_height = form.Canvas()->TextHeight("0") * 2 + 8;
    EXPECT_EQ(rows[7].control->Height(), memo_height);
    EXPECT_EQ(rows[9].control->Height(), memo_height);
    // The borrowed combo sits in the view and shows the field.
    EXPECT_EQ(combo->Parent(), form.ScrollBox);
    EXPECT_EQ(combo->Text(), "Bea");
    EXPECT_EQ(static_cast<TCustomEdit*>(rows[5].control)->Text().empty(), false);

    auto* name = static_cast<TvcDBEdit*>(rows[1].control);
    AppendText(name, "s");
    // Tab moves on to the next field.
    guitest::TypeKey(name->Widget(), Qt::Key_Tab);
    EXPECT_EQ(Screen()->ActiveControl(), rows[2].control);
    auto* guests = static_cast<TvcDBEdit*>(rows[2].control);
    // Tab has already moved the focus here, so the test goes straight to the keys. The "2" typed
    // at the end turns 40 into 402, the number checked after OK.
    guitest::TypeKey(guests->Widget(), Qt::Key_End);
    TypeText(guests, "2");
    // The field was stored as false, so one click must make it true.
    ClickControl(rows[4].control);
    auto* notes = static_cast<TCustomEdit*>(rows[7].control);
    AppendText(notes, " now");
    ClickControl(form.OKButton);
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Dinners");
  EXPECT_EQ(table->FieldByName("Guests")->AsInteger(), 402);
  EXPECT_TRUE(table->FieldByName("Attending")->AsBoolean());
  EXPECT_EQ(table->FieldByName("Notes")->AsString(), "Bring rings now");
  // The combo is back where it was.
  EXPECT_EQ(combo->Parent(), form.get());
  // The right and bottom edges follow from the bounds set in the fixture: 12 + 90 = 102 and 14 +
  // 22 = 36.
  EXPECT_EQ(combo->BoundsRect(), TRect(12, 14, 102, 36));
}

TEST_F(EveryKindView, ReadOnlyAndCalculatedFieldsAreGreyedAndSkippedOrHidden) {
  // The tilde in a caption becomes a space in the label, as the check for "Event Name" shows.
  dialog->Selected()->Add("Name\t10\tEvent~Name");
  // The fourth part, "T", marks the field read-only in this view, though the table itself would
  // allow a change.
  dialog->Selected()->Add("Guests\t5\tGuests\tT");
  // No such field exists in the table. The line must be passed over without an error, so four
  // lines give three rows.
  dialog->Selected()->Add("Missing\t5\tNothing");
  dialog->Selected()->Add("Budget\t8\tBudget");
  dialog->SetReadOnlyColor(clYellow);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label->Caption(), "Event Name");
    EXPECT_EQ(rows[1].label->Caption(), "Guests");
    EXPECT_FALSE(rows[1].control->Enabled());
    EXPECT_EQ(rows[1].control->Color(), clYellow);
    EXPECT_FALSE(rows[1].control->TabStop());
    EXPECT_TRUE(rows[2].control->Enabled());
    // Tab from the name jumps over the read-only field.
    rows[0].control->SetFocus();
    guitest::TypeKey(rows[0].control->Widget(), Qt::Key_Tab);
    EXPECT_EQ(Screen()->ActiveControl(), rows[2].control);
    ClickControl(form.CancelButton);
  });
  dialog->Execute();
  // The Selected lines stay in force for this second run. The read-only Guests row now disappears
  // altogether instead of being greyed, which leaves Name and Budget.
  dialog->SetOptions(vcDefaultRecordViewOptions + TvcRecordViewOptions{rvoHideReadOnly});
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].label->Caption(), "Budget");
    ClickControl(form.CancelButton);
  });
  dialog->Execute();
}

TEST_F(EveryKindView, TheHorizontalStyleFlowsLabelsAboveControlsIntoRows) {
  dialog->SetStyle(rvsHorizontal);
  dialog->Selected()->Add("Name\t10\tName");
  dialog->Selected()->Add("Guests\t4\tGuests");
  // The width of 60 characters is there to overflow the row, so that the wrap to the next one can
  // be seen.
  dialog->Selected()->Add("Budget\t60\tBudget");
  dialog->Selected()->Add("Notes\t10\tNotes");
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    ASSERT_EQ(rows.size(), 4u);
    for (const Row& r : rows) EXPECT_GT(r.control->Top(), r.label->Top());
    // Name and Guests share the first row; Budget is too wide and starts the next.
    EXPECT_EQ(rows[1].control->Top(), rows[0].control->Top());
    EXPECT_GT(rows[1].control->Left(), rows[0].control->Left() + rows[0].control->Width());
    EXPECT_GT(rows[2].control->Top(), rows[0].control->Top());
    EXPECT_EQ(rows[2].control->Left(), rows[0].control->Left());
    // The memo takes the whole width from the left margin.
    EXPECT_EQ(rows[3].control->Left(), 5);
    ClickControl(form.CancelButton);
  });
  dialog->Execute();
}

TEST_F(EveryKindView, AFreeStandingFormReturnsAtOnceAndASecondExecuteBringsItForward) {
  // Without the modal option Execute shows the form and returns, so the test drives the form
  // directly and needs no scripted handler.
  dialog->SetOptions(vcDefaultRecordViewOptions - TvcRecordViewOptions{rvoModalForm});
  EXPECT_TRUE(dialog->Execute());
  TvcRecordViewForm* f = dialog->Form();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(combo->Parent(), f->ScrollBox);
  // False here means that no new form was opened: the one already showing is kept, as the next
  // line confirms.
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(dialog->Form(), f);
  // OK posts and the form goes, giving the combo back.
  auto rows = Rows(*f);
  // Index 1 because ID comes first in an unrestricted view. These pointers hold until the form
  // goes away after OK.
  auto* name = static_cast<TvcDBEdit*>(rows[1].control);
  AppendText(name, "!");
  ClickControl(f->OKButton);
  // The form is gone after the click's pending events have run, not necessarily when the click
  // returns.
  guitest::Flush();
  EXPECT_EQ(dialog->Form(), nullptr);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Dinner!");
  EXPECT_EQ(combo->Parent(), form.get());
}

TEST_F(EveryKindView, RenderedOffscreen) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    guitest::Flush();
    QImage image = guitest::Grab(form);
    EXPECT_GT(image.width(), 200);
    // The picture is saved when the variable names a file; otherwise the test just checks that
    // something of a plausible width was drawn.
    if (const char* path = std::getenv("VELMORA_RECVIEW_PNG")) image.save(path);
    ClickControl(form.CancelButton);
  });
  dialog->Execute();
}

TEST_F(EveryKindView, EnterToTabMovesOnThroughEditsAndMemosAndTheFormKeepsOK) {
  dialog->SetOptions(vcDefaultRecordViewOptions + TvcRecordViewOptions{rvoEnterToTab});
  dialog->Selected()->Add("Name\t10\tName");
  dialog->Selected()->Add("Notes\t10\tNotes");
  dialog->Selected()->Add("Guests\t4\tGuests");
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    ASSERT_EQ(rows.size(), 3u);
    // A default OK button would take Enter and close the form, and a memo that wants returns would
    // insert a line break. Both must be off for Enter to act as Tab.
    EXPECT_FALSE(form.OKButton->Default());
    EXPECT_FALSE(static_cast<TCustomMemo*>(rows[1].control)->WantReturns());
    rows[0].control->SetFocus();
    // The key carries the text "\r" like a real Enter, so a control that failed to pass it on
    // could show it in its contents.
    guitest::TypeKey(rows[0].control->Widget(), Qt::Key_Return, Qt::NoModifier, "\r");
    guitest::Flush();
    EXPECT_EQ(Screen()->ActiveControl(), rows[1].control);
    guitest::TypeKey(rows[1].control->Widget(), Qt::Key_Return, Qt::NoModifier, "\r");
    guitest::Flush();
    EXPECT_EQ(Screen()->ActiveControl(), rows[2].control);
    // Unchanged text proves that Enter moved the focus without also adding a line to the memo.
    EXPECT_EQ(static_cast<TCustomEdit*>(rows[1].control)->Text(), "Bring rings");
    // Shift+Enter goes back.
    guitest::TypeKey(rows[2].control->Widget(), Qt::Key_Return, Qt::ShiftModifier, "\r");
    guitest::Flush();
    EXPECT_EQ(Screen()->ActiveControl(), rows[1].control);
    EXPECT_TRUE(form.Visible());
    ClickControl(form.CancelButton);
  });
  EXPECT_FALSE(dialog->Execute());
}

TEST_F(EveryKindView, TheCancelWarningEventDecidesInsteadOfTheMessage) {
  int asked = 0;
  dialog->OnCancelWarning = [&](TForm* Form, bool& CanClose) {
    ++asked;
    EXPECT_EQ(Form, dialog->Form());
    // The first request is refused and the second allowed, so a single handler covers both
    // outcomes: the form stays after the first Cancel click and closes after the second.
    CanClose = asked > 1;
  };
  dialog->Selected()->Add("Name\t10\tName");
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto* name = static_cast<TvcDBEdit*>(Rows(form)[0].control);
    name->SetFocus();
    TypeText(name, "x");
    ClickControl(form.CancelButton);
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(form.Visible());
      ClickControl(form.CancelButton);
    });
  });
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(asked, 2);
  // With the handler in place the built-in question must not appear, and the typed "x" is dropped
  // all the same.
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Dinner");
}

TEST_F(EveryKindView, F2InAMemoOpensTheMemoDialogWithItsUnsavedText) {
  dialog->Selected()->Add("Notes\t10\tNotes");
  TScriptedDialogs script;
  bool opened = false;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto* memo = static_cast<TvcDBMemo*>(Rows(form)[0].control);
    memo->SetFocus();
    // Ctrl+End goes to the end of the whole text, where a plain End would stop at the end of the
    // line.
    guitest::TypeKey(memo->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeText(memo, "!");
    // Set from within the first handler, so that it is in place for the memo dialog that F2 opens
    // on top of the record view.
    script.OnModal([&](TCustomForm& m) {
      auto& memo_form = dynamic_cast<TvcMemoDlg&>(m);
      opened = true;
      EXPECT_EQ(memo_form.Caption(), "Notes");
      // The exclamation mark has not been posted yet, so the memo dialog must take its text from
      // the control, not from the stored record.
      EXPECT_EQ(memo_form.Memo()->Text(), "Bring rings!");
      ClickControl(memo_form.CancelButton());
    });
    guitest::TypeKey(memo->Widget(), Qt::Key_F2);
    ClickControl(form.OKButton);
  });
  // Cancelling the memo dialog must not undo the typing done before it, so OK on the record view
  // still posts the exclamation mark.
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TRUE(opened);
  EXPECT_EQ(table->FieldByName("Notes")->AsString(), "Bring rings!");
}

TEST_F(EveryKindView, TheCheckBoxLabelIsOutlinedWhileItsBoxHasTheFocus) {
  dialog->Selected()->Add("Name\t10\tName");
  dialog->Selected()->Add("Attending\t2\tAttending");
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcRecordViewForm&>(f);
    auto rows = Rows(form);
    TCustomLabel* label = rows[1].label;
    // Counts grey pixels along the label's top edge in a fresh picture of the scroll box. Label
    // and picture share the same origin, since the label is a child of the box. Pending events run
    // first so that the repaint after a focus change is in the picture.
    auto grey_pixels = [&] {
      guitest::Flush();
      QImage image = guitest::Grab(*form.ScrollBox);
      int n = 0;
      for (int x = label->Left(); x < label->Left() + label->Width(); ++x)
        if (guitest::PixelAt(image, x, label->Top()) == clGray) ++n;
      return n;
    };
    rows[0].control->SetFocus();
    EXPECT_EQ(grey_pixels(), 0);
    rows[1].control->SetFocus();
    // Any grey at all counts as the outline; the exact number depends on how the line is drawn and
    // how wide the label is.
    EXPECT_GT(grey_pixels(), 0);
    ClickControl(form.CancelButton);
  });
  dialog->Execute();
}

TEST_F(EveryKindView, TheEventsVetoFieldsSeeEveryControlAndFrameTheForm) {
  dialog->Selected()->Add("Name\t10\tName");
  dialog->Selected()->Add("Guests\t4\tGuests");
  dialog->Selected()->Add("Notes\t10\tNotes");
  std::vector<std::string> log;
  dialog->OnBeforeCreateControl = [&](TvcRecordViewForm*, TField* f, bool& Accept) {
    // Refusing the field must suppress both its label and its control, so neither may turn up in
    // the log.
    Accept = f->FieldName() != "Guests";
  };
  dialog->OnAfterCreateControl = [&](TvcRecordViewForm*, TField* f, TControl* c) {
    log.push_back(f->FieldName() + ":" + c->ClassName());
  };
  dialog->OnInitDialog = [&](TvcRecordViewForm* f) { log.push_back(std::string("init:") + f->Caption()); };
  dialog->OnCloseDialog = [&](TvcRecordViewForm*) { log.push_back("close"); };
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) { ClickControl(dynamic_cast<TvcRecordViewForm&>(f).CancelButton); });
  dialog->Execute();
  // The log fixes the order: for each accepted field the label and then its control, the init
  // event once the controls exist, and the close event last.
  const std::vector<std::string> want = {"Name:TLabel",  "Name:TvcDBEdit", "Notes:TLabel",
                                         "Notes:TvcDBMemo", "init:Record View", "close"};
  EXPECT_EQ(log, want);
}

// Runs the form on a real display for VELMORA_RECVIEW_HOLD_MS milliseconds at
// most (closed with Cancel then), for driving it by hand or with xdotool; it
// prints the record afterwards.
TEST_F(EveryKindView, OnADisplay) {
  const char* hold = std::getenv("VELMORA_RECVIEW_HOLD_MS");
  if (hold == nullptr || *hold == 0) GTEST_SKIP() << "needs VELMORA_RECVIEW_HOLD_MS and a display";
  // The timer is started before Execute because Execute blocks until the form closes. The form may
  // have been closed by hand by the time it fires, hence the check for null.
  QTimer::singleShot(std::atoi(hold), [&] {
    if (dialog->Form() != nullptr) dialog->Form()->SetModalResult(mrCancel);
  });
  const bool ok = dialog->Execute();
  std::printf("record view: ok=%d name=%s guests=%s attending=%s notes=%s state=%d\n", ok,
              table->FieldByName("Name")->AsString().c_str(), table->FieldByName("Guests")->AsString().c_str(),
              table->FieldByName("Attending")->AsString().c_str(), table->FieldByName("Notes")->AsString().c_str(),
              static_cast<int>(table->State()));
}

}  // namespace
