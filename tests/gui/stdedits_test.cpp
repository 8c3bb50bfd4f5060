// Edits and memos on offscreen windows: typing through the key protocol,
// selection, MaxLength and CharCase, read-only, the clipboard messages, the
// memo's lines and the keys a memo keeps from the form.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>
#include <string>
#include <vector>

#include "gui/clipbrd.h"
#include "gui/mask.h"
#include "gui/stdctrls.h"
#include "platform/rtl/formatsettings.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// The returned pointer owns the form. Controls are constructed with the form as their owner, so
// the tests keep them as plain pointers and leave their deletion to it.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(300, 200); }

template <typename T>
T* Add(TForm& form, Integer x, Integer y, Integer w, Integer h) {
  // The form is passed twice on purpose: as owner in the constructor and as parent for display.
  // The bounds are a request rather than a promise, since a TEdit asked for a height of 50 takes
  // the height of its font instead.
  auto* c = new T(&form);
  c->SetParent(&form);
  c->SetBounds(x, y, w, h);
  return c;
}

void Type(TWinControl& c, const std::string& s) {
  // The key code is the upper-case letter while the character keeps its case, so "a" goes out as
  // key 'A' with character 'a' and no Shift. That fits letters; punctuation needs TypeChar. The
  // cast to unsigned char is there because toupper is undefined for negative values.
  for (char ch : s) c.SimulateKey(static_cast<Word>(std::toupper(static_cast<unsigned char>(ch))), {}, ch);
}

TEST(GuiEdit, TypedKeysPassKeyPressBeforeTheyReachTheText) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 21);
  Log log;
  // The key comes by reference, so the handler decides what is inserted. It logs before it alters
  // the key, which is why the log holds the typed 'b' and not the 'B' that replaces it.
  edit->OnKeyPress = [&](TObject*, char& key) {
    log.push_back(std::string("press ") + key);
    if (key == 'x') key = 0;       // swallowed
    if (key == 'b') key = 'B';     // replaced
  };
  edit->OnChange = [&](TObject*) { log.push_back("change " + edit->Text()); };
  form->Show();
  edit->SetFocus();
  // Real key events from Qt, as the keyboard sends them.
  guitest::TypeKey(edit->Widget(), Qt::Key_A, Qt::NoModifier, "a");
  guitest::TypeKey(edit->Widget(), Qt::Key_X, Qt::NoModifier, "x");
  guitest::TypeKey(edit->Widget(), Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(edit->Text(), "aB");
  // Five entries for three keys: the swallowed 'x' has a press but no change, because the text
  // stayed as it was.
  EXPECT_EQ(log, (Log{"press a", "change a", "press x", "press b", "change aB"}));
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(edit->SelStart(), 2);
  // The widget shows what the control holds.
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->text(), QString("aB"));
  // Setting Text from code fires OnChange and clears Modified.
  edit->SetTextValue("new");
  EXPECT_FALSE(edit->Modified());
  EXPECT_EQ(log.back(), "change new");
}

TEST(GuiEdit, SelectionFollowsEditingKeysAndSelTextReplacesIt) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 21);
  form->Show();
  edit->SetFocus();
  edit->SetTextValue("hello world");
  EXPECT_EQ(edit->SelStart(), 0);
  // SetTextValue left the caret at 0, so End has to move it over the 11 characters first.
  edit->SimulateKey(VK_END);
  EXPECT_EQ(edit->SelStart(), 11);
  edit->SimulateKey(VK_LEFT, {ssShift, ssCtrl});
  // The caret went back from 11 to the start of the word at 6. SelStart gives the lower end of the
  // selection, whichever way it was made, and the length is 11 - 6 = 5.
  EXPECT_EQ(edit->SelStart(), 6);
  EXPECT_EQ(edit->SelLength(), 5);
  EXPECT_EQ(edit->SelText(), "world");
  Type(*edit, "W");  // typing replaces the selection
  EXPECT_EQ(edit->Text(), "hello W");
  edit->SimulateKey(VK_HOME);
  edit->SimulateKey(VK_RIGHT, {ssShift});
  edit->SimulateKey(VK_RIGHT, {ssShift});
  EXPECT_EQ(edit->SelText(), "he");
  // With "he" selected, Delete removes the selection and nothing after it: "hello W" becomes "llo
  // W".
  edit->SimulateKey(VK_DELETE);
  EXPECT_EQ(edit->Text(), "llo W");
  edit->SimulateKey(VK_END);
  edit->SimulateKey(VK_BACK);
  EXPECT_EQ(edit->Text(), "llo ");
  // Start 1 and length 2 cover "lo" in "llo ". The replacement leaves the caret behind the
  // inserted text, at 1 + 2 = 3, with nothing selected.
  edit->SetSelStart(1);
  edit->SetSelLength(2);
  edit->SetSelText("XY");
  EXPECT_EQ(edit->Text(), "lXY ");
  EXPECT_EQ(edit->SelStart(), 3);
  EXPECT_EQ(edit->SelLength(), 0);
  // Positions out of range are clamped.
  edit->SetSelStart(99);
  // The text "lXY " has 4 characters, so 99 ends at 4, behind the last one.
  EXPECT_EQ(edit->SelStart(), 4);
  // EM_SETSEL (0, -1) selects everything.
  edit->Perform(EM_SETSEL, 0, -1);
  EXPECT_EQ(edit->SelLength(), 4);
}

TEST(GuiEdit, MaxLengthAndCharCaseShapeWhatIsTypedAndPasted) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 21);
  edit->SetMaxLength(5);
  edit->SetCharCase(ecUpperCase);
  form->Show();
  edit->SetFocus();
  // Seven letters against a limit of five: "f" and "g" are refused, and the rest arrive in upper
  // case.
  Type(*edit, "abcdefg");
  EXPECT_EQ(edit->Text(), "ABCDE");
  // A selection makes room: the replacement is cut to what fits.
  edit->SetSelStart(1);
  edit->SetSelLength(1);
  // Five characters with one selected leave room for 5 - (5 - 1) = 1, so of "xyz" just the "x"
  // goes in, in upper case, over the "B".
  Clipboard()->SetAsText("xyz");
  edit->SimulateKey('V', {ssCtrl});
  EXPECT_EQ(edit->Text(), "AXCDE");
  // Text from code is converted but not cut, as the platform's edit does.
  edit->SetTextValue("lower case text");
  EXPECT_EQ(edit->Text(), "LOWER CASE TEXT");
  // A new CharCase converts the text already there, not just what is typed later.
  edit->SetCharCase(ecLowerCase);
  EXPECT_EQ(edit->Text(), "lower case text");
  // A one-line edit takes pasted text up to the first line break.
  edit->SetMaxLength(0);
  edit->SetTextValue("");
  // The lower-case setting is still on, so the sample is in lower case already and the result
  // shows the cut at the break alone.
  Clipboard()->SetAsText("first\r\nsecond");
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->Text(), "first");
}

TEST(GuiEdit, ReadOnlyRefusesChangesButKeepsSelectionAndCopy) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 21);
  form->Show();
  edit->SetFocus();
  edit->SetTextValue("fixed");
  // Read-only is switched on after the text is set, and SetTextValue has cleared Modified, so a
  // true Modified below could come just from the refused keys.
  edit->SetReadOnly(true);
  Type(*edit, "zz");
  edit->SimulateKey(VK_DELETE);
  edit->SimulateKey(VK_BACK);
  EXPECT_EQ(edit->Text(), "fixed");
  EXPECT_FALSE(edit->Modified());
  // The caret is still at 0 after the refused keys, so Shift+End takes in the whole text.
  edit->SimulateKey(VK_END, {ssShift});
  EXPECT_EQ(edit->SelText(), "fixed");
  edit->SimulateKey('C', {ssCtrl});
  EXPECT_EQ(Clipboard()->AsText(), "fixed");
  // The selection is still there, so a cut would empty the edit if read-only did not stop it. The
  // clipboard is not checked again here.
  edit->SimulateKey('X', {ssCtrl});
  EXPECT_EQ(edit->Text(), "fixed");
}

// An edit that checks the clipboard messages, as data-aware edits do.
class TGuardedEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // While false, cut and paste are logged and go no further.
  bool allow = false;
  // Borrowed from the test and used without a null check, so it has to be set before the first cut
  // or paste.
  Log* log = nullptr;

 protected:
  void WMPaste(TMessage& m) override {
    log->push_back("paste");
    // The inherited handler does the actual paste. Leaving out the call is all it takes to refuse
    // one.
    if (allow) TEdit::WMPaste(m);
  }
  void WMCut(TMessage& m) override {
    log->push_back("cut");
    if (allow) TEdit::WMCut(m);
  }
};

TEST(GuiEdit, ClipboardKeysArriveAsOverridableMessages) {
  auto form = MakeForm();
  Log log;
  auto* edit = Add<TGuardedEdit>(*form, 10, 10, 120, 21);
  edit->log = &log;
  form->Show();
  edit->SetFocus();
  edit->SetTextValue("abc");
  edit->SelectAll();
  Clipboard()->SetAsText("pasted");
  edit->SimulateKey('V', {ssCtrl});
  // Shift+Insert and Shift+Delete are the second pair of shortcuts and must reach the same two
  // handlers as Ctrl+V and Ctrl+X.
  edit->SimulateKey(VK_INSERT, {ssShift});
  edit->SimulateKey('X', {ssCtrl});
  edit->SimulateKey(VK_DELETE, {ssShift});
  EXPECT_EQ(log, (Log{"paste", "paste", "cut", "cut"}));
  // "abc" was fully selected, so a paste that got past the handler would have left "pasted" here.
  EXPECT_EQ(edit->Text(), "abc");
  edit->allow = true;
  // The selection survived the refused messages, so this cut takes the whole text and puts "abc"
  // on the clipboard in place of "pasted".
  edit->SimulateKey('X', {ssCtrl});
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(Clipboard()->AsText(), "abc");
  edit->SimulateKey('V', {ssCtrl});
  // The first paste fills the empty edit and leaves the caret at its end, so the second one is
  // appended.
  edit->SimulateKey('V', {ssCtrl});
  EXPECT_EQ(edit->Text(), "abcabc");
  // One undo step, and undoing again redoes it.
  edit->SimulateKey('Z', {ssCtrl});
  // Just the second paste is undone. With a deeper undo history the next Ctrl+Z would empty the
  // edit instead of bringing "abcabc" back.
  EXPECT_EQ(edit->Text(), "abc");
  edit->SimulateKey('Z', {ssCtrl});
  EXPECT_EQ(edit->Text(), "abcabc");
}

TEST(GuiEdit, PasswordCharIsShownAndNothingCanBeCopiedOut) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 21);
  edit->SetPasswordChar('*');
  form->Show();
  edit->SetFocus();
  Type(*edit, "secret");
  EXPECT_EQ(edit->Text(), "secret");
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  EXPECT_EQ(line->displayText(), QString("******"));
  edit->SetPasswordChar('#');
  edit->Font()->SetHeight(-15);
  // The widget is asked for again instead of reusing line, so the check holds even if a property
  // change gave the control another widget.
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->displayText(), QString("######"));
  EXPECT_EQ(edit->Text(), "secret");
  // A known value on the clipboard makes a refused copy visible: if the copy went through,
  // "before" would be gone.
  Clipboard()->SetAsText("before");
  edit->SelectAll();
  edit->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "before");
}

TEST(GuiEdit, AutoSelectSelectsAllOnEnteringAndAClickPlacesTheCaret) {
  auto form = MakeForm();
  auto* first = Add<TEdit>(*form, 10, 10, 120, 21);
  auto* edit = Add<TEdit>(*form, 10, 40, 200, 21);
  edit->SetTextValue("some words here");
  form->Show();
  first->SetFocus();
  // Tab goes from first to edit, and entering by keyboard selects all 15 characters of the text.
  first->SimulateKey(VK_TAB);
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelLength(), 15);
  // A click far right puts the caret at the end and takes no selection.
  guitest::Click(edit->Widget(), QPoint(195, 10));
  EXPECT_EQ(edit->SelLength(), 0);
  EXPECT_EQ(edit->SelStart(), 15);
  // The caret can be hidden and shown again (nested).
  EXPECT_TRUE(HideCaret(edit));
  // Hiding counts. Two hides need two shows, so after the first ShowCaret the caret is still
  // hidden, and a third show has nothing left to undo and returns false.
  EXPECT_TRUE(HideCaret(edit));
  EXPECT_TRUE(ShowCaret(edit));
  EXPECT_FALSE(edit->CaretVisible());
  EXPECT_TRUE(ShowCaret(edit));
  EXPECT_TRUE(edit->CaretVisible());
  EXPECT_FALSE(ShowCaret(edit));
}

TEST(GuiEdit, AutoSizeFollowsTheFont) {
  auto form = MakeForm();
  auto* edit = Add<TEdit>(*form, 10, 10, 120, 50);
  form->Show();
  // The expected height is measured with the edit's own font rather than written as a number, so
  // the test does not depend on the fonts installed.
  TCanvas c;
  c.SetFont(*edit->Font());
  EXPECT_EQ(edit->Height(), c.TextHeight("0") + 8);
  edit->Font()->SetHeight(-20);
  c.SetFont(*edit->Font());
  EXPECT_EQ(edit->Height(), c.TextHeight("0") + 8);
  // Without a border (an editor laid over a cell) the height is the caller's.
  edit->SetBorderStyle(bsNone);
  edit->SetHeight(17);
  // This font is much larger than the one before. With a border the edit would grow with it;
  // without one it has to stay at 17.
  edit->Font()->SetHeight(-30);
  EXPECT_EQ(edit->Height(), 17);
}

TEST(GuiMemo, LinesAreAViewOfTheTextWithCrLfBreaks) {
  auto form = MakeForm();
  auto* memo = Add<TMemo>(*form, 10, 10, 200, 100);
  // Fetched once and used to the end: the same object has to reflect later changes of the text,
  // including those made through SetTextValue.
  TStrings* lines = memo->Lines();
  EXPECT_EQ(lines->Count(), 0);
  lines->Add("one");
  lines->Add("two");
  // Add ends the line with a break. The empty rest behind the last break is not a line, so the
  // count is 2 and not 3.
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(lines->Count(), 2);
  lines->Insert(1, "between");
  EXPECT_EQ(lines->Get(1), "between");
  lines->Put(0, "ONE");
  // The lines are now "ONE", "between" and "two", so index 2 is "two", and its break goes with it.
  lines->Delete(2);
  EXPECT_EQ(memo->Text(), "ONE\r\nbetween\r\n");
  // Text without a final break: the last line is a line, and Add puts the break before.
  memo->SetTextValue("a\nb");
  // A lone line feed is turned into CR LF when the text is set.
  EXPECT_EQ(memo->Text(), "a\r\nb");
  EXPECT_EQ(lines->Count(), 2);
  lines->Add("c");
  EXPECT_EQ(memo->Text(), "a\r\nb\r\nc");
  // Deleting an unterminated last line also takes the break in front of it, so the text gets back
  // the form it had before Add.
  lines->Delete(2);
  EXPECT_EQ(memo->Text(), "a\r\nb");
  EXPECT_THROW(lines->Get(5), EStringListError);
  lines->Clear();
  EXPECT_EQ(memo->Text(), "");
}

TEST(GuiMemo, EnterTypesALineBreakThatCountsTwoAndTheWidgetShowsTheLines) {
  auto form = MakeForm();
  auto* memo = Add<TMemo>(*form, 10, 10, 200, 100);
  form->Show();
  memo->SetFocus();
  Type(*memo, "ab");
  memo->SimulateKey(VK_RETURN);
  Type(*memo, "cd");
  EXPECT_EQ(memo->Text(), "ab\r\ncd");
  // 2 for "ab", 2 for the CR LF and 2 for "cd" make 6.
  EXPECT_EQ(memo->SelStart(), 6);
  // Column first, then line, both counted from 0.
  EXPECT_EQ(memo->CaretPos(), (TPoint{2, 1}));
  // Up keeps column 2, which on the first line is the end of "ab", at offset 2 just before the
  // break.
  memo->SimulateKey(VK_UP);
  EXPECT_EQ(memo->SelStart(), 2);
  memo->SimulateKey(VK_RIGHT);  // over the break as one step
  EXPECT_EQ(memo->SelStart(), 4);
  memo->SimulateKey(VK_BACK);   // removes the whole break
  EXPECT_EQ(memo->Text(), "abcd");
  memo->SetTextValue("x\r\ny");
  // Offset 3 is the "y" here, because the break counts two. In Qt's text the break is one
  // character and "y" is at 2, so the control has to translate positions for the widget.
  memo->SetSelStart(3);
  memo->SetSelLength(1);
  auto* plain = static_cast<QPlainTextEdit*>(memo->Widget());
  EXPECT_EQ(plain->toPlainText(), QString("x\ny"));
  EXPECT_EQ(plain->textCursor().selectedText(), QString("y"));
}

TEST(GuiMemo, WordWrapBreaksLongLinesOnScreenOnlyAndAHorizontalBarTurnsItOff) {
  auto form = MakeForm();
  auto* memo = Add<TMemo>(*form, 10, 10, 120, 100);
  memo->SetTextValue("The ceremony starts at four in the garden by the old oak tree");
  form->Show();
  auto* plain = static_cast<QPlainTextEdit*>(memo->Widget());
  auto rows = [&] {
    // The pending events have to run first, or the layout may still be that of the previous
    // settings.
    guitest::Flush();
    QTextLayout* layout = plain->document()->firstBlock().layout();
    return layout ? layout->lineCount() : 0;
  };
  struct Case {
    bool wrap;
    TScrollStyle bars;
    bool wrapped;
  } cases[] = {
      {true, ssNone, true},  {true, ssVertical, true},    {false, ssNone, false},
      {true, ssBoth, false}, {true, ssHorizontal, false},
  };
  // One memo goes through the cases in turn, so each row also tests the change from the settings
  // before it. The last two rows ask for wrapping but have a horizontal bar, which wins.
  for (const Case& c : cases) {
    memo->SetWordWrap(c.wrap);
    memo->SetScrollBars(c.bars);
    EXPECT_EQ(rows() > 1, c.wrapped) << "wrap " << c.wrap << " bars " << c.bars;
    EXPECT_EQ(memo->Lines()->Count(), 1);  // the lines stay the text's own
  }
}

TEST(GuiMemo, WantTabsAndWantReturnsDecideWhoGetsTheKey) {
  auto form = MakeForm();
  auto* memo = Add<TMemo>(*form, 10, 10, 200, 100);
  auto* other = Add<TEdit>(*form, 10, 150, 100, 21);
  auto* ok = Add<TButton>(*form, 150, 150, 75, 25);
  // The default button shows where Enter went: its click count rises when the memo leaves the key
  // to the form.
  ok->SetDefault(true);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  memo->SetFocus();
  memo->SimulateKey(VK_TAB);
  EXPECT_TRUE(other->Focused()) << "without WantTabs Tab moves on";
  memo->SetFocus();
  memo->SetWantTabs(true);
  memo->SimulateKey(VK_TAB);
  EXPECT_TRUE(memo->Focused());
  EXPECT_EQ(memo->Text(), "\t");
  // WantReturns is still at its initial value here, so Enter is text for the memo and the button
  // gets no click.
  memo->SimulateKey(VK_RETURN);
  EXPECT_EQ(memo->Text(), "\t\r\n");
  EXPECT_EQ(clicks, 0);
  memo->SetWantReturns(false);
  memo->SimulateKey(VK_RETURN);
  EXPECT_EQ(clicks, 1) << "without WantReturns Enter is the default button's";
  EXPECT_EQ(memo->Text(), "\t\r\n");
}

// An edit that turns into several lines by its window style, as wrapping edits do.
class TWrappingEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Read while the window is being created, so a change has no effect until RecreateWnd.
  bool wrap = false;

 protected:
  void CreateParams(TCreateParams& p) override {
    // The inherited call comes first because it fills in the style to which the flags are added.
    TEdit::CreateParams(p);
    if (wrap) p.Style |= ES_MULTILINE | ES_WANTRETURN;
  }
};

TEST(GuiEdit, AWindowStyleWithSeveralLinesRemakesTheWidgetKeepingTextAndSelection) {
  auto form = MakeForm();
  auto* edit = Add<TWrappingEdit>(*form, 10, 10, 150, 60);
  // With AutoSize on, the bordered edit would take the height of one line instead of 60.
  edit->SetAutoSize(false);
  form->Show();
  edit->SetTextValue("first");
  edit->SetSelStart(1);
  edit->SetSelLength(3);
  EXPECT_NE(dynamic_cast<QLineEdit*>(edit->Widget()), nullptr);
  edit->wrap = true;
  edit->RecreateWnd();
  // An assertion that ends the test, because the static_cast further down is valid just for this
  // kind of widget.
  ASSERT_NE(dynamic_cast<QPlainTextEdit*>(edit->Widget()), nullptr);
  // Start 1 and length 3 in "first" give "irs", carried over from the old widget to the new one.
  EXPECT_EQ(edit->SelText(), "irs");
  edit->SetFocus();
  edit->SimulateKey(VK_END);
  edit->SimulateKey(VK_RETURN);
  Type(*edit, "second");
  EXPECT_EQ(edit->Text(), "first\r\nsecond");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(edit->Widget())->toPlainText(), QString("first\nsecond"));
}

// One character typed, with the key that makes it on a US keyboard.
void TypeChar(TWinControl& c, char ch) {
  // Upper case gives the right code for letters and digits, but not for punctuation: '.' has the
  // value of VK_DELETE and '-' that of VK_INSERT, so without the switch they would arrive as
  // editing keys.
  Word vk = static_cast<Word>(std::toupper(static_cast<unsigned char>(ch)));
  switch (ch) {
    case '.': vk = VK_OEM_PERIOD; break;
    case '-': vk = VK_OEM_MINUS; break;
    case '/': case '?': vk = VK_OEM_2; break;
    case ':': vk = VK_OEM_1; break;
    default: break;
  }
  c.SimulateKey(vk, ch == '?' || ch == ':' ? TShiftState{ssShift} : TShiftState{}, ch);
}

TEST(GuiMaskEdit, TypedKeysFillTheMaskPositionByPosition) {
  // The format settings are global. A copy is kept and put back at the end, and fixed separators
  // make the expected texts independent of the locale.
  TFormatSettings saved = FormatSettings();
  FormatSettings().DateSeparator = '.';
  FormatSettings().TimeSeparator = ':';
  // A mask has up to three parts split by semicolons: the positions, whether literals belong to
  // the value (0 leaves them out), and the character shown for a blank. In the value an inner
  // blank becomes a space and trailing blanks are dropped, so "1_.2_.24" gives "1 .2 .24" and
  // "12_" gives "12".
  struct Case {
    const char* mask;
    const char* typed;  // '\b' is Backspace
    const char* shown;  // the edit text
    const char* text;   // the value
  } cases[] = {
      {"!99/99/00;1;_", "122524", "12.25.24", "12.25.24"},     // the locale's date separator
      {"!99/99/00;1;_", "1.2.24", "1_.2_.24", "1 .2 .24"},     // a typed separator moves past optional digits
      {"(999) 000-0000;0;_", "5551234567", "(555) 123-4567", "5551234567"},  // literals not saved
      {">LL-000;1;*", "ab123", "AB-123", "AB-123"},            // upper case, "*" for blanks
      {">L<lll", "jOHN", "John", "John"},                      // case shifts
      {"\\A\\0-00", "12", "A0-12", "A0-12"},                   // escaped literals
      {"00:00", "1230", "12:30", "12:30"},                     // the time separator
      {"000", "1x2", "12_", "12"},                             // a letter refused by a digit
      {"#99", "-5", "-5_", "-5"},                              // a sign
      {"Aa", "?b7", "b7", "b7"},                               // letters or digits only
      {"000", "123\b\b9", "19_", "19"},                      // Backspace empties positions
      {"!999;0;_", "12", "12_", "12"},
      {"CCC", "a b", "a b", "a b"},                             // any character
      {"00;1;_", "", "__", ""},                                 // nothing typed: no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " <- " + c.typed);
    auto form = MakeForm();
    auto* edit = Add<TMaskEdit>(*form, 10, 10, 160, 21);
    edit->SetEditMask(c.mask);
    form->Show();
    edit->SetFocus();
    // Entering the edit may leave a selection, which the first key would replace. Typing has to
    // start at the first position with nothing selected.
    edit->SetSelStart(0);
    edit->SetSelLength(0);
    std::string typed = c.typed;
    for (size_t i = 0; i < typed.size(); ++i) {
      // For "123\b\b9" the edit goes from "123" over "12_" and "1__" to "19_".
      if (typed[i] == '\b') {
        edit->SimulateKey(VK_BACK);
      } else {
        TypeChar(*edit, typed[i]);
      }
    }
    EXPECT_EQ(edit->EditText(), c.shown);
    EXPECT_EQ(edit->Text(), c.text);
  }
  FormatSettings() = saved;
}

TEST(GuiMaskEdit, RealKeysDeleteAndTextSetFromCode) {
  auto form = MakeForm();
  auto* edit = Add<TMaskEdit>(*form, 10, 10, 160, 21);
  edit->SetEditMask("000-000;0;_");
  form->Show();
  edit->SetFocus();
  edit->SetSelStart(0);
  for (auto [key, text] : {std::pair{Qt::Key_4, "4"}, {Qt::Key_2, "2"}, {Qt::Key_7, "7"}, {Qt::Key_1, "1"}})
    guitest::TypeKey(edit->Widget(), key, Qt::NoModifier, text);
  // The fourth digit steps over the "-" by itself. The value leaves out the literal and the
  // trailing blanks, hence "4271".
  EXPECT_EQ(edit->EditText(), "427-1__");
  EXPECT_EQ(edit->Text(), "4271");
  edit->SetSelStart(1);
  edit->SetSelLength(0);
  guitest::TypeKey(edit->Widget(), Qt::Key_Delete);
  // Delete blanks the position under the caret and leaves the later characters in their places,
  // instead of pulling them to the left as a plain edit does.
  EXPECT_EQ(edit->EditText(), "4_7-1__");
  // Text from code fills the input positions; "!" puts the blanks in front.
  edit->SetTextValue("123456");
  EXPECT_EQ(edit->EditText(), "123-456");
  edit->SetEditMask("!999;0;_");
  edit->SetTextValue("7");
  EXPECT_EQ(edit->EditText(), "__7");
  EXPECT_EQ(edit->Text(), "7");
  edit->SetEditMask("");
  EXPECT_EQ(edit->EditText(), "7") << "without a mask the edit is a plain edit";
}

TEST(GuiMaskEdit, LeavingAnUnfinishedValueRaisesAndKeepsTheFocusUntilEscape) {
  auto form = MakeForm();
  auto* edit = Add<TMaskEdit>(*form, 10, 10, 160, 21);
  auto* other = Add<TEdit>(*form, 10, 50, 160, 21);
  edit->SetEditMask("00/00;1;_");
  // The complete value set here is the one that Escape has to bring back later.
  edit->SetTextValue("12/31");
  std::vector<std::string> errors;
  // The handler collects what the failed check raises, so the test can count the errors and
  // compare the message.
  Application()->OnException = [&](TObject*, const Exception& e) { errors.push_back(e.Message()); };
  form->Show();
  edit->SetFocus();
  // Offset 3 is the "3" behind the slash. Deleting it leaves a required position blank, which
  // makes the value unfinished.
  edit->SetSelStart(3);
  edit->SimulateKey(VK_DELETE);
  EXPECT_EQ(edit->EditText(), "12/_1");
  guitest::Click(other->Widget(), QPoint(3, 3));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Invalid input value.  Use escape key to abandon changes");
  EXPECT_EQ(Screen()->ActiveControl(), edit) << "the focus stays in the edit";
  EXPECT_EQ(edit->SelStart(), 3) << "at the position to fill";
  // Escape restores the value, so the next click may move the focus without a second error.
  edit->SimulateKey(VK_ESCAPE);
  EXPECT_EQ(edit->EditText(), "12/31");
  guitest::Click(other->Widget(), QPoint(3, 3));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Screen()->ActiveControl(), other);
  // An untouched empty edit may be left: only a change is checked.
  edit->SetTextValue("");
  edit->SetFocus();
  other->SetFocus();
  EXPECT_EQ(errors.size(), 1u);
  // The handler refers to the local vector, and the application object outlives this test, so it
  // must be removed before the vector goes.
  Application()->OnException = nullptr;
}

}  // namespace
