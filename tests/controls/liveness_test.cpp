// Controls freed by their own handlers, under real input: the code of the
// control that goes on after the handler meets a whole object, the control
// is gone once the delivery is done, and nothing else is disturbed (the
// dataset moves on, its other controls follow, a new control of the same
// class is not taken for the freed one).
#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdbcomb.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/datetime/vcmonthcalendar.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/stdctrls.h"
#include "gui/timers.h"
#include "tests/gui/gui_support.h"
#include "tests/platform/db/memdataset.h"

namespace {

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

// An edit whose own code goes on after its click, reading its members.
class TClickLogEdit : public TEdit {
 public:
  TClickLogEdit(TComponent* owner, std::vector<std::string>* log) : TEdit(owner), log_(log) {}
  using TEdit::SetText;

 protected:
  void Click() override {
    TEdit::Click();
    log_->push_back("after click on " + Text() + (FreeRequested() ? ", asked to go" : ""));
  }

 private:
  std::vector<std::string>* log_;
};

class Liveness : public ::testing::Test {
 public:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(20, 20, 420, 320);
    ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"Name", ftString, 12}, {"Day", ftDate}});
    ds->AddRow({"Ann", "2027-05-01"});
    ds->AddRow({"Bob", "2027-06-12"});
    ds->Open();
    source.SetDataSet(ds.get());
  }
  void TearDown() override {
    form.reset();
    guitest::Flush();
  }

  template <typename T>
  T* Place(int top, int height = 21) {
    auto* c = new T(form.get());
    c->SetParent(form.get());
    c->SetBounds(10, top, 180, height);
    return c;
  }
  void Show(TWinControl* focus) {
    form->Show();
    if (focus) focus->SetFocus();
    guitest::Flush();
  }
  // A key on c; then, with a modifier, an unused key on its form lets the
  // modifier go again (its release alone does not reach the program).
  static void Press(TWinControl* c, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* form = c->GetParentForm()->Widget();
    guitest::TypeKey(c->Widget(), qt_key, mods);
    if (mods != Qt::NoModifier) guitest::TypeKey(form, Qt::Key_F24);
  }
  static void ClickMiddle(TControl* c) {
    TWinControl* host = dynamic_cast<TWinControl*>(c) ? static_cast<TWinControl*>(c) : c->Parent();
    QPoint at = host == c ? QPoint(c->Width() / 2, c->Height() / 2)
                          : QPoint(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2);
    guitest::Click(host->Widget(), at);
  }

  std::unique_ptr<TForm> form;
  std::unique_ptr<TMemDataSet> ds;
  TDataSource source{nullptr};
};

// The freeing cases met with real input: each handler frees its control
// while the control's own handling of the input is still under way.
TEST_F(Liveness, ControlsFreedInTheMiddleOfTheirOwnInputGoOnceItIsHandled) {
  struct Case {
    const char* what;
    // Places the control, hands it its freeing handler, shows the form.
    std::function<TControl*(Liveness&, std::function<void()>)> arm;
    std::function<void(Liveness&, TControl*)> drive;
  } cases[] = {
      {"month calendar, mouse down",
       [](Liveness& t, std::function<void()> free) {
         auto* cal = t.Place<TvcMonthCalendar>(10, 180);
         cal->OnMouseDown = [free](TObject*, TMouseButton, TShiftState, Integer, Integer, Integer, Integer,
                                   Integer) { free(); };
         t.Show(nullptr);
         return cal;
       },
       [](Liveness&, TControl* c) { ClickMiddle(c); }},
      {"DB combo box, drop-down by Alt+Down",
       [](Liveness& t, std::function<void()> free) {
         auto* combo = t.Place<TvcDBComboBox>(10);
         combo->Items()->Add("Yes");
         combo->Items()->Add("No");
         combo->OnDropDown = [free](TObject*) { free(); };
         t.Show(combo);
         return combo;
       },
       [](Liveness&, TControl* c) { Press(static_cast<TWinControl*>(c), Qt::Key_Down, Qt::AltModifier); }},
      {"date/time picker, drop-down by Alt+Down",
       [](Liveness& t, std::function<void()> free) {
         auto* picker = t.Place<TvcDBDateTimePicker>(10);
         picker->SetDataSource(&t.source);
         picker->SetDataField("Day");
         picker->OnDropDown = [free](TObject*) { free(); };
         t.Show(picker);
         return picker;
       },
       [](Liveness&, TControl* c) { Press(static_cast<TWinControl*>(c), Qt::Key_Down, Qt::AltModifier); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TControl* control = nullptr;
    control = c.arm(*this, [&] { delete control; });
    TWeakRef<TControl> weak = control;
    c.drive(*this, control);
    EXPECT_FALSE(weak) << "freed once the input was handled";
    TearDown();
    SetUp();
  }
}

// A click that frees its edit and makes another of the same class: the freed
// edit's own code after the click still meets the freed edit (not the new
// one in its place), and the new one stays.
TEST_F(Liveness, AControlMadeByTheHandlerThatFreedItsClassmateIsNotTakenForIt) {
  std::vector<std::string> log;
  auto* old_edit = new TClickLogEdit(form.get(), &log);
  old_edit->SetParent(form.get());
  old_edit->SetBounds(10, 10, 180, 21);
  old_edit->SetText("old");
  TClickLogEdit* new_edit = nullptr;
  old_edit->OnClick = [&](TObject*) {
    delete old_edit;
    new_edit = new TClickLogEdit(form.get(), &log);
    new_edit->SetParent(form.get());
    new_edit->SetBounds(10, 40, 180, 21);
    new_edit->SetText("new");
  };
  TWeakRef<TControl> old_ref = old_edit;
  Show(nullptr);
  guitest::Click(old_edit->Widget(), QPoint(5, 5));
  EXPECT_EQ(log, std::vector<std::string>{"after click on old, asked to go"});
  EXPECT_FALSE(old_ref);
  ASSERT_NE(new_edit, nullptr);
  TWeakRef<TControl> new_ref = new_edit;
  guitest::Flush();
  EXPECT_TRUE(new_ref);
  EXPECT_EQ(new_edit->Text(), "new");
}

// A bound edit that frees itself on the change a button's Next brings: the
// move completes (AfterScroll fires) and the other controls show the record.
TEST_F(Liveness, AFreedBoundEditLetsTheDatasetMoveOn) {
  auto* name = Place<TDBEdit>(10);
  name->SetDataSource(&source);
  name->SetDataField("Name");
  auto* other = Place<TDBEdit>(40);
  other->SetDataSource(&source);
  other->SetDataField("Name");
  auto* next = Place<TButton>(80, 25);
  next->SetCaption("Next");
  next->OnClick = [&](TObject*) { ds->Next(); };
  int scrolled = 0;
  ds->AfterScroll = [&](TDataSet*) { ++scrolled; };
  name->OnChange = [&](TObject*) { delete name; };
  TWeakRef<TControl> name_ref = name;
  Show(nullptr);
  ClickMiddle(next);
  EXPECT_FALSE(name_ref);
  EXPECT_EQ(scrolled, 1);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bob");
  EXPECT_EQ(other->Text(), "Bob");
}

// A control freed from each kind of handler, by real input: it is gone once
// the input is handled, and its own code after the handler ran on it whole
// (the sanitizer run sees any touch of freed memory).
TEST_F(Liveness, AControlFreedFromAnyKindOfHandlerGoesAfterTheDelivery) {
  enum Kind { kMouse, kKey, kKeyPress, kEnter, kExit, kChange, kTimer, kDropDown, kCloseUp, kDataChange };
  struct Case {
    Kind kind;
    const char* what;
  } cases[] = {{kMouse, "mouse down"}, {kKey, "key down"},   {kKeyPress, "key press"},
               {kEnter, "focus in"},   {kExit, "focus out"}, {kChange, "change"},
               {kTimer, "timer it owns"}, {kDropDown, "drop-down"}, {kCloseUp, "close-up"},
               {kDataChange, "data change"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* other = Place<TEdit>(200);
    TWinControl* victim = nullptr;
    auto free = [&] { delete victim; };
    bool fired = false;
    auto notify = [&](TObject*) {
      fired = true;
      free();
    };
    TvcDBComboBox* combo = nullptr;
    TCustomEdit* edit = nullptr;
    TTimer* timer = nullptr;
    if (c.kind == kDropDown || c.kind == kCloseUp) {
      victim = combo = Place<TvcDBComboBox>(10);
      combo->Items()->Add("Yes");
      combo->Items()->Add("No");
      if (c.kind == kDropDown) combo->OnDropDown = notify;
      else combo->OnCloseUp = [&](TObject* s, bool) { notify(s); };
    } else if (c.kind == kDataChange) {
      auto* bound = Place<TDBEdit>(10);
      bound->SetDataSource(&source);
      bound->SetDataField("Name");
      victim = edit = bound;
      source.OnDataChange = [&](TObject* s, TField*) { notify(s); };
    } else {
      victim = edit = Place<TEdit>(10);
    }
    switch (c.kind) {
      case kMouse: edit->OnMouseDown = [&](TObject* s, TMouseButton, TShiftState, Integer, Integer) { notify(s); }; break;
      case kKey: edit->OnKeyDown = [&](TObject* s, Word&, TShiftState) { notify(s); }; break;
      case kKeyPress: edit->OnKeyPress = [&](TObject* s, char&) { notify(s); }; break;
      case kEnter: edit->OnEnter = notify; break;
      case kExit: edit->OnExit = notify; break;
      case kChange: edit->OnChange = notify; break;
      case kTimer:
        timer = new TTimer(edit);
        timer->SetInterval(1);
        timer->SetOnTimer(notify);
        break;
      default: break;
    }
    TWeakRef<TControl> ref = victim;
    Show(c.kind == kEnter ? other : victim);
    switch (c.kind) {
      case kMouse: guitest::Click(edit->Widget(), QPoint(5, 5)); break;
      case kKey: case kKeyPress: case kChange: guitest::TypeKey(edit->Widget(), Qt::Key_A, Qt::NoModifier, "a"); break;
      case kEnter: guitest::Click(edit->Widget(), QPoint(5, 5)); break;
      case kExit: guitest::Click(other->Widget(), QPoint(5, 5)); break;
      case kTimer: guitest::ProcessUntil([&] { return fired; }); break;
      case kDropDown: Press(combo, Qt::Key_Down, Qt::AltModifier); break;
      case kCloseUp:
        Press(combo, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(combo->IsDroppedDown());
        Press(combo, Qt::Key_Escape);
        break;
      case kDataChange: ds->Next(); break;
    }
    guitest::Flush();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(ref);
    source.OnDataChange = nullptr;
    TearDown();
    SetUp();
  }
}

// A handler inside a modal window frees controls long before the window's
// session (one dispatch) ends: they leave the screen and their parent at
// once, and weak references let go of them; they are freed when it ends.
TEST_F(Liveness, ControlsFreedInsideAModalSessionLeaveTheScreenAtOnce) {
  struct Case {
    const char* name;
    bool on_dialog;  // else on the form under the dialog
    bool by_free;    // Free, else delete
  };
  const Case cases[] = {{"freed on the dialog", true, true},
                        {"deleted on the dialog", true, false},
                        {"freed on the form underneath", false, true}};
  Show(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = std::make_unique<TForm>(nullptr);
    dialog->SetBounds(60, 60, 300, 200);
    TWinControl* home = c.on_dialog ? static_cast<TWinControl*>(dialog.get()) : form.get();
    auto* victim = new TEdit(home);
    victim->SetParent(home);
    victim->SetBounds(10, 10, 120, 21);
    auto* button = new TButton(dialog.get());
    button->SetParent(dialog.get());
    button->SetBounds(10, 60, 90, 25);
    button->OnClick = [&](TObject*) {
      if (c.by_free) TComponent::Free(victim);
      else delete victim;
    };
    TWeakRef<TControl> ref = victim;
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      QPointer<QWidget> widget = victim->Widget();
      ASSERT_TRUE(widget && widget->isVisible());
      guitest::Click(button->Widget(), QPoint(5, 5));
      guitest::Flush();
      EXPECT_FALSE(ref);
      EXPECT_TRUE(!widget || !widget->isVisible());
      bool still_there = false;
      for (int i = 0; i < home->ControlCount(); ++i)
        if (home->Controls(i) == static_cast<TControl*>(victim)) still_there = true;
      EXPECT_FALSE(still_there);
      f.SetModalResult(mrCancel);
    });
    dialog->ShowModal();
    guitest::Flush();
    EXPECT_TRUE(script.Failures().empty());
  }
}

}  // namespace
