// The owner-drawn tabs of the main window's page control, read back as
// pixels: the colours and fonts of the active and inactive tabs, hot tracking
// under the mouse, and Alt with a caption's underlined letter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "planner/core/extpage.h"
#include "planner/main/mainform.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

// How many pixels of a tab's inside show `color`.
int CountColor(TCanvas& c, const TRect& tab, TColor color) {
  const TColor rgb = static_cast<TColor>(ColorToRGB(color));
  int n = 0;
  for (Integer y = tab.Top + 3; y < tab.Bottom - 3; ++y)
    for (Integer x = tab.Left + 3; x < tab.Right - 3; ++x)
      if (c.Pixel(x, y) == rgb) ++n;
  return n;
}

// How many pixels of a tab's inside are nearly black (a caption's strokes).
int CountDark(TCanvas& c, const TRect& tab) {
  int n = 0;
  for (Integer y = tab.Top + 3; y < tab.Bottom - 3; ++y)
    for (Integer x = tab.Left + 3; x < tab.Right - 3; ++x) {
      const TColor p = c.Pixel(x, y);
      if ((p & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && ((p >> 16) & 0xFF) < 64) ++n;
    }
  return n;
}

TEST(PageControl, TabsShowTheirStateInColourAndFollowTheMouseAndTheKeyboard) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TExtPageControl* pc = Form1->PageControl1;
    // The form keeps the image until it makes the next one.
    auto image = [&] { return Form1->GetFormImage(); };
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    const TRect cover = pc->TabRect(0), guest = pc->TabRect(1), budget = pc->TabRect(3);
    // One row along the top, in page order, each tab as wide as its bold caption needs.
    check(cover.Top == guest.Top && cover.Bottom == guest.Bottom && guest.Left == cover.Right &&
              budget.Left > guest.Right && guest.Width() > cover.Width(),
          "tab row geometry");
    {
      auto img = image();
      TCanvas& c = *img->Canvas();
      // Active: button face behind bold red; inactive: grey 160,160,164 behind bold black.
      check(c.Pixel(cover.Left + 3, cover.Top + 3) == ColorToRGB(clBtnFace), "active tab face");
      check(CountColor(c, cover, clRed) > 10, "active caption in red");
      check(c.Pixel(guest.Left + 3, guest.Top + 3) == RGB(160, 160, 164), "inactive tab face");
      check(CountColor(c, guest, clBlack) > 10 && CountColor(c, guest, clRed) == 0, "inactive caption in black");
    }
    // Hot tracking: the caption under the mouse takes the hot colour, and loses it when the mouse leaves.
    pc->Hottrack()->SetEnabled(true);
    pc->Hottrack()->SetTabInactiveColor(clBlue);
    pc->HandleMouse(WM_MOUSEMOVE, {}, (budget.Left + budget.Right) / 2, (budget.Top + budget.Bottom) / 2);
    check(pc->Hottrack()->HotTab() == 3, "hot tab under the mouse");
    {
      auto img = image();
      check(CountColor(*img->Canvas(), budget, clBlue) > 10, "hot caption in the hot colour");
      check(CountColor(*img->Canvas(), guest, clBlue) == 0, "only the hot tab changes");
    }
    pc->Perform(CM_MOUSELEAVE);
    check(pc->Hottrack()->HotTab() == -1, "no hot tab after the mouse left");
    {
      auto img = image();
      check(CountColor(*img->Canvas(), budget, clBlue) == 0, "caption back to black");
    }
    // Alt with an underlined letter selects that page as a click does.
    Form1->Budget->SetCaption("&Budget");
    pc->SetFocus();
    pc->SimulateKey('B', {ssAlt}, 'b');
    check(pc->ActivePage() == Form1->Budget, "Alt+B selects the Budget page");
    check(Form1->BudgetForm != nullptr, "entering by key runs the page change");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(TabControl, DisabledTabsCannotBeChosenAndShowGrey) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    TForm form(nullptr);
    form.SetBounds(10, 10, 320, 120);
    auto* tc = new TExtTabControl(&form);
    tc->SetParent(&form);
    tc->SetBounds(0, 0, 320, 120);
    for (const char* t : {"One", "&Two", "Three"}) tc->Tabs()->Add(t);
    tc->SetTabIndex(0);
    int changes = 0;
    tc->OnChange = [&changes](TObject*) { ++changes; };
    form.Show();
    Application()->ProcessMessages();
    // Disabling twice keeps one entry, so one enabling brings the tab back.
    tc->SetTabEnabled(2, false);
    tc->SetTabEnabled(2, false);
    const TRect two = tc->TabRect(1), three = tc->TabRect(2);
    {
      TCanvas& c = *form.GetFormImage()->Canvas();
      check(c.Pixel(two.Left + 3, two.Top + 3) == RGB(160, 160, 164), "inactive face");
      // Grey on the grey face: drawn, but with none of the black of an enabled caption.
      const int face = CountColor(c, three, static_cast<TColor>(RGB(160, 160, 164)));
      const int inside = (three.Width() - 6) * (three.Height() - 6);
      check(face < inside && CountDark(c, three) == 0 && CountDark(c, two) > 5, "disabled caption in grey");
    }
    tc->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, (three.Left + three.Right) / 2, (three.Top + three.Bottom) / 2);
    tc->HandleMouse(WM_LBUTTONUP, {}, (three.Left + three.Right) / 2, (three.Top + three.Bottom) / 2);
    check(tc->TabIndex() == 0 && changes == 0, "a click on a disabled tab selects it");
    tc->SetTabIndex(3);
    check(tc->TabIndex() == 0, "an index past the tabs is taken");
    tc->SetTabEnabled(2, true);
    tc->SetTabIndex(2);
    check(tc->TabIndex() == 2 && changes == 1, "an enabled tab cannot be chosen");
    tc->SetFocus();
    tc->SimulateKey('T', {ssAlt}, 't');
    check(tc->TabIndex() == 1 && changes == 2, "Alt+T does not choose \"&Two\"");
    planner::Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
