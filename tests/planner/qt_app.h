// The Qt application object for suites that build the planner's windows in
// the test process itself (the ones that run the whole planner do it in a
// child process instead, so this is made only by the suites that ask).
#pragma once

#include <QApplication>
#include <cstdlib>

#include "gui/forms.h"

namespace plannertest {

inline void EnsureQtApplication() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "planner_tests";
  static char* argv[] = {name, nullptr};
  Application()->Initialize(argc, argv);
}

}  // namespace plannertest
