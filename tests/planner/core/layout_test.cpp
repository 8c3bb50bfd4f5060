// Windows built from a table of rows: each control on the parent its row
// names, in its place, with its caption, field, hint and state, Tab going
// through them in the order of the rows; and rows that cannot be built
// refused with a clear message before anything is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/comctrls.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"
#include "planner/core/layout.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"

namespace {

using namespace planner;
using plannertest::RunWindows;

using Failures = std::vector<std::string>;

TEST(Layout, BuildsEachRowOnItsParentAndTabFollowsTheRows) {
  auto r = RunWindows([](Failures& failures) {
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    TForm form(nullptr);
    form.SetBounds(10, 10, 400, 300);
    TDataSource source(&form);
    TLayout layout(&form);
    TPanel* box = nullptr;
    TEdit *first = nullptr, *second = nullptr, *third = nullptr;
    TDBEdit* bound = nullptr;
    TLabel* caption = nullptr;
    TCheckBox* agree = nullptr;
    TButton *off = nullptr, *gone = nullptr, *corner = nullptr;
    TPageControl* pages = nullptr;
    TTabSheet *one = nullptr, *two = nullptr;
    layout.Build({
        {Into(box), "Box", "", 8, 8, 300, 120, ""},
        {Into(caption), "", "Box", 4, 4, 0, 0, "A caption of some length", {}, nullptr, nullptr, lfBold},
        // Placed right to left: Tab follows the rows, not the places.
        {Into(first), "First", "Box", 200, 24, 80, 21},
        {Into(second), "Second", "Box", 100, 24, 80, 21},
        {Into(bound), "Bound", "Box", 4, 24, 80, 21, nullptr, "LastN", &source},
        {Into(off), "Off", "Box", 4, 60, 60, 25, "Off", {}, nullptr, nullptr, lfDisabled},
        {Into(gone), "Gone", "Box", 70, 60, 60, 25, "Gone", {}, nullptr, nullptr, lfHidden},
        {Into(agree), "Agree", "Box", 140, 60, 100, 17, "Agree", {}, nullptr, "Tick to agree", lfChecked},
        {Into(third), "Third", "", 8, 140, 80, 21},
        {Into(corner), "Corner", "", 320, 260, 70, 25, "Corner", {}, nullptr, nullptr, 0, nullptr, alNone,
         {akRight, akBottom}},
        {Into(pages), "Pages", "", 0, 0, 0, 40, nullptr, {}, nullptr, nullptr, 0, nullptr, alBottom},
        {Into(one), "One", "Pages", 0, 0, 0, 0, "Page one"},
        {Into(two), "Two", "Pages", 0, 0, 0, 0, "Page two"},
    });
    form.Show();
    guitest::Flush();

    check(first->Parent() == box && third->Parent() == &form, "each control on the parent its row names");
    check(box->Left() == 8 && box->Top() == 8 && box->Width() == 300 && box->Height() == 120 && first->Left() == 200,
          "a control in the place its row gives");
    check(caption->Width() > 100 && caption->Caption() == "A caption of some length" &&
              caption->Font()->Style().Contains(fsBold),
          "a label given no size fits its caption, bold");
    check(bound->DataSource() == &source && bound->DataField() == "LastN", "a data-aware control bound to its field");
    check(agree->Checked() && agree->Hint() == "Tick to agree" && agree->ShowHint(), "checked, with its hint shown");
    check(!off->Enabled() && !gone->Visible(), "disabled and hidden");
    check(pages->Align() == alBottom && pages->Width() == form.ClientWidth(), "aligned to the bottom");
    check(pages->PageCount() == 2 && pages->Pages(1) == two && two->Caption() == "Page two" && two->Owner() == &form,
          "pages on their page control, owned by the window");

    // The corner button keeps its distance to the right and bottom edges.
    const Integer right = form.ClientWidth() - corner->Left(), bottom = form.ClientHeight() - corner->Top();
    form.SetBounds(10, 10, 500, 360);
    guitest::Flush();
    check(form.ClientWidth() - corner->Left() == right && form.ClientHeight() - corner->Top() == bottom,
          "anchored to the right and bottom");

    first->SetFocus();
    guitest::Flush();
    std::string order = Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : "?";
    for (int i = 0; i < 4; ++i) {
      guitest::TypeKey(Screen()->ActiveControl()->Widget(), Qt::Key_Tab);
      guitest::Flush();
      order += " " + (Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : std::string("?"));
    }
    check(order == "First Second Bound Agree Third", "Tab order: " + order);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(Layout, RefusesARowThatCannotBeBuiltBeforeMakingAnything) {
  auto r = RunWindows([](Failures& failures) {
    TForm form(nullptr);
    TLayout layout(&form);
    TPanel* box = nullptr;
    layout.Build({{Into(box), "Box", "", 0, 0, 100, 100}, {Kind<TEdit>(), "Taken", "Box", 0, 0, 50, 21}});
    struct Case {
      TLayoutRow row;
      const char* message;
    };
    const std::vector<Case> cases = {
        {{Kind<TEdit>(), "Orphan", "Later", 0, 0, 50, 21}, "Layout of \"Orphan\": no parent \"Later\" built before it"},
        {{Kind<TButton>(), "Plain", "Box", 0, 0, 50, 21, "Go", "LastN"},
         "Layout of \"Plain\": a TButton has no data field"},
        {{Kind<TCheckBox>(), "", "Box", 0, 0, 50, 17, "Tick", {}, nullptr, nullptr, 0, "GL_PRINT"},
         "Layout of an unnamed TCheckBox: a TCheckBox takes no glyph"},
        {{Kind<TEdit>(), "Ticked", "Box", 0, 0, 50, 21, nullptr, {}, nullptr, nullptr, lfChecked},
         "Layout of \"Ticked\": a TEdit cannot be checked"},
        {{Kind<TButton>(), "Fixed", "Box", 0, 0, 50, 21, nullptr, {}, nullptr, nullptr, lfReadOnly},
         "Layout of \"Fixed\": a TButton cannot be read-only"},
        {{Kind<TTabSheet>(), "Loose", "Box", 0, 0, 0, 0, "Page"},
         "Layout of \"Loose\": a page needs a page control as its parent"},
        {{Kind<TEdit>(), "Box", "", 0, 0, 50, 21}, "Layout of \"Box\": the name is taken"},
    };
    const int components = form.ComponentCount(), children = box->ControlCount();
    for (const Case& c : cases) {
      std::string message = "(nothing raised)";
      try {
        layout.Build(c.row);
      } catch (const ELayoutError& e) {
        message = e.what();
      }
      if (message != c.message) failures.push_back("expected \"" + std::string(c.message) + "\", got " + message);
    }
    if (form.ComponentCount() != components || box->ControlCount() != children)
      failures.push_back("a refused row left a control behind");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
