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
  // Row<&TRowsForm::box>() fills this during Build. That row gives no name, so the panel is called
  // "box" after the member, and later rows find it with In("box").
  TPanel* box = nullptr;
  // A row's number is used directly as the index, so numbers 1 to 3 have a slot, slot 0 stays
  // null, and a row numbered 4 has to be refused.
  std::array<TEdit*, 4> edits{};
};

// The checks run inside the callback, where they push messages into failures rather than use
// gtest's macros. The run's status and the collected messages are asserted once RunWindows has
// returned, so one run can report several broken checks.
TEST(Layout, BuildsEachRowOnItsParentAndTabFollowsTheRows) {
  auto r = RunWindows([](Failures& failures) {
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    TForm form(nullptr);
    form.SetBounds(10, 10, 400, 300);
    TDataSource source(&form);
    // Rows name a source by its place in this list, counted from 1: Source(1) is the first entry.
    TLayout layout(&form, {&source});
    TPanel* box = nullptr;
    TEdit *first = nullptr, *second = nullptr, *third = nullptr;
    TDBEdit* bound = nullptr;
    TLabel* caption = nullptr;
    TCheckBox* agree = nullptr;
    TButton *off = nullptr, *gone = nullptr, *corner = nullptr;
    TPageControl* pages = nullptr;
    TTabSheet *one = nullptr, *two = nullptr;
    // A parent has to come before the rows that sit on it, as "Box" and "Pages" do here, because
    // In() finds just what is already built. A row with no In() lands on the form itself.
    layout.Build({
        Row(Into(box)).Named("Box").At(8, 8).Size(300, 120).Caption(""),
        Row(Into(caption)).In("Box").At(4, 4).Caption("A caption of some length").Flags(lfBold),
        // Placed right to left: Tab follows the rows, not the places.
        Row(Into(first)).Named("First").In("Box").At(200, 24).Size(80, 21),
        Row(Into(second)).Named("Second").In("Box").At(100, 24).Size(80, 21),
        Row(Into(bound)).Named("Bound").In("Box").At(4, 24).Size(80, 21).Field("LastN").Source(1),
        Row(Into(off)).Named("Off").In("Box").At(4, 60).Size(60, 25).Caption("Off").Flags(lfDisabled),
        Row(Into(gone)).Named("Gone").In("Box").At(70, 60).Size(60, 25).Caption("Gone").Flags(lfHidden),
        Row(Into(agree)).Named("Agree").In("Box").At(140, 60).Size(100, 17).Caption("Agree").Hint("Tick to agree")
            .Flags(lfChecked),
        Row(Into(third)).Named("Third").At(8, 140).Size(80, 21),
        Row(Into(corner)).Named("Corner").At(320, 260).Size(70, 25).Caption("Corner").Anchors({akRight, akBottom}),
        Row(Into(pages)).Named("Pages").Size(0, 40).Align(alBottom),
        Row(Into(one)).Named("One").In("Pages").Caption("Page one"),
        Row(Into(two)).Named("Two").In("Pages").Caption("Page two"),
    });
    form.Show();
    guitest::Flush();

    // Third has no In(), so its parent is the form, while First names the panel.
    check(first->Parent() == box && third->Parent() == &form, "each control on the parent its row names");
    check(box->Left() == 8 && box->Top() == 8 && box->Width() == 300 && box->Height() == 120 && first->Left() == 200,
          "a control in the place its row gives");
    // The label's row gives no Size(), so a width above 100 has to come from measuring the
    // caption.
    check(caption->Width() > 100 && caption->Caption() == "A caption of some length" &&
              caption->Font()->Style().Contains(fsBold),
          "a label given no size fits its caption, bold");
    check(bound->DataSource() == &source && bound->DataField() == "LastN", "a data-aware control bound to its field");
    // The row sets just the hint's text; Build has to turn ShowHint on as well, or the hint would
    // be stored but not shown.
    check(agree->Checked() && agree->Hint() == "Tick to agree" && agree->ShowHint(), "checked, with its hint shown");
    check(!off->Enabled() && !gone->Visible(), "disabled and hidden");
    // The row asks for a width of 0 and a height of 40. Aligning to the bottom stretches the width
    // to the client area, so the 0 is not kept.
    check(pages->Align() == alBottom && pages->Width() == form.ClientWidth(), "aligned to the bottom");
    // Pages() counts from 0, so Pages(1) is the second sheet. Parent and owner differ here: the
    // sheet sits on the page control but belongs to the form, as the controls of other rows do.
    check(pages->PageCount() == 2 && pages->Pages(1) == two && two->Caption() == "Page two" && two->Owner() == &form,
          "pages on their page control, owned by the window");

    // The corner button keeps its distance to the right and bottom edges.
    const Integer right = form.ClientWidth() - corner->Left(), bottom = form.ClientHeight() - corner->Top();
    // The window grows by 100 across and 60 down. A button left at 320, 260 would now be 100 and
    // 60 farther from those edges. The distances were measured from the client area before the
    // change, so the size of the window's frame does not matter.
    form.SetBounds(10, 10, 500, 360);
    guitest::Flush();
    check(form.ClientWidth() - corner->Left() == right && form.ClientHeight() - corner->Top() == bottom,
          "anchored to the right and bottom");

    // The walk starts on a known control, so the expected order does not depend on where the focus
    // was when the window opened.
    first->SetFocus();
    guitest::Flush();
    std::string order = Screen()->ActiveControl() ? Screen()->ActiveControl()->Name() : "?";
    // Four Tabs from First pass through Second, Bound, Agree and Third. Off is disabled and Gone
    // is hidden, so both are skipped though their rows stand between Bound and Agree. Going by
    // place would give another order, as First is at 200, Second at 100 and Bound at 4.
    for (int i = 0; i < 4; ++i) {
      guitest::TypeKey(Screen()->ActiveControl()->Widget(), Qt::Key_Tab);
      // The focus change has to be handled before the active control's name is read, or the order
      // would lag a key behind.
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
    // The panel is built once, by its own call, since the numbered rows below all sit on this same
    // parent.
    layout.Build(Row<&TRowsForm::box>().Size(300, 200));
    // Build replaces "#" with the number in names and in field names alike: for number 2, "Edit#"
    // becomes "Edit2" and "Field#" becomes "Field2". The parent's name has no "#", so it stays
    // "box" in each round.
    const std::vector<TLayoutRow> row = {
        Row<TLabel>().Named("Caption#").In("box").At(4, 10).Caption("Slot"),
        Row<&TRowsForm::edits>().Named("Edit#").In("box").At(60, 8).Size(80, 21),
        Row<TDBEdit>().Named("Bound#").In("box").At(150, 8).Size(80, 21).Field("Field#").Source(2),
    };
    // The last argument moves the whole group down by 30 a round: the edit at 8 lands at 8, 38 and
    // 68 for numbers 1, 2 and 3.
    for (int n = 1; n <= 3; ++n) layout.Build(row, n, 0, (n - 1) * 30);
    if (!form.box || form.box->Name() != "box") failures.push_back("the panel kept in its member, named after it");
    if (form.edits[0] != nullptr) failures.push_back("index 0 is no row's number");
    for (int n = 1; n <= 3; ++n) {
      const std::string num = std::to_string(n);
      TEdit* e = form.edits[static_cast<std::size_t>(n)];
      if (!e || e->Name() != "Edit" + num || e->Top() != 8 + (n - 1) * 30 || e->Parent() != form.box)
        failures.push_back("edit " + num + " named, placed and kept at its number");
      // These rows name a type and no member, so the control can be reached just by its built
      // name. The cast gives null both for a missing control and for one of another type.
      auto* bound = dynamic_cast<TDBEdit*>(layout.Find("Bound" + num));
      if (!bound || bound->DataField() != "Field" + num || bound->DataSource() != &second)
        failures.push_back("edit " + num + " bound to its numbered field of the second source");
    }
    // Each Build adds its controls after those of the earlier ones, so the numbers stay together.
    // The labels do not appear, since the list holds windowed controls and a label is not one.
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
    // Gives the cases a parent that exists and a name already in use, so that each row below is
    // refused for its own reason and not for a missing "Box".
    layout.Build({Row(Into(box)).Named("Box").Size(100, 100), Row<TEdit>().Named("Taken").In("Box").Size(50, 21)});
    struct Case {
      TLayoutRow row;
      const char* message;
    };
    // Each message is compared whole. It names the row by its built name, with the number already
    // in place ("Edit4"), or by its type when the row has no name. Source(2) fails because the
    // layout was given one source.
    const std::vector<Case> cases = {
        {Row<TEdit>().Named("Orphan").In("Later").Size(50, 21),
         "Layout of \"Orphan\": no parent \"Later\" built before it"},
        {Row<TButton>().Named("Plain").In("Box").Size(50, 21).Caption("Go").Field("LastN"),
         "Layout of \"Plain\": a TButton has no data field"},
        {Row<TCheckBox>().In("Box").Size(50, 17).Caption("Tick").Glyph("GL_PRINT"),
         "Layout of an unnamed TCheckBox: a TCheckBox takes no glyph"},
        {Row<TEdit>().Named("Ticked").In("Box").Size(50, 21).Flags(lfChecked),
         "Layout of \"Ticked\": a TEdit cannot be checked"},
        {Row<TButton>().Named("Fixed").In("Box").Size(50, 21).Flags(lfReadOnly),
         "Layout of \"Fixed\": a TButton cannot be read-only"},
        {Row<TTabSheet>().Named("Loose").In("Box").Caption("Page"),
         "Layout of \"Loose\": a page needs a page control as its parent"},
        {Row<TEdit>().Named("Box").Size(50, 21), "Layout of \"Box\": the name is taken"},
        {Row<TDBEdit>().Named("Third").In("Box").Size(50, 21).Field("LastN").Source(2),
         "Layout of \"Third\": no data source 2"},
        {Row<TEdit>().Named("Unbound").In("Box").Size(50, 21).Source(1),
         "Layout of \"Unbound\": a TEdit has no data source"},
        // The window's arrays hold 4 (0 to 3): a row numbered 4 has no place.
        {Row<&TRowsForm::edits>().Named("Edit#").In("Box").Size(50, 21),
         "Layout of \"Edit4\": the window has no place to keep it"},
    };
    // Taken after the valid rows are built. Both counts are needed: a control made and then
    // abandoned might be owned by the form without having reached the panel.
    const int components = form.ComponentCount(), children = box->ControlCount();
    for (const Case& c : cases) {
      // Stands as the message when a row is accepted, so a missing refusal fails the comparison
      // below just as a wrong text does.
      std::string message = "(nothing raised)";
      try {
        // Just the row with "#" needs a number, and 4 is the first past the end of the array. The
        // others are built with 0.
        layout.Build(c.row, c.row.name == "Edit#" ? 4 : 0);
      } catch (const ELayoutError& e) {
        message = e.what();
      }
      if (message != c.message) failures.push_back("expected \"" + std::string(c.message) + "\", got " + message);
    }
    // Compared once after all the cases, so anything left behind by one of them shows, though not
    // which one.
    if (form.ComponentCount() != components || box->ControlCount() != children)
      failures.push_back("a refused row left a control behind");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
