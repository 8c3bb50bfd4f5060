// The one Qt application object of the GUI tests, made before the first test
// runs (tests/support/main.cpp stays free of Qt).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "gui/forms.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    Application()->Initialize(argc, argv);
  }
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
