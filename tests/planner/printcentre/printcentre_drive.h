// Clicks for the print centre's tests: tabs of a page control and controls,
// as the mouse gives them.
#pragma once

#include <QPoint>

#include <functional>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/guesttables.h"
#include "controls/dialogs/vcnavigator.h"
#include "planner/core/extpage.h"
#include "tests/gui/gui_support.h"
#include "planner/main/mainform.h"

namespace printcentretest {

inline void Click(TControl* c) {
  const Integer x = c->Width() / 2, y = c->Height() / 2;
  c->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  c->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// Replaces an edit's text by typing it.
inline void Retype(TCustomEdit* e, const std::string& text) {
  e->SetFocus();
  e->SelectAll();
  guitest::TypeScript(e, text);
}

inline void ClickTab(planner::TExtPageControl* pages, TTabSheet* page) {
  TRect r = pages->TabRect(page->PageIndex());
  const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  pages->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  pages->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// A guest list file in `dir` with the planner's fields and indexes, its
// records written by `fill` on the open table.
inline void WriteGuests(const std::string& dir, const std::function<void(vdb::TVDBTable&)>& fill) {
  vdb::InitDatasetLayer();
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("GuestLst.dat");
    for (const planner::TGuestFieldDef& f : planner::GuestFieldDefs()) t.FieldDefs().Add(f.name, f.type, f.size);
    t.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t.IndexDefs().Add("GUESTINDEX", "LastN;AddLine1;Addressee", {});
    t.IndexDefs().Add("GUESTZIP", "ZipCode;LastN;AddLine1", {});
    t.IndexDefs().Add("GUESTGROUP", "Group;LastN;AddLine1", {});
    t.CreateTable();
    t.Open();
    fill(t);
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
}

// A navigator's button, clicked with the mouse.
inline void ClickNav(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  for (Integer i = 0; i < nav->Buttons()->Count(); ++i) {
    TvcNavButton* b = nav->Buttons()->Items(i);
    if (b->Style() != style) continue;
    const QPoint at(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
    guitest::Mouse(nav->Widget(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    guitest::Click(nav->Widget(), at);
  }
}

// The Printing tab of the main window, then the given page of the print centre.
inline void OpenPrintCentrePage(TTabSheet* page) {
  ClickTab(planner::Form1->PageControl1, planner::Form1->Printing);
  ClickTab(planner::PrintForm->ExtPageControl1, page);
}

}  // namespace printcentretest
