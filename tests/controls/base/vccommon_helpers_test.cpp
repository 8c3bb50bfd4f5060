// The shared helpers: button faces drawn offscreen and read back pixel by
// pixel, key and field-kind tables, SQL words, help and posted keystrokes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcvdbtb.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "gui/windraw.h"
#include "platform/rtl/stringlist.h"
#include "tests/controls/base/library_tables.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The black pixels of a bitmap inside `inner` (the edges are left out: their
// darkest shade may be black too).
Pixels BlackInside(TBitmap& bmp, const TRect& inner) {
  // The right and bottom bounds are excluded: an inner rectangle of {1, 2, 7, 14} scans x 1 to 6
  // and y 2 to 13.
  Pixels black;
  for (int y = inner.Top; y < inner.Bottom; ++y)
    for (int x = inner.Left; x < inner.Right; ++x)
      if (ColorToRGB(bmp.Canvas()->Pixel(x, y)) == 0) black.insert({x, y});
  return black;
}

// Builds the expected dots as solid squares that share one top row. Squares({3, 7, 11}, 7, 2)
// gives 12 pixels: columns 3-4, 7-8 and 11-12 on rows 7 and 8.
Pixels Squares(std::initializer_list<int> lefts, int top, int size) {
  Pixels p;
  for (int left : lefts)
    for (int y = top; y < top + size; ++y)
      for (int x = left; x < left + size; ++x) p.insert({x, y});
  return p;
}

TEST(DrawingHelpers, EllipsisDotsFollowTheButtonSizeAndState) {
  struct Case {
    int width, height;
    bool down;
    TControlState state;
    Pixels dots;
  };
  const TControlState copy = {csPaintCopy};
  const std::vector<Case> cases = {
      // 8 wide: dots of 1; the middle one at x 4, y (16+1)/2 = 8, one less while up.
      {8, 16, false, {}, Squares({1, 3, 5}, 7, 1)},
      {8, 16, true, {}, Squares({2, 4, 6}, 8, 1)},
      // 16 wide: dots of 17 div 8 = 2.
      {16, 16, false, {}, Squares({3, 7, 11}, 7, 2)},
      {16, 16, true, {}, Squares({4, 8, 12}, 8, 2)},
      // Painted as a copy in a grid cell it never looks pressed.
      {16, 16, true, copy, Squares({3, 7, 11}, 7, 2)},
  };
  for (const auto& c : cases) {
    TBitmap bmp(c.width, c.height);
    vcDrawEllipsis(bmp.Canvas(), TRect{0, 0, c.width, c.height}, c.down, true, c.state);
    // For the 8-wide button this looks at x 1 to 6, just enough to take in the last pressed dot at
    // x 6. Whole sets are compared, so a stray black pixel fails as surely as a missing one.
    EXPECT_EQ(BlackInside(bmp, TRect{1, 2, c.width - 1, c.height - 2}), c.dots) << c.width << " " << c.down;
  }
}

TEST(DrawingHelpers, DropDownArrowIsPushedWhenDownAndGreyWhenDisabled) {
  // Each call draws on a new bitmap, so no pixel of an earlier state can leak into the next set.
  auto arrow = [](bool down, bool enabled, TControlState state) {
    TBitmap bmp(17, 21);
    vcDrawDropDownArrow(bmp.Canvas(), TRect{0, 0, 17, 21}, down, enabled, state);
    return BlackInside(bmp, TRect{2, 2, 15, 19});
  };
  const Pixels up = arrow(false, true, {});
  // With no black pixels the scan below would leave top at 100 and bottom at -1, and the row
  // comparison would say nothing about the arrow.
  ASSERT_FALSE(up.empty());
  // The arrow points down: each row is narrower than the one above.
  int top = 100, bottom = -1;
  // The starting values lie outside the 21-pixel-high bitmap, so the first pixel replaces both.
  // Only the first and last rows are then compared, not the ones between.
  for (const auto& [x, y] : up) top = std::min(top, y), bottom = std::max(bottom, y);
  auto row = [&](int y) {
    int n = 0;
    for (const auto& p : up) n += p.second == y;
    return n;
  };
  EXPECT_GT(row(top), row(bottom));

  Pixels shifted;
  // The complete arrow is moved, so the pushed drawing must keep its shape as well as its offset.
  for (const auto& [x, y] : up) shifted.insert({x + 1, y + 1});
  EXPECT_EQ(arrow(true, true, {}), shifted);               // pushed: one pixel down and right
  EXPECT_EQ(arrow(true, true, {csPaintCopy}), up);         // a cell copy is never pushed
  EXPECT_TRUE(arrow(false, false, {}).empty());            // disabled: a grey arrow
}

TEST(DrawingHelpers, FocusRectangleKeepsBrushAndPen) {
  TBitmap bmp(20, 20);
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Pen()->SetColor(clRed);
  vcDrawFocusRect(c, TRect{2, 2, 18, 18});
  EXPECT_EQ(c->Brush()->Style(), bsSolid);
  EXPECT_EQ(c->Pen()->Color(), clRed);
  // The text colour does not go back with the brush and pen: it reads clHighlight after the call,
  // so code that draws text next must set its own.
  EXPECT_EQ(c->TextColor(), clHighlight);
  // The point (2, 10) is on the left edge of the rectangle and (10, 10) is in its middle. Both
  // checks count on a new bitmap being white.
  EXPECT_NE(ColorToRGB(c->Pixel(2, 10)), ColorToRGB(clWhite));  // the frame is drawn
  EXPECT_EQ(ColorToRGB(c->Pixel(10, 10)), ColorToRGB(clWhite));  // the inside is not filled
}

TEST(DrawingHelpers, SizesAndStates) {
  // Sizes are scaled from a base of 96: 77 * 120 / 96 = 96.25, which comes back as 96. At 96
  // itself a size stays as it is.
  EXPECT_EQ(vcAdjustPixels(77, 120), 96);
  EXPECT_EQ(vcAdjustPixels(24, 96), 24);
  EXPECT_TRUE(vcInPaintCopyState({csPaintCopy, csLButtonDown}));
  EXPECT_FALSE(vcInPaintCopyState({csLButtonDown}));
  TBitmap bmp(10, 10);
  // The limit follows the canvas font rather than a fixed pixel count. Both calls below pass
  // DT_SINGLELINE, so it is the height of the rectangle that turns the second answer to false.
  const Integer line = bmp.Canvas()->TextHeight(" ");
  EXPECT_TRUE(vcIsSingleLineEdit(bmp.Canvas(), TRect{0, 0, 50, line}, DT_SINGLELINE));
  EXPECT_FALSE(vcIsSingleLineEdit(bmp.Canvas(), TRect{0, 0, 50, 2 * line + 10}, DT_SINGLELINE));
  EXPECT_EQ(vcGetWorkingRect(), Screen()->WorkAreaRect());
}

TEST(KeyHelpers, TheKeysThatEditText) {
  std::vector<Word> valid, invalid;
  for (Word k = 0; k < 256; ++k) (vcIsValidChar(k) ? valid : invalid).push_back(k);
  // Several values sit on the edges of the accepted ranges: 46 passes but 45 and 47 do not, 111
  // passes but 112 does not, and 146 passes right after the refused 144 and 145.
  for (Word k : {8, 32, 46, 48, 57, 65, 90, 96, 111, 146, 186, 222, 255}) EXPECT_TRUE(vcIsValidChar(k)) << k;
  for (Word k : {0, 9, 13, 27, 31, 33, 37, 40, 45, 47, 112, 123, 144, 145}) EXPECT_FALSE(vcIsValidChar(k)) << k;
}

TEST(KeyHelpers, PlayedKeystrokesArriveWithTheirShiftKey) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  std::vector<std::pair<Word, bool>> downs;
  int ups = 0;
  // The shift state is recorded as each key arrives, which shows whether Ctrl belongs to that key
  // alone.
  edit->OnKeyDown = [&](TObject*, Word& key, TShiftState shift) { downs.push_back({key, shift.Contains(ssCtrl)}); };
  edit->OnKeyUp = [&](TObject*, Word&, TShiftState) { ++ups; };
  vcPlayKeystroke(edit, VK_END, VK_CONTROL);
  vcPlayKeystroke(edit, VK_HOME, 0);
  EXPECT_TRUE(downs.empty());  // posted, not sent
  // Several rounds are pumped so that messages which themselves lead to further messages also get
  // through.
  for (int i = 0; i < 5; ++i) Application()->ProcessMessages();
  // The order is kept and the Ctrl of the first key does not carry over to the second. Ctrl adds
  // no entry of its own, which is also why only two key-ups are counted.
  EXPECT_EQ(downs, (std::vector<std::pair<Word, bool>>{{VK_END, true}, {VK_HOME, false}}));
  EXPECT_EQ(ups, 2);
}

// Gives each test a running dataset layer; tables from CreateTable are destroyed before that layer
// shuts down.
class FieldHelpers : public ctltest::LibraryTables {};

TEST_F(FieldHelpers, FieldKinds) {
  for (auto [type, ok] : std::vector<std::pair<TFieldType, bool>>{
           {ftString, true}, {ftInteger, true}, {ftMemo, true}, {ftDate, true}, {ftBytes, false},
           {ftVarBytes, false}, {ftBlob, false}, {ftGraphic, false}}) {
    EXPECT_EQ(vcValidFilterableFieldType(type), ok) << FieldTypeName(type);
  }

  // Two memos and a string field keep the ways of being rich text apart: by content, by a
  // ControlType line, and by field type.
  TvcVDBTable& t = *CreateTable("Words.dat", {{"Notes", ftMemo}, {"Wording", ftMemo}, {"Name", ftString, 20}});
  {
    // Each line pairs a field name with a control name. Notes gets no line, so only its content
    // can mark it as rich.
    t.ControlType()->Add("Wording;RichEdit");
    t.ControlType()->Add("name;RichEdit");
    t.Open();
    t.Append();
    t.FieldByName("Notes")->SetAsString("{\\rtf1 plain}");
    t.FieldByName("Name")->SetAsString("{\\rtf1");
    t.Post();

    struct Case {
      const char* field;
      bool check_content;
      bool rich;
    };
    // Notes counts as rich only when its content may be looked at. Wording was never filled, yet
    // its ControlType line is enough. Name has both a line and RTF text and is still refused,
    // because it is a string field and not a memo.
    for (const Case& c : {Case{"Notes", false, false}, Case{"Notes", true, true}, Case{"Wording", false, true},
                          Case{"Name", true, false}}) {
      EXPECT_EQ(vcIsRichEditField(t.FieldByName(c.field), c.check_content), c.rich) << c.field;
    }
    EXPECT_FALSE(vcIsRichEditField(nullptr, true));

    TField* name = t.FieldByName("Name");
    EXPECT_FALSE(vcisNonPhysicalField(name));
    EXPECT_TRUE(vcisNonPDEField(name));  // the engine's table is no PDE dataset
    EXPECT_FALSE(vcHasIndex(&t));        // only the PDE table answers
    EXPECT_FALSE(vcIsTableQuery(&t));

    // The bookmark is taken while the table stands on the first row; the row appended next gives
    // the later one.
    TBookmark first = t.GetBookmark();
    t.Append();
    t.FieldByName("Name")->SetAsString("b");
    t.Post();
    TBookmark second = t.GetBookmark();
    // The result is a sign by row order: -1 when the first argument is the earlier row, 1 when it
    // is the later.
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, first, second), -1);
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, second, first), 1);
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, first, first), 0);
    // A null bookmark sorts after a real one on either side, and two nulls are equal.
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, nullptr, first), 1);
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, first, nullptr), -1);
    EXPECT_EQ(vcDataSetCompareBookmarks(&t, nullptr, nullptr), 0);
    // The caller owns what GetBookmark returned and gives it back to the same table while that is
    // still open.
    t.FreeBookmark(first);
    t.FreeBookmark(second);
  }

  // A calculated field is not stored.
  TStringField calc(nullptr);
  // This field belongs to no dataset, so the answer has to come from its kind alone.
  calc.SetFieldKind(fkCalculated);
  EXPECT_TRUE(vcisNonPhysicalField(&calc));
  EXPECT_TRUE(vcisNonPDEField(&calc));
  EXPECT_FALSE(vcisNonPhysicalField(nullptr));
}

TEST_F(FieldHelpers, RichTextGoesThroughTheInstalledConverter) {
  // With none installed, the RTF reader gives the text; text it refuses
  // comes back as it stands.
  EXPECT_EQ(RichEditTextToPlainText("{\\rtf1 Hello \\b World\\b0\\par Next}"), "Hello World\r\nNext");
  EXPECT_EQ(RichEditTextToPlainText("{\\rtf1 unclosed"), "{\\rtf1 unclosed");
  vcSetRichTextConverter([](const std::string& rtf) { return rtf.substr(7, rtf.size() - 8); });
  EXPECT_EQ(RichEditTextToPlainText("{\\rtf1 Hello}"), "Hello");
  // Text that is not RTF does not reach the converter, which would have cut these 11 characters
  // down to "ord".
  EXPECT_EQ(RichEditTextToPlainText("plain words"), "plain words");
  // The converter outlives the test, so it is taken out again; otherwise later conversions in this
  // process would run through it.
  vcSetRichTextConverter({});
}

TEST(TextHelpers, SqlWordsAndQueryText) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // Quoted words keep their quotes and inner spaces. A doubled quote is not joined: 'O''Neil'
  // comes out as the two words 'O' and 'Neil'.
  for (const Case& c : std::vector<Case>{
           {"SELECT * FROM Guests", {"SELECT", "*", "FROM", "Guests"}},
           {"select name from guests where x", {"select", "name", "from", "guests", "where", "x"}},
           {"WHERE \"Last Name\" = 'O''Neil'", {"WHERE", "\"Last Name\"", "=", "'O'", "'Neil'"}},
           {"a.b_c $1", {"a.b_c", "$1"}},
       }) {
    std::vector<std::string> words;
    int pos = 1;
    // Positions count from 1, and vcGetSQLWord moves pos past the word it returns. The break on an
    // empty word is needed because pos may then stay where it is, and the loop would not end.
    while (pos >= 1 && pos <= static_cast<int>(c.text.size())) {
      std::string w = vcGetSQLWord(c.text, pos);
      if (w.empty()) break;
      words.push_back(w);
    }
    EXPECT_EQ(words, c.words) << c.text;
  }
  int pos = 8;
  // The two spaces are at 6 and 7, so position 8 is the opening quote itself.
  EXPECT_EQ(vcGetSQLWord("WHERE  'open", pos), "");
  EXPECT_EQ(pos, 8);  // left on the unclosed quote
  pos = 0;
  EXPECT_EQ(vcGetSQLWord("x", pos), "");

  TStringList lines;
  lines.Add("SELECT *");
  lines.Add("FROM Guests");
  // True joins the lines with a space, false with a line break; neither adds anything after the
  // last line.
  EXPECT_EQ(vcGetQueryText(&lines, true), "SELECT * FROM Guests");
  EXPECT_EQ(vcGetQueryText(&lines, false), "SELECT *\r\nFROM Guests");
  EXPECT_EQ(vcmin(3, -2), -2);
  EXPECT_EQ(vcmax(3, -2), 3);
  EXPECT_EQ(vcMemAvail(1 << 20), 0);
}

TEST(HelpAndOwners, HelpSaysWhenTheLibrarysFileIsMissing) {
  // The script must exist before the first call that shows a message, since it answers the boxes
  // in place of a user. One answer is queued for each of the three calls: vcHelp, vcALinkHelp and
  // vcDebug.
  TScriptedDialogs script;
  script.Answer(mrOk).Answer(mrOk).Answer(mrOk);
  Application()->SetHelpFile("planner.hlp");
  vcHelp(nullptr, "Grid");
  vcALinkHelp(nullptr, "Grid");
  EXPECT_EQ(Application()->HelpFile(), "planner.hlp");  // put back
  // The application object is shared by the whole test program, so the help file name is cleared
  // for the tests that follow.
  Application()->SetHelpFile("");
  vcDebug("checkpoint");
  // An assertion rather than an expectation, because the lines below index up to message 2.
  ASSERT_EQ(script.Messages().size(), 3u);
  EXPECT_EQ(script.Messages()[0].text, "No help file is installed.");
  EXPECT_EQ(script.Messages()[2].text, "checkpoint");
  EXPECT_EQ(script.Messages()[2].type, mtInformation);
  EXPECT_EQ(vcALinkMacro("Grid"), "AL(\"Grid\",1,\"\",\"main\")");

  TForm form(nullptr);
  TComponent module(nullptr);
  auto* inner = new TComponent(&form);
  auto* loose = new TComponent(&module);
  // The search climbs the owners until it meets a form. With no form on the way it gives the
  // topmost owner, here the plain component module, so a caller cannot assume the result is a
  // TForm.
  EXPECT_EQ(vcGetOwnerForm(inner), &form);
  EXPECT_EQ(vcGetOwnerForm(loose), &module);
  EXPECT_EQ(vcGetOwnerForm(nullptr), nullptr);
}

}  // namespace
