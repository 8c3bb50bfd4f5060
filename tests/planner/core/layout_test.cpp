// Windows built from a table of rows: each control on the parent its row
// names, in its place, with its caption, field, hint and state, Tab going
// through them in the order of the rows; rows repeated once a number into
// the window's arrays; and rows that cannot be built refused with a clear
// message before anything is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gui/tabctrls.h"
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

// A window keeping some of its controls in members, one of them an array.
struct TRowsForm : TForm {
  using TForm::TForm;
  TPanel* box = nullptr;
  std::array<TEdit*, 4> edits{};
};

TEST(Layout, BuildsEachRowOnItsParentAndTabFollowsTheRows) {
  auto r = RunWindows([](Failures& failures) {
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    TForm form(nullptr);
    form.SetBounds(10, 10, 400, 300);
    TDataSource source(&form);
    TLayout layout(&form, {&source});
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
        {Into(caption), "", "Box", 4, 4, 0, 0, "A caption of some length", {}, 0, nullptr, lfBold},
        // Placed right to left: Tab follows the rows, not the places.
        {Into(first), "First", "Box", 200, 24, 80, 21},
        {Into(second), "Second", "Box", 100, 24, 80, 21},
        {Into(bound), "Bound", "Box", 4, 24, 80, 21, nullptr, "LastN", 1},
        {Into(off), "Off", "Box", 4, 60, 60, 25, "Off", {}, 0, nullptr, lfDisabled},
        {Into(gone), "Gone", "Box", 70, 60, 60, 25, "Gone", {}, 0, nullptr, lfHidden},
        {Into(agree), "Agree", "Box", 140, 60, 100, 17, "Agree", {}, 0, "Tick to agree", lfChecked},
        {Into(third), "Third", "", 8, 140, 80, 21},
        {Into(corner), "Corner", "", 320, 260, 70, 25, "Corner", {}, 0, nullptr, 0, nullptr, alNone,
         {akRight, akBottom}},
        {Into(pages), "Pages", "", 0, 0, 0, 40, nullptr, {}, 0, nullptr, 0, nullptr, alBottom},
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

TEST(Layout, RepeatsRowsOnceANumberIntoTheWindowsMembers) {
  auto r = RunWindows([](Failures& failures) {
    TRowsForm form(nullptr);
    TDataSource first(&form), second(&form);
    TLayout layout(&form, {&first, &second});
    layout.Build({Into<&TRowsForm::box>(), "Box", "", 0, 0, 300, 200});
    const std::vector<TLayoutRow> row = {
        {Kind<TLabel>(), "Caption#", "Box", 4, 10, 0, 0, "Slot"},
        {Into<&TRowsForm::edits>(), "Edit#", "Box", 60, 8, 80, 21},
        {Kind<TDBEdit>(), "Bound#", "Box", 150, 8, 80, 21, nullptr, "Field#", 2},
    };
    for (int n = 1; n <= 3; ++n) layout.Build(row, n, 0, (n - 1) * 30);
    if (!form.box || form.box->Name() != "Box") failures.push_back("the panel kept in its member");
    if (form.edits[0] != nullptr) failures.push_back("index 0 is no row's number");
    for (int n = 1; n <= 3; ++n) {
      const std::string num = std::to_string(n);
      TEdit* e = form.edits[static_cast<std::size_t>(n)];
      if (!e || e->Name() != "Edit" + num || e->Top() != 8 + (n - 1) * 30 || e->Parent() != form.box)
        failures.push_back("edit " + num + " named, placed and kept at its number");
      auto* bound = dynamic_cast<TDBEdit*>(layout.Find("Bound" + num));
      if (!bound || bound->DataField() != "Field" + num || bound->DataSource() != &second)
        failures.push_back("edit " + num + " bound to its numbered field of the second source");
    }
    std::string order;
    for (TWinControl* w : form.box->GetTabOrderList()) order += w->Name() + " ";
    if (order != "Edit1 Bound1 Edit2 Bound2 Edit3 Bound3 ")
      failures.push_back("tab order by number, then by row: " + order);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(Layout, RefusesARowThatCannotBeBuiltBeforeMakingAnything) {
  auto r = RunWindows([](Failures& failures) {
    TRowsForm form(nullptr);
    TDataSource source(&form);
    TLayout layout(&form, {&source});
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
        {{Kind<TCheckBox>(), "", "Box", 0, 0, 50, 17, "Tick", {}, 0, nullptr, 0, "GL_PRINT"},
         "Layout of an unnamed TCheckBox: a TCheckBox takes no glyph"},
        {{Kind<TEdit>(), "Ticked", "Box", 0, 0, 50, 21, nullptr, {}, 0, nullptr, lfChecked},
         "Layout of \"Ticked\": a TEdit cannot be checked"},
        {{Kind<TButton>(), "Fixed", "Box", 0, 0, 50, 21, nullptr, {}, 0, nullptr, lfReadOnly},
         "Layout of \"Fixed\": a TButton cannot be read-only"},
        {{Kind<TTabSheet>(), "Loose", "Box", 0, 0, 0, 0, "Page"},
         "Layout of \"Loose\": a page needs a page control as its parent"},
        {{Kind<TEdit>(), "Box", "", 0, 0, 50, 21}, "Layout of \"Box\": the name is taken"},
        {{Kind<TDBEdit>(), "Third", "Box", 0, 0, 50, 21, nullptr, "LastN", 2},
         "Layout of \"Third\": no data source 2"},
        {{Kind<TEdit>(), "Unbound", "Box", 0, 0, 50, 21, nullptr, {}, 1},
         "Layout of \"Unbound\": a TEdit has no data source"},
        // The window's arrays hold 4 (0 to 3): a row numbered 4 has no place.
        {{Into<&TRowsForm::edits>(), "Edit#", "Box", 0, 0, 50, 21}, "Layout of \"Edit4\": the window has no place to keep it"},
    };
    const int components = form.ComponentCount(), children = box->ControlCount();
    for (const Case& c : cases) {
      std::string message = "(nothing raised)";
      try {
        layout.Build(c.row, c.row.name == "Edit#" ? 4 : 0);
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
