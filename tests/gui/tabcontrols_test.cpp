// Page and tab controls on offscreen windows: tab rectangles on every side,
// hit testing, hidden sheets shifting tab indexes, page changes by the user
// and by code, and owner drawing of tabs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(400, 300); }

struct Pages {
  std::unique_ptr<TForm> form = MakeForm();
  TPageControl* pc = nullptr;
  std::vector<TTabSheet*> sheets;
  std::vector<std::string> log;

  explicit Pages(int n) {
    pc = new TPageControl(form.get());
    pc->SetParent(form.get());
    pc->SetBounds(0, 0, 400, 300);
    for (int i = 0; i < n; ++i) {
      auto* s = new TTabSheet(form.get());
      s->SetCaption("Page" + std::to_string(i));
      s->SetPageControl(pc);
      sheets.push_back(s);
    }
    pc->OnChanging = [this](TObject*, bool& allow) {
      log.push_back("changing from " + Active());
      allow = allow_change;
    };
    pc->OnChange = [this](TObject*) { log.push_back("change to " + Active()); };
  }
  std::string Active() const { return pc->ActivePage() ? pc->ActivePage()->Caption() : "-"; }
  bool allow_change = true;
};

TEST(PageControl, TabRectanglesFollowTheTabPositionAndFixedSizes) {
  Pages p(3);
  p.pc->SetTabWidth(60);
  p.pc->SetTabHeight(20);
  struct Case {
    TTabPosition pos;
    TRect tab1;
    TRect display;
  } cases[] = {
      {tpTop, Rect(62, 2, 122, 22), Rect(4, 26, 396, 296)},
      {tpBottom, Rect(62, 278, 122, 298), Rect(4, 4, 396, 274)},
      {tpLeft, Rect(2, 62, 22, 122), Rect(26, 4, 396, 296)},
      {tpRight, Rect(378, 62, 398, 122), Rect(4, 4, 374, 296)},
  };
  for (const Case& c : cases) {
    p.pc->SetTabPosition(c.pos);
    EXPECT_EQ(p.pc->TabRect(1), c.tab1) << "position " << c.pos;
    EXPECT_EQ(p.pc->DisplayRect(), c.display) << "position " << c.pos;
    // The sheets fill the display area.
    EXPECT_EQ(p.sheets[0]->BoundsRect(), c.display) << "position " << c.pos;
    // The tab-control messages answer the same geometry.
    TRect r;
    EXPECT_EQ(p.pc->Perform(TCM_GETITEMRECT, 1, reinterpret_cast<std::intptr_t>(&r)), 1);
    EXPECT_EQ(r, c.tab1);
    TTCHitTestInfo hit;
    hit.pt = {c.tab1.Left + 1, c.tab1.Bottom - 1};
    EXPECT_EQ(p.pc->Perform(TCM_HITTEST, 0, reinterpret_cast<std::intptr_t>(&hit)), 1);
    EXPECT_EQ(hit.flags, Cardinal{TCHT_ONITEMLABEL});
  }
  EXPECT_EQ(p.pc->TabRect(3), TRect());
  // Item sizes are length along the row and thickness across it, on every side.
  p.pc->SetTabPosition(tpRight);
  p.pc->Perform(TCM_SETITEMSIZE, 0, 109 | (20 << 16));
  EXPECT_EQ(p.pc->TabRect(0).Height(), 109);
  EXPECT_EQ(p.pc->TabRect(0).Width(), 20);
  EXPECT_EQ(p.pc->TabWidth(), 109);
  EXPECT_EQ(p.pc->TabHeight(), 20);
  p.pc->SetTabPosition(tpTop);
  p.pc->SetTabWidth(60);
  p.pc->SetTabHeight(20);
  EXPECT_EQ(p.pc->IndexOfTabAt(200, 150), -1);
  // Fitted tabs are as long as their captions.
  p.pc->SetTabWidth(0);
  p.pc->SetTabPosition(tpTop);
  p.sheets[0]->SetCaption("A much longer caption");
  EXPECT_GT(p.pc->TabRect(0).Width(), p.pc->TabRect(1).Width());
  EXPECT_EQ(p.pc->TabRect(1).Left, p.pc->TabRect(0).Right);
}

TEST(PageControl, TabsThatDoNotFitScrollWithArrowsAndTheActiveTabIsKeptInView) {
  Pages p(6);
  p.pc->SetBounds(0, 0, 200, 150);
  p.pc->SetTabWidth(60);
  p.pc->SetTabHeight(20);
  EXPECT_TRUE(p.pc->TabsScrolled());
  // Arrows of 18 pixels take the row's end: tabs are hit before 200 - 2 - 36.
  EXPECT_EQ(p.pc->IndexOfTabAt(150, 10), 2);
  EXPECT_EQ(p.pc->IndexOfTabAt(165, 10), -1);
  p.form->Show();
  guitest::Click(p.pc->Widget(), QPoint(198 - 9, 10));  // the forward arrow
  EXPECT_EQ(p.pc->TabRect(1).Left, 2);
  EXPECT_EQ(p.pc->IndexOfTabAt(5, 10), 1);
  EXPECT_TRUE(p.log.empty());  // scrolling changes no page
  guitest::Click(p.pc->Widget(), QPoint(198 - 27, 10));  // the back arrow
  EXPECT_EQ(p.pc->TabRect(0).Left, 2);
  p.pc->SetActivePage(p.sheets[5]);
  TRect last = p.pc->TabRect(5);
  EXPECT_GE(last.Left, 2);
  EXPECT_LE(last.Right, 162);
  // Scrolling stops once the last tab shows.
  for (int i = 0; i < 10; ++i) p.pc->ScrollTabs(1);
  EXPECT_EQ(p.pc->TabRect(5).Right, last.Right);
  // Wide enough: no arrows, every tab from the start.
  p.pc->SetBounds(0, 0, 400, 150);
  EXPECT_FALSE(p.pc->TabsScrolled());
  EXPECT_EQ(p.pc->TabRect(0).Left, 2);
}

TEST(PageControl, AFormParentedIntoAPageIsShownWithItsPage) {
  Pages p(2);
  TForm child(nullptr);
  child.SetBorderStyle(bsNone);
  Log shows;
  child.OnShow = [&](TObject*) { shows.push_back("show"); };
  child.SetParent(p.sheets[1]);
  child.SetAlign(alClient);
  child.Show();
  p.form->Show();
  EXPECT_FALSE(child.Showing());
  EXPECT_TRUE(shows.empty());  // its page is not the active one
  p.pc->SetActivePage(p.sheets[1]);
  EXPECT_TRUE(child.Showing());
  EXPECT_EQ(child.BoundsRect(), Rect(0, 0, p.sheets[1]->Width(), p.sheets[1]->Height()));
  EXPECT_EQ(shows, (Log{"show"}));
  child.SetParent(nullptr);
}

TEST(PageControl, StyleBitsOfADescendantDecideTheLayout) {
  // A descendant may set the tab-control styles itself, as owner-drawn page controls do.
  class TBottomTabs : public TPageControl {
   public:
    using TPageControl::TPageControl;

   protected:
    void CreateParams(TCreateParams& Params) override {
      TPageControl::CreateParams(Params);
      Params.Style |= TCS_BOTTOM | TCS_OWNERDRAWFIXED;
    }
  };
  auto form = MakeForm();
  auto* pc = new TBottomTabs(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(0, 0, 200, 100);
  pc->SetTabHeight(18);
  auto* s = new TTabSheet(form.get());
  s->SetPageControl(pc);
  EXPECT_EQ(pc->TabRect(0).Bottom, 98);
  EXPECT_TRUE(pc->TabStyleBits() & TCS_OWNERDRAWFIXED);
  TRect r = Rect(0, 0, 200, 100);
  pc->Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<std::intptr_t>(&r));
  EXPECT_EQ(r, pc->DisplayRect());
  pc->Perform(TCM_ADJUSTRECT, 1, reinterpret_cast<std::intptr_t>(&r));
  EXPECT_EQ(r, Rect(0, 0, 200, 100));
}

TEST(PageControl, HiddenSheetsHaveNoTabAndShiftTheTabsAfterThem) {
  Pages p(4);
  p.sheets[1]->SetTabVisible(false);
  EXPECT_EQ(p.pc->TabCount(), 3);
  EXPECT_EQ(p.sheets[0]->TabIndex(), 0);
  EXPECT_EQ(p.sheets[1]->TabIndex(), -1);
  EXPECT_EQ(p.sheets[2]->TabIndex(), 1);
  EXPECT_EQ(p.sheets[3]->TabIndex(), 2);
  EXPECT_EQ(p.sheets[3]->PageIndex(), 3);
  EXPECT_EQ(p.pc->PageCount(), 4);
  // A click on the second tab shows the third sheet.
  p.form->Show();
  TRect t1 = p.pc->TabRect(1);
  guitest::Click(p.pc->Widget(), QPoint(t1.Left + 5, t1.Top + 5));
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  EXPECT_EQ(p.pc->TabIndex(), 1);
  EXPECT_TRUE(p.sheets[2]->Visible());
  EXPECT_FALSE(p.sheets[0]->Visible());
  EXPECT_EQ(p.log, (std::vector<std::string>{"changing from Page0", "change to Page2"}));
  // A hidden sheet shown from code has no tab selected.
  p.pc->SetActivePage(p.sheets[1]);
  EXPECT_EQ(p.pc->TabIndex(), -1);
  // Reordering moves the tab.
  p.sheets[3]->SetPageIndex(0);
  EXPECT_EQ(p.sheets[3]->TabIndex(), 0);
  EXPECT_EQ(p.sheets[0]->TabIndex(), 1);
}

TEST(PageControl, UserChangesAskFirstAndCodeChangesFireNothing) {
  Pages p(3);
  p.form->Show();
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);  // the first sheet shows at once
  p.allow_change = false;
  TRect t2 = p.pc->TabRect(2);
  guitest::Click(p.pc->Widget(), QPoint(t2.Left + 5, t2.Top + 5));
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);
  EXPECT_EQ(p.log, (std::vector<std::string>{"changing from Page0"}));
  p.log.clear();
  p.pc->SetActivePage(p.sheets[2]);
  p.pc->SetActivePageIndex(1);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[1]);
  EXPECT_TRUE(p.log.empty());
  // Keyboard: the arrows select the neighbouring tab as a click does.
  p.allow_change = true;
  p.pc->SimulateKey(VK_RIGHT);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  p.pc->SelectNextPage(true);
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);  // wraps
  EXPECT_EQ(p.pc->FindNextPage(p.sheets[0], false, true), p.sheets[2]);
  // Ctrl+Tab from a control on a page moves on a page, Ctrl+Shift+Tab back.
  auto* inner = new TEdit(p.form.get());
  inner->SetParent(p.sheets[0]);
  inner->SetBounds(5, 5, 50, 20);
  inner->SetFocus();
  inner->SimulateKey(VK_TAB, {ssCtrl});
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[1]);
  p.pc->SetFocus();
  p.pc->SimulateKey(VK_TAB, {ssCtrl, ssShift});
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);
  // Sheet events follow the page shown.
  std::vector<std::string> shown;
  p.sheets[1]->OnShow = [&](TObject*) { shown.push_back("show 1"); };
  p.sheets[0]->OnHide = [&](TObject*) { shown.push_back("hide 0"); };
  p.pc->SetActivePage(p.sheets[1]);
  EXPECT_EQ(shown, (std::vector<std::string>{"hide 0", "show 1"}));
  // Freeing the active sheet shows the next one.
  delete p.sheets[1];
  EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
  EXPECT_EQ(p.pc->PageCount(), 2);
}

TEST(PageControl, OwnerDrawnTabsArriveAsDrawItemWithTheirStateAndPaintTheWindow) {
  class TDrawnTabs : public TPageControl {
   public:
    using TPageControl::TPageControl;
    std::vector<std::string> items;

   protected:
    void CNDrawItem(TMessage& Message) override {
      auto* item = reinterpret_cast<TDrawItemStruct*>(Message.LParam);
      items.push_back(std::to_string(item->itemID) + ((item->itemState & ODS_SELECTED) ? " selected" : "") +
                      ((item->itemState & ODS_DISABLED) ? " disabled" : ""));
      TPageControl::CNDrawItem(Message);
    }
  };
  auto form = MakeForm();
  auto* pc = new TDrawnTabs(form.get());
  pc->SetParent(form.get());
  pc->SetBounds(0, 0, 300, 200);
  pc->SetOwnerDraw(true);
  pc->SetTabWidth(80);
  pc->SetTabHeight(24);
  for (int i = 0; i < 3; ++i) {
    auto* s = new TTabSheet(form.get());
    s->SetPageControl(pc);
  }
  pc->Pages(1)->SetTabVisible(false);
  pc->Pages(2)->SetEnabled(false);
  std::vector<Integer> drawn;
  pc->OnDrawTab = [&](TCustomTabControl* c, Integer index, const TRect& r, bool active) {
    drawn.push_back(index);
    c->DrawCanvas()->Brush()->SetColor(active ? clRed : clBlue);
    c->DrawCanvas()->FillRect(r);
  };
  form->Show();
  QImage img = guitest::Grab(*pc);
  // The inactive tabs first, the active one last (it overlaps its neighbours).
  EXPECT_EQ(pc->items, (std::vector<std::string>{"1 disabled", "0 selected"}));
  EXPECT_EQ(drawn, (std::vector<Integer>{1, 0}));
  TRect t0 = pc->TabRect(0), t1 = pc->TabRect(1);
  EXPECT_EQ(guitest::PixelAt(img, (t0.Left + t0.Right) / 2, (t0.Top + t0.Bottom) / 2), clRed);
  EXPECT_EQ(guitest::PixelAt(img, (t1.Left + t1.Right) / 2, (t1.Top + t1.Bottom) / 2), clBlue);
}

TEST(TabControl, TabIndexFromCodeIgnoresBadIndexesAndClicksAskFirst) {
  auto form = MakeForm();
  auto* tc = new TTabControl(form.get());
  tc->SetParent(form.get());
  tc->SetBounds(0, 0, 300, 100);
  tc->Tabs()->Add("One");
  tc->Tabs()->Add("Two");
  tc->Tabs()->Add("Three");
  std::vector<std::string> log;
  bool allow = true;
  tc->OnChanging = [&](TObject*, bool& ok) {
    log.push_back("changing " + std::to_string(tc->TabIndex()));
    ok = allow;
  };
  tc->OnChange = [&](TObject*) { log.push_back("change " + std::to_string(tc->TabIndex())); };
  EXPECT_EQ(tc->TabIndex(), 0);
  tc->SetTabIndex(3);
  EXPECT_EQ(tc->TabIndex(), 0);
  tc->SetTabIndex(2);
  EXPECT_EQ(tc->TabIndex(), 2);
  EXPECT_TRUE(log.empty());
  form->Show();
  TRect t1 = tc->TabRect(1);
  guitest::Click(tc->Widget(), QPoint(t1.Left + 4, t1.Top + 4));
  EXPECT_EQ(tc->TabIndex(), 1);
  allow = false;
  TRect t0 = tc->TabRect(0);
  guitest::Click(tc->Widget(), QPoint(t0.Left + 4, t0.Top + 4));
  EXPECT_EQ(tc->TabIndex(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"changing 2", "change 1", "changing 1"}));
  // Deleting the selected tab leaves a valid index.
  tc->Tabs()->Delete(2);
  tc->Tabs()->Delete(1);
  EXPECT_EQ(tc->TabIndex(), 0);
  EXPECT_EQ(tc->TabCount(), 1);
}

}  // namespace
