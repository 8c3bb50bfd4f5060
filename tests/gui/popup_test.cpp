// The non-activating pop-up window of drop-downs, on offscreen windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/popup.h"
#include "gui/stdctrls.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// The form owns the edit, the button and the pop-up, so the raw pointers need no delete; a test
// that does delete one must not use its pointer again. The log gets one entry for each close that
// is reported.
struct Fixture {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TEdit* edit = nullptr;
  TButton* button = nullptr;
  TPopupWindow* popup = nullptr;
  Log log;
  Fixture() {
    form->SetBorderStyle(bsNone);
    form->SetBounds(20, 20, 300, 200);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 120, 21);
    button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetBounds(10, 150, 80, 24);
    popup = new TPopupWindow(form.get());
    popup->OnCloseUp = [this](TObject*) { log.push_back("closeup"); };
    form->Show();
    edit->SetFocus();
    guitest::Flush();
  }
  void Drop() {
    // The edit's lower left corner in screen coordinates. The last argument of Popup() is the
    // edit's upper edge, the line to open above when the room below is too small.
    TPoint p = edit->ClientToScreen({0, edit->Height()});
    popup->Popup(edit, Bounds(p.X, p.Y, 120, 80), p.Y - edit->Height());
  }
};

TEST(GuiPopupWindow, ShowsWithoutTakingTheFocusAndClosesOnAPressOutsideOnly) {
  Fixture f;
  f.Drop();
  QWidget* w = f.popup->Widget();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isWindow());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(Screen()->ActiveControl(), f.edit) << "the dropper keeps the focus";
  TPoint below = f.edit->ClientToScreen({0, f.edit->Height()});
  EXPECT_EQ(f.popup->ClientToScreen({0, 0}), Point(below.X + 1, below.Y + 1)) << "inside its one-pixel border";
  // Keys still go to the dropper while the pop-up is open.
  guitest::TypeKey(f.edit->Widget(), Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(f.edit->Text(), "a");
  struct Press {
    QWidget* where;
    bool closes;
  } presses[] = {{f.popup->ClientWidget(), false}, {f.edit->Widget(), false}, {f.button->Widget(), true}};
  // The order matters: the button's press closes the pop-up, so it has to come last.
  for (const Press& p : presses) {
    guitest::Click(p.where, QPoint(3, 3));
    EXPECT_EQ(f.popup->IsShowing(), !p.closes);
    EXPECT_EQ(w->isVisible(), !p.closes);
  }
  EXPECT_EQ(f.log, Log{"closeup"});
  f.popup->CloseUp();
  EXPECT_EQ(f.log, Log{"closeup"}) << "closing a closed pop-up tells nobody";
}

TEST(GuiPopupWindow, OpensAboveWhenThereIsNoRoomBelowAndClosesWithItsDropper) {
  Fixture f;
  Integer bottom = Screen()->WorkAreaRect().Bottom;
  f.popup->Popup(f.edit, Bounds(40, bottom - 30, 100, 80), bottom - 50);
  // The asked top is 30 above the bottom and the height is 80, so the window would reach 50 past
  // the work area. It goes above the dropper's upper edge instead: bottom - 50 - 80.
  EXPECT_EQ(f.popup->Top(), bottom - 50 - 80);
  EXPECT_EQ(f.popup->Left(), 40);
  delete f.edit;
  EXPECT_FALSE(f.popup->IsShowing());
  EXPECT_EQ(f.log, Log{"closeup"});
}

TEST(GuiPopupWindow, AHandlerMayFreeThePopupAsItCloses) {
  Fixture f;
  TPopupWindow* popup = f.popup;
  // The pop-up is deleted inside its own notification, so it must not touch its members after the
  // handler returns.
  popup->OnCloseUp = [&](TObject*) { delete popup; };
  f.Drop();
  guitest::Click(f.button->Widget(), QPoint(3, 3));
  guitest::Flush();
  EXPECT_EQ(f.form->ComponentCount(), 2) << "the pop-up is gone, the edit and the button stay";
}

}  // namespace
