// The names window reached from the cover: its font choice goes to the
// settings record and, on Done, to the cover's captions, which make room for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/core/smallforms.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

// Sends the press and the release straight to the control's mouse handler. The left button is in
// the shift state for the press and gone from it for the release.
void ClickAt(TControl* c, Integer x, Integer y) {
  c->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, x, y);
  c->HandleMouse(WM_LBUTTONUP, {}, x, y);
}

// The font the settings record in `dir` holds, as "name size".
std::string StoredFont(const std::string& dir) {
  // Call this after RunPlanner has returned: it starts and shuts down the dataset layer itself, to
  // read what was really stored and not what the program still had in memory.
  vdb::InitDatasetLayer();
  std::string font;
  {
    // The inner block destroys the table before the layer it works on is shut down.
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("WedDat2.dat");
    t.Open();
    font = t.FieldByName("FontName")->AsString() + " " + t.FieldByName("FontSize")->AsString();
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
  return font;
}

TEST(NamesWindow, AChosenFontReachesTheRecordAndTheCoverOnDone) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TForm1* f = Form1;
    // Kept from before the change, since the test asks that the labels move down and not that they
    // reach fixed places.
    const Integer and_top = f->AndLabel->Top(), grooms_top = f->GroomsLabel->Top();
    ClickAt(f->GroomsLabel, 30, 10);
    if (!NamesForm->Visible()) failures.push_back("names window not shown");
    {
      TScriptedDialogs dialogs;
      // The answers are used in order: the first click on the font button meets the cancelled
      // dialog, the second the accepted one.
      dialogs.CancelFont().AcceptFont([](TFont& font) {
        font.SetName("Liberation Serif");
        font.SetSize(28);
        font.SetStyle({fsBold});
        font.SetColor(clRed);
      });
      ClickAt(NamesForm->BitBtn2, 10, 10);  // cancelled: nothing changes
      // A new settings record has size 14, so this shows that the cancelled dialog wrote nothing
      // to it.
      if (DataForm->vcTable22->FieldByName("FontSize")->AsInteger() != 14) failures.push_back("cancel changed the size");
      ClickAt(NamesForm->BitBtn2, 10, 10);
    }
    ClickAt(NamesForm->BitBtn1, 10, 10);
    if (NamesForm->Visible()) failures.push_back("Done left the window open");
    const TFont& cover = *f->BridesLabel->Font();
    // The cover is checked after Done has closed the window, as that is when the chosen font is
    // passed on to it.
    if (cover.Name() != "Liberation Serif" || cover.Size() != 28) failures.push_back("cover font not applied");
    // Bold and red were chosen in the dialog, but the cover takes just the name and size and keeps
    // its own gray, plain look.
    if (cover.Style().Contains(fsBold) || cover.Color() != clGray) failures.push_back("cover took the style or colour");
    if (f->AndLabel->Top() <= and_top || f->GroomsLabel->Top() <= grooms_top)
      failures.push_back("the larger captions did not push \"and\" and the groom's name down");
    // A shadow is a second label one pixel to the right of and below its caption, so it has to
    // take the new size and be moved again whenever the caption moves.
    if (f->BrideShadowLabel->Left() != f->BridesLabel->Left() + 1 ||
        f->GroomShadowLabel->Top() != f->GroomsLabel->Top() + 1 || f->BrideShadowLabel->Font()->Size() != 28)
      failures.push_back("shadows do not follow");
    f->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(StoredFont(dir.path()), "Liberation Serif 28");
}

// A font the settings record cannot take (held by another editor) is said
// not to be saved, and the record keeps the font it had.
TEST(NamesWindow, AFontTheRecordCannotTakeIsSaidNotSaved) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    ClickAt(Form1->GroomsLabel, 30, 10);
    vdb::TVDBTable other;
    other.SetDatabaseName(DataDir);
    other.SetTableName("WedDat2.dat");
    other.Open();
    // A second table on the same record goes into edit mode and holds it, so the program cannot
    // write the font while this lasts.
    other.Edit();
    {
      TScriptedDialogs dialogs;
      // Two answers are needed: one for the font dialog, then OK for the message that the failed
      // save brings up.
      dialogs.AcceptFont([](TFont& font) { font.SetSize(28); }).Answer(mrOk);
      ClickAt(NamesForm->BitBtn2, 10, 10);
      const auto& m = dialogs.Messages();
      // With no message at all this is an empty string, which fails the check below instead of
      // reading past an empty list.
      const std::string said = m.empty() ? "" : m.back().text;
      // Just the opening sentence is compared; the reason that follows the blank line may vary.
      if (!said.starts_with("The font was not saved.\n\n")) failures.push_back("said: " + said);
    }
    // The record is let go before Done and Close, so that the hold affects the font change alone.
    other.Cancel();
    other.Close();
    ClickAt(NamesForm->BitBtn1, 10, 10);
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // Compares the size alone: the dialog asked for 28, and the record still has to say 14.
  EXPECT_THAT(StoredFont(dir.path()), testing::EndsWith(" 14"));
}

// A name typed and the window left by Done, clicked or by its Alt+D: the
// name is in the record and on the cover either way.
TEST(NamesWindow, DoneByClickOrAltKeyTakesTheNameBeingTyped) {
  const struct {
    const char* way;
    void (*done)();
  } cases[] = {{"click", [] { ClickAt(planner::NamesForm->BitBtn1, 10, 10); }},
               {"Alt+D", [] { planner::NamesForm->DBEdit1->SimulateKey('D', {ssAlt}); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    // Each case gets a new folder, or the "Ann" stored by the click would let the Alt+D case pass
    // without saving anything.
    testsupport::TempDir dir;
    auto r = RunPlanner(dir.path(), [&c](std::vector<std::string>& failures) {
      using namespace planner;
      ClickAt(Form1->BridesLabel, 20, 10);
      NamesForm->DBEdit1->SetFocus();
      // Puts the caret after the name already there, so the typed letters are added to it. That is
      // why the checks below search for "Ann" and do not compare the whole name.
      NamesForm->DBEdit1->SimulateKey(VK_END, {});
      // Key codes for letters are those of the capitals, so 'n' (110) is sent as 78 with the
      // character itself passed beside it.
      for (char ch : std::string("Ann"))
        NamesForm->DBEdit1->SimulateKey(static_cast<Word>(ch >= 'a' ? ch - 32 : ch), {}, ch);
      // Done comes while the edit still has the focus and its text has not been left, so the
      // window itself has to put the typed name into the record before it closes.
      c.done();
      if (NamesForm->Visible()) failures.push_back("the window stayed open");
      const std::string shown = Form1->BridesLabel->Caption();
      if (shown.find("Ann") == std::string::npos) failures.push_back("the cover shows '" + shown + "'");
      const std::string field = DataForm->vcTable22->FieldByName("BridesName")->AsString();
      if (field.find("Ann") == std::string::npos) failures.push_back("the record holds '" + field + "'");
      Form1->Close();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
  }
}

}  // namespace
