// The direction-map editor on screen over a folder of its own, with what a
// test does to it: pictures pasted, buttons clicked, objects dragged.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/clipbrd.h"
#include "planner/core/globals.h"
#include "planner/printcentre/mapform.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace maptest {

using planner::TMapForm;

// A picture of one colour, with a dark corner so that it is not blank.
inline std::unique_ptr<TBitmap> Picture(Integer w, Integer h, TColor colour) {
  auto b = std::make_unique<TBitmap>(w, h);
  b->Canvas()->Brush()->SetColor(colour);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  b->Canvas()->SetPixel(0, h - 1, clBlack);  // the see-through colour: one pixel
  return b;
}

class MapEditor : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    planner::DataDir = dir_.path();
    form_ = std::make_unique<TMapForm>(nullptr);
    form_->SetBounds(0, 0, 784, 444);
    form_->Show();
    guitest::Flush();
  }
  void TearDown() override {
    form_.reset();
    Clipboard()->Clear();
  }
  QWidget* Window() { return form_->ClientWidget(); }
  void Drag(QPoint from, QPoint to) {
    guitest::Mouse(Window(), QEvent::MouseButtonPress, from);
    guitest::Mouse(Window(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    guitest::Mouse(Window(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  void ClickButton(TBitBtn* b) { guitest::Click(b->Widget(), QPoint(5, 5)); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (TImage* i : form_->MapImages()) out.push_back(i->Name() + "@" + std::to_string(i->Left()));
    for (TLabel* l : form_->MapLabels()) out.push_back(l->Name() + ":" + l->Caption());
    return out;
  }
  void Paste(Integer w, Integer h, TColor colour) {
    Clipboard()->Assign(*Picture(w, h, colour));
    ClickButton(form_->PasteBitBtn);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<TMapForm> form_;
};

}  // namespace maptest
