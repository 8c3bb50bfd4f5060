// What a person does to the planner's windows in the tests that run it: a
// click on a main page's tab, on a control, on a navigator button; and a run
// of the planner over a fresh folder that must end cleanly.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs/vcnavigator.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/seating_budget/seating.h"
#include "platform/os/files.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace plannertest {

inline void ClickTab(planner::TForm1* f, Integer tab) {
  TRect r = f->PageControl1->TabRect(tab);
  const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  f->PageControl1->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  f->PageControl1->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// A click in the middle of a control (of its parent's window for one without
// a window of its own).
inline void ClickControl(TControl* b) {
  if (auto* w = dynamic_cast<TWinControl*>(b)) {
    guitest::Click(w->Widget(), QPoint(b->Width() / 2, b->Height() / 2));
  } else {
    guitest::Click(b->Parent()->Widget(), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
  }
}

// Opens the Seating page on a plan of one table (made the first time) and
// adds a table, leaving the plan edited. Without room for it, every write of
// "Seating.dat" then fails for want of room until os::SetReplaceFileFault({})
// removes the fault.
inline void EditSeatingPlan(bool room_for_it = true) {
  if (!os::FileExists(planner::DataFile(planner::kSeatingFileName))) {
    planner::TSeatingPlan plan;
    plan.trees[0] = {{0, 0, 0, "Table # 0"}};
    planner::WriteSeatingFile(planner::DataFile(planner::kSeatingFileName), plan);
  }
  ClickTab(planner::Form1, planner::Form1->Seating->PageIndex());
  ClickControl(static_cast<planner::TSeatingForm*>(planner::Form1->SeatingForm)->NewTableButton);
  if (!room_for_it)
    os::SetReplaceFileFault([](const std::string& target) { return target.ends_with("/Seating.dat") ? ENOSPC : 0; });
}

inline void ClickNav(TvcDBNavigator* nav, TvcNavButtonStyle style) {
  for (Integer i = 0; i < nav->Buttons()->Count(); ++i) {
    TvcNavButton* b = nav->Buttons()->Items(i);
    if (b->Style() != style) continue;
    const QPoint at(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
    guitest::Mouse(nav->Widget(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    guitest::Click(nav->Widget(), at);
  }
}

// Script run in the planner over a fresh folder (given to it): the run ends
// normally and the script finds nothing wrong. What the run showed is returned.
inline RunResult ExpectCleanRun(
    const std::function<void(const std::string& dir, std::vector<std::string>& failures)>& Script) {
  testsupport::TempDir dir;
  RunResult r = RunPlanner(dir.path(), [&Script, path = dir.path()](std::vector<std::string>& failures) {
    Script(path, failures);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  return r;
}

}  // namespace plannertest
