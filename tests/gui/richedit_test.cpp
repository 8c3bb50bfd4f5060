// The rich edit on offscreen windows: positions across paragraphs and
// objects, formats of the selection and of paragraphs, search, undo, streams
// into the selection, links, protected text, and printing to PDF.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTextEdit>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gui/images.h"
#include "gui/printers.h"
#include "gui/richedit.h"
#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"
#include "tests/gui/gui_support.h"
#include "tests/platform/rtf/generator.h"
#include "tests/support/tempdir.h"

namespace {

std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(400, 300); }

// The form owns the control and deletes it. The 360 pixels of width are what the wrapping test
// below takes as the widest line.
TRichEdit* AddEdit(TForm& form) {
  auto* e = new TRichEdit(&form);
  e->SetParent(&form);
  e->SetBounds(10, 10, 360, 260);
  return e;
}

QTextEdit* EditWidget(TRichEdit& e) {
  // The handle is made first, so that there is a widget to ask. The text widget is then looked up
  // among the children of the control's own widget, not taken to be that widget.
  e.HandleNeeded();
  return e.Widget()->findChild<QTextEdit*>();
}

// "ab", a paragraph end, "cd", an object, "ef", a paragraph end, "gh".
const char kMixed[] =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 ab\\par cd"
    "{\\object\\objemb{\\*\\objclass Package}\\objw600\\objh600{\\*\\objdata 0102}"
    "{\\result{\\pict\\wmetafile8\\picw100\\pich100 0100}}}ef\\par gh}";

TEST(GuiRichEdit, PositionsCountParagraphEndsAndObjectsAsOneCharacter) {
  TRichEdit edit(nullptr);
  edit.StreamIn(kMixed, sfRtf);
  EXPECT_EQ(edit.GetTextLen(), 11);  // ab | cd X ef | gh
  EXPECT_EQ(edit.Text(), "ab\r\ncd?ef\r\ngh");
  // Positions: a0 b1, paragraph end 2, c3 d4, object 5, e6 f7, paragraph end 8, g9 h10. In the
  // text a paragraph end is the two characters "\r\n" and the object a "?". An end beyond the text
  // is cut back to it, as 9..99 gives "gh", and a range wholly beyond it is empty.
  struct Case {
    Integer start, end;
    const char* text;
  } cases[] = {
      {0, 2, "ab"}, {1, 4, "b\r\nc"}, {3, 6, "cd?"}, {6, 8, "ef"}, {8, 11, "\r\ngh"}, {9, 99, "gh"}, {50, 60, ""},
  };
  for (const Case& c : cases) {
    edit.SetSel(c.start, c.end);
    EXPECT_EQ(edit.SelText(), c.text) << c.start << ".." << c.end;
    EXPECT_EQ(edit.GetTextRange(c.start, c.end), c.text);
  }
  edit.SetSel(5, 6);
  EXPECT_EQ(edit.SelStart(), 5);
  EXPECT_EQ(edit.SelLength(), 1);
  ASSERT_NE(edit.ObjectAt(5), nullptr);
  EXPECT_EQ(edit.ObjectAt(5)->class_name, "Package");
  EXPECT_EQ(edit.ObjectAt(4), nullptr);
  EXPECT_EQ(edit.LineCount(), 3);
  // The lines begin at 0, 3 and 9; a line that does not exist gives -1.
  EXPECT_EQ(edit.LineIndex(1), 3);
  EXPECT_EQ(edit.LineIndex(2), 9);
  EXPECT_EQ(edit.LineIndex(3), -1);
  EXPECT_EQ(edit.LineFromChar(6), 1);
  // The argument is a character position, not a line: 6 lies in the second line, "cd?ef", whose
  // length is 5.
  EXPECT_EQ(edit.LineLength(6), 5);
  ASSERT_EQ(edit.Lines()->Count(), 3);
  EXPECT_EQ(edit.Lines()->Get(1), "cd?ef");
  // The object's group goes out as it came in, also from a selection.
  std::string group = std::string(kMixed).substr(std::string(kMixed).find("{\\object"));
  // Cuts the object's group out of the source, up to the text "ef" that follows, so that it can be
  // searched for letter by letter.
  group = group.substr(0, group.find("ef\\par"));
  EXPECT_NE(edit.StreamOut(sfRtf).find(group), std::string::npos);
  edit.SetSel(4, 7);
  EXPECT_NE(edit.StreamOut(sfRtf, true).find(group), std::string::npos);
  // Deleting the object removes one character.
  edit.SetSel(5, 6);
  edit.ClearSelection();
  EXPECT_EQ(edit.Text(), "ab\r\ncdef\r\ngh");
}

TEST(GuiRichEdit, LinesAreParagraphsOfAnyLength) {
  TRichEdit edit(nullptr);
  TStrings* lines = edit.Lines();
  EXPECT_EQ(lines->Count(), 0);
  lines->Add("first");
  lines->Add(std::string(5000, 'x'));  // longer than any line buffer
  lines->Add("");
  lines->Add("last");
  ASSERT_EQ(lines->Count(), 4);
  EXPECT_EQ(lines->Get(1).size(), 5000u);
  EXPECT_EQ(lines->Get(2), "");
  // Lines added end with a paragraph end, as lines of text do.
  EXPECT_EQ(edit.Text(), "first\r\n" + std::string(5000, 'x') + "\r\n\r\nlast\r\n");
  lines->Insert(0, "zero");
  // Line by line: after the insertion there are zero, first, the long line, an empty one and last.
  // Put(2) replaces the long line and Delete(3) takes the empty one.
  lines->Put(2, "short");
  lines->Delete(3);
  EXPECT_EQ(edit.Text(), "zero\r\nfirst\r\nshort\r\nlast\r\n");
  lines->Delete(3);
  EXPECT_EQ(edit.Text(), "zero\r\nfirst\r\nshort\r\n");
  // A last line without its end gets one before the next line.
  edit.SetText("a");
  lines->Add("b");
  EXPECT_EQ(edit.Text(), "a\r\nb\r\n");
  // The paragraph end after "b" does not open a third line, so index 2 below is already out of
  // range.
  EXPECT_EQ(lines->Count(), 2);
  EXPECT_THROW(lines->Get(2), EStringListError);
  EXPECT_THROW(lines->Insert(5, "x"), EStringListError);
}

TEST(GuiRichEdit, WrapModesFormattingRectangleAndResizeRequests) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  std::vector<TRect> asked;
  edit->OnResizeRequest = [&](TObject*, TRect r) { asked.push_back(r); };
  form->Show();
  guitest::Flush();
  QTextEdit* w = EditWidget(*edit);
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  edit->SetText(words);
  guitest::Flush();
  // back() on an empty vector is undefined, so the test stops here if no request came.
  ASSERT_FALSE(asked.empty());
  // Kept for the end of the loop, whose last case wraps at one inch and so has to ask for more
  // height than the window's width did.
  Integer wrapped_height = asked.back().Bottom;
  struct Case {
    bool word_wrap;
    // A twip is 1/1440 inch, so 1440 twips are 96 pixels here. The bounds are wide because the
    // exact width depends on the font.
    Integer wrap_twips;
    int max_width, min_width;  // of the laid-out text, pixels
  } cases[] = {
      {true, 0, 360, 100},     // the window's width
      {false, 0, 100000, 500}, // one long line
      {true, 1440, 100, 60},   // one inch at 96 pixels per inch
  };
  for (const Case& c : cases) {
    edit->SetWordWrap(c.word_wrap);
    edit->SetWrapWidth(c.wrap_twips);
    guitest::Flush();
    int width = static_cast<int>(w->document()->size().width());
    EXPECT_LE(width, c.max_width) << c.wrap_twips;
    EXPECT_GE(width, c.min_width) << c.wrap_twips;
  }
  EXPECT_GT(asked.back().Bottom, wrapped_height);  // narrower text is taller
  edit->SetWrapWidth(0);
  edit->SetWordWrap(true);
  edit->SetFormatRect(Rect(20, 10, 200, 200));
  guitest::Flush();
  EXPECT_EQ(w->viewport()->geometry().left(), 20);
  // 200 - 20 = 180: the rectangle holds edges, not a size.
  EXPECT_EQ(w->viewport()->geometry().width(), 180);
  EXPECT_EQ(edit->FormatRect(), Rect(20, 10, 200, 200));
}

TEST(GuiRichEdit, TabsAndReturnsFollowWantTabsAndMaxLengthStopsTyping) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  // Tab needs a second control to move to; without one the focus could not leave the edit.
  auto* other = new TRichEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(10, 275, 100, 20);
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  QTextEdit* w = EditWidget(*edit);
  guitest::TypeKey(w, Qt::Key_A, Qt::NoModifier, "a");
  guitest::TypeKey(w, Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(edit->Text(), "a");  // the focus moved on
  EXPECT_EQ(Screen()->ActiveControl(), other);
  edit->SetFocus();
  edit->SetWantTabs(true);
  guitest::TypeKey(w, Qt::Key_Tab, Qt::NoModifier, "\t");
  guitest::TypeKey(w, Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(edit->Text(), "a\t\r\n");
  // The text so far has 3 characters, since the paragraph end counts as one. With a limit of 4
  // only "b" still fits.
  edit->SetMaxLength(4);
  for (const char* ch : {"b", "c", "d"}) guitest::TypeKey(w, Qt::Key_B, Qt::NoModifier, ch);
  EXPECT_EQ(edit->Text(), "a\t\r\nb");
  edit->SetReadOnly(true);
  // "a" is selected so that a key let through would replace it and show up in the text.
  edit->SetSel(0, 1);
  guitest::TypeKey(w, Qt::Key_Z, Qt::NoModifier, "z");
  EXPECT_EQ(edit->Text(), "a\t\r\nb");
}

TEST(GuiRichEdit, WindowRecreationKeepsTheTextAndTheSelection) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  edit->StreamIn(kMixed, sfRtf);
  form->Show();
  edit->SetSel(1, 4);
  std::string before = edit->StreamOut(sfRtf);
  edit->RecreateWnd();
  guitest::Flush();
  EXPECT_EQ(edit->StreamOut(sfRtf), before);
  EXPECT_EQ(edit->SelText(), "b\r\nc");
  // The text widget is looked up again, because a pointer from before the recreation would not be
  // the new one.
  EXPECT_EQ(EditWidget(*edit)->toPlainText().left(2), "ab");
}

TEST(GuiRichEdit, DocumentsGoThroughTheControlUnchanged) {
  // The seed decides the document, so a failure can be repeated from the seed in its message.
  for (unsigned seed = 1; seed <= 150; ++seed) {
    rtftest::DocumentGenerator gen(seed);
    rtf::Document doc = gen.Make();
    TRichEdit edit(nullptr);
    edit.SetDocument(doc);
    // One empty, plain paragraph is the empty text.
    if (doc.paragraphs.size() == 1 && doc.paragraphs[0] == rtf::Paragraph{}) doc.paragraphs.clear();
    rtf::Document back = edit.Document();
    ASSERT_EQ(rtf::WriteRtf(back), rtf::WriteRtf(doc)) << "seed " << seed;
    // And through RTF streams.
    TRichEdit other(nullptr);
    other.StreamIn(edit.StreamOut(sfRtf), sfRtf);
    ASSERT_EQ(other.Document(), back) << "seed " << seed;
  }
}

TEST(GuiRichEdit, AttributesApplyToTheSelectionAndReadBackItsConsistency) {
  TRichEdit edit(nullptr);
  edit.SetText("Dear guest\r\nwelcome");
  edit.SetSel(0, 4);
  edit.SelAttributes()->SetStyle(TFontStyles{fsBold});
  edit.SelAttributes()->SetSize(14);
  edit.SelAttributes()->SetColor(clRed);
  edit.SelAttributes()->SetName("Times New Roman");
  edit.SetSel(2, 7);  // half bold, half not
  // The selection covers "ar gu". A mask bit is set only for a format that is the same in the
  // whole selection: bold and size differ, while nothing is italic.
  TCharFormat mixed = edit.GetCharFormat(true);
  EXPECT_EQ(mixed.mask & CFM_BOLD, 0u);
  EXPECT_EQ(mixed.mask & CFM_SIZE, 0u);
  EXPECT_NE(mixed.mask & CFM_ITALIC, 0u);
  edit.SetSel(0, 4);
  EXPECT_EQ(edit.SelAttributes()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(edit.SelAttributes()->Size(), 14);
  EXPECT_EQ(edit.SelAttributes()->Color(), clRed);
  EXPECT_EQ(edit.SelAttributes()->Name(), "Times New Roman");
  // An underline over both keeps each run's other formats.
  edit.SetSel(2, 7);
  TCharFormat underline;
  // Only the formats named in the mask are applied; the rest of the struct is left out of account.
  underline.mask = CFM_UNDERLINE;
  underline.effects = CFE_UNDERLINE;
  edit.SetCharFormat(underline, true);
  rtf::Document d = edit.Document();
  ASSERT_EQ(d.paragraphs.size(), 2u);
  const auto& runs = d.paragraphs[0].runs;
  // The selection's ends 2 and 7 and the end of the bold at 4 cut "Dear guest" into "De", "ar", "
  // gu" and "est".
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, u"De");
  EXPECT_TRUE(runs[0].format.bold && !runs[0].format.underline);
  EXPECT_EQ(runs[1].text, u"ar");
  // Run sizes are in half points, so 14 pt is 28.
  EXPECT_TRUE(runs[1].format.bold && runs[1].format.underline && runs[1].format.size == 28);
  EXPECT_EQ(runs[1].format.color, 0x0000FF);
  EXPECT_EQ(runs[2].text, u" gu");
  EXPECT_TRUE(!runs[2].format.bold && runs[2].format.underline);
  EXPECT_EQ(runs[3].text, u"est");
  // An empty selection sets what typing inserts next.
  edit.SetSel(7, 7);
  edit.SelAttributes()->SetStyle(TFontStyles{fsItalic});
  edit.SetSelText("X");
  edit.SetSel(7, 8);
  EXPECT_EQ(edit.SelAttributes()->Style(), TFontStyles{fsItalic});
  // The default format is what a cleared control types in.
  TFont font;
  font.SetName("Courier New");
  font.SetSize(9);
  edit.Clear();
  edit.DefAttributes()->AssignFont(font);
  edit.SetSelText("mono");
  edit.SetSel(0, 4);
  EXPECT_EQ(edit.SelAttributes()->Name(), "Courier New");
  EXPECT_EQ(edit.SelAttributes()->Size(), 9);
}

TEST(GuiRichEdit, ParagraphFormatsMapStartIndentOffsetAndSpacingRules) {
  TRichEdit edit(nullptr);
  edit.SetText("one\r\ntwo\r\nthree");
  edit.SetSel(1, 5);  // touches the first two paragraphs
  TParaFormat f;
  f.mask = PFM_STARTINDENT | PFM_OFFSET | PFM_RIGHTINDENT | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_SPACEBEFORE;
  f.start_indent = 720;
  f.offset = -360;  // the other lines start left of the first
  f.right_indent = 144;
  f.alignment = PFA_CENTER;
  f.tabs = {1440, 2880};
  f.space_before = 120;
  edit.SetParaFormat(f);
  rtf::Document d = edit.Document();
  ASSERT_EQ(d.paragraphs.size(), 3u);
  for (int i : {0, 1}) {
    // The control counts from the first line, the document from the others. The left indent is
    // start + offset = 720 - 360 = 360, and the first line stands -offset = 360 to the right of
    // it.
    EXPECT_EQ(d.paragraphs[i].format.left_indent, 360);
    EXPECT_EQ(d.paragraphs[i].format.first_indent, 360);
    EXPECT_EQ(d.paragraphs[i].format.alignment, rtf::Alignment::Center);
    EXPECT_EQ(d.paragraphs[i].format.tabs.size(), 2u);
  }
  EXPECT_EQ(d.paragraphs[2].format, rtf::ParaFormat{});
  TParaFormat back = edit.GetParaFormat();
  EXPECT_EQ(back.start_indent, 720);
  EXPECT_EQ(back.offset, -360);
  EXPECT_EQ(back.right_indent, 144);
  EXPECT_EQ(back.tabs, (std::vector<Integer>{1440, 2880}));
  EXPECT_EQ(edit.Paragraph()->Alignment(), taCenter);

  // The expected value is in twips, with 240 for one line: rule 1 is one and a half lines (360),
  // rule 2 two lines (480). Rule 3 is at least 300; rule 4 is exactly 300, which RTF writes as a
  // negative number. Rule 5 counts twentieths of a line: 30 / 20 x 240 = 360.
  struct Rule {
    Byte rule;
    Integer value;
    int sl;
    bool multiple;
  } rules[] = {{0, 0, 0, false}, {1, 0, 360, true}, {2, 0, 480, true},
               {3, 300, 300, false}, {4, 300, -300, false}, {5, 30, 360, true}};
  // "three" begins at 8, so 12 lies in the third paragraph, which the formats above did not reach.
  edit.SetSel(12, 12);
  for (const Rule& r : rules) {
    TParaFormat s;
    s.mask = PFM_LINESPACING;
    s.line_spacing_rule = r.rule;
    s.line_spacing = r.value;
    edit.SetParaFormat(s);
    rtf::ParaFormat p = edit.Document().paragraphs[2].format;
    EXPECT_EQ(p.line_spacing, r.sl) << int(r.rule);
    EXPECT_EQ(p.line_multiple, r.multiple) << int(r.rule);
    TParaFormat g = edit.GetParaFormat();
    // Rule 5 with 30 is stored exactly as rule 1, one and a half lines, so it reads back as 1.
    EXPECT_EQ(g.line_spacing_rule, r.rule == 5 && r.value == 30 ? 1 : r.rule);
  }
  edit.Paragraph()->SetNumbering(nsBullet);
  EXPECT_TRUE(edit.Document().paragraphs[2].format.bullet);
  EXPECT_NE(edit.StreamOut(sfRtf).find("\\pnlvlblt"), std::string::npos);
  edit.Paragraph()->SetNumbering(nsNone);
  EXPECT_FALSE(edit.Document().paragraphs[2].format.bullet);
}

TEST(GuiRichEdit, FindSearchesARangeWithCaseAndWholeWords) {
  TRichEdit edit(nullptr);
  edit.SetText("Table seven, tablecloth\r\nTABLE eight");
  // A length of -1 searches to the end. The "table" in "tablecloth" covers 13..18: from 1 a length
  // of 17 just reaches 18, while 10 stops at 11. Other case and parts of words match unless an
  // option forbids it, so "table" finds "Table" at 0.
  struct Case {
    const char* what;
    Integer start, length;
    TSearchTypes options;
    Integer found;
  } cases[] = {
      {"table", 0, -1, {}, 0},
      {"table", 1, -1, {}, 13},
      {"table", 1, -1, TSearchTypes{stWholeWord}, 24},  // a paragraph end is one character
      {"table", 1, -1, TSearchTypes{stMatchCase}, 13},
      {"TABLE", 0, -1, TSearchTypes{stMatchCase, stWholeWord}, 24},
      {"table", 1, 10, {}, -1},  // the hit would end past the range
      {"table", 1, 17, {}, 13},
      {"seven, t", 0, -1, {}, 6},
      {"cloth\r\nTABLE", 0, -1, {}, 18},
      {"missing", 0, -1, {}, -1},
      {"", 0, -1, {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(edit.FindText(c.what, c.start, c.length, c.options), c.found) << c.what;
}

TEST(GuiRichEdit, UndoAndRedoStepThroughTextAndFormatChanges) {
  TRichEdit edit(nullptr);
  EXPECT_FALSE(edit.CanUndo());
  // Each of the two calls makes an undo step of its own, even though the second text directly
  // follows the first; the bold is the third step.
  edit.SetSelText("Hello");
  edit.SetSelText(" world");
  edit.SetSel(0, 5);
  edit.SelAttributes()->SetStyle(TFontStyles{fsBold});
  ASSERT_TRUE(edit.CanUndo());
  edit.Undo();
  EXPECT_FALSE(edit.Document().paragraphs[0].runs[0].format.bold);
  EXPECT_EQ(edit.Text(), "Hello world");
  edit.Undo();
  EXPECT_EQ(edit.Text(), "Hello");
  EXPECT_TRUE(edit.CanRedo());
  edit.Redo();
  edit.Redo();
  EXPECT_EQ(edit.Text(), "Hello world");
  EXPECT_TRUE(edit.Document().paragraphs[0].runs[0].format.bold);
  EXPECT_FALSE(edit.CanRedo());
}

TEST(GuiRichEdit, StreamingIntoTheSelectionReplacesItWithFormattedText) {
  TRichEdit edit(nullptr);
  edit.SetText("Dear NAME, welcome");
  int changes = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  edit.SetSel(5, 9);
  edit.StreamIn("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 Anna {\\b and} Bruno}", sfRtf, true);
  EXPECT_EQ(edit.Text(), "Dear Anna and Bruno, welcome");
  // 5 + the 14 characters of "Anna and Bruno".
  EXPECT_EQ(edit.SelStart(), 19);  // the caret after what came in
  // Replacing removes and inserts, but it is reported as one change.
  EXPECT_EQ(changes, 1);
  edit.SetSel(10, 13);
  EXPECT_EQ(edit.SelAttributes()->Style(), TFontStyles{fsBold});
  // Two paragraphs into the middle of one split it.
  edit.SetSel(4, 4);
  edit.StreamIn("{\\rtf1 X\\par Y}", sfRtf, true);
  // The first paragraph coming in joins the text before the caret and the last one joins the text
  // after it.
  EXPECT_EQ(edit.Text(), "DearX\r\nY Anna and Bruno, welcome");
  // Damaged RTF changes nothing and says so.
  std::string before = edit.StreamOut(sfRtf);
  EXPECT_THROW(edit.StreamIn("{\\rtf1 broken", sfRtf, true), ERtfError);
  // The whole document is compared as RTF, formats included, not just its text.
  EXPECT_EQ(edit.StreamOut(sfRtf), before);
  // Lines fall back to text for it.
  TMemoryStream ms;
  ms.WriteString("{\\rtf1 broken");
  ms.SetPosition(0);
  static_cast<TRichEditStrings*>(edit.Lines())->LoadFromStream(ms);
  EXPECT_EQ(edit.Text(), "{\\rtf1 broken");
  edit.StreamIn("plain\r\ntext", sfText);
  EXPECT_EQ(edit.Lines()->Count(), 2);
}

TEST(GuiRichEdit, TypingGoesThroughKeyPressAndProtectedTextRefusesEdits) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  edit->StreamIn("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 To {\\protect Anna} today}", sfRtf);
  std::vector<std::string> log;
  bool allow = false;
  // The handler answers through the reference a; with allow false the edit is refused.
  edit->OnProtectChange = [&](TObject*, Integer s, Integer e, bool& a) {
    log.push_back("protect " + std::to_string(s) + ".." + std::to_string(e));
    a = allow;
  };
  edit->OnKeyPress = [&](TObject*, char& k) {
    // The character is passed by reference, so the handler can change what is typed.
    if (k == 'q') k = 'Q';
  };
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  QTextEdit* w = EditWidget(*edit);
  ASSERT_NE(w, nullptr);
  edit->SetSel(0, 0);
  guitest::TypeKey(w, Qt::Key_Q, Qt::NoModifier, "q");
  EXPECT_EQ(edit->Text(), "QTo Anna today");
  // After the "Q" the protected word lies at 4..8. Typing at a caret in it is asked about as the
  // empty range 6..6, a deletion with the selected range 5..7.
  edit->SetSel(6, 6);  // inside "Anna"
  guitest::TypeKey(w, Qt::Key_X, Qt::NoModifier, "x");
  edit->SetSel(5, 7);
  guitest::TypeKey(w, Qt::Key_Delete);
  EXPECT_EQ(edit->Text(), "QTo Anna today");
  EXPECT_EQ(log, (std::vector<std::string>{"protect 6..6", "protect 5..7"}));
  allow = true;
  // The refused deletion left the selection 5..7 as it was, so the same key now removes "nn" and
  // leaves "Aa".
  guitest::TypeKey(w, Qt::Key_Delete);
  EXPECT_EQ(edit->Text(), "QTo Aa today");
  // The editor's formatting keys act on the selection and its paragraphs.
  allow = false;
  edit->SetSel(0, 3);
  guitest::TypeKey(w, Qt::Key_B, Qt::ControlModifier);
  guitest::TypeKey(w, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(edit->SelAttributes()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(edit->Paragraph()->Alignment(), taCenter);
  guitest::TypeKey(w, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(edit->SelAttributes()->Style(), TFontStyles{});
  // Outside the protected word nothing asks.
  edit->SetSel(14, 14);
  guitest::TypeKey(w, Qt::Key_Exclam, Qt::NoModifier, "!");
  EXPECT_EQ(edit->Text(), "QTo Aa today!");
  // Two refused edits and the allowed one; neither the formatting keys nor the "!" added an entry.
  EXPECT_EQ(log.size(), 3u);
}

// A click inside the selected text puts the caret there, as anywhere else,
// and the keys move it on, in read-only text too.
TEST(GuiRichEdit, AClickInsideTheSelectionPlacesTheCaretThereAndKeysMoveIt) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  edit->SetText("Together with their families");
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  QTextEdit* w = EditWidget(*edit);
  for (bool read_only : {false, true})
  for (int at : {5, 12, 0}) {
    SCOPED_TRACE(std::to_string(at) + (read_only ? " read-only" : ""));
    edit->SetReadOnly(read_only);
    // Each turn selects everything again, so that the click falls inside a selection whatever the
    // turn before left.
    edit->SelectAll();
    ASSERT_EQ(edit->SelLength(), 28);
    // A cursor of its own on the document: it turns a position into a point without moving the
    // caret of the control.
    QTextCursor c(w->document());
    c.setPosition(at);
    QPoint point = w->cursorRect(c).center();
    guitest::Click(w->viewport(), point);
    guitest::Flush();
    EXPECT_EQ(edit->SelLength(), 0);
    EXPECT_EQ(edit->SelStart(), at);
    // The keys move the caret, read-only or not.
    guitest::TypeKey(w, Qt::Key_End);
    guitest::Flush();
    EXPECT_EQ(edit->SelStart(), 28);
    guitest::TypeKey(w, Qt::Key_Home);
    guitest::Flush();
    EXPECT_EQ(edit->SelStart(), 0);
  }
}

// The same under a window system, where the mouse goes where it is held
// between a press and its release: a double click selects a word, a click
// inside it then puts the caret there and leaves nothing selected, and a
// press dragged over the text selects what it passes.
TEST(GuiRichEdit, UnderAWindowSystemTheTextGetsTheWholeClickAndTheDrag) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  edit->SetText("Elena Smith Marsh");
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  QTextEdit* w = EditWidget(*edit);
  auto point = [&](int at) {
    QTextCursor c(w->document());
    c.setPosition(at);
    // One pixel right of the caret's place, so that the point lies towards the character that
    // follows.
    return w->cursorRect(c).center() + QPoint(1, 0);
  };
  // A click soon after a double click is a triple click (the whole line):
  // the user's next click comes later.
  auto PastTripleClick = [] {
    // Flush() in the loop keeps events going while the time passes; the extra 50 ms put the next
    // click outside the interval.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= QApplication::doubleClickInterval() + 50) guitest::Flush();
  };
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "editable");
    edit->SetReadOnly(read_only);
    guitest::SystemDoubleClick(w->viewport(), point(8));
    guitest::Flush();
    // "Smith" is at 6..11 in the text of 17 characters.
    EXPECT_EQ(edit->SelStart(), 6);
    EXPECT_EQ(edit->SelLength(), 5);
    PastTripleClick();
    guitest::SystemClick(w->viewport(), point(9));
    guitest::Flush();
    EXPECT_EQ(edit->SelLength(), 0);
    EXPECT_EQ(edit->SelStart(), 9);
    // A capture left behind by the click would send later mouse events to the wrong control.
    EXPECT_EQ(GetCapture(), nullptr);
    // Home, Shift+End, and a click in the middle of what they selected.
    guitest::TypeKey(w, Qt::Key_Home);
    guitest::TypeKey(w, Qt::Key_End, Qt::ShiftModifier);
    guitest::Flush();
    ASSERT_EQ(edit->SelLength(), 17);
    guitest::SystemClick(w->viewport(), point(3));
    guitest::Flush();
    EXPECT_EQ(edit->SelLength(), 0);
    EXPECT_EQ(edit->SelStart(), 3);
    // A press dragged from "Smith" to the end selects it and "Marsh".
    guitest::SystemMouse(w->viewport(), QEvent::MouseButtonPress, point(6));
    // A move names no button as its cause, hence Qt::NoButton; the release names the left one and
    // reports none still held.
    for (int at : {8, 12, 17}) guitest::SystemMouse(w->viewport(), QEvent::MouseMove, point(at), Qt::NoButton);
    guitest::SystemMouse(w->viewport(), QEvent::MouseButtonRelease, point(17), Qt::LeftButton, Qt::NoButton);
    guitest::Flush();
    EXPECT_EQ(edit->SelStart(), 6);
    // 17 - 6 = 11: "Smith Marsh".
    EXPECT_EQ(edit->SelLength(), 11);
  }
  // Typed after such a click, a letter goes in at the caret, the rest kept.
  edit->SetReadOnly(false);
  guitest::SystemDoubleClick(w->viewport(), point(8));
  PastTripleClick();
  // 11 is the end of "Smith". If the word were still selected, the typed letter would replace it.
  guitest::SystemClick(w->viewport(), point(11));
  guitest::TypeKey(w, Qt::Key_X, Qt::NoModifier, "X");
  guitest::Flush();
  EXPECT_EQ(edit->Text(), "Elena SmithX Marsh");
}

TEST(GuiRichEdit, APressOnADetectedLinkIsReportedWithItsRange) {
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  edit->SetText("Photos at http://example.com/album. Thanks");
  // Detection is turned on after the text is set, so it must also go over text already there.
  edit->SetAutoURLDetect(true);
  // Adds ENM_LINK and keeps the other events of the mask.
  edit->SetEventMask(edit->EventMask() | ENM_LINK);
  std::vector<std::string> log;
  edit->OnLink = [&](TObject*, Cardinal msg, Integer s, Integer e) {
    log.push_back(std::to_string(msg) + " " + std::to_string(s) + ".." + std::to_string(e));
  };
  form->Show();
  guitest::Flush();
  Integer s = 0, e = 0;
  // "Photos at " has 10 characters and the address 24, which makes 10..34.
  ASSERT_TRUE(edit->LinkAt(15, s, e));
  EXPECT_EQ(s, 10);
  EXPECT_EQ(e, 34);  // the full stop is not part of it
  EXPECT_FALSE(edit->LinkAt(3, s, e));
  QTextEdit* w = EditWidget(*edit);
  QTextCursor c(w->document());
  c.setPosition(15);
  QPoint at = w->cursorRect(c).center();
  guitest::Click(w->viewport(), at);
  c.setPosition(2);
  guitest::Click(w->viewport(), w->cursorRect(c).center());
  // One click gives two entries, for the press and for the release; the click at position 2,
  // outside the link, gives none.
  EXPECT_EQ(log, (std::vector<std::string>{std::to_string(WM_LBUTTONDOWN) + " 10..34",
                                           std::to_string(WM_LBUTTONUP) + " 10..34"}));
  // Edits move the links with the text.
  edit->SetSel(0, 0);
  edit->SetSelText("New: ");
  ASSERT_TRUE(edit->LinkAt(20, s, e));
  // The five characters of "New: " move the link from 10 to 15.
  EXPECT_EQ(s, 15);
}

TEST(GuiRichEdit, TheClipboardCarriesFormatsAndNotificationsFollowTheSelection) {
  TRichEdit from(nullptr), to(nullptr);
  from.StreamIn("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold} end}", sfRtf);
  from.SetSel(6, 10);
  from.CopyToClipboard();
  EXPECT_TRUE(to.CanPaste());
  std::vector<std::string> log;
  to.OnSelectionChange = [&](TObject*) { log.push_back("sel " + std::to_string(to.SelStart())); };
  to.OnChange = [&](TObject*) { log.push_back("change"); };
  to.PasteFromClipboard();
  EXPECT_EQ(to.Text(), "bold");
  to.SetSel(0, 4);
  EXPECT_EQ(to.SelAttributes()->Style(), TFontStyles{fsBold});
  // The paste reports the change and then the caret behind the 4 characters; "sel 0" comes from
  // SetSel().
  EXPECT_EQ(log, (std::vector<std::string>{"change", "sel 4", "sel 0"}));
  // Without ENM_SELCHANGE the selection moves silently; cut takes the text.
  log.clear();
  to.SetEventMask(ENM_CHANGE);
  to.CutToClipboard();
  EXPECT_EQ(to.Text(), "");
  EXPECT_EQ(log, (std::vector<std::string>{"change"}));
  to.PasteFromClipboard();
  EXPECT_EQ(to.Text(), "bold");
  // A control that goes asks whether what it copied stays.
  for (bool keep : {true, false}) {
    auto source = std::make_unique<TRichEdit>(nullptr);
    source->SetText("keep me");
    source->SelectAll();
    source->CopyToClipboard();
    std::string asked;
    source->OnSaveClipboard = [&](TObject*, Integer objects, Integer chars, bool& save) {
      asked = std::to_string(objects) + " " + std::to_string(chars);
      save = keep;
    };
    // The handler runs while the control is being destroyed and writes to asked, so the control is
    // destroyed here, where asked still exists. At the end of the scope asked would go before
    // source, as it was declared later.
    source.reset();
    EXPECT_EQ(asked, "0 7");
    EXPECT_EQ(to.CanPaste(), keep);
  }
  // The last turn left nothing to paste. The clipboard is filled again so that only the read-only
  // state can keep the paste from working.
  from.CopyToClipboard();
  // Read-only refuses both.
  to.SetReadOnly(true);
  to.SelectAll();
  to.CutToClipboard();
  to.PasteFromClipboard();
  EXPECT_EQ(to.Text(), "bold");
}

TEST(GuiRichEdit, PaintingIntoACellDrawsTheTextInsideItOnly) {
  TRichEdit edit(nullptr);
  edit.StreamIn("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs40 WWWW WWWW WWWW WWWW WWWW\\par second line\\par third}", sfRtf);
  TBitmap bmp(200, 100);
  // The text needs far more than the 100 x 30 pixels of this cell: one line of 20 pt letters
  // already takes most of the height, so missing clipping would leave ink outside.
  TRect cell = Rect(20, 30, 120, 60);
  edit.PaintTo(*bmp.Canvas(), cell);
  QImage img = bmp.ToImage();
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      // Dark pixels count as ink; the lighter half, the background and the faint edges of letters,
      // is skipped.
      if (QColor(img.pixel(x, y)).lightness() > 128) continue;
      bool in = x >= cell.Left && x < cell.Right && y >= cell.Top && y < cell.Bottom;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);

  // Hidden text is kept but leaves no ink.
  TRichEdit hidden(nullptr);
  hidden.StreamIn("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs40{\\v WWWW}}", sfRtf);
  EXPECT_EQ(hidden.Text(), "WWWW");
  EXPECT_TRUE(hidden.Document().paragraphs[0].runs[0].format.hidden);
  TBitmap blank(200, 100);
  hidden.PaintTo(*blank.Canvas(), Rect(0, 0, 200, 100));
  QImage shown = blank.ToImage();
  int ink = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ink += QColor(shown.pixel(x, y)).lightness() < 128;
  EXPECT_EQ(ink, 0);
}

// A 2 x 2 bitmap of 24-bit red pixels as the bitmap header and rows RTF
// carries (\\dibitmap: no file header).
std::string RedDibHex() {
  std::string hex = "28000000" "02000000" "02000000" "0100" "1800" "00000000" "10000000"
                    "00000000" "00000000" "00000000" "00000000";
  // Two pixels of three bytes, in the order blue, green, red, then two zero bytes, because bitmap
  // rows are padded to a multiple of four.
  for (int row = 0; row < 2; ++row) hex += "0000ff" "0000ff" "0000";
  return hex;
}

TEST(GuiRichEdit, PicturesShowDecodedOrAsABoxOfTheirSize) {
  TRichEdit edit(nullptr);
  // One inch of bitmap, then one inch of a metafile nothing here draws.
  edit.StreamIn("{\\rtf1 {\\pict\\dibitmap0\\picw2\\pich2\\picwgoal1440\\pichgoal1440 " + RedDibHex() +
                    "}{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal1440\\pichgoal1440 0100}}",
                sfRtf);
  EXPECT_EQ(edit.GetTextLen(), 2);
  ASSERT_NE(edit.PictureAt(1), nullptr);
  EXPECT_EQ(edit.PictureAt(1)->kind, rtf::Picture::Wmf);
  TBitmap bmp(300, 120);
  edit.PaintTo(*bmp.Canvas(), Rect(0, 0, 300, 120));
  QImage img = bmp.ToImage();
  // At 96 pixels per inch: the bitmap over x 0..95, the box over 96..191.
  EXPECT_EQ(guitest::PixelAt(img, 48, 60), clRed);
  // 96 is the left edge of the box and 144 its middle, 48 further. A frame with white inside
  // stands for the picture that is not drawn.
  TColor frame = guitest::PixelAt(img, 96, 60), inside = guitest::PixelAt(img, 144, 60);
  EXPECT_NE(frame, clWhite);
  EXPECT_NE(frame, clRed);
  EXPECT_EQ(inside, clWhite);
  EXPECT_EQ(guitest::PixelAt(img, 250, 60), clWhite);  // nothing after them
}

TEST(GuiRichEdit, ExtremeMeasuresAreShownAndPrintedWithoutHarm) {
  // Many values sit at the limits of a 32-bit integer, where adding to them or converting units in
  // int would overflow.
  const char* cases[] = {
      "{\\rtf1\\li2147483647\\ri2147483647 wide\\par next}",
      "{\\rtf1\\fi-2147483648\\li-2147483648 left\\par}",
      "{\\rtf1\\sl-2147483647 exactly\\par\\sl2147483647 at least\\par\\sl2147483647\\slmult1 multiple}",
      "{\\rtf1\\sb2147483647\\sa2147483647 spaced\\par x}",
      "{\\rtf1\\fs3276 huge \\up2147483647 up \\dn2147483647 down}",
      "{\\rtf1\\tx2147483647\\tx-5\\tqr\\tx0 a\\tab b\\tab c}",
      "{\\rtf1 {\\pict\\pngblip\\picw2147483647\\pich2147483647\\picscalex2147483647 00}x}",
      "{\\rtf1 {\\object\\objw-5\\objh2147483647{\\result{\\pict\\emfblip 01}}}y}",
  };
  testsupport::TempDir dir;
  // With the folder set, Print() below writes its file there and asks nobody.
  setenv("VELMORA_PRINT_DIR", dir.path().c_str(), 1);
  Printer()->Reset();
  auto form = MakeForm();
  TRichEdit* edit = AddEdit(*form);
  form->Show();
  for (const char* rtf : cases) {
    edit->StreamIn(rtf, sfRtf);
    guitest::Flush();
    EXPECT_NO_THROW(guitest::Grab(*edit)) << rtf;
    TBitmap bmp(100, 40);
    edit->PaintTo(*bmp.Canvas(), Rect(0, 0, 100, 40));
    edit->Print("extreme");
    EXPECT_GE(Printer()->LastJob().pages.size(), 1u) << rtf;
    // What was read has to survive being written and read once more, whatever was made of the
    // extreme values at the first reading.
    EXPECT_EQ(rtf::ReadRtf(edit->StreamOut(sfRtf)), edit->Document()) << rtf;
  }
  unsetenv("VELMORA_PRINT_DIR");
  Printer()->Reset();
}

using testsupport::Shell;

TEST(GuiRichEdit, LongTextPrintsPageByPageToPdf) {
  testsupport::TempDir dir;
  setenv("VELMORA_PRINT_DIR", dir.path().c_str(), 1);
  Printer()->Reset();
  TRichEdit edit(nullptr);
  rtf::Document d;
  for (int i = 1; i <= 70; ++i) {
    rtf::Paragraph p;
    rtf::Run r;
    r.format.font_name = "Arial";
    // Half points, so the record below says size=12.
    r.format.size = 24;
    r.format.bold = i % 10 == 0;
    r.text = u"Guest line " + rtf::FromUtf8(std::to_string(i));
    p.runs.push_back(r);
    d.paragraphs.push_back(p);
  }
  edit.SetDocument(d);
  // Each page ends at a character the next begins with: together they hold
  // the text once.
  TPrinter* printer = Printer();
  Integer ppi = printer->DeviceCaps(LOGPIXELSY);
  // FormatRange() takes its page in twips: on a Letter page at 600 dpi, 4800 x 1440 / 600 = 11520.
  TRect page = Rect(0, 0, printer->PageWidth() * 1440 / ppi, printer->PageHeight() * 1440 / ppi);
  Integer first_page_end = edit.FormatRange(*printer->Canvas(), page, 0, -1, false);
  EXPECT_GT(first_page_end, 0);
  EXPECT_LT(first_page_end, edit.GetTextLen());
  EXPECT_EQ(edit.GetTextRange(first_page_end - 1, first_page_end), "\r\n");  // pages break between lines

  edit.Print("Guests");
  unsetenv("VELMORA_PRINT_DIR");
  const TPrintJob& job = printer->LastJob();
  ASSERT_EQ(job.pages.size(), 2u);
  std::string recorded = job.Describe();
  EXPECT_NE(recorded.find("\"Guest line 1\" font=\"Arial\" size=12"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"Guest line 10\" font=\"Arial\" size=12 height=-100 style=B"), std::string::npos);
  std::string pdf = printer->LastOutputPath();
  std::string info = Shell("pdfinfo '" + pdf + "' 2>&1");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Guests"), std::string::npos) << info;
  std::string page1 = Shell("pdftotext -f 1 -l 1 '" + pdf + "' - 2>&1");
  std::string page2 = Shell("pdftotext -f 2 -l 2 '" + pdf + "' - 2>&1");
  // The line break at the end does the same for the page's text.
  EXPECT_NE(page1.find("Guest line 1\n"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("Guest line 70"), std::string::npos);
  EXPECT_NE(page2.find("Guest line 70"), std::string::npos) << page2;
  // Every line is printed once.
  for (int i = 1; i <= 70; ++i) {
    std::string line = "Guest line " + std::to_string(i) + "\n";
    bool on1 = page1.find(line) != std::string::npos, on2 = page2.find(line) != std::string::npos;
    // Different values mean the line is on exactly one of the pages; both or neither is a failure.
    EXPECT_NE(on1, on2) << line;
  }
  printer->Reset();
}

}  // namespace
