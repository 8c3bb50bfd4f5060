// Clicks for the print centre's tests: tabs of a page control and controls,
// as the mouse gives them.
#pragma once

#include "planner/core/extpage.h"
#include "planner/core/mainform.h"

namespace printcentretest {

inline void Click(TControl* c) {
  const Integer x = c->Width() / 2, y = c->Height() / 2;
  c->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  c->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

inline void ClickTab(planner::TExtPageControl* pages, TTabSheet* page) {
  TRect r = pages->TabRect(page->PageIndex());
  const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  pages->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  pages->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// The Printing tab of the main window, then the given page of the print centre.
inline void OpenPrintCentrePage(TTabSheet* page) {
  ClickTab(planner::Form1->PageControl1, planner::Form1->Printing);
  ClickTab(planner::PrintForm->ExtPageControl1, page);
}

}  // namespace printcentretest
