// The navigator driven by mouse clicks on its buttons over a library table:
// what each button does and when it is enabled, auto-repeat on the manual
// clock, bookmarks, the delete confirmation, layout and the dialog buttons.
#include "controls/dialogs/vcnavigator.h"

#include <gtest/gtest.h>

#include "controls/base/vcintl.h"
#include "controls/dialogs/vcfilter.h"
#include "controls/dialogs/vclocate.h"
#include "controls/grid/vcsearchtimer.h"
#include "gui/dialogs.h"
#include "gui/images.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"

namespace {

using ctltest::LibraryTables;

// Puts a navigator on a form over a five-row table and drives it with mouse events sent to the
// navigator's widget. The helpers turn a button style into a point at that button's centre, and
// the tests then read the result from the dataset's cursor and state or from the buttons
// themselves. Auto-repeat runs on a manual clock shared through TvcSearchTimer, which TearDown
// switches off. The speed button tests at the end need no table and build their own form.
class Navigator : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("guests", {{"Name", ftString, 20}});
    table->Open();
    for (const char* name : {"Anna", "Bob", "Carl", "Dora", "Emil"}) {
      table->Append();
      table->FieldByName("Name")->SetAsString(name);
      table->Post();
    }
    table->First();
    MakeForm(table);
    form->SetBounds(0, 0, 420, 120);
    // The form owns the navigator, so the fixture does not delete it.
    nav = new TvcDBNavigator(form.get());
    nav->SetParent(form.get());
    // The width of 1 is a mere starting value: the navigator widens to fit its buttons, 14 of 25
    // pixels, which the form's 420 leaves room for.
    nav->SetBounds(4, 4, 1, 25);
    nav->SetDataSource(source);
    form->Show();
    // The default buttons come with the window, so the handle must exist before a test looks for a
    // button.
    nav->HandleNeeded();
  }
  void TearDown() override {
    // The clock setting is static and would carry over into later tests. Resetting it here also
    // covers a test that stops early.
    TvcSearchTimer::UseManualClock(false);
    LibraryTables::TearDown();
  }

  // Searches by style, since positions change as buttons are added. It gives null when no button
  // has the style; the helpers below use the result directly, so a test must ask for a style that
  // is present.
  TvcNavButton* Button(TvcNavButtonStyle style) {
    for (Integer i = 0; i < nav->Buttons()->Count(); ++i)
      if (nav->Buttons()->Items(i)->Style() == style) return nav->Buttons()->Items(i);
    return nullptr;
  }
  // In the navigator's coordinates, because the mouse events are sent to its widget.
  QPoint Centre(TvcNavButtonStyle style) {
    TvcNavButton* b = Button(style);
    return QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
  }
  // The move comes first, as with a real mouse, so the pointer is over the button before it is
  // pressed.
  void Click(TvcNavButtonStyle style) {
    guitest::Mouse(nav->Widget(), QEvent::MouseMove, Centre(style), Qt::NoButton, Qt::NoButton);
    guitest::Click(nav->Widget(), Centre(style));
  }
  // Leaves the mouse button down, so a test can let time pass before it calls Release.
  void Press(TvcNavButtonStyle style) {
    guitest::Mouse(nav->Widget(), QEvent::MouseMove, Centre(style), Qt::NoButton, Qt::NoButton);
    guitest::Mouse(nav->Widget(), QEvent::MouseButtonPress, Centre(style));
  }
  // Takes a point instead of a style, so that a test can also let go away from the button.
  void Release(QPoint at) { guitest::Mouse(nav->Widget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
  std::string Name() { return table->FieldByName("Name")->AsString(); }
  // "1" for every enabled button, "." for a disabled one, in style order.
  std::string States() {
    // Goes through the style values one by one, so the string follows the order of the enum and
    // not that of the buttons on screen. It needs a button for each style from nbsFirst to
    // nbsRestoreBookmark.
    std::string s;
    for (int st = nbsFirst; st <= nbsRestoreBookmark; ++st)
      s += Button(static_cast<TvcNavButtonStyle>(st))->Enabled() ? '1' : '.';
    return s;
  }

  TvcVDBTable* table = nullptr;
  TvcDBNavigator* nav = nullptr;
};

TEST_F(Navigator, DefaultButtonsComeWithTheWindowInTheirOrderWithHintsAndGlyphs) {
  // The order on screen differs from the enum's: the page buttons stand next to Prior and Next,
  // while their style values come after Refresh.
  const TvcNavButtonStyle order[] = {nbsFirst, nbsPriorPage, nbsPrior, nbsNext, nbsNextPage, nbsLast, nbsInsert,
                                     nbsDelete, nbsEdit, nbsPost, nbsCancel, nbsRefresh, nbsSaveBookmark,
                                     nbsRestoreBookmark};
  ASSERT_EQ(nav->Buttons()->Count(), 14);
  for (int i = 0; i < 14; ++i) {
    TvcNavButton* b = nav->Buttons()->Items(i);
    EXPECT_EQ(b->Style(), order[i]);
    EXPECT_EQ(b->Left(), 25 * i) << i;  // one row, no bevels
    EXPECT_EQ(b->Top(), 0);
    EXPECT_EQ(b->ImageIndex(), -1);  // the shared glyph
    EXPECT_EQ(b->ImageList(), NavigatorGlyphs());
    // The shared glyphs lie in pairs, the enabled image first. A style of value 3 would use image
    // 6 when enabled and 7 when disabled; the 36 images counted below make 18 such pairs.
    EXPECT_EQ(b->PaintImage(), 2 * order[i] + (b->Enabled() ? 0 : 1));
  }
  // The navigator fits its buttons.
  EXPECT_EQ(nav->Width(), 14 * 25);
  EXPECT_EQ(nav->Height(), 25);
  EXPECT_EQ(NavigatorGlyphs()->Count(), 36);
  EXPECT_EQ(Button(nbsNext)->Hint(), "Move to next record");
  EXPECT_EQ(Button(nbsNextPage)->Hint(), "Move forward 10 records");
  // The hints of the page buttons contain the step, so changing it must rewrite them.
  nav->SetMoveBy(3);
  EXPECT_EQ(Button(nbsPriorPage)->Hint(), "Move backward 3 records");
  // Valid indexes run from 0 to 13. One past the end, like a negative one below, raises instead of
  // returning null.
  EXPECT_THROW(nav->Buttons()->Items(14), EInvalidOperation);
  EXPECT_THROW(nav->Buttons()->VisibleButton(-1), EInvalidOperation);
}

TEST_F(Navigator, EveryButtonsStateFollowsTheDataset) {
  // Order: First Prior Next Last Insert Delete Edit Post Cancel Refresh PriorPage NextPage Save Restore.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* states;
  } cases[] = {
      {"on the first record", [&] { table->First(); }, "..11111..1.11."},
      {"in the middle", [&] { table->MoveBy(2); }, "1111111..1111."},
      {"on the last record", [&] { table->Last(); }, "11..111..11.1."},
      {"editing", [&] { table->Edit(); }, "11..11.1111.1."},
      {"after cancel", [&] { table->Cancel(); }, "1111111..1111."},
      {"read-only", [&] { table->Close(); table->SetReadOnly(true); table->Open(); }, "..11.......11."},
      {"closed", [&] { table->Close(); }, ".............."},
      {"empty", [&] { table->SetReadOnly(false); table->EmptyTable(); table->Open(); }, "....1.1..1..1."},
      {"no data source", [&] { nav->SetDataSource(nullptr); }, ".............."},
  };
  // The cases build on one another, so their order matters: "in the middle" moves two on from the
  // first record, and "editing" edits the last. After cancel the states equal those of the middle,
  // although the cursor had gone to the last record. Read-only turns off Refresh as well as the
  // editing buttons, and the empty table keeps Edit enabled but not Delete.
  for (auto& c : cases) {
    c.make();
    EXPECT_EQ(States(), c.states) << c.what;
  }
  // With no data source the navigator itself is disabled, not just its buttons.
  EXPECT_FALSE(nav->Enabled());
}

TEST_F(Navigator, ClicksMoveAndEditTheDataset) {
  // With a step of 2, NextPage goes from Bob to Dora and PriorPage back to Bob. The negative sign
  // does not swap the directions.
  nav->SetMoveBy(-2);  // pages by its absolute value
  struct Step {
    TvcNavButtonStyle button;
    const char* name;
    TDataSetState state;
  } steps[] = {
      {nbsNext, "Bob", dsBrowse},      {nbsNextPage, "Dora", dsBrowse}, {nbsPriorPage, "Bob", dsBrowse},
      {nbsLast, "Emil", dsBrowse},     {nbsPrior, "Dora", dsBrowse},    {nbsFirst, "Anna", dsBrowse},
      {nbsEdit, "Anna", dsEdit},       {nbsCancel, "Anna", dsBrowse},   {nbsInsert, "", dsInsert},
      {nbsCancel, "Emil", dsBrowse},   {nbsRefresh, "Emil", dsBrowse},
  };
  // Each step starts where the one before ended. Insert shows an empty name until it is cancelled,
  // and that cancel ends on Emil, the last record, although the insert began on Anna.
  for (const Step& s : steps) {
    Click(s.button);
    EXPECT_EQ(Name(), s.name) << NavButtonStyleName(s.button);
    EXPECT_EQ(table->State(), s.state) << NavButtonStyleName(s.button);
  }
  // An edit posted through the buttons stays.
  Click(nbsEdit);
  table->FieldByName("Name")->SetAsString("Emily");
  Click(nbsPost);
  EXPECT_EQ(table->State(), dsBrowse);
  // Moving away and back makes the name come from the stored record and not from what was just
  // typed.
  table->First();
  table->Last();
  EXPECT_EQ(Name(), "Emily");
}

TEST_F(Navigator, DeleteAsksFirstAndCancelKeepsTheRecord) {
  // One on from Anna, so Bob is the record in question.
  table->MoveBy(1);
  {
    // The block ends this script's life before the next one is created, so the two do not overlap.
    TScriptedDialogs script;
    script.Answer(mrCancel);
    Click(nbsDelete);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, "Delete record?");
    EXPECT_EQ(script.Messages()[0].type, mtConfirmation);
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(Name(), "Bob");
    // A second answer for a second question. Once Bob is deleted the cursor stands on Carl, the
    // record that followed him.
    script.Answer(mrOk);
    Click(nbsDelete);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(Name(), "Carl");
  }
  // Without the option nothing is asked (a scripted service would raise if asked).
  TScriptedDialogs silent;
  // The empty set takes out the option to confirm, so Carl is deleted at once and four records
  // become three.
  nav->SetOptions({});
  Click(nbsDelete);
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_TRUE(silent.Messages().empty());
}

TEST_F(Navigator, HoldingARepeatingButtonClicksAfterTheDelayThenAtTheInterval) {
  // Must come before the press, so that the repeat is timed by this clock and moves on only
  // through Advance.
  TvcSearchTimer::UseManualClock(true);
  Press(nbsNext);
  EXPECT_EQ(Name(), "Anna");  // the press alone does nothing
  // One unit short of the delay of 500 nothing has happened yet; the next unit brings the first
  // repeat.
  TvcSearchTimer::Advance(499);
  EXPECT_EQ(Name(), "Anna");
  TvcSearchTimer::Advance(1);
  EXPECT_EQ(Name(), "Bob");
  // From the first repeat on the interval is 100, checked the same way: 99 leaves Bob, one more
  // gives Carl.
  TvcSearchTimer::Advance(99);
  EXPECT_EQ(Name(), "Bob");
  TvcSearchTimer::Advance(1);
  EXPECT_EQ(Name(), "Carl");
  // The release over the button is the ordinary click.
  Release(Centre(nbsNext));
  EXPECT_EQ(Name(), "Dora");
  // A repeat still running would have moved on to Emil by now, so the release has ended it.
  TvcSearchTimer::Advance(1000);
  EXPECT_EQ(Name(), "Dora");

  // Leaving the button with the mouse held stops the repeat; the release
  // away from it does not click.
  Press(nbsPrior);
  TvcSearchTimer::Advance(500);
  EXPECT_EQ(Name(), "Carl");
  // The y of 60 is below the 25-pixel navigator, and the last argument tells the navigator that
  // the left button is still held.
  guitest::Mouse(nav->Widget(), QEvent::MouseMove, QPoint(Centre(nbsPrior).x(), 60), Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(Button(nbsPrior)->Repeating());
  TvcSearchTimer::Advance(1000);
  EXPECT_EQ(Name(), "Carl");
  // Had this counted as a click, Prior would have moved from Carl to Bob.
  Release(QPoint(Centre(nbsPrior).x(), 60));
  EXPECT_EQ(Name(), "Carl");

  // Buttons that do not repeat start no timer.
  Press(nbsEdit);
  EXPECT_FALSE(Button(nbsEdit)->Repeating());
  // Lets the button go again, so the test does not end with the mouse held down.
  Release(Centre(nbsEdit));
}

TEST_F(Navigator, RestoreBookmarkWaitsForASavedOneAndForgetsItWhenTheDatasetCloses) {
  EXPECT_FALSE(Button(nbsRestoreBookmark)->Enabled());
  table->MoveBy(1);
  Click(nbsSaveBookmark);
  // Saving is enough to enable Restore; the cursor need not move first.
  EXPECT_TRUE(Button(nbsRestoreBookmark)->Enabled());
  Click(nbsLast);
  // Checking the bookmark on every move leaves the cursor where it is.
  EXPECT_EQ(Name(), "Emil");
  // The ID is checked beside the name, so the cursor must really be on the fifth record.
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
  Click(nbsRestoreBookmark);
  EXPECT_EQ(Name(), "Bob");
  // Saving again replaces the bookmark.
  Click(nbsNext);
  // Next has moved from Bob to Carl, so Carl is saved now. Going to the first record before
  // restoring makes sure the restore does the moving.
  Click(nbsSaveBookmark);
  Click(nbsFirst);
  Click(nbsRestoreBookmark);
  EXPECT_EQ(Name(), "Carl");

  // The same table opened again does not bring the bookmark back, and the navigator no longer
  // holds one for it.
  table->Close();
  table->Open();
  EXPECT_FALSE(Button(nbsRestoreBookmark)->Enabled());
  EXPECT_EQ(nav->GetBookmark(table, false), nullptr);
}

TEST_F(Navigator, VisibleButtonsShowsTheChosenOnesInStyleOrder) {
  // A second navigator on the same form, which owns it; the fixture's own keeps its default
  // buttons.
  auto fresh = new TvcDBNavigator(form.get());
  fresh->SetBounds(0, 40, 1, 25);
  fresh->SetParent(form.get());
  fresh->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete});
  std::vector<TvcNavButtonStyle> shown;
  // VisibleButton counts shown buttons alone, so index i is also the place on screen and the left
  // edge is 25 times i.
  for (Integer i = 0; i < fresh->Buttons()->VisibleCount(); ++i) {
    TvcNavButton* b = fresh->Buttons()->VisibleButton(i);
    shown.push_back(b->Style());
    EXPECT_EQ(b->Left(), 25 * i);
  }
  EXPECT_EQ(shown, (std::vector<TvcNavButtonStyle>{nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete}));
  EXPECT_EQ(fresh->Width(), 150);
  // A dialog style asked for is added at its place.
  fresh->SetVisibleButtons({nbsFirst, nbsLast, nbsLocateDialog});
  // The locate style is not among the 14 default buttons, so the call has to create one, while the
  // styles left out of the set are hidden.
  EXPECT_EQ(fresh->Buttons()->VisibleCount(), 3);
  EXPECT_EQ(fresh->Buttons()->VisibleButton(2)->Style(), nbsLocateDialog);
}

TEST_F(Navigator, ButtonsSizedToTheNavigatorShareItsRemainderAmongTheFirst) {
  nav->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert});
  nav->SetBevelOuter(bvRaised);  // a border of 1
  nav->SetAutosizeStyle(asSizeNavButtons);
  // Starts the second row at Last, which gives three buttons above and two below.
  Button(nbsLast)->SetLineBreak(true);
  nav->SetBounds(4, 4, 2 + 62, 2 + 41);  // rows of 21 and 20; 62 = 21 + 21 + 20 and 31 + 31
  // The remainder goes to the first buttons: 62 by three is 20 with 2 over, so two buttons get 21
  // and the third 20. Left edges add up from the border, 1, 1 + 21 = 22 and 22 + 21 = 43, and the
  // second row starts at 1 + 21 = 22.
  struct Want {
    TvcNavButtonStyle style;
    Integer left, top, width, height;
  } want[] = {{nbsFirst, 1, 1, 21, 21},  {nbsPrior, 22, 1, 21, 21}, {nbsNext, 43, 1, 20, 21},
              {nbsLast, 1, 22, 31, 20},  {nbsInsert, 32, 22, 31, 20}};
  for (const Want& w : want) {
    TvcNavButton* b = Button(w.style);
    EXPECT_EQ(b->BoundsRect(), Bounds(w.left, w.top, w.width, w.height)) << NavButtonStyleName(w.style);
  }
  // A line break on the first button leaves no empty row.
  nav->SetAutosizeStyle(asNone);
  Button(nbsFirst)->SetLineBreak(true);
  // The top is 1 because of the bevel's border; an empty row would push the button further down.
  EXPECT_EQ(Button(nbsFirst)->Top(), 1);
}

TEST_F(Navigator, OnlyNavigatorButtonsLiveOnANavigatorAndButtonsOnlyThere) {
  auto* other = new TBevel(form.get());
  EXPECT_THROW(other->SetParent(nav), EInvalidOperation);
  // The refused parent must not stick, so the control is left without one.
  EXPECT_EQ(other->Parent(), nullptr);

  TScriptedDialogs script;
  // This refusal shows a message and then raises EAbort, so an answer must be ready before
  // SetParent is called.
  script.Answer(mrOk);
  auto* stray = new TvcNavButton(form.get());
  EXPECT_THROW(stray->SetParent(form.get()), EAbort);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Parent of TvcNavButton must be TvcDBNavigator");
  EXPECT_EQ(stray->Parent(), nullptr);

  nav->SetDataSource(nullptr);
  // Passing true makes the call raise when there is no dataset to return.
  EXPECT_THROW(nav->GetDataSet(true), EInvalidOperation);
}

TEST_F(Navigator, DialogButtonsFindOrCreateTheirDialogOnTheSameDataset) {
  TvcNavButton* locate = nav->Buttons()->Add(nbsLocateDialog);
  EXPECT_EQ(locate->Hint(), "Locate a specific record");
  EXPECT_TRUE(locate->Enabled());
  TvcCustomDialog* made = nullptr;
  // Runs when the button creates a dialog, not when it finds one, so the value of made tells the
  // two cases apart.
  locate->OnAfterCreateDialog = [&](TObject*, TvcCustomDialog* d) { made = d; };
  TvcCustomDialog* d = locate->GetDialog(table);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(made, d);
  EXPECT_STREQ(d->ClassName(), "TvcLocateDialog");
  // The navigator owns the dialog made for it, so the test does not delete it.
  EXPECT_EQ(d->Owner(), nav);
  EXPECT_EQ(d->GetPrimaryDataSet(), table);
  // Asking again returns the same dialog instead of making a second one.
  EXPECT_EQ(locate->GetDialog(table), d);

  // Another button finds that one instead of making its own.
  TvcNavButton* second = nav->Buttons()->Add(nbsLocateDialog);
  // Cleared so that a hook call from the first button cannot be taken for a new one. The second
  // button has no hook of its own, so the check on d is what shows the dialog was shared.
  made = nullptr;
  EXPECT_EQ(second->GetDialog(table), d);
  EXPECT_EQ(made, nullptr);

  // The filter dialog belongs to the dataset.
  TvcNavButton* filter = nav->Buttons()->Add(nbsFilterDialog);
  TvcCustomDialog* f = filter->GetDialog(table);
  ASSERT_NE(f, nullptr);
  // Unlike the locate dialog, this one is owned by the table, so it lives as long as the table and
  // not the navigator.
  EXPECT_EQ(f->Owner(), table);
  EXPECT_EQ(f->GetPrimaryDataSet(), table);

  // Assigning a dialog sets the style from its class; freeing it clears it.
  TvcNavButton* custom = nav->Buttons()->Add(nbsCustom);
  auto* mine = new TvcLocateDialog(form.get());
  custom->SetDialog(mine);
  EXPECT_EQ(custom->Style(), nbsLocateDialog);
  // The test frees the dialog itself while the button still refers to it. The button must drop its
  // pointer, or it would be left pointing at freed memory.
  delete mine;
  EXPECT_EQ(custom->Dialog(), nullptr);

  // A style whose dialog class nobody registered fails when it is needed.
  TvcNavButton* view = nav->Buttons()->Add(nbsRecordViewDialog);
  // Whether the class is registered depends on what is linked into the test program, so the
  // failure is expected only when the lookup finds nothing.
  if (!FindNavDialogClass("TvcRecordViewDialog")) {
    EXPECT_THROW(view->GetDialog(table), Exception);
  }
}

// ---- Speed button ---------------------------------------------------------------------------

TEST(SpeedButton, TheImageFollowsStateAndNumGlyphs) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 60);
  TImageList list(18, 18);
  // Eight images, so that index 4 plus the largest offset of 3 still exists.
  for (int i = 0; i < 8; ++i) list.Add(TBitmap(18, 18));
  auto* b = new TvcSpeedButton(&form);
  b->SetParent(&form);
  b->SetImageList(&list);
  b->SetImageIndexValue(4);
  form.Show();
  // The button is painted on the form's client area and gets its mouse events through it, so
  // points are in the form's coordinates.
  QWidget* w = form.ClientWidget();
  const QPoint at(b->Left() + 10, b->Top() + 10);
  // States: up, disabled, pressed, hot; columns NumGlyphs 1..4.
  const Integer want[4][4] = {{4, 4, 4, 4}, {4, 5, 5, 5}, {4, 4, 6, 6}, {4, 4, 4, 7}};
  for (int n = 1; n <= 4; ++n) {
    b->SetNumGlyphs(n);
    // The pointer ends the previous round over the button, so it is moved away first; otherwise
    // "up" would be tested as hot.
    guitest::Mouse(w, QEvent::MouseMove, QPoint(80, 50), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(b->PaintImage(), want[0][n - 1]) << "up " << n;
    b->SetEnabled(false);
    EXPECT_EQ(b->PaintImage(), want[1][n - 1]) << "disabled " << n;
    b->SetEnabled(true);
    guitest::Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    guitest::Mouse(w, QEvent::MouseButtonPress, at);
    EXPECT_EQ(b->PaintImage(), want[2][n - 1]) << "pressed " << n;
    // After the release the pointer is still over the button, so the state is hot and not up.
    guitest::Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(b->PaintImage(), want[3][n - 1]) << "hot " << n;
  }
  // An index of -1 means no image, and no offset is added to it.
  b->SetImageIndexValue(-1);
  EXPECT_EQ(b->PaintImage(), -1);
}

TEST(SpeedButton, AFlatButtonShowsItsEdgeOnlyUnderTheMouseAndADoubleClickIsTwoClicks) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 60);
  auto* b = new TvcSpeedButton(&form);
  b->SetParent(&form);
  b->SetBounds(10, 10, 25, 25);
  b->SetFlat(true);
  int clicks = 0, presses = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  b->OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, Integer, Integer) {
    ++presses;
    EXPECT_FALSE(s.Contains(ssDouble));
  };
  form.Show();
  QWidget* w = form.ClientWidget();
  // The button's top left corner, taken before the mouse comes near, gives the colour of the plain
  // face to compare with.
  const TColor face = guitest::PixelAt(guitest::Grab(form), 10, 10);
  guitest::Mouse(w, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::NoButton);
  // Lets the pending repaint happen before the picture is taken.
  guitest::Flush();
  EXPECT_NE(guitest::PixelAt(guitest::Grab(form), 10, 10), face);  // the raised edge's light side
  guitest::Mouse(w, QEvent::MouseMove, QPoint(80, 50), Qt::NoButton, Qt::NoButton);
  guitest::Flush();
  EXPECT_EQ(guitest::PixelAt(guitest::Grab(form), 10, 10), face);

  // The messages a double click brings: down, up, double-click, up.
  const std::intptr_t at = 10 | (10 << 16);
  // Perform hands the messages straight to the button. The double-click message stands for the
  // second press, so it must count as a press without ssDouble, and the release after it completes
  // a second click.
  for (Cardinal msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) b->Perform(msg, 0, at);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
