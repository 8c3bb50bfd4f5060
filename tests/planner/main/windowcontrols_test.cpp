// The windows built from rows of controls, written out control by control
// (class, name, place, caption, data field and source, hint, state, glyph,
// alignment, anchors, tab order; a child indented under its parent, in its
// parent's order) and compared with the lists kept beside the tests, so that
// rewriting the rows, or anything under them, moves no control unnoticed.
//
// Label sizes follow the fonts: the lists were taken with the fonts the
// build's setup installs. After a deliberate change to a window, write the
// lists anew with VELMORA_WRITE_WINDOW_LISTS=1 and read the difference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/base/vcdbedit.h"
#include "controls/dialogs/vcnavigator.h"
#include "controls/grid/vcdbigrd.h"
#include "controls/grid/vcdblook.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/images.h"
#include "gui/stdctrls.h"
#include "gui/treeview.h"
#include "planner/guests/guestpage.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/printform.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

const std::string kListDir = std::string(VELMORA_FIXTURES_DIR) + "/windows/";

// Calls `f` with the control as a T when it is one.
template <class T, class F>
bool As(TControl* c, F&& f) {
  T* t = dynamic_cast<T*>(c);
  if (t) f(t);
  return t != nullptr;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '\r') out += "\\r";
    else if (ch == '\n') out += "\\n";
    else if (ch == '"' || ch == '\\') out += std::string("\\") + ch;
    else out += ch;
  }
  return out + "\"";
}

// The picture's size and a checksum of its bytes.
std::string GlyphText(TBitmap* glyph) {
  if (!glyph || glyph->Empty()) return "";
  std::uint32_t sum = 2166136261u;
  for (unsigned char ch : glyph->SaveToBytes()) sum = (sum ^ ch) * 16777619u;
  std::ostringstream out;
  out << glyph->Width() << "x" << glyph->Height() << "#" << std::hex << sum;
  return out.str();
}

void WriteControl(std::ostream& out, TControl* c, int depth) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << c->ClassName() << " " << Quoted(c->Name());
  out << " at " << c->Left() << "," << c->Top() << " " << c->Width() << "x" << c->Height();
  out << " caption=" << Quoted(c->Caption());

  std::string field, source;
  bool read_only = false, checked = false;
  auto bound = [&](auto* t) {
    field = t->DataField();
    if (t->DataSource()) source = t->DataSource()->Name();
    read_only = t->ReadOnly();
  };
  auto sourced = [&](auto* t) {
    if (t->DataSource()) source = t->DataSource()->Name();
  };
  auto ticked = [&](auto* t) { checked = t->Checked(); };
  As<TDataBound<TCustomEdit>>(c, bound) || As<TDataBound<TCustomMemo>>(c, bound) ||
      As<TDataBound<TCustomLabel>>(c, bound) || As<TDataBound<TCustomCheckBox>>(c, bound) ||
      As<TDataBound<TCustomControl>>(c, bound) || As<TvcDBCustomEdit>(c, bound) ||
      As<TvcCustomDBGrid>(c, [&](TvcCustomDBGrid* g) {
        sourced(g);
        read_only = g->ReadOnly();
      }) ||
      As<TvcDBCustomLookupCombo>(c, [&](TvcDBCustomLookupCombo* l) {
        field = l->DataField();
        sourced(l);
        read_only = l->ReadOnly();
      }) ||
      As<TDBNavigator>(c, sourced) || As<TvcDBNavigator>(c, sourced) ||
      As<TCustomEdit>(c, [&](TCustomEdit* e) { read_only = e->ReadOnly(); }) ||
      As<TTreeView>(c, [&](TTreeView* t) { read_only = t->ReadOnly(); });
  As<TCustomCheckBox>(c, ticked) || As<TRadioButton>(c, ticked);
  if (!field.empty()) out << " field=" << field;
  if (!source.empty()) out << " source=" << source;

  if (!c->Hint().empty()) out << " hint=" << Quoted(c->Hint());
  if (c->ShowHint()) out << " showhint";
  if (!c->Visible()) out << " hidden";
  if (!c->Enabled()) out << " disabled";
  if (read_only) out << " readonly";
  if (checked) out << " checked";
  if (c->Font()->Style().Contains(fsBold)) out << " bold";
  std::string glyph;
  As<TBitBtn>(c, [&](TBitBtn* b) { glyph = GlyphText(b->Glyph()); }) ||
      As<TSpeedButton>(c, [&](TSpeedButton* b) { glyph = GlyphText(b->Glyph()); });
  if (!glyph.empty()) out << " glyph=" << glyph;
  if (c->Align() != alNone) out << " align=" << static_cast<int>(c->Align());
  if (!c->Anchors().Empty()) {
    out << " anchors=";
    for (TAnchorKind k : {akLeft, akTop, akRight, akBottom})
      if (c->Anchors().Contains(k)) out << "LTRB"[k];
  }
  auto* w = dynamic_cast<TWinControl*>(c);
  if (w) out << " tab=" << w->TabOrder() << (w->TabStop() ? "" : " notabstop");
  out << "\n";
  if (w)
    for (int i = 0; i < w->ControlCount(); ++i) WriteControl(out, w->Controls(i), depth + 1);
}

std::string ReadList(const std::string& name) {
  std::ifstream in(kListDir + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares the window's controls with its list (or writes the list when
// asked to); the first line that differs names the fault.
void CompareWithList(TControl* window, const std::string& name, std::vector<std::string>& failures) {
  std::ostringstream dump;
  WriteControl(dump, window, 0);
  if (const char* write = std::getenv("VELMORA_WRITE_WINDOW_LISTS"); write && std::string(write) == "1") {
    std::ofstream(kListDir + name, std::ios::binary) << dump.str();
    return;
  }
  const std::string want = ReadList(name);
  if (dump.str() == want) return;
  std::istringstream got_lines(dump.str()), want_lines(want);
  std::string got_line, want_line;
  for (int n = 1;; ++n) {
    const bool more_got = static_cast<bool>(std::getline(got_lines, got_line));
    const bool more_want = static_cast<bool>(std::getline(want_lines, want_line));
    if (!more_got && !more_want) break;
    if (!more_got) got_line = "(end)";
    if (!more_want) want_line = "(end)";
    if (got_line != want_line) {
      failures.push_back(name + " line " + std::to_string(n) + ": got " + got_line + "\n  listed " + want_line);
      return;
    }
  }
}

TEST(WindowControls, TheGuestPageAndThePrintCentreBuildTheControlsTheirListsName) {
  testsupport::TempDir dir;
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    CompareWithList(PrintForm, "printcentre.txt", failures);
    plannertest::ClickTab(Form1, Form1->Guest->PageIndex());
    guitest::Flush();
    CompareWithList(Form1->GuestListForm, "guestpage.txt", failures);
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
