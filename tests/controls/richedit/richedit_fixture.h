// An offscreen form holding the library's rich edit, for the rich edit tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "controls/richedit/vcrichedit.h"
#include "gui/forms.h"

namespace richtest {

class RichEditOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(10, 10, 420, 240);
    edit = new TvcCustomRichEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 380, 180);
  }
  void TearDown() override { form.reset(); }

  std::unique_ptr<TForm> form;
  TvcCustomRichEdit* edit = nullptr;
};

}  // namespace richtest
