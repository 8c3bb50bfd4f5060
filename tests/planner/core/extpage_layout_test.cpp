// The owner-drawn page and tab controls on windows of the test's own: tab
// sizes on every side, the tab-to-page mapping with hidden and disabled
// pages, page changes by code and by click, glyphs and captions placed to the
// pixel, hints per tab, the update lock, the background outside the sheet,
// and the page or tab chosen when loading finishes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "planner/core/extpage.h"
#include "tests/planner/planner_run.h"

namespace {

using namespace planner;
using plannertest::RunWindows;

using Failures = std::vector<std::string>;

// A form holding one page control at its top-left, its pages made from captions.
struct PageForm {
  // The form owns the sheets and the control made here, so the raw pointers below are never
  // deleted by hand. A control passed in stays with the owner it was built with.
  TForm form{nullptr};
  TExtPageControl* pc;
  std::vector<TTabSheet*> sheets;

  explicit PageForm(const std::vector<std::string>& captions, TExtPageControl* control = nullptr) {
    form.SetBounds(10, 10, 420, 220);
    pc = control ? control : new TExtPageControl(&form);
    pc->SetName("Pages");
    pc->SetParent(&form);
    pc->SetBounds(0, 0, 400, 200);
    // Sheets are attached in the order of the captions, so an index into sheets is also the page
    // index, even when a page is hidden later.
    for (const std::string& c : captions) {
      auto* s = new TTabSheet(&form);
      s->SetCaption(c);
      s->SetPageControl(pc);
      sheets.push_back(s);
    }
  }
  // Pending messages are handled before returning, so a test looks at the control once it has
  // settled on screen.
  void Show() {
    form.Show();
    Application()->ProcessMessages();
  }
  // Every call draws the form again. Tests use it to read pixels and also, with the result
  // ignored, just to make the draw callbacks run, so it must be called anew after a change.
  TCanvas& Image() { return *form.GetFormImage()->Canvas(); }
};

// The bounding box of the pixels of one colour inside `area`; empty when none.
TRect FindColour(TCanvas& c, const TRect& area, TColor colour) {
  // Pixels hold plain RGB values, so a system colour has to be resolved before it can be compared.
  const TColor rgb = static_cast<TColor>(ColorToRGB(colour));
  // The box starts inside out, with its left at the area's right edge and so on, so the first
  // match sets all four sides. Right and bottom are exclusive: a single match at (5,7) gives
  // (5,7)-(6,8).
  TRect box = Rect(area.Right, area.Bottom, area.Left, area.Top);
  bool any = false;
  for (Integer y = area.Top; y < area.Bottom; ++y)
    for (Integer x = area.Left; x < area.Right; ++x)
      if (c.Pixel(x, y) == rgb) {
        any = true;
        box = Rect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
      }
  // Without a match the box is still inside out and must not get out, so an empty rectangle is
  // returned instead.
  return any ? box : TRect();
}

// The bounding box of the pixels inside `area` whose channels all lie in [lo, hi].
TRect FindShade(TCanvas& c, const TRect& area, int lo, int hi) {
  TRect box = Rect(area.Right, area.Bottom, area.Left, area.Top);
  bool any = false;
  for (Integer y = area.Top; y < area.Bottom; ++y)
    for (Integer x = area.Left; x < area.Right; ++x) {
      const TColor p = c.Pixel(x, y);
      bool in = true;
      // The shifts take the three colour channels apart, and all of them must lie in the range.
      // Pure blue, with two channels at 0 and one at 255, therefore counts neither as grey in 110
      // to 140 nor as light in 235 to 255.
      for (int shift : {0, 8, 16}) in = in && static_cast<int>((p >> shift) & 0xFF) >= lo && static_cast<int>((p >> shift) & 0xFF) <= hi;
      if (!in) continue;
      any = true;
      box = Rect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
    }
  return any ? box : TRect();
}

std::string Str(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + ")-(" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ")";
}

TEST(ExtPageControl, TabSizesFollowTheSideAndSideTabsTakeThemCrossed) {
  auto r = RunWindows([](Failures& failures) {
    struct Case {
      const char* what;
      TExtTabPosition position;
      Word height, width;       // stored, set after the position; 0: left as the position made them
      Integer along, across;    // the tab's length along the row and thickness across it
      Cardinal bits;            // side and style bits of the window
    };
    // The stored height is the thickness of a top or bottom tab but the length of a side tab:
    // 30/80 on top is 80 along and 30 across, while 109/20 on the right is 109 along and 20
    // across. The last case sets neither and expects the sizes that the move to the left makes by
    // itself.
    const Case cases[] = {
        {"top 30/80", tabPosTop, 30, 80, 80, 30, 0},
        {"bottom 25/60", tabPosBottom, 25, 60, 60, 25, TCS_BOTTOM},
        {"right 109/20", tabPosRight, 109, 20, 109, 20, TCS_VERTICAL | TCS_RIGHT},
        {"left 50/24", tabPosLeft, 50, 24, 50, 24, TCS_VERTICAL},
        {"top to left with both 0", tabPosLeft, 0, 0, 35, 70, TCS_VERTICAL},
    };
    for (const Case& c : cases) {
      PageForm f({"One", "Two"});
      f.pc->SetTabPosition(c.position);
      if (c.height) f.pc->SetTabHeight(c.height);
      if (c.width) f.pc->SetTabWidth(c.width);
      const TRect t = f.pc->GetTabRect(1);
      // On the left and right the row runs downwards, so the rectangle's height is the length
      // along it.
      const bool vertical = c.position == tabPosLeft || c.position == tabPosRight;
      const Integer along = vertical ? t.Height() : t.Width(), across = vertical ? t.Width() : t.Height();
      if (along != c.along || across != c.across)
        failures.push_back(std::string(c.what) + ": tab " + std::to_string(along) + " long, " + std::to_string(across) +
                           " thick");
      // In the Windows headers TCS_RIGHT and TCS_BOTTOM have the same value, so it is TCS_VERTICAL
      // that tells right tabs from bottom ones. The button bit is in the mask although no case
      // expects it, so that a stray one fails.
      const Cardinal bits = f.pc->TabStyleBits() & (TCS_VERTICAL | TCS_RIGHT | TCS_BOTTOM | TCS_BUTTONS);
      if (bits != c.bits || !(f.pc->TabStyleBits() & TCS_OWNERDRAWFIXED))
        failures.push_back(std::string(c.what) + ": window style " + std::to_string(bits));
    }
    // Buttons only go on top, and a tab row moved off the top gives them up.
    PageForm f({"One", "Two"});
    // The tabs are put on the left first, so that the button style has something to move. Going to
    // the bottom afterwards must drop the style again.
    f.pc->SetTabPosition(tabPosLeft);
    f.pc->SetTabStyle(tabStButton);
    if (f.pc->TabPosition() != tabPosTop || !(f.pc->TabStyleBits() & TCS_BUTTONS))
      failures.push_back("button style did not move the tabs to the top");
    f.pc->SetTabPosition(tabPosBottom);
    if (f.pc->TabStyle() != tabStDefault) failures.push_back("bottom tabs kept the button style");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, HiddenAndDisabledPagesShiftTabsAndRefuseSelection) {
  auto r = RunWindows([](Failures& failures) {
    PageForm f({"Alpha", "Beta", "Gamma", "Delta", "Epsilon"});
    TExtPageControl* pc = f.pc;
    // With Beta hidden, four tabs are left for five pages: tabs 0, 1, 2 and 3 stand for pages 0,
    // 2, 3 and 4. Disabled Delta keeps its tab.
    f.sheets[1]->SetTabVisible(false);
    f.sheets[3]->SetEnabled(false);
    int changing = 0, changes = 0;
    bool allow = true;
    pc->OnChanging = [&](TObject*, bool& ok) {
      ++changing;
      ok = allow;
    };
    pc->OnChange = [&](TObject*) { ++changes; };
    // Each tab draws the page found for it: its caption, state and index.
    std::map<Integer, std::string> drawn;
    // The entries are filed under the index handed to the callback, which is the page's and not
    // the tab's. Comparing the whole map then also catches an entry for hidden page 1 or a tab
    // that was never drawn.
    pc->OnDrawTab = [&](TWinControl*, Integer index, bool active, const TRect&, const TRect&, TOwnerDrawState s) {
      drawn[index] = std::string(active ? "active" : "inactive") + (s.Contains(odDisabled) ? " disabled" : "");
    };
    f.Show();
    f.Image();
    const std::map<Integer, std::string> want = {
        {0, "active"}, {2, "inactive"}, {3, "inactive disabled"}, {4, "inactive"}};
    if (drawn != want) failures.push_back("tabs drew other pages or states");
    const Integer pages[] = {0, 2, 3, 4};
    for (Integer t = 0; t < 4; ++t)
      if (pc->GetPageIndexByTabIndex(t) != pages[t]) failures.push_back("tab " + std::to_string(t) + " maps wrong");
    try {
      // Tab 4 is one past the last of the four tabs. The message names the control by the name
      // that PageForm gave it.
      pc->GetPageIndexByTabIndex(4);
      failures.push_back("a tab without a page raised nothing");
    } catch (const EExtPageInvalidCall& e) {
      if (std::string(e.what()) !=
          "Function GetPageIndexByTabIndex of component Pages of class TExtPageControl was called with an invalid "
          "parameter (CurrentTabIndex = 4).")
        failures.push_back(std::string("message: ") + e.what());
    }

    // The steps build on one another: the active page and both counters carry over, so the order
    // matters and the numbers are running totals. A refused change is asked but not made, which
    // takes the totals from 1 and 1 to 2 and 1; the last click takes them to 3 and 2.
    struct Step {
      const char* what;
      std::function<void()> act;
      int page;  // the active page after it
      int changing, changes;
    };
    // These are tab indexes: with Beta hidden, tab 2 belongs to Delta, page 3, and tab 3 to
    // Epsilon, page 4.
    const TRect delta = pc->GetTabRect(2), epsilon = pc->GetTabRect(3);
    const Step steps[] = {
        {"the active page again", [&] { pc->SetActivePage(f.sheets[0]); }, 0, 0, 0},
        {"a disabled page", [&] { pc->SetActivePage(f.sheets[3]); }, 0, 0, 0},
        {"a click on a disabled tab",
         [&] {
           pc->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, delta.Left + 5, delta.Top + 5);
           pc->HandleMouse(WM_LBUTTONUP, {}, delta.Left + 5, delta.Top + 5);
         },
         0, 0, 0},
        {"an enabled page", [&] { pc->SetActivePage(f.sheets[2]); }, 2, 1, 1},
        {"a refused change",
         [&] {
           // Permission is withdrawn for this one step and given back inside it, as the click
           // after it has to succeed.
           allow = false;
           pc->SetActivePage(f.sheets[4]);
           allow = true;
         },
         2, 2, 1},
        {"a click on an enabled tab",
         [&] {
           pc->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, epsilon.Left + 5, epsilon.Top + 5);
           pc->HandleMouse(WM_LBUTTONUP, {}, epsilon.Left + 5, epsilon.Top + 5);
         },
         4, 3, 2},
    };
    for (const Step& s : steps) {
      s.act();
      if (pc->ActivePageIndex() != s.page || changing != s.changing || changes != s.changes)
        failures.push_back(std::string(s.what) + ": page " + std::to_string(pc->ActivePageIndex()) + ", " +
                           std::to_string(changing) + " asked, " + std::to_string(changes) + " changed");
    }

    // The next enabled page, skipping the disabled Delta and the hidden Beta.
    struct Next {
      int from;
      bool forward, wrap;
      int to;
    };
    // Forward from 2 passes disabled 3 and lands on 4. At either end the page stays put without
    // wrapping; with it, 4 goes on to 0 and 0 goes back to 4. Backwards from 4 passes 3 again and
    // gives 2.
    const Next nexts[] = {{2, true, false, 4},  {4, true, false, 4}, {4, true, true, 0},
                          {4, false, false, 2}, {0, false, false, 0}, {0, false, true, 4}};
    for (const Next& n : nexts) {
      // Each row puts its own start page in place, so no row depends on where the one before it
      // ended.
      static_cast<TPageControl*>(pc)->SetActivePage(f.sheets[static_cast<size_t>(n.from)]);
      pc->SelectNextEnabledPage(n.forward, n.wrap);
      if (pc->ActivePageIndex() != n.to)
        failures.push_back("next from " + std::to_string(n.from) + (n.forward ? " forward" : " back") +
                           (n.wrap ? " wrapping" : "") + " gave " + std::to_string(pc->ActivePageIndex()));
    }
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// A strip of two 12 by 10 pictures, blue then green.
std::unique_ptr<TBitmap> Strip() {
  auto b = std::make_unique<TBitmap>(24, 10);
  TCanvas& c = *b->Canvas();
  // Picture n starts at column 12 times n, so number 0 is blue and number 1 is lime.
  c.Brush()->SetColor(clBlue);
  c.FillRect(Rect(0, 0, 12, 10));
  c.Brush()->SetColor(clLime);
  c.FillRect(Rect(12, 0, 24, 10));
  return b;
}

TEST(ExtPageControl, GlyphsAndCaptionsArePlacedInTheirTab) {
  auto r = RunWindows([](Failures& failures) {
    TForm owner(nullptr);
    // The control has to exist before the PageForm it is passed to, so another form owns it. That
    // form is declared first and is therefore destroyed last, after f.
    PageForm f({"One", "Two"}, new TExtPageControlTag(&owner));
    TExtPageControl* pc = f.pc;
    // The tags run against the tab order, so choosing the picture by tab index instead of by tag
    // would show the wrong colour in both tabs.
    f.sheets[0]->SetTag(1);  // lime
    f.sheets[1]->SetTag(0);  // blue
    pc->SetTabHeight(30);
    pc->SetTabWidth(110);
    const auto strip = Strip();
    pc->TabGlyphs()->SetGlyph(strip.get());
    pc->TabGlyphs()->SetNumGlyphs(2);
    f.Show();
    TBitmap probe(1, 1);
    // The expected places depend on the width of the caption in the font in use, so it is measured
    // on a bitmap that serves for nothing else.
    auto text_width = [&](TFont* font, const std::string& s) {
      probe.Canvas()->Font()->Assign(*font);
      return probe.Canvas()->TextWidth(s);
    };
    // Glyph left of the caption, the two centred together in the tab inset by 2.
    auto expect_left = [&](Integer tab, bool active, TColor colour, const std::string& caption) {
      TRect fg = pc->GetTabRect(tab);
      // The content of the active tab sits one pixel higher and that of an inactive tab one pixel
      // lower than the tab's rectangle.
      fg = active ? Rect(fg.Left, fg.Top - 1, fg.Right, fg.Bottom - 1) : Rect(fg.Left, fg.Top + 1, fg.Right, fg.Bottom + 1);
      const Integer inner_left = fg.Left + 2, inner_width = fg.Width() - 4;
      const Integer tw = text_width(active ? pc->TabActiveFont() : pc->TabInactiveFont(), caption);
      // Of the 17 pixels kept beside the caption the picture fills 12. In a tab 110 wide the inner
      // width is 106, so a caption of 25 leaves (106 - 25 - 17) / 2 = 32 and the glyph starts at 2
      // + 32 = 34 from the tab's left.
      const Integer x = inner_left + 17 + (inner_width - tw - 17) / 2 - 17;
      // In a tab 30 high the glyph begins 10 below the shifted top, which is 9 below the tab's own
      // top when active and 11 when inactive.
      const Integer y = fg.Top + (fg.Height() - 10) / 2;
      const TRect want = Rect(x, y, x + 12, y + 10);
      const TRect got = FindColour(f.Image(), pc->GetTabRect(tab), colour);
      if (got != want) failures.push_back(caption + " glyph at " + Str(got) + ", not " + Str(want));
    };
    expect_left(0, true, clLime, "One");
    expect_left(1, false, clBlue, "Two");
    // Above the caption: centred across the tab.
    pc->TabGlyphs()->SetPosition(glPosTop);
    // The tab is made higher to hold picture and caption one above the other. At a width of 110
    // the picture starts (110 - 12) / 2 = 49 pixels from the left.
    pc->SetTabHeight(44);
    {
      const TRect tab = pc->GetTabRect(1);
      const TRect got = FindColour(f.Image(), tab, clBlue);
      const Integer x = tab.Left + (tab.Width() - 12) / 2;
      if (got.Left != x || got.Width() != 12) failures.push_back("glyph above the caption at " + Str(got));
    }
    // A disabled page's tab shows no glyph, its caption grey over a light shadow.
    f.sheets[1]->SetEnabled(false);
    {
      TCanvas& c = f.Image();
      TRect tab = pc->GetTabRect(1);
      // Three pixels are taken off every side so that the tab's edges are not mistaken for strokes
      // of the caption or its shadow.
      tab = Rect(tab.Left + 3, tab.Top + 3, tab.Right - 3, tab.Bottom - 3);
      if (!IsRectEmpty(FindColour(c, tab, clBlue))) failures.push_back("disabled tab shows its glyph");
      // The grey strokes of the caption and the white of its shadow, one pixel down and right.
      const TRect grey = FindShade(c, tab, 110, 140), light = FindShade(c, tab, 235, 255);
      // The shadow is the caption moved by one pixel, so its box must end exactly one further
      // right and one further down. Shades from 0 to 60 would mean that the caption was also drawn
      // in its normal dark colour.
      if (IsRectEmpty(grey) || IsRectEmpty(light) || light.Right != grey.Right + 1 || light.Bottom != grey.Bottom + 1 ||
          !IsRectEmpty(FindShade(c, tab, 0, 60)))
        failures.push_back("disabled caption: grey " + Str(grey) + ", light " + Str(light));
    }
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, EachTabHasItsHintAndTheControlsHintComesBack) {
  auto r = RunWindows([](Failures& failures) {
    PageForm f({"One", "Two", "Three"});
    TExtPageControl* pc = f.pc;
    pc->SetShowHint(true);
    pc->SetHint("the pages");
    pc->TabHints()->Add("first page");
    pc->TabHints()->Add("second page");  // none for the third
    f.Show();
    // There is no real mouse, so the enter and leave messages are sent by hand around the moves.
    // The control's own hint is expected back only after the leave.
    pc->Perform(CM_MOUSEENTER);
    auto over = [&](Integer tab) {
      const TRect t = pc->GetTabRect(tab);
      pc->HandleMouse(WM_MOUSEMOVE, {}, t.Left + 4, t.Top + 4);
      return pc->Hint();
    };
    // The tab without a hint comes right after one that has one, so a hint left over from the
    // first tab would show. The operands run from left to right, which leaves the mouse over the
    // second tab for the placement check.
    if (over(0) != "first page" || over(2) != "" || over(1) != "second page")
      failures.push_back("hint per tab");
    const TRect two = pc->GetTabRect(1);
    THintInfo info;
    info.HintControl = pc;
    info.CursorPos = {two.Left + 4, two.Top + 4};
    // The record goes along as a pointer in the message, and the control writes the position into
    // it. The cursor is given in client coordinates, but the answer is in screen coordinates.
    pc->Perform(CM_HINTSHOW, 0, reinterpret_cast<std::intptr_t>(&info));
    const TPoint want = pc->ClientToScreen({two.Left + 3, two.Bottom + 1});
    if (info.HintPos != want) failures.push_back("the hint is not placed just below its tab");
    pc->Perform(CM_MOUSELEAVE);
    if (pc->Hint() != "the pages") failures.push_back("leaving did not bring back the control's hint");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, BackgroundAndUpdateLock) {
  auto r = RunWindows([](Failures& failures) {
    PageForm f({"One", "Two"});
    TExtPageControl* pc = f.pc;
    f.form.SetColor(clYellow);
    // No page has the index -2, so a callback that never ran cannot pass for one that did.
    Integer inside_page = -2;
    TRect inside_rect;
    std::vector<TRect> outside;
    pc->OnDrawBkgndInside = [&](TWinControl*, TCanvas*, Integer page, const TRect& r) {
      inside_page = page;
      inside_rect = r;
    };
    f.Show();
    const TRect two = pc->GetTabRect(1);
    // Beside the tab row lies the parent's colour.
    if (f.Image().Pixel(two.Right + 10, two.Top + 5) != ColorToRGB(clYellow))
      failures.push_back("beside the tabs is not the parent's colour");
    // The second page becomes active here, which leaves the first tab inactive; the colour check
    // at the end of the test relies on that.
    pc->SetActivePage(f.sheets[1]);
    f.Image();
    if (inside_page != 1 || inside_rect != pc->GetSheetRect()) failures.push_back("inside callback arguments");
    // The outside callback gets the area of neither the sheet nor the tabs, and paints it.
    pc->OnDrawBkgndOutside = [&](TWinControl*, TCanvas* c, const std::vector<TRect>& rgn) {
      outside = rgn;
      c->Brush()->SetColor(clRed);
      for (const TRect& r : rgn) c->FillRect(r);
    };
    TCanvas& c = f.Image();
    for (const TRect& o : outside)
      for (const TRect& other : {pc->GetSheetRect(), pc->GetTabRect(0), two})
        if (o.Left < other.Right && other.Left < o.Right && o.Top < other.Bottom && other.Top < o.Bottom)
          failures.push_back("outside area " + Str(o) + " overlaps " + Str(other));
    // An empty list would pass the overlap loop without a single comparison, so it is ruled out
    // here.
    if (outside.empty() || c.Pixel(two.Right + 10, two.Top + 5) != ColorToRGB(clRed))
      failures.push_back("outside callback did not paint beside the tabs");
    // Nothing changes on screen until the last EndUpdate.
    const TRect one = pc->GetTabRect(0);
    // Draws the form again and reads a point 4 pixels inside the first tab, which is inactive and
    // so takes the inactive colour.
    auto face = [&] { return f.Image().Pixel(one.Left + 4, one.Top + 4); };
    pc->BeginUpdate();
    // The lock is taken twice on purpose. The first EndUpdate must still hide the new colour and
    // only the second may show it.
    pc->BeginUpdate();
    pc->SetTabInactiveColor(clBlue);
    const bool before = face() == ColorToRGB(clBlue);
    pc->EndUpdate();
    const bool inner = face() == ColorToRGB(clBlue);
    pc->EndUpdate();
    if (before || inner || face() != ColorToRGB(clBlue))
      failures.push_back("the update lock let a change show early or kept it hidden");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, TabsAreSizedForTheWiderFontAndPagesKeepTheWindowsFont) {
  auto r = RunWindows([](Failures& failures) {
    PageForm f({"Caption", "Other"});
    TExtPageControl* pc = f.pc;
    auto* label = new TLabel(&f.form);
    label->SetParent(f.sheets[0]);
    // No width is set, so the tab is as long as its caption needs. The same tab is measured each
    // time, and it has to grow with the larger font of either state, first at 16 and then at 24.
    const Integer plain = pc->GetTabRect(0).Width();
    pc->TabInactiveFont()->SetSize(16);
    const Integer inactive_wider = pc->GetTabRect(0).Width();
    pc->TabActiveFont()->SetSize(24);
    const Integer active_wider = pc->GetTabRect(0).Width();
    if (!(plain < inactive_wider && inactive_wider < active_wider))
      failures.push_back("tab lengths " + std::to_string(plain) + ", " + std::to_string(inactive_wider) + ", " +
                         std::to_string(active_wider));
    // The label takes its font from the sheet it sits on, so a tab font that had reached the page
    // would show up in its size.
    if (label->Font()->Size() != f.form.Font()->Size()) failures.push_back("a page took the tabs' font");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, LoadingFinishesOnTheInitialPageOrTab) {
  auto r = RunWindows([](Failures& failures) {
    PageForm f({"One", "Two", "Three"});
    auto* tc = new TExtTabControl(&f.form);
    tc->SetParent(&f.form);
    // Both initial values are set while the form counts as loading and are looked at only after
    // EndLoading, which is when they take effect.
    BeginLoading(&f.form);
    f.pc->SetInitialPage(2);
    for (const char* t : {"A", "B", "C"}) tc->Tabs()->Add(t);
    tc->SetInitialTab(1);
    EndLoading(&f.form);
    if (f.pc->ActivePageIndex() != 2) failures.push_back("initial page not active");
    if (tc->TabIndex() != 1) failures.push_back("initial tab not selected");
    // A refused change keeps the tab; an index past the tabs is ignored.
    tc->OnChanging = [](TObject*, bool& ok) { ok = false; };
    tc->SetTabIndex(0);
    tc->SetTabIndex(3);
    if (tc->TabIndex() != 1) failures.push_back("tab changed against the change query");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// A picture behind a control shows through where the control asks for it.
TEST(ExtPageControl, BackgroundPicturesShowThroughAndFit) {
  auto r = RunWindows([](Failures& failures) {
    TForm form(nullptr);
    form.SetBounds(10, 10, 300, 200);
    auto picture = std::make_unique<TBitmap>(100, 60);  // red left half, blue right half
    picture->Canvas()->Brush()->SetColor(clRed);
    picture->Canvas()->FillRect(Rect(0, 0, 50, 60));
    picture->Canvas()->Brush()->SetColor(clBlue);
    picture->Canvas()->FillRect(Rect(50, 0, 100, 60));
    auto* image = new TImage(&form);
    image->SetParent(&form);
    image->SetBounds(20, 10, 100, 60);
    image->Picture()->SetGraphic(picture.get());
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(60, 20, 40, 30);  // over picture columns 40 to 80
    form.Show();
    Application()->ProcessMessages();
    TBitmap into(40, 30);
    TCanvas& c = *into.Canvas();
    ExtDrawBkgndImage(panel, &c, Rect(0, 0, 40, 30), image);
    // The panel begins 40 columns into the picture, so the border between red and blue at column
    // 50 falls on its column 10. Pixel 5 is picture column 45, red, and pixel 15 is column 55,
    // blue.
    if (c.Pixel(5, 5) != ColorToRGB(clRed) || c.Pixel(15, 5) != ColorToRGB(clBlue))
      failures.push_back("the picture behind the control is not the part that shows");
    // The top-left part that fits, or the whole picture squeezed in.
    TBitmap tab(30, 20);
    ExtDrawTabGraphic(tab.Canvas(), picture.get(), Rect(0, 0, 30, 20), false);
    // Unstretched, the 30 columns drawn are the picture's first 30, all in the red half, so even
    // the far corner is red.
    if (tab.Canvas()->Pixel(28, 18) != ColorToRGB(clRed)) failures.push_back("unstretched graphic");
    ExtDrawTabGraphic(tab.Canvas(), picture.get(), Rect(0, 0, 30, 20), true);
    // Squeezed from 100 to 30 columns, the colour border moves from 50 to 15, which puts column 5
    // in the red and column 25 in the blue.
    if (tab.Canvas()->Pixel(5, 10) != ColorToRGB(clRed) || tab.Canvas()->Pixel(25, 10) != ColorToRGB(clBlue))
      failures.push_back("stretched graphic");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(ExtPageControl, CommonControlsNewerThan448AreNew) {
  struct Case {
    Word major, minor;
    bool is_new;
  };
  // The limit itself is not new: 4.48 fails and 4.70 passes. The major number decides first, so
  // 5.0 is new although its minor is below 48. A major of 0x8000 is not new, as fits a signed
  // 16-bit comparison, where it is negative.
  for (const Case& c : {Case{4, 48, false}, Case{4, 70, true}, Case{4, 0, false}, Case{5, 0, true},
                        Case{6, 10, true}, Case{0x8000, 0, false}})
    EXPECT_EQ(IsNewComCtlVersion(c.major, c.minor), c.is_new) << c.major << "." << c.minor;
  EXPECT_TRUE(IsNewComCtl());
}

}  // namespace
