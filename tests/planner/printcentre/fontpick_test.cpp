// The layout font pickers: every layout's font chosen in the dialog is given
// to its control, written to the settings record and back on the control
// after a restart; a cancel or a busy data module changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/printcentre/fontpick.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using plannertest::RunPlanner;

struct Chosen {
  const char* name;
  int size;
  TColor color;
  TFontStyles style;
};
// One font per layout, in the order of TLayoutFontKind; the styles cover
// regular, bold, italic, both, and an underline that is not kept.
const Chosen kChosen[] = {
    {"Liberation Serif", 12, clNavy, {fsBold, fsItalic}}, {"Liberation Sans", 14, clBlack, {}},
    {"Liberation Mono", 9, clMaroon, {fsItalic}},          {"DejaVu Sans", 11, clWindowText, {fsBold}},
    {"Liberation Serif", 16, clGreen, {fsUnderline}},     {"Liberation Sans", 20, clPurple, {fsBold}},
};

std::string Describe(const TFont& f) {
  return f.Name() + "/" + std::to_string(f.Size()) + "/" + std::to_string(static_cast<long long>(f.Color())) + "/" +
         (f.Style().Contains(fsBold) ? "b" : "") + (f.Style().Contains(fsItalic) ? "i" : "");
}
std::string Describe(const Chosen& c) {
  TFont f;
  f.SetName(c.name);
  f.SetSize(c.size);
  f.SetColor(c.color);
  TFontStyles s = c.style;
  s.Exclude(fsUnderline);
  f.SetStyle(s);
  return Describe(f);
}

TEST(LayoutFonts, EachLayoutsFontIsStoredAndComesBackAfterARestart) {
  testsupport::TempDir dir;
  auto first = RunPlanner(
      dir.path(),
      [](std::vector<std::string>& failures) {
        const std::vector<TLayoutFont> fonts = LayoutFonts();
        TDataSet* s = DataForm->vcTable22;
        // Cancelled: neither the control nor the record changes.
        const std::string before = Describe(*fonts[lfGuestAddress].font);
        const std::string field = s->FieldByName("AddEd2")->AsString();
        PickLayoutFont(lfGuestAddress);
        if (Describe(*fonts[lfGuestAddress].font) != before || s->FieldByName("AddEd2")->AsString() != field)
          failures.push_back("a cancelled dialog changed the font");
        // Busy: the dialog does not even open (the next scripted answer stays).
        DataBusy = true;
        PickLayoutFont(lfLabel);
        DataBusy = false;
        for (int k = lfReturnAddress; k <= lfLabel; ++k) PickLayoutFont(static_cast<TLayoutFontKind>(k));
        for (int k = lfReturnAddress; k <= lfLabel; ++k) {
          const TLayoutFont& l = fonts[static_cast<std::size_t>(k)];
          if (Describe(*l.font) != Describe(kChosen[k])) failures.push_back("control font " + Describe(*l.font));
          const Chosen& c = kChosen[k];
          if (s->FieldByName(l.name)->AsString() != c.name || s->FieldByName(l.size)->AsInteger() != c.size ||
              s->FieldByName(l.color)->AsInteger() != static_cast<int>(c.color) ||
              s->FieldByName(l.italic)->AsBoolean() != c.style.Contains(fsItalic) ||
              s->FieldByName(l.bold)->AsBoolean() != c.style.Contains(fsBold))
            failures.push_back(std::string("fields of ") + l.name);
        }
        Form1->Close();
      },
      {},
      [](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.CancelFont();
        for (const Chosen& c : kChosen)
          d.AcceptFont([c](TFont& f) {
            f.SetName(c.name);
            f.SetSize(c.size);
            f.SetColor(c.color);
            f.SetStyle(c.style);
          });
      });
  EXPECT_EQ(first.status, 0);
  EXPECT_THAT(first.failures, testing::IsEmpty());

  auto second = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    const std::vector<TLayoutFont> fonts = LayoutFonts();
    for (int k = lfReturnAddress; k <= lfLabel; ++k)
      if (Describe(*fonts[static_cast<std::size_t>(k)].font) != Describe(kChosen[k]))
        failures.push_back("after the restart " + Describe(*fonts[static_cast<std::size_t>(k)].font));
    Form1->Close();
  });
  EXPECT_EQ(second.status, 0);
  EXPECT_THAT(second.failures, testing::IsEmpty());
}

}  // namespace
