// The data-aware grid driven by the keyboard and the mouse: the cell and the
// dataset after each key, from browsing, editing and a new record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/dialogs.h"
#include "gui/stdctrls.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

using gridtest::GridTest;
using Keys = std::vector<std::pair<Word, TShiftState>>;

// What a case changes on the default grid (editing, tabs, delete
// confirmation, no insert or delete keys).
enum Setup : unsigned {
  // Each further value is a bit of its own, so a case joins them with | and the loop tests them
  // with &: kAllowInsert | kReadOnlyGrid is 1 + 8 = 9, and both tests answer yes.
  kPlain = 0,
  kAllowInsert = 1 << 0,
  kAllowDelete = 1 << 1,
  kEnterToTab = 1 << 2,
  kReadOnlyGrid = 1 << 3,
  kRowSelect = 1 << 4,
  kNoTabStopOnBy = 1 << 5,   // Tab skips the second column
  kReadOnlyAge = 1 << 6,     // the third column's "Selected" line is read-only
};

struct KeyCase {
  const char* name;
  unsigned setup;
  int start_record;  // 1-based
  int start_col;     // data column
  Keys keys;
  // Anything but 0 makes the loop queue that answer and demand exactly one question; with 0, any
  // question fails the case.
  int answer;  // the answer to "Delete record?"; 0 when it must not be asked
  // After the keys: the data column, the record's NAME ("" for a new
  // record; for a move by pages, the record that many pages on), the state,
  // the record count and whether the in-place editor shows.
  int col;
  std::string record;
  // A value other than 0 also switches the case to a table of 60 records, so count has to be 60 in
  // such a row, and record is not compared.
  int pages;
  TDataSetState state;
  // Taken after a pending edit has been ended, while a new record still open does not count: "ins
  // inserts" expects 5, not 6.
  int count;
  bool editor;
};

// Virtual key codes end at 254, so this value cannot be mistaken for one of them.
const Word kChar = 0xFFFF;  // a typed character: the letter "Z"

// Each case gets a table and a grid of its own, so none sees what the one before left. The order
// inside is fixed: set the grid up, go to the starting cell, send the keys one by one, then
// compare. The state is compared before a pending edit is ended, because that step changes it.
TEST_F(GridTest, KeysMoveTheCellAndTheDataset) {
  const TShiftState none{}, shift{ssShift}, ctrl{ssCtrl};
  // Data columns count from 0 without the indicator: with ID hidden, 0 is NAME, 1 is BY and 2 is
  // AGE. A typed text stays in the editor until the cell is left, so "typing edits the record"
  // expects dsEdit with the old name, while "tab keeps the edit and moves on" expects "Z", still
  // in dsEdit.
  const std::vector<KeyCase> cases = {
      // Rows.
      {"down", kPlain, 1, 0, {{VK_DOWN, none}}, 0, 0, "Guest 0002", 0, dsBrowse, 5, false},
      {"up on the first record stays", kPlain, 1, 1, {{VK_UP, none}}, 0, 1, "Guest 0001", 0, dsBrowse, 5, false},
      {"down on the last record without insert stays", kPlain, 5, 0, {{VK_DOWN, none}}, 0, 0, "Guest 0005", 0,
       dsBrowse, 5, false},
      {"down on the last record appends", kAllowInsert, 5, 1, {{VK_DOWN, none}}, 0, 1, "", 0, dsInsert, 5, false},
      {"down again keeps the untouched new record", kAllowInsert, 5, 0, {{VK_DOWN, none}, {VK_DOWN, none}}, 0, 0,
       "", 0, dsInsert, 5, false},
      {"up leaves an untouched appended record", kAllowInsert, 5, 0, {{VK_DOWN, none}, {VK_UP, none}}, 0, 0,
       "Guest 0005", 0, dsBrowse, 5, false},
      {"a read-only grid appends nothing", kAllowInsert | kReadOnlyGrid, 5, 0, {{VK_DOWN, none}}, 0, 0,
       "Guest 0005", 0, dsBrowse, 5, false},
      {"page down", kPlain, 1, 0, {{VK_NEXT, none}}, 0, 0, "", 1, dsBrowse, 60, false},
      {"page down and up", kPlain, 1, 0, {{VK_NEXT, none}, {VK_NEXT, none}, {VK_PRIOR, none}}, 0, 0, "", 1,
       dsBrowse, 60, false},
      {"ctrl+down goes to the last row shown", kPlain, 1, 0, {{VK_DOWN, ctrl}}, 0, 0, "", 1, dsBrowse, 60, false},
      {"ctrl+page up goes back to the first row shown", kPlain, 1, 0, {{VK_NEXT, ctrl}, {VK_PRIOR, ctrl}}, 0, 0,
       "Guest 0001", 0, dsBrowse, 5, false},
      {"ctrl+end", kPlain, 2, 1, {{VK_END, ctrl}}, 0, 1, "Guest 0005", 0, dsBrowse, 5, false},
      {"ctrl+home", kPlain, 4, 1, {{VK_HOME, ctrl}}, 0, 1, "Guest 0001", 0, dsBrowse, 5, false},
      // Columns.
      {"right", kPlain, 1, 0, {{VK_RIGHT, none}}, 0, 1, "Guest 0001", 0, dsBrowse, 5, false},
      {"left on the first column stays", kPlain, 1, 0, {{VK_LEFT, none}}, 0, 0, "Guest 0001", 0, dsBrowse, 5,
       false},
      {"right on the last column stays", kPlain, 1, 2, {{VK_RIGHT, none}}, 0, 2, "Guest 0001", 0, dsBrowse, 5,
       false},
      {"end and home", kPlain, 2, 1, {{VK_END, none}}, 0, 2, "Guest 0002", 0, dsBrowse, 5, false},
      {"home", kPlain, 2, 2, {{VK_HOME, none}}, 0, 0, "Guest 0002", 0, dsBrowse, 5, false},
      {"ctrl+right", kPlain, 2, 0, {{VK_RIGHT, ctrl}}, 0, 2, "Guest 0002", 0, dsBrowse, 5, false},
      {"ctrl+left", kPlain, 2, 2, {{VK_LEFT, ctrl}}, 0, 0, "Guest 0002", 0, dsBrowse, 5, false},
      {"row select: right is the next record", kRowSelect, 2, 0, {{VK_RIGHT, none}}, 0, 0, "Guest 0003", 0,
       dsBrowse, 5, false},
      {"row select: home is the first record", kRowSelect, 3, 0, {{VK_HOME, none}}, 0, 0, "Guest 0001", 0,
       dsBrowse, 5, false},
      // Tabbing.
      {"tab", kPlain, 1, 0, {{VK_TAB, none}}, 0, 1, "Guest 0001", 0, dsBrowse, 5, false},
      {"tab on the last column goes to the next record", kPlain, 1, 2, {{VK_TAB, none}}, 0, 0, "Guest 0002", 0,
       dsBrowse, 5, false},
      {"shift+tab on the first column goes to the previous record", kPlain, 3, 0, {{VK_TAB, shift}}, 0, 2,
       "Guest 0002", 0, dsBrowse, 5, false},
      {"tab skips a column without a tab stop", kNoTabStopOnBy, 1, 0, {{VK_TAB, none}}, 0, 2, "Guest 0001", 0,
       dsBrowse, 5, false},
      {"tab past the last record appends", kAllowInsert, 5, 2, {{VK_TAB, none}}, 0, 0, "", 0, dsInsert, 5, false},
      {"enter tabs when asked to", kEnterToTab, 1, 0, {{VK_RETURN, none}}, 0, 1, "Guest 0001", 0, dsBrowse, 5,
       false},
      {"enter opens the editor", kPlain, 1, 0, {{VK_RETURN, none}}, 0, 0, "Guest 0001", 0, dsBrowse, 5, true},
      // Editing.
      {"f2 opens the editor", kPlain, 2, 0, {{VK_F2, none}}, 0, 0, "Guest 0002", 0, dsBrowse, 5, true},
      // The typed text reaches the field when the cell is left.
      {"typing edits the record", kPlain, 2, 0, {{VK_F2, none}, {kChar, none}}, 0, 0, "Guest 0002", 0, dsEdit, 5,
       true},
      {"escape abandons the cell's text", kPlain, 2, 0, {{VK_F2, none}, {kChar, none}, {VK_ESCAPE, none}}, 0, 0,
       "Guest 0002", 0, dsEdit, 5, false},
      {"a second escape abandons the record", kPlain, 2, 0,
       {{VK_F2, none}, {kChar, none}, {VK_ESCAPE, none}, {VK_ESCAPE, none}}, 0, 0, "Guest 0002", 0, dsBrowse, 5,
       false},
      {"down posts the edit", kPlain, 2, 0, {{kChar, none}, {VK_DOWN, none}, {VK_UP, none}}, 0, 0, "Z", 0,
       dsBrowse, 5, false},
      {"tab keeps the edit and moves on", kPlain, 2, 0, {{kChar, none}, {VK_TAB, none}}, 0, 1, "Z", 0, dsEdit, 5,
       false},
      // Read-only cells show their editor, which takes no typing.
      {"a read-only column is not edited", kReadOnlyAge, 2, 2, {{kChar, none}}, 0, 2, "Guest 0002", 0, dsBrowse, 5,
       true},
      {"a read-only grid is not edited", kReadOnlyGrid, 2, 0, {{kChar, none}}, 0, 0, "Guest 0002", 0, dsBrowse, 5,
       true},
      // The insert row.
      {"ins inserts", kAllowInsert, 3, 1, {{VK_INSERT, none}}, 0, 1, "", 0, dsInsert, 5, false},
      {"ins without insert does nothing", kPlain, 3, 1, {{VK_INSERT, none}}, 0, 1, "Guest 0003", 0, dsBrowse, 5,
       false},
      {"ins on a read-only grid does nothing", kAllowInsert | kReadOnlyGrid, 3, 1, {{VK_INSERT, none}}, 0, 1,
       "Guest 0003", 0, dsBrowse, 5, false},
      {"down leaves an untouched inserted record", kAllowInsert, 3, 0, {{VK_INSERT, none}, {VK_DOWN, none}}, 0, 0,
       "Guest 0003", 0, dsBrowse, 5, false},
      {"escape leaves an inserted record", kAllowInsert, 3, 0, {{VK_INSERT, none}, {VK_ESCAPE, none}}, 0, 0,
       "Guest 0003", 0, dsBrowse, 5, false},
      // The new record is posted in key order, at the end, where Down appends
      // another; Escape gives that one up.
      {"a typed inserted record is posted by down", kAllowInsert, 3, 0,
       {{VK_INSERT, none}, {kChar, none}, {VK_DOWN, none}, {VK_ESCAPE, none}}, 0, 0, "Z", 0, dsBrowse, 6, false},
      // Deleting.
      {"ctrl+delete asks; cancel keeps the record", kAllowDelete, 3, 0, {{VK_DELETE, ctrl}}, mrCancel, 0,
       "Guest 0003", 0, dsBrowse, 5, false},
      {"ctrl+delete asks; ok deletes", kAllowDelete, 3, 0, {{VK_DELETE, ctrl}}, mrOk, 0, "Guest 0004", 0,
       dsBrowse, 4, false},
      {"ctrl+delete without delete does nothing", kPlain, 3, 0, {{VK_DELETE, ctrl}}, 0, 0, "Guest 0003", 0,
       dsBrowse, 5, false},
      {"ctrl+delete on a read-only grid does nothing", kAllowDelete | kReadOnlyGrid, 3, 0, {{VK_DELETE, ctrl}}, 0,
       0, "Guest 0003", 0, dsBrowse, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page cases need more records than the grid shows. With 5 records, start_record 5 is the
    // last one, which the append cases depend on.
    TvcVDBTable* t = Guests(c.pages ? 60 : 5);
    t->FieldByName("ID")->SetVisible(false);
    auto* g = ShowGrid(t);
    // The set starts empty and replaces the grid's, so a key option is on just when the case asks
    // for it.
    TvcDBGridKeyOptions keys;
    if (c.setup & kAllowInsert) keys.Include(dgAllowInsert);
    if (c.setup & kAllowDelete) keys.Include(dgAllowDelete);
    if (c.setup & kEnterToTab) keys.Include(dgEnterToTab);
    g->SetKeyOptions(keys);
    g->SetReadOnly(c.setup & kReadOnlyGrid);
    if (c.setup & kRowSelect) {
      TvcDBGridOptions o = g->Options();
      o.Include(dgRowSelect);
      g->SetOptions(o);
    }
    // This call counts grid columns, with the indicator as 0: 2 is BY, data column 1.
    if (c.setup & kNoTabStopOnBy) g->SetTabStops(2, false);
    if (c.setup & kReadOnlyAge) g->ColumnByName("AGE")->SetReadOnly(true);
    g->SetFocus();
    // The move is relative and counts on the table standing on its first record: start_record 3
    // moves by 2, and 1 by 0.
    t->MoveBy(c.start_record - 1);
    g->SetSelectedIndex(c.start_col);
    Flush();
    const int page = g->VisibleRowCount();
    {
      TScriptedDialogs script;
      if (c.answer) script.Answer(c.answer);
      // The name shift is the key's own state here and hides the constant above. The target is
      // looked up anew for every key, as a key can open or close the editor: in "a second escape
      // abandons the record" F2 goes to the grid, Z and the first Escape to the editor, and the
      // second Escape to the grid again.
      for (const auto& [key, shift] : c.keys) {
        // Keys go where the focus is: the editor while it shows.
        TWinControl* target = g->EditorMode() ? static_cast<TWinControl*>(g->InplaceEditor()) : g;
        if (key == kChar) target->SimulateKey('Z', shift, 'Z');
        else target->SimulateKey(key, shift);
        Flush();
      }
      if (c.answer) {
        // This has to stop the test, because the next line reads the first message. The remaining
        // cases are then not run.
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0].text, "Delete record?");
      } else {
        EXPECT_TRUE(script.Messages().empty());
      }
    }
    EXPECT_EQ(g->GetSelectedIndex(), c.col);
    std::string expected = c.record;
    // With 10 rows shown, Page Down from record 1 lands on 1 + 1 * 10 = 11. Ctrl+Down stays on the
    // screen and stops at its last row, 1 + 10 - 1 = 10, hence the 1 taken off. Only the first key
    // is asked for Ctrl, so a page case must not mix keys with and without it.
    if (c.pages) expected = Name(1 + c.pages * page - (c.keys[0].second.Contains(ssCtrl) ? 1 : 0));
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), expected);
    EXPECT_EQ(t->State(), c.state);
    EXPECT_EQ(g->EditorMode(), c.editor);
    // Ends a pending edit before the records are counted. A new record is left open, so the count
    // stays that of the records already stored.
    if (t->State() != dsInsert) t->CheckBrowseMode();
    EXPECT_EQ(t->RecordCount(), c.count);
    // The current row is the dataset's.
    EXPECT_EQ(g->Row(), g->DataLink()->ActiveRecord() + g->TitleOffset());
    // The form belongs to the fixture and outlives the loop body, so it is dropped by hand before
    // the next case shows a grid.
    form.reset();
    t->Close();
  }
}

}  // namespace

namespace {

struct ClickCase {
  const char* name;
  // Row 0 is the title and column 0 the indicator, so row 4 is the fourth record and column 3 is
  // data column 2.
  int col, row;  // grid cell clicked; row -1: below the last record
  int data_col;
  std::string record;
  bool editor;
  int cell_changes;  // OnCellChanged calls
};

TEST_F(GridTest, ClicksMoveTheCellOnceAndOpenTheEditorOnTheCurrentCell) {
  const std::vector<ClickCase> cases = {
      {"another row and column", 3, 4, 2, "Guest 0004", false, 1},
      {"another column of the row", 2, 1, 1, "Guest 0001", false, 1},
      {"the current cell opens the editor", 1, 1, 0, "Guest 0001", true, 0},
      {"the indicator moves the row only", 0, 3, 0, "Guest 0003", false, 1},
      {"below the last record nothing moves", 2, -1, 0, "Guest 0001", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* t = Guests(5);
    t->FieldByName("ID")->SetVisible(false);
    auto* g = ShowGrid(t);
    g->SetFocus();
    Flush();
    int changes = 0;
    // Attached only after the grid has the focus, so calls made while it is shown and focused do
    // not count. A click that changes row and column at once must still give a single call.
    g->OnCellChanged = [&](TObject*) { ++changes; };
    const TRect r = c.row < 0 ? g->CellRect(c.col, 5) : g->CellRect(c.col, c.row);
    // For row -1 the rectangle is that of row 5, the last record, and the point lies two row
    // heights under its bottom edge, still in the column asked for.
    Click(r.Left + 3, c.row < 0 ? r.Bottom + r.Height() * 2 : r.Top + 3);
    EXPECT_EQ(g->GetSelectedIndex(), c.data_col);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), c.record);
    EXPECT_EQ(g->EditorMode(), c.editor);
    EXPECT_EQ(changes, c.cell_changes);
    form.reset();
    t->Close();
  }
}

TEST_F(GridTest, TabLeavesAndEntersColumnsAndStopsAtTheStartWithoutTabStops) {
  TvcVDBTable* t = Guests(3);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t);
  g->SetFocus();
  // The column entered while the grid had no window is reported with the
  // first row check.
  g->SimulateKey(VK_DOWN);
  // Goes back to record 1. Both keys come before the handlers are attached, so the late report
  // does not land in the log.
  g->SimulateKey(VK_UP);
  std::vector<std::string> log;
  // The handlers log the selected column as it is during the call, which also fixes the order:
  // exit runs while the column is still 0, enter once it is 1.
  g->OnColExit = [&](TObject*) { log.push_back("exit " + std::to_string(g->GetSelectedIndex())); };
  g->OnColEnter = [&](TObject*) { log.push_back("enter " + std::to_string(g->GetSelectedIndex())); };
  g->SimulateKey(VK_TAB);
  EXPECT_EQ(log, (std::vector<std::string>{"exit 0", "enter 1"}));
  // With one tab stop left, Tab comes round to it on the next record
  // without leaving the column.
  g->SetTabStops(1, false);
  // Grid columns 1 and 3 are NAME and AGE, so the only stop left is column 2, BY, where the cell
  // already stands.
  g->SetTabStops(3, false);
  log.clear();
  g->SimulateKey(VK_TAB);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g->GetSelectedIndex(), 1);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 0002");
}

}  // namespace

namespace {

// A click counts when press and release hit the same title with no travel in between. The first
// gesture meets both conditions, the second breaks the one about travel and the third the one
// about the title.
TEST_F(GridTest, ATitleClickNamesItsFieldUnlessItBecameADrag) {
  TvcVDBTable* t = Guests(3);
  t->FieldByName("ID")->SetVisible(false);
  auto* g = ShowGrid(t);
  g->SetTitleButtons(true);
  std::vector<std::string> clicked;
  g->OnTitleButtonClick = [&](TObject*, const std::string& name) { clicked.push_back(name); };
  const TRect by = g->CellRect(2, 0);
  const Integer x = by.Left + 4, y = by.Top + 4;
  Click(x, y);
  EXPECT_EQ(clicked, std::vector<std::string>{"BY"});
  EXPECT_EQ(g->PressedTitleCol(), -1);
  // Pressed, dragged away and back: a drag, not a click.
  g->MouseDown(mbLeft, {ssLeft}, x, y);
  EXPECT_EQ(g->PressedTitleCol(), 2);
  // The pointer ends exactly where it was pressed, so the release alone looks like a click; just
  // the 40 pixels of travel tell the two apart.
  g->MouseMove({ssLeft}, x + 40, y);
  g->MouseMove({ssLeft}, x, y);
  g->MouseUp(mbLeft, {}, x, y);
  // Released over another title: no click either.
  g->MouseDown(mbLeft, {ssLeft}, x, y);
  g->MouseUp(mbLeft, {}, g->CellRect(1, 0).Left + 4, y);
  EXPECT_EQ(clicked.size(), 1u);
  EXPECT_EQ(g->PressedTitleCol(), -1);
  EXPECT_EQ(g->GetSelectedIndex(), 0);  // a title click moves no cell
}

TEST_F(GridTest, LeavingTheGridGivesUpAnUntouchedNewRecordOnlyWhenAsked) {
  struct Case {
    bool cancel_on_exit, allow, typed;
    TDataSetState after;
    // Read after the Cancel at the end, so it is 3 in every row: leaving the grid must not post
    // the new record, typed or not.
    int count;
  };
  // The first row meets all three conditions for giving the record up and ends in dsBrowse. Each
  // further row breaks just one of them, and the new record stays open.
  for (const Case c : {Case{true, true, false, dsBrowse, 3}, Case{true, false, false, dsInsert, 3},
                       Case{false, true, false, dsInsert, 3}, Case{true, true, true, dsInsert, 3}}) {
    SCOPED_TRACE(testing::Message() << c.cancel_on_exit << c.allow << c.typed);
    TvcVDBTable* t = Guests(3);
    t->FieldByName("ID")->SetVisible(false);
    auto* g = ShowGrid(t);
    auto* other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(0, 310, 80, 20);
    TvcDBGridOptions o = g->Options();
    if (c.cancel_on_exit) o.Include(dgCancelOnExit);
    else o.Exclude(dgCancelOnExit);
    g->SetOptions(o);
    g->SetAllowCancelOnExit(c.allow);
    g->SetKeyOptions({dgAllowInsert});
    g->SetFocus();
    g->SimulateKey(VK_INSERT);
    if (c.typed) g->SimulateKey('Z', {}, 'Z');
    Flush();
    other->SetFocus();
    Flush();
    EXPECT_EQ(t->State(), c.after);
    // A typed new record keeps its text in the record when focus leaves.
    if (c.typed) {
      EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Z");
    }
    t->Cancel();
    EXPECT_EQ(t->RecordCount(), c.count);
    form.reset();
    t->Close();
  }
}

}  // namespace

namespace {

// With 51 records the 50 steps between the first and the last spread over positions 0 to 200, 4
// for each: record 26 stands at (26 - 1) * 4 = 100, and position 100 leads back to 1 + 100 / 4 =
// 26.
TEST_F(GridTest, TheVerticalBarPlacesAndFollowsTheRecordNumber) {
  TvcVDBTable* t = Guests(51);
  auto* g = ShowGrid(t);
  auto scroll = [&](int code, int pos = 0) {
    // WM_VSCROLL carries the scroll code in the low word and the thumb's position in the high
    // word. The position has a meaning only for the thumb codes, so the other calls leave it 0.
    g->Perform(WM_VSCROLL, code | (pos << 16));
    Flush();
    return t->FieldByName("NAME")->AsString();
  };
  EXPECT_EQ(g->GetScrollPos(SB_VERT), 0);
  EXPECT_EQ(scroll(SB_THUMBPOSITION, 100), "Guest 0026");
  EXPECT_EQ(g->GetScrollPos(SB_VERT), 100);
  EXPECT_EQ(scroll(SB_THUMBTRACK, 190), "Guest 0026");  // tracking moves nothing
  EXPECT_EQ(scroll(SB_LINEDOWN), "Guest 0027");
  EXPECT_EQ(scroll(SB_LINEUP), "Guest 0026");
  // Holds as long as at most 25 rows are shown, since 26 + 25 is the last record.
  EXPECT_EQ(scroll(SB_PAGEDOWN), Name(26 + g->VisibleRowCount()));
  EXPECT_EQ(scroll(SB_BOTTOM), "Guest 0051");
  EXPECT_EQ(g->GetScrollPos(SB_VERT), 200);
  EXPECT_EQ(scroll(SB_THUMBPOSITION, 0), "Guest 0001");
  EXPECT_EQ(g->GetScrollPos(SB_VERT), 0);
  EXPECT_EQ(scroll(SB_THUMBPOSITION, 200), "Guest 0051");
}

}  // namespace

namespace {

TEST_F(GridTest, DraggingATitleMovesItsFieldInEitherFieldOrder) {
  // The grid takes its columns either from the dataset's fields or from its "Selected" lines. The
  // same drag has to give the same order and the same report both ways, so the checks do not look
  // at the flag.
  for (bool use_tfields : {true, false}) {
    SCOPED_TRACE(use_tfields);
    TvcVDBTable* t = Guests(3);
    t->FieldByName("ID")->SetVisible(false);
    auto* g = ShowGrid(t);
    if (!use_tfields) {
      g->SetUseTFields(false);
      TStringList lines;
      for (const char* name : {"NAME", "BY", "AGE"}) lines.Add(name);
      g->SetSelected(lines);
    }
    std::vector<std::pair<int, int>> moves;
    g->OnColumnMoved = [&](TObject*, int from, int to) { moves.emplace_back(from, to); };
    const TRect by = g->CellRect(2, 0), age = g->CellRect(3, 0);
    g->MouseDown(mbLeft, {ssLeft}, by.Left + 4, by.Top + 4);
    // The drop lies 20 pixels into AGE: BY takes the place of AGE, which moves one to the left.
    g->MouseMove({ssLeft}, age.Left + 20, age.Top + 4);
    g->MouseUp(mbLeft, {}, age.Left + 20, age.Top + 4);
    Flush();
    ASSERT_EQ(g->GetFieldCount(), 3);
    EXPECT_EQ(g->GetFields(1)->FieldName(), "AGE");
    EXPECT_EQ(g->GetFields(2)->FieldName(), "BY");
    // Reported once, and in data columns: BY goes from 1 to 2, although in the grid it moves from
    // column 2 to 3.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 2}}));
    form.reset();
    t->Close();
  }
}

}  // namespace
