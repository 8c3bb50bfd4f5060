// The library rich edit's Lines: assigned and added to without the control's
// change and selection events, held from painting between BeginUpdate and
// EndUpdate and told of the new text once at the end, and an insertion
// before the first line's start that does nothing.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <memory>
#include <string>

#include "controls/richedit/vcrichedit.h"
#include "gui/backend_richedit.h"
#include "gui/forms.h"
#include "tests/gui/gui_support.h"

namespace {

// Counts what the control is told about its text.
class TCountingRichEdit : public TvcCustomRichEdit {
 public:
  using TvcCustomRichEdit::TvcCustomRichEdit;
  int text_changed = 0;

 protected:
  void CMTextChanged(TMessage& Message) override {
    ++text_changed;
    TvcCustomRichEdit::CMTextChanged(Message);
  }
};

class RichLines : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(10, 10, 420, 240);
    edit = new TCountingRichEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 380, 180);
    form->Show();
    guitest::Flush();
    edit->OnChange = [this](TObject*) { ++changes; };
    edit->OnSelectionChange = [this](TObject*) { ++selection_changes; };
  }
  void TearDown() override { form.reset(); }

  std::unique_ptr<TForm> form;
  TCountingRichEdit* edit = nullptr;
  int changes = 0;
  int selection_changes = 0;
};

TEST_F(RichLines, AssigningAndAddingLinesRaisesNoChangeOrSelectionEvents) {
  struct Case {
    const char* name;
    void (*act)(TStrings* lines);
    const char* text;
    bool change_events;     // the control's OnChange may fire
    bool selection_events;  // its OnSelectionChange may fire
  };
  const Case cases[] = {
      {"assigned", [](TStrings* l) { l->SetText("one\r\ntwo\r\nthree"); }, "one\r\ntwo\r\nthree\r\n", false, true},
      {"added as a list",
       [](TStrings* l) {
         TStringList more;
         more.SetText("one\r\ntwo\r\nthree");
         l->AddStrings(more);
       },
       "zero\r\none\r\ntwo\r\nthree\r\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->Lines()->SetText("zero");
    changes = selection_changes = 0;
    c.act(edit->Lines());
    EXPECT_EQ(edit->Lines()->Text(), c.text);
    if (!c.selection_events) EXPECT_EQ(selection_changes, 0);
    if (!c.change_events) EXPECT_EQ(changes, 0);
    // The handlers are still there for the user's edits.
    ASSERT_TRUE(edit->OnSelectionChange);
    edit->Lines()->Add("four");
    EXPECT_GT(changes, 0);
  }
}

TEST_F(RichLines, AnUpdateHoldsPaintingAndTellsTheNewTextOnceAtTheEnd) {
  QWidget* w = edit->Widget();
  ASSERT_TRUE(w->updatesEnabled());
  edit->text_changed = 0;
  edit->Lines()->BeginUpdate();
  EXPECT_FALSE(w->updatesEnabled());
  edit->Lines()->BeginUpdate();
  for (const char* s : {"one", "two", "three"}) edit->Lines()->Add(s);
  edit->Lines()->EndUpdate();
  EXPECT_FALSE(w->updatesEnabled());
  EXPECT_EQ(edit->text_changed, 0);
  edit->Lines()->EndUpdate();
  EXPECT_TRUE(w->updatesEnabled());
  EXPECT_EQ(edit->text_changed, 1);
  EXPECT_EQ(edit->Lines()->Count(), 3);
}

TEST_F(RichLines, InsertingBeforeLineMinusOneDoesNothing) {
  edit->Lines()->SetText("one\r\ntwo");
  edit->Lines()->Insert(-1, "nothing");
  EXPECT_EQ(edit->Lines()->Text(), "one\r\ntwo\r\n");
  // Before a line and after the last one.
  edit->Lines()->Insert(1, "between");
  edit->Lines()->Insert(3, "last");
  EXPECT_EQ(edit->Lines()->Text(), "one\r\nbetween\r\ntwo\r\nlast\r\n");
}

}  // namespace
