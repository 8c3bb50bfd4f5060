// The one application object of the control-library tests, made before the
// first test runs. The tests drive our own classes; only the platform's GUI
// layer meets Qt.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/forms.h"

namespace {

class ControlsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    Application()->Initialize(argc, argv);
  }
};

[[maybe_unused]] ::testing::Environment* const kControlsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

}  // namespace
