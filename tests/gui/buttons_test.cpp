// Speed buttons and bitmap buttons on offscreen windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui/dialogs.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// The fixed 300 x 200 size leaves room beside the buttons, so a point such as (150, 15) still lies
// on the form but outside a button that ends at x = 33.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(300, 200); }

using guitest::Add;

// A 10 x 10 glyph: a blue square on a fuchsia (see-through) background.
std::unique_ptr<TBitmap> BlueSquareGlyph() {
  auto b = std::make_unique<TBitmap>(10, 10);
  b->Canvas()->Brush()->SetColor(clFuchsia);
  // The background goes first because the square is painted over it. FillRect leaves out the right
  // and bottom edges, so blue covers pixels 2 to 7 each way and a fuchsia border 2 pixels wide
  // remains.
  b->Canvas()->FillRect(Rect(0, 0, 10, 10));
  b->Canvas()->Brush()->SetColor(clBlue);
  b->Canvas()->FillRect(Rect(2, 2, 8, 8));
  return b;
}

// Down is first set from code, then by clicks. The clicks go to the form's widget in form
// coordinates, and (15, 15) falls inside the first button, which covers x 10 to 32 and y 10 to 31.
TEST(GuiSpeedButton, GroupedButtonsKeepOneDownAndAllowAllUpLetsItComeUp) {
  auto form = MakeForm();
  auto* a = Add<TSpeedButton>(*form, 10, 10, 23, 22);
  auto* b = Add<TSpeedButton>(*form, 40, 10, 23, 22);
  auto* alone = Add<TSpeedButton>(*form, 70, 10, 23, 22);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  a->SetDown(true);
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  b->SetDown(false);
  EXPECT_TRUE(b->Down()) << "without AllowAllUp one stays down";
  alone->SetDown(true);
  EXPECT_FALSE(alone->Down()) << "a button of no group never stays down";
  form->Show();
  guitest::Click(form->Widget(), QPoint(15, 15));
  EXPECT_TRUE(a->Down());
  EXPECT_FALSE(b->Down());
  // A second click on the button that is already down leaves it down while AllowAllUp is off; the
  // same click after the change below brings it up.
  guitest::Click(form->Widget(), QPoint(15, 15));
  EXPECT_TRUE(a->Down());
  a->SetAllowAllUp(true);
  EXPECT_TRUE(b->AllowAllUp()) << "the group shares AllowAllUp";
  guitest::Click(form->Widget(), QPoint(15, 15));
  EXPECT_FALSE(a->Down());
}

TEST(GuiSpeedButton, OnMouseUpComesBeforeOnClickAndOnlyAReleaseOverItClicks) {
  auto form = MakeForm();
  auto* s = Add<TSpeedButton>(*form, 10, 10, 23, 22);
  Log log;
  s->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    // Logs the state as the handler finds it: "down up" means the press has arrived while State is
    // still bsUp.
    log.push_back(std::string("down ") + (s->State() == bsUp ? "up" : "pressed"));
  };
  s->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { log.push_back("up"); };
  s->OnClick = [&](TObject*) { log.push_back("click"); };
  form->Show();
  guitest::Click(form->Widget(), QPoint(15, 15));
  EXPECT_EQ(log, (Log{"down up", "up", "click"}));
  log.clear();
  guitest::Mouse(form->Widget(), QEvent::MouseButtonPress, QPoint(15, 15));
  EXPECT_EQ(s->State(), bsDown);
  // x = 150 is beyond the button's right edge, so it comes up although the mouse button is still
  // held. The release out there still reaches OnMouseUp, but no click follows.
  guitest::Mouse(form->Widget(), QEvent::MouseMove, QPoint(150, 15));
  EXPECT_EQ(s->State(), bsUp);
  guitest::Mouse(form->Widget(), QEvent::MouseButtonRelease, QPoint(150, 15), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log, (Log{"down up", "up"}));
  s->SetEnabled(false);
  log.clear();
  guitest::Click(form->Widget(), QPoint(15, 15));
  // Counts only clicks, so the test leaves open whether a disabled button reports the press and
  // release.
  EXPECT_EQ(std::count(log.begin(), log.end(), "click"), 0);
}

TEST(GuiSpeedButton, PaintsItsGlyphCentredAndSeeThroughAndGreyWhenDisabled) {
  auto form = MakeForm();
  auto* s = Add<TSpeedButton>(*form, 10, 10, 30, 30);
  auto glyph = BlueSquareGlyph();
  s->SetGlyph(glyph.get());
  form->Show();
  // The grab covers the whole form, so each coordinate adds the button's position, the glyph's
  // offset and the pixel within the glyph: 10 + 10 + 2 = 22 is the first blue column, 27 the last.
  QImage img = guitest::Grab(*form);
  // The glyph is centred: its 10 pixels start at (30 - 10) / 2 = 10.
  EXPECT_EQ(guitest::PixelAt(img, 10 + 10 + 2, 10 + 10 + 2), clBlue);
  EXPECT_EQ(guitest::PixelAt(img, 10 + 10 + 7, 10 + 10 + 7), clBlue);
  EXPECT_EQ(guitest::PixelAt(img, 10 + 10, 10 + 10), ColorToRGB(clBtnFace)) << "fuchsia is see-through";
  s->SetEnabled(false);
  // The image is a snapshot, so it has to be taken again after the button changes.
  img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10 + 10 + 4, 10 + 10 + 4), static_cast<TColor>(RGB(128, 128, 128)));
}

TEST(GuiSpeedButton, GlyphAndCaptionFollowLayoutMarginAndSpacing) {
  auto form = MakeForm();
  auto* s = Add<TSpeedButton>(*form, 0, 0, 100, 30);
  auto glyph = BlueSquareGlyph();
  s->SetGlyph(glyph.get());
  s->SetCaption("Go");
  s->SetMargin(5);
  s->SetSpacing(3);
  form->Show();
  QImage img = guitest::Grab(*form);
  // Glyph left: it starts Margin pixels inside the 2-pixel raised edge.
  EXPECT_EQ(guitest::PixelAt(img, 2 + 5 + 2, 10 + 2), clBlue);
  s->SetLayout(blGlyphRight);
  img = guitest::Grab(*form);
  // With the 2-pixel edge and the margin, the glyph ends before 98 - 5 = 93 and covers x 83 to 92.
  // Its blue part is 85 to 90, so this is the last blue column.
  EXPECT_EQ(guitest::PixelAt(img, 98 - 5 - 3, 10 + 2), clBlue);
  EXPECT_NE(guitest::PixelAt(img, 2 + 5 + 2, 10 + 2), clBlue);
}

TEST(GuiBitBtn, KindsBringCaptionModalResultAndDefaultOrCancel) {
  struct Case {
    TBitBtnKind kind;
    const char* caption;
    TModalResult result;
    bool is_default;
    bool is_cancel;
  } cases[] = {
      {bkOK, "OK", mrOk, true, false},        {bkCancel, "Cancel", mrCancel, false, true},
      {bkHelp, "&Help", mrNone, false, false}, {bkYes, "&Yes", mrYes, true, false},
      {bkNo, "&No", mrNo, false, true},        {bkAbort, "Abort", mrAbort, false, false},
  };
  for (const Case& c : cases) {
    TBitBtn b(nullptr);
    b.SetKind(c.kind);
    EXPECT_EQ(b.Caption(), c.caption);
    EXPECT_EQ(b.ModalResult(), c.result) << c.caption;
    EXPECT_EQ(b.Default(), c.is_default) << c.caption;
    EXPECT_EQ(b.Cancel(), c.is_cancel) << c.caption;
    EXPECT_FALSE(b.Glyph()->Empty()) << c.caption;
  }
  TBitBtn custom(nullptr);
  custom.SetKind(bkOK);
  auto glyph = BlueSquareGlyph();
  // Setting a glyph of one's own after a kind turns the kind into bkCustom.
  custom.SetGlyph(glyph.get());
  EXPECT_EQ(custom.Kind(), bkCustom);
}

TEST(GuiBitBtn, ModalResultClosesTheModalFormWhetherClickedOrByKey) {
  for (bool by_key : {false, true}) {
    TScriptedDialogs script;
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = Add<TEdit>(form, 10, 10, 100, 21);
    auto* ok = Add<TBitBtn>(form, 10, 50, 75, 25);
    ok->SetKind(bkOK);
    auto* cancel = Add<TBitBtn>(form, 100, 50, 75, 25);
    cancel->SetKind(bkCancel);
    // The action is registered before ShowModal, which returns only once the form has closed.
    script.OnModal([&](TCustomForm&) {
      if (by_key) {
        // The focus is in the edit, not on a button, so Escape has to find its way to the button
        // whose Cancel is set.
        edit->SetFocus();
        edit->SimulateKey(VK_ESCAPE);
      } else {
        // The bitmap button is clicked through its own widget, so the point is relative to the
        // button and not to the form as with the speed buttons.
        guitest::Click(ok->Widget(), QPoint(10, 10));
      }
    });
    EXPECT_EQ(form.ShowModal(), by_key ? mrCancel : mrOk);
    EXPECT_TRUE(script.Failures().empty());
  }
}

TEST(GuiBitBtn, ACloseButtonClosesItsForm) {
  auto form = MakeForm();
  auto* close = Add<TBitBtn>(*form, 10, 10, 75, 25);
  close->SetKind(bkClose);
  EXPECT_EQ(close->Caption(), "&Close");
  form->Show();
  guitest::Click(close->Widget(), QPoint(10, 10));
  // The form was shown with Show, not modally, so closing is seen as Visible turning false; the
  // unique_ptr still holds the form for this check.
  EXPECT_FALSE(form->Visible());
}

TEST(GuiBitBtn, PaintsTheGlyphLeftOfTheCaption) {
  auto form = MakeForm();
  auto* b = Add<TBitBtn>(*form, 0, 0, 120, 30);
  auto glyph = BlueSquareGlyph();
  b->SetGlyph(glyph.get());
  b->SetCaption("Print");
  b->SetMargin(4);
  form->Show();
  QImage img = guitest::Grab(*b);
  // Face inset (focus frame 1, raised edge 2, padding 1), then the margin.
  bool found = false;
  // By the sum above the glyph starts at 4 + 4 = 8 and its blue at 10. The scan looks at x 6 to 17
  // along the middle row, so a shift of a few pixels doesn't fail the test.
  for (int x = 4; x < 16 && !found; ++x) found = guitest::PixelAt(img, x + 2, 15) == clBlue;
  EXPECT_TRUE(found);
  // x = 60 is the middle of the button, where a centred glyph would show blue.
  EXPECT_NE(guitest::PixelAt(img, 60, 15), clBlue);
}

}  // namespace
