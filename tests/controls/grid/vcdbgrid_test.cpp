// The grid class the planner places: typing through picture masks in the
// in-place editor, check-box cells, controls floated over cells (an edit, the
// date/time picker, a rich-text control), memo cells and the memo dialog, and
// the multi-selection of records.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbcomb.h"
#include "controls/base/vcdbedit.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/grid/vcdbgrid.h"
#include "engine/dataset/dbtable.h"
#include "controls/grid/vcinplaceedit.h"
#include "controls/grid/vcmemodlg.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/richedit.h"
#include "platform/rtl/datetime.h"
#include "tests/controls/grid/grid_fixture.h"

namespace {

// A rich-text control for a cell: F2 stands for its editor window, which
// saves new rich text into its field.
class TRichCellStandIn : public TRichEdit {
  VELMORA_CLASS(TRichCellStandIn, TRichEdit)
 public:
  using TRichEdit::TRichEdit;
  TvcDataSource* DataSource() const { return source_; }
  void SetDataSource(TvcDataSource* s) { source_ = s; }
  const std::string& DataField() const { return field_; }
  void SetDataField(const std::string& f) { field_ = f; }
  int edits = 0;

 protected:
  void KeyDown(Word& Key, TShiftState Shift) override {
    if (Key == VK_F2 && source_ && source_->DataSet()) {
      ++edits;
      source_->DataSet()->Edit();
      source_->DataSet()->FieldByName(field_)->SetAsString("{\\rtf1\\ansi Edited {\\b card}\\par}");
      Key = 0;
      return;
    }
    TRichEdit::KeyDown(Key, Shift);
  }

 private:
  TvcDataSource* source_ = nullptr;
  std::string field_;
};

VELMORA_PUBLISH(TRichCellStandIn,
                PublishedObject<TRichCellStandIn, TvcDataSource>(
                    "DataSource", [](TRichCellStandIn* e) { return e->DataSource(); },
                    [](TRichCellStandIn* e, TvcDataSource* s) { e->SetDataSource(s); }),
                PublishedString<TRichCellStandIn>("DataField", &TRichCellStandIn::DataField,
                                                  &TRichCellStandIn::SetDataField));

class TTestDBGrid : public TvcDBGrid {
 public:
  using TvcDBGrid::TvcDBGrid;
  using TvcDBGrid::MouseDown;
  using TvcDBGrid::MouseUp;
  using TvcDBGrid::MouseMove;
  // The text painted last for each data column of each row of the window.
  std::map<std::pair<int, int>, std::string> painted;

  std::string GetFieldValue(int DataCol) override {
    std::string value = TvcDBGrid::GetFieldValue(DataCol);
    painted[{DataLink()->ActiveRecord(), DataCol}] = value;
    return value;
  }
};

class DBGridTest : public gridtest::GridTest {
 protected:
  TTestDBGrid* ShowDBGrid(TDataSet* ds) {
    MakeForm(ds);
    form->SetBounds(0, 0, 620, 320);
    db = new TTestDBGrid(form.get());
    db->SetName("Grid");
    db->SetParent(form.get());
    db->SetBounds(0, 0, 600, 300);
    db->SetDataSource(source);
    form->Show();
    db->SetFocus();
    Flush();
    return db;
  }
  // Keys go where the focus is: the editor while it shows.
  void Type(const std::string& keys) {
    for (char ch : keys) {
      TWinControl* target = db->EditorMode() ? static_cast<TWinControl*>(db->InplaceEditor()) : db;
      const Word vk = ch >= 'a' && ch <= 'z' ? static_cast<Word>(ch - 32) : static_cast<Word>(ch);
      target->SimulateKey(vk, {}, ch);
      Flush();
    }
  }
  void Key(Word vk, TShiftState shift = {}) {
    TWinControl* target = db->EditorMode() ? static_cast<TWinControl*>(db->InplaceEditor()) : db;
    target->SimulateKey(vk, shift);
    Flush();
  }
  TPoint CellCenter(int col, int row) {
    TRect r = db->CellRect(col, row);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void ClickCell(int col, int row, TShiftState shift = {}) {
    TPoint p = CellCenter(col, row);
    TShiftState down = shift;
    down.Include(ssLeft);
    db->MouseDown(mbLeft, down, p.X, p.Y);
    db->MouseUp(mbLeft, shift, p.X, p.Y);
    Flush();
  }
  void DoubleClickCell(int col, int row) {
    TPoint p = CellCenter(col, row);
    db->MouseDown(mbLeft, {ssLeft}, p.X, p.Y);
    db->MouseUp(mbLeft, {}, p.X, p.Y);
    db->MouseDown(mbLeft, {ssLeft, ssDouble}, p.X, p.Y);
    db->MouseUp(mbLeft, {}, p.X, p.Y);
    Flush();
  }

  // The NAME of every selected record of t, sorted; t stays where it was.
  std::vector<std::string> SelectedNames(TvcVDBTable* t) {
    std::vector<std::string> names;
    TBookmark here = t->GetBookmark();
    for (TBookmark b : db->SelectedList()) {
      t->GotoBookmark(b);
      names.push_back(t->FieldByName("NAME")->AsString());
    }
    t->GotoBookmark(here);
    t->FreeBookmark(here);
    std::sort(names.begin(), names.end());
    return names;
  }

  TTestDBGrid* db = nullptr;
};

// ---- In-place editor and picture masks -----------------------------------------------------------

TEST_F(DBGridTest, TypingFollowsTheFieldsPictureMask) {
  struct Case {
    const char* name;
    const char* mask;  // "" for no line
    const char* typed;
    const char* text;             // the editor's text after typing
    std::vector<bool> checks;     // what OnCheckValue heard, in order, after the focus check
  };
  const std::vector<Case> cases = {
      {"digits complete the mask", "###", "123", "123", {false, false, true}},
      {"a letter over the selected text is refused", "###", "a", "Yes", {}},
      {"a letter after a digit goes in, failing", "###", "1a", "1a", {false, false}},
      {"literals are filled in", "##-##", "123", "12-3", {false, false, false}},
      {"no mask: a plain editor that reports nothing", "", "1a", "1a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* t = Guests(3);
    ShowDBGrid(t);
    if (*c.mask) db->SetPictureMask("BY", c.mask);
    std::vector<bool> heard;
    db->OnCheckValue = [&](TObject* Sender, bool Passes) {
      EXPECT_EQ(Sender, db->InplaceEditor());
      heard.push_back(Passes);
    };
    db->SetSelectedIndex(2);  // BY
    Key(VK_F2);
    ASSERT_TRUE(db->EditorMode());
    heard.clear();
    Type(c.typed);
    EXPECT_EQ(db->InplaceEditor()->Text(), c.text);
    EXPECT_EQ(heard, c.checks);
    form.reset();
    t->Close();
  }
}

TEST_F(DBGridTest, LeavingACellWhoseTextBreaksTheMaskIsRefused) {
  TvcVDBTable* t = Guests(3);
  ShowDBGrid(t);
  db->SetPictureMask("BY", "###");
  db->SetSelectedIndex(2);
  Key(VK_F2);
  Type("1a");
  EXPECT_THROW(db->SetSelectedIndex(3), EInvalidOperation);
  EXPECT_EQ(db->GetSelectedIndex(), 2);
  // With the dataset's own handler the move just stops.
  TField* reported = nullptr;
  t->OnInvalidValue = [&](TDataSet*, TField* f) { reported = f; };
  EXPECT_NO_THROW(db->SetSelectedIndex(3));
  EXPECT_EQ(reported, t->FieldByName("BY"));
  EXPECT_EQ(db->GetSelectedIndex(), 2);
  // Escape gives the text up, and the cell can be left.
  Key(VK_ESCAPE);
  db->SetSelectedIndex(3);
  EXPECT_EQ(db->GetSelectedIndex(), 3);
  EXPECT_EQ(t->FieldByName("BY")->AsString(), "Yes");
}

TEST_F(DBGridTest, EnterInTheEditorTabsWhenAskedTo) {
  TvcVDBTable* t = Guests(3);
  ShowDBGrid(t);
  db->SetKeyOptions({dgEnterToTab});
  db->SetSelectedIndex(1);
  Key(VK_F2);
  Type("Zed");
  Key(VK_RETURN);
  EXPECT_EQ(db->GetSelectedIndex(), 2);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Zed");
}

TEST_F(DBGridTest, SizingAColumnWithTheMouseReportsThatColumn) {
  TvcVDBTable* t = Guests(3);
  ShowDBGrid(t);
  TvcDBGridOptions o = db->Options();
  o.Include(dgColumnResize);
  db->SetOptions(o);
  Flush();
  TvcColumn* sized = nullptr;
  db->OnColWidthChanged = [&](TObject*, TvcColumn* c) { sized = c; };
  const TRect name = db->CellRect(2, 0);
  const Integer width = db->ColWidths(2);
  const Integer y = (name.Top + name.Bottom) / 2;
  db->MouseDown(mbLeft, {ssLeft}, name.Right, y);
  db->MouseMove({ssLeft}, name.Right + 30, y);
  db->MouseUp(mbLeft, {}, name.Right + 30, y);
  Flush();
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->FieldName(), "NAME");
  EXPECT_GT(db->ColWidths(2), width);
  // A plain click reports nothing.
  sized = nullptr;
  ClickCell(2, 1);
  EXPECT_EQ(sized, nullptr);
}

// ---- Check boxes ---------------------------------------------------------------------------------

TEST_F(DBGridTest, CheckBoxCellsToggleBySpaceAndClicks) {
  struct Case {
    const char* name;
    const char* stored;
    enum { kSpace, kDoubleClick, kSingleClick, kSingleClickOption } how;
    bool read_only_column;
    bool auto_edit;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"space checks", "No", Case::kSpace, false, true, "Yes"},
      {"space unchecks", "Yes", Case::kSpace, false, true, "No"},
      // Drawn checked whatever the letter case, so it unchecks.
      {"a checked value in another case unchecks", "yes", Case::kSpace, false, true, "No"},
      {"a double click toggles", "No", Case::kDoubleClick, false, true, "Yes"},
      {"a single click does not", "No", Case::kSingleClick, false, true, "No"},
      {"a single click toggles when asked to", "No", Case::kSingleClickOption, false, true, "Yes"},
      {"a read-only column stays", "No", Case::kSpace, true, true, "No"},
      {"without auto-edit a browsed record stays", "No", Case::kSpace, false, false, "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcVDBTable* t = Guests(3);
    t->Edit();
    t->FieldByName("BY")->SetAsString(c.stored);
    t->Post();
    t->ControlType()->Add("BY;CheckBox;Yes;No");
    ShowDBGrid(t);
    source->SetAutoEdit(c.auto_edit);
    if (c.how == Case::kSingleClickOption) db->SetEditControlOptions({ecoSearchOwnerForm, ecoCheckboxSingleClick});
    if (c.read_only_column) {
      db->SetUseTFields(false);
      TStringList sel;
      sel.Add("ID\t5\tID\tF");
      sel.Add("NAME\t20\tName\tF");
      sel.Add("BY\t3\tBy\tT");
      db->SetSelected(sel);
    }
    db->SetSelectedIndex(2);
    Flush();
    if (c.how == Case::kSpace) Key(VK_SPACE);
    else if (c.how == Case::kDoubleClick) DoubleClickCell(3, 1);
    else ClickCell(3, 1);
    EXPECT_FALSE(db->EditorMode());
    EXPECT_EQ(t->FieldByName("BY")->AsString(), c.after);
    form.reset();
    t->Cancel();
    t->Close();
  }
}

// ---- Controls over cells -------------------------------------------------------------------------

TEST_F(DBGridTest, ACustomEditShowsOverTheCurrentCellAndPostsThroughFlushChanges) {
  TvcVDBTable* t = Guests(3);
  t->ControlType()->Add("NAME;CustomEdit;PaysEdit");
  MakeForm(t);
  auto* edit = new TvcDBEdit(form.get());
  edit->SetName("PaysEdit");
  edit->SetParent(form.get());
  ShowDBGrid(t);  // a new form: put the edit on it
  edit = new TvcDBEdit(form.get());
  edit->SetName("PaysEdit");
  edit->SetParent(form.get());
  db->RefreshDisplay();
  EXPECT_EQ(edit->Parent(), db);
  EXPECT_FALSE(edit->Visible());
  EXPECT_TRUE(db->IsVCControl(2, 1));
  t->Next();
  db->SetSelectedIndex(2);
  ClickCell(2, 2);  // the current NAME cell
  ASSERT_EQ(db->CurrentControl(), edit);
  EXPECT_TRUE(edit->Visible());
  EXPECT_EQ(edit->BoundsRect(), db->CellRect(2, 2));
  EXPECT_EQ(edit->Text(), "Guest 0002");
  EXPECT_FALSE(db->EditorMode());  // never the in-place editor on such a cell
  // Typing on the cell goes to the edit.
  edit->SelectAll();
  Type("Q");
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->Text(), "Q");
  db->FlushChanges();
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Q");
  t->Post();
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Q");
}

TEST_F(DBGridTest, AComboCellShowsItsMappedTextAndDropsDownOnAltDown) {
  TvcVDBTable* t = Guests(3);  // BY holds "Yes" on the first record
  t->ControlType()->Add("BY;Combo;ByCombo");
  ShowDBGrid(t);
  auto* combo = new TvcDBComboBox(form.get());
  combo->SetName("ByCombo");
  combo->SetParent(form.get());
  combo->Items()->Add("Bride\tYes");
  combo->Items()->Add("Groom\tNo");
  combo->SetMapList(true);
  db->RefreshDisplay();
  EXPECT_EQ(db->GetFieldValue(2), "Bride");
  db->SetSelectedIndex(2);
  ClickCell(3, 1);
  ASSERT_EQ(db->CurrentControl(), combo);
  EXPECT_TRUE(combo->Visible());
  EXPECT_EQ(combo->BoundsRect(), db->CellRect(3, 1));
  EXPECT_EQ(combo->Text(), "Bride");
  db->SetFocus();
  Key(VK_DOWN, {ssAlt});
  EXPECT_TRUE(combo->IsDroppedDown());
  EXPECT_TRUE(combo->Focused());
  // The second item chosen from the list is stored by the grid's flush.
  combo->SimulateKey(VK_DOWN);
  combo->SimulateKey(VK_RETURN);
  Flush();
  db->FlushChanges();
  EXPECT_EQ(t->FieldByName("BY")->AsString(), "No");
}

TEST_F(DBGridTest, DateCellsUseTheGridsOwnPickerMadeOnce) {
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "picker disabled" : "picker");
    TvcVDBTable* t = CreateTable(disabled ? "D2" : "D1", {{"NAME", ftString, 20}, {"WED", ftDate}});
    t->Open();
    for (int i = 1; i <= 2; ++i) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(Name(i));
      t->FieldByName("WED")->SetAsDateTime(EncodeDate(2027, 6, i));
      t->Post();
    }
    t->First();
    MakeForm(t);
    ShowDBGrid(t);
    if (disabled) db->SetEditControlOptions({ecoDisableDateTimePicker});
    int made = 0;
    db->OnCreateDateTimePicker = [&](TObject* Sender, TvcDBDateTimePicker* p) {
      EXPECT_EQ(Sender, db);
      EXPECT_NE(p, nullptr);
      ++made;
    };
    db->SetSelectedIndex(2);
    db->SetSelectedIndex(1);
    db->SetSelectedIndex(2);
    EXPECT_EQ(made, disabled ? 0 : 1);
    EXPECT_EQ(db->DateTimePicker() != nullptr, !disabled);
    if (!disabled) {
      // Shown over the cell when it is drawn current; edited there and posted.
      db->Invalidate();
      Flush();
      TvcDBDateTimePicker* p = db->DateTimePicker();
      EXPECT_TRUE(p->Visible());
      EXPECT_EQ(p->BoundsRect(), db->CellRect(3, 1));
      EXPECT_FALSE(db->EditorMode());
      // A key on the picker steps its selected token (with the whole text
      // selected Up is the grid's: Right selects a token first); the grid's
      // flush posts it.
      p->SetFocus();
      p->SimulateKey(VK_RIGHT);
      p->SimulateKey(VK_UP);
      Flush();
      const TDateTime picked = p->Value();
      EXPECT_NE(picked, EncodeDate(2027, 6, 1));
      db->FlushChanges();
      EXPECT_EQ(t->State(), dsEdit);
      t->Post();
      EXPECT_EQ(t->FieldByName("WED")->AsDateTime(), picked);
    } else {
      Key(VK_F2);
      EXPECT_TRUE(db->EditorMode());  // a plain text cell
    }
    form.reset();
    t->Close();
  }
}

TEST_F(DBGridTest, RichTextCellsShowPlainTextAndEditThroughTheirControl) {
  TvcVDBTable* t = CreateTable("CARDS", {{"NAME", ftString, 20}, {"CARD", ftMemo}});
  t->Open();
  t->Append();
  t->FieldByName("NAME")->SetAsString("Ann");
  t->FieldByName("CARD")->SetAsString("{\\rtf1\\ansi Dear {\\i Ann}\\par}");
  t->Post();
  t->ControlType()->Add("CARD;RichEdit;CardEdit");
  ShowDBGrid(t);
  auto* rich = new TRichCellStandIn(form.get());
  rich->SetName("CardEdit");
  rich->SetParent(form.get());
  db->RefreshDisplay();
  EXPECT_EQ(rich->Parent(), db);
  EXPECT_EQ(vcGetControlDataField(rich), "CARD");
  auto shown = [&] { return db->GetFieldValue(2); };
  EXPECT_EQ(shown(), "Dear Ann");
  db->SetSelectedIndex(2);
  Key(VK_F2);
  EXPECT_EQ(rich->edits, 1);
  EXPECT_FALSE(db->EditorMode());
  DoubleClickCell(3, 1);
  EXPECT_EQ(rich->edits, 2);
  db->FlushChanges();
  t->Post();
  EXPECT_EQ(shown(), "Edited card");
}

// ---- Memo cells ----------------------------------------------------------------------------------

class MemoCellTest : public DBGridTest {
 protected:
  TvcVDBTable* Notes(int count) {
    TvcVDBTable* t = CreateTable("NOTES", {{"NAME", ftString, 20}, {"NOTE", ftMemo}});
    t->Open();
    for (int i = 1; i <= count; ++i) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(Name(i));
      t->FieldByName("NOTE")->SetAsString("note " + std::to_string(i));
      t->Post();
    }
    t->First();
    return t;
  }
  std::string Shown(int col, int row) {
    // What the cell draws, read through the field of its record.
    std::string text;
    db->OnDrawDataCell = [&](TObject*, const TRect&, TField* f, TGridDrawState) {
      if (f == db->GetColField(col - 1) && db->DataLink()->ActiveRecord() == row - 1) text = "drawn";
    };
    db->Invalidate();
    Flush();
    db->OnDrawDataCell = nullptr;
    return text;
  }
};

TEST_F(MemoCellTest, MemoCellsOpenTheMemoDialogAndWriteBack) {
  TvcVDBTable* t = Notes(2);
  ShowDBGrid(t);
  db->SetSelectedIndex(2);
  {
    // Typing on the cell opens neither the in-place editor nor the dialog.
    TScriptedDialogs script;
    Type("x");
    EXPECT_TRUE(script.Log().empty());
    EXPECT_TRUE(script.Failures().empty());
    EXPECT_FALSE(db->EditorMode());
    EXPECT_EQ(t->FieldByName("NOTE")->AsString(), "note 1");
    EXPECT_EQ(t->State(), dsBrowse);
  }
  {
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& dlg = dynamic_cast<TvcMemoDlg&>(f);
      EXPECT_EQ(dlg.Memo()->Text(), "note 1");
      EXPECT_EQ(dlg.Caption(), "NOTE");
      EXPECT_TRUE(dlg.CancelButton()->Visible());
      dlg.Memo()->SelectAll();
      dlg.Memo()->SimulateKey('W', {}, 'W');
      dlg.Memo()->SimulateKey(VK_F2);  // confirms
    });
    Key(VK_F2);
    EXPECT_TRUE(script.AllUsed());
    EXPECT_TRUE(script.Failures().empty());
  }
  EXPECT_FALSE(db->EditorMode());
  EXPECT_EQ(t->FieldByName("NOTE")->AsString(), "W");
  t->Post();
  // A double click opens it too; read-only on a read-only grid, with OK alone.
  db->SetReadOnly(true);
  bool closed_cancelled = false;
  db->OnMemoClose = [&](TObject*, bool Cancel) { closed_cancelled = Cancel; };
  {
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& dlg = dynamic_cast<TvcMemoDlg&>(f);
      EXPECT_TRUE(dlg.Memo()->ReadOnly());
      EXPECT_FALSE(dlg.CancelButton()->Visible());
      const TRect memo = dlg.Memo()->BoundsRect();
      EXPECT_NEAR(dlg.OKButton()->Left() + dlg.OKButton()->Width() / 2, memo.Left + memo.Width() / 2, 1);
      dlg.OKButton()->Click();
    });
    DoubleClickCell(3, 1);
    EXPECT_TRUE(script.AllUsed());
  }
  EXPECT_FALSE(closed_cancelled);
  EXPECT_EQ(t->State(), dsBrowse);
}

TEST_F(MemoCellTest, MemoCellsShowAPlaceholderOrTheirText) {
  TvcVDBTable* t = Notes(1);
  ShowDBGrid(t);
  EXPECT_EQ(t->FieldByName("NOTE")->AsString(), "note 1");
  TvcColumn* col = db->ColumnByName("NOTE");
  ASSERT_NE(col, nullptr);
  // GetFieldValue is what cells show and compare.
  auto value = [&] { return db->GetFieldValue(2); };
  EXPECT_EQ(value(), "(Memo)");
  db->SetvcMemoAttributes({mGridShow});
  EXPECT_EQ(value(), "note 1");
  t->Delete();
  EXPECT_EQ(value(), "");
}

// While one record is in edit the grid paints the other rows' memos through
// their own record buffers: each shows its stored text, the edited row its
// new text, and post or cancel settles the edited one.
TEST_F(MemoCellTest, OtherRowsPaintTheirStoredMemosWhileOneIsInEdit) {
  TvcVDBTable* t = Notes(3);
  ShowDBGrid(t);
  db->SetvcMemoAttributes({mGridShow});
  const int note = 2;  // the data column of NOTE
  std::vector<std::string> stored{"note 1", "note 2", "note 3"};
  struct Case {
    int row;
    bool post;
  };
  for (const Case c : {Case{1, true}, Case{2, false}, Case{0, true}}) {
    SCOPED_TRACE(std::to_string(c.row) + (c.post ? " posted" : " cancelled"));
    t->First();
    t->MoveBy(c.row);
    t->Edit();
    t->FieldByName("NOTE")->SetAsString("edited " + std::to_string(c.row));
    db->painted.clear();
    {
      // A failed read shows its error box: no dialog is expected.
      TScriptedDialogs script;
      db->Invalidate();
      Flush();
      EXPECT_TRUE(script.Messages().empty());
      EXPECT_TRUE(script.Failures().empty());
    }
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const auto at = db->painted.find({row, note});
      ASSERT_NE(at, db->painted.end());
      EXPECT_EQ(at->second, row == c.row ? "edited " + std::to_string(row) : stored[static_cast<size_t>(row)]);
    }
    EXPECT_EQ(t->FieldByName("NOTE")->AsString(), "edited " + std::to_string(c.row));
    if (c.post) {
      t->Post();
      stored[static_cast<size_t>(c.row)] = "edited " + std::to_string(c.row);
    } else {
      t->Cancel();
    }
    EXPECT_EQ(t->FieldByName("NOTE")->AsString(), stored[static_cast<size_t>(c.row)]);
    std::vector<std::string> notes;
    for (t->First(); !t->Eof(); t->Next()) notes.push_back(t->FieldByName("NOTE")->AsString());
    EXPECT_EQ(notes, stored);
  }
}

TEST_F(MemoCellTest, EscapeAfterTypingAsksBeforeDroppingTheText) {
  TvcVDBTable* t = Notes(1);
  ShowDBGrid(t);
  db->SetSelectedIndex(2);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& dlg = dynamic_cast<TvcMemoDlg&>(f);
    dlg.Memo()->SimulateKey('X', {}, 'X');
    dlg.Memo()->SimulateKey(VK_ESCAPE);
    EXPECT_EQ(dlg.ModalResult(), mrCancel);
    bool can_close = true;
    dlg.OnCloseQuery(&dlg, can_close);  // "No": the window stays, text kept
    EXPECT_FALSE(can_close);
    EXPECT_NE(dlg.Memo()->Text().find('X'), std::string::npos);
    dlg.Memo()->SimulateKey(VK_ESCAPE);  // "Yes" when the window closes
  });
  script.Answer(mrNo).Answer(mrYes);
  db->CallMemoDialog();
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "Changes have been made!  Are you sure you wish to cancel?");
  EXPECT_EQ(t->FieldByName("NOTE")->AsString(), "note 1");
  EXPECT_EQ(t->State(), dsBrowse);
}

// ---- Multi-select --------------------------------------------------------------------------------

class MultiSelectTest : public DBGridTest {
 protected:
  void SetUp() override {
    DBGridTest::SetUp();
    t = Guests(8);
    ShowDBGrid(t);
    TvcDBGridOptions o = db->Options();
    o.Include(dgMultiSelect);
    db->SetOptions(o);
    db->SetMultiSelectOptions({msoAutoUnselect, msoShiftSelect});
  }
  using DBGridTest::SelectedNames;
  std::vector<std::string> SelectedNames() { return DBGridTest::SelectedNames(t); }
  TvcVDBTable* t = nullptr;
};

TEST_F(MultiSelectTest, ClicksSelectRecords) {
  ClickCell(1, 2);
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(2)}));
  ClickCell(1, 4, {ssCtrl});
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(2), Name(4)}));
  ClickCell(1, 2, {ssCtrl});  // unselects
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(4)}));
  ClickCell(1, 6);  // a plain click starts again
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(6)}));
  // The rows drawn selected are those records.
  db->Invalidate();
  Flush();
  for (int r = 0; r < 8; ++r) EXPECT_EQ(db->IsSelectedRow(r), r == 5) << r;
}

TEST_F(MultiSelectTest, ShiftClickSelectsARangeFromTheAnchorEitherWay) {
  for (bool upward : {false, true}) {
    SCOPED_TRACE(upward ? "upward" : "downward");
    db->UnselectAll();
    ClickCell(1, 3, {ssCtrl});  // a record selected before, inside the range
    ClickCell(1, upward ? 6 : 2);
    ClickCell(1, upward ? 2 : 6, {ssShift});
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(2), Name(3), Name(4), Name(5), Name(6)}));
    EXPECT_EQ(db->SelectedList().size(), 5u);  // no duplicates
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(upward ? 2 : 6));
    EXPECT_EQ(db->Row(), db->DataLink()->ActiveRecord() + 1);
  }
}

// Removing a range of the selection takes exactly the selected records from
// one bookmark to the other, whichever comes first, both ends included.
TEST_F(MultiSelectTest, RemoveSelectedTakesTheRangeInclusiveEitherWay) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    db->SelectAll();
    ClickCell(1, 3);
    TBookmark from = t->GetBookmark();
    ClickCell(1, 5);
    TBookmark to = t->GetBookmark();
    db->SelectAll();
    db->RemoveSelected(reversed ? to : from, reversed ? from : to);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(1), Name(2), Name(6), Name(7), Name(8)}));
    db->Invalidate();
    Flush();
    t->First();
    Flush();
    for (int r = 0; r < 8; ++r) EXPECT_EQ(db->IsSelectedRow(r), r < 2 || r > 4) << r;
    t->FreeBookmark(from);
    t->FreeBookmark(to);
  }
}

TEST_F(MultiSelectTest, AVetoKeepsTheSelectionAndEditedRecordsAreNotSelected) {
  ClickCell(1, 3);
  db->OnMultiSelectRecord = [](TObject*, bool Selecting, bool& Accept) { Accept = Selecting; };
  ClickCell(1, 3, {ssCtrl});
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(3)}));
  EXPECT_TRUE(db->IsSelectedRecord());
  t->Edit();
  EXPECT_FALSE(db->IsSelectedRecord());
  t->Cancel();
  db->SelectAll();
  EXPECT_EQ(db->SelectedList().size(), 8u);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(3));
}

// Bookmarks are keys of the index in use: a selection made in one order
// would name other records in another, so changing the order drops it, the
// anchor of Shift-clicks with it. Reopening in the same order keeps it.
TEST_F(MultiSelectTest, AnotherOrderDropsTheSelectionAndTheAnchor) {
  t->Close();
  t->SetExclusive(true);
  t->Open();
  t->AddIndex("BYAGE", "AGE", {});
  Flush();
  ClickCell(1, 2);
  ClickCell(1, 4, {ssCtrl});
  t->Close();
  t->Open();
  Flush();
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{Name(2), Name(4)}));
  t->SetIndexFieldNames("AGE");
  Flush();
  EXPECT_TRUE(db->SelectedList().empty());
  for (int r = 0; r < 8; ++r) EXPECT_FALSE(db->IsSelectedRow(r)) << r;
  // No anchor left: a Shift-click selects its own record only.
  ClickCell(1, 3, {ssShift});
  EXPECT_EQ(db->SelectedList().size(), 1u);
  EXPECT_TRUE(db->IsSelectedRecord());
}

TEST_F(MultiSelectTest, SelectAllOnAnEmptyTableSelectsNothing) {
  while (!t->IsEmpty()) t->Delete();
  db->SelectAll();
  EXPECT_TRUE(db->SelectedList().empty());
}

// On a "selected" check-box column the keyboard selects records: Tab
// reaches the calculated column and Space toggles the record under it.
class SelectedColumnTest : public DBGridTest {
 protected:
  // GUESTS with a calculated "selected" field shown as a check box, `count`
  // records, open, ID hidden.
  TvcVDBTable* GuestsWithSelected(int count) {
    TvcVDBTable* t = CreateTable("GUESTS", {{"NAME", ftString, 20}, {"BY", ftString, 3}, {"AGE", ftInteger}});
    auto add = [&](TField* f, const char* name, int size = 0) {
      if (size) f->SetSize(size);
      f->SetFieldName(name);
      f->SetDataSet(t);
      return f;
    };
    add(new TAutoIncField(t), "ID")->SetVisible(false);
    add(new TStringField(t), "NAME", 20);
    add(new TStringField(t), "BY", 3);
    add(new TIntegerField(t), "AGE");
    add(new TStringField(t), "selected", 1)->SetFieldKind(fkCalculated);
    t->Open();
    for (int i = 1; i <= count; ++i) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(Name(i));
      t->Post();
    }
    t->First();
    t->ControlType()->Add("selected;CheckBox;T;F");
    return t;
  }
  // GuestsWithSelected(count) in the grid, with multi-select and Tab moving between cells.
  TvcVDBTable* ShowSelectable(int count) {
    TvcVDBTable* t = GuestsWithSelected(count);
    ShowDBGrid(t);
    TvcDBGridOptions o = db->Options();
    o.Include(dgMultiSelect);
    o.Include(dgTabs);
    db->SetOptions(o);
    return t;
  }
};

TEST_F(SelectedColumnTest, SpaceOnTheSelectedColumnSelectsRecordsFromTheKeyboard) {
  TvcVDBTable* t = ShowSelectable(6);
  Flush();
  ASSERT_EQ(db->GetSelectedField()->FieldName(), "NAME");
  Key(VK_TAB);
  Key(VK_TAB);
  Key(VK_TAB);
  ASSERT_EQ(db->GetSelectedField()->FieldName(), "selected");
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(1));
  Key(VK_SPACE);
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_SPACE);
  Key(VK_UP);
  Key(VK_SPACE);
  Key(VK_SPACE);  // and off again
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_SPACE);
  EXPECT_EQ(SelectedNames(t), (std::vector<std::string>{Name(1), Name(4), Name(5)}));
  EXPECT_FALSE(db->EditorMode());
  EXPECT_EQ(t->State(), dsBrowse);
  db->Invalidate();
  Flush();
  for (int r = 0; r < 6; ++r) EXPECT_EQ(db->IsSelectedRow(r), r == 0 || r == 3 || r == 4) << r;
}

// A record selected from the keyboard becomes the anchor of the next
// Shift-click once a click has started extending selections.
TEST_F(SelectedColumnTest, ARecordSelectedByKeyBecomesTheShiftClickAnchor) {
  TvcVDBTable* t = ShowSelectable(8);
  db->SetMultiSelectOptions({msoShiftSelect});
  Flush();
  ClickCell(1, 1, {ssCtrl});  // record 1, and extending from here on
  for (int i = 0; i < 3; ++i) Key(VK_TAB);
  ASSERT_EQ(db->GetSelectedField()->FieldName(), "selected");
  for (int i = 0; i < 3; ++i) Key(VK_DOWN);
  Key(VK_SPACE);  // record 4
  ClickCell(1, 6, {ssShift});
  EXPECT_EQ(SelectedNames(t), (std::vector<std::string>{Name(1), Name(4), Name(5), Name(6)}));
}

// Fixed columns never take the cell: tabbing, Home, arrows and clicks stay
// on the scrollable columns, and the fixed ones are painted in the title colour.
TEST_F(DBGridTest, FixedColumnsAreNeitherTabStopsNorCurrent) {
  TvcVDBTable* t = Guests(4);
  t->FieldByName("ID")->SetVisible(false);
  t->FieldByName("BY")->SetReadOnly(true);
  ShowDBGrid(t);
  TvcDBGridOptions o = db->Options();
  o.Include(dgTabs);
  db->SetOptions(o);
  db->SetFixedCols(1);  // NAME
  db->SetSelectedIndex(2);
  Flush();
  ASSERT_EQ(db->GetSelectedField()->FieldName(), "AGE");
  struct Step {
    const char* what;
    Word key;
    TShiftState shift;
    const char* field;
    int record;
  };
  const std::vector<Step> steps = {
      {"Tab past the last column skips the fixed and the read-only column", VK_TAB, {}, "AGE", 2},
      {"Shift+Tab comes back round to the same column a record up", VK_TAB, {ssShift}, "AGE", 1},
      {"Home stops at the first scrollable column", VK_HOME, {}, "BY", 1},
      {"Left there stays", VK_LEFT, {}, "BY", 1},
      {"Ctrl+Right", VK_RIGHT, {ssCtrl}, "AGE", 1},
      {"Ctrl+Left", VK_LEFT, {ssCtrl}, "BY", 1},
  };
  for (const Step& s : steps) {
    Key(s.key, s.shift);
    EXPECT_EQ(db->GetSelectedField()->FieldName(), s.field) << s.what;
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(s.record)) << s.what;
  }
  // A click on a fixed cell moves the record only.
  ClickCell(1, 3);
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), Name(3));
  EXPECT_EQ(db->GetSelectedField()->FieldName(), "BY");
  EXPECT_GE(db->Col(), 2);
}

// Opening the dataset under the grid tidies its settings: "ControlType"
// lines of fields it no longer has go, and with the dataset's own fields the
// "Selected" lines choose the fields shown, their widths and titles.
TEST_F(DBGridTest, ActivationAppliesSelectedLinesAndDropsObsoleteSettings) {
  TvcVDBTable* t = Guests(2);
  t->ControlType()->Add("BY;CheckBox;Yes;No");
  t->ControlType()->Add("GONE;CheckBox;Yes;No");
  ShowDBGrid(t);
  TStringList sel;
  sel.Add("AGE\t4\tYears~old\tF");
  sel.Add("NAME\t12\tWho\tF");
  db->SetSelected(sel);
  t->Close();
  t->Open();
  Flush();
  ASSERT_EQ(t->ControlType()->Count(), 1);
  EXPECT_EQ(t->ControlType()->Strings(0), "BY;CheckBox;Yes;No");
  ASSERT_EQ(db->GetFieldCount(), 2);
  EXPECT_EQ(db->GetFields(0)->FieldName(), "AGE");
  EXPECT_EQ(db->GetFields(1)->FieldName(), "NAME");
  EXPECT_EQ(t->FieldByName("NAME")->DisplayLabel(), "Who");
  EXPECT_EQ(t->FieldByName("NAME")->DisplayWidth(), 12);
  EXPECT_FALSE(t->FieldByName("BY")->Visible());
}

// A dataset without the library's settings is refused: the grid says so
// and lets go of the data source.
TEST_F(DBGridTest, ADatasetOutsideTheLibraryIsRefused) {
  Guests(2)->Close();
  vdb::TVDBTable plain;
  plain.SetDatabaseName(dir.path());
  plain.SetTableName("GUESTS");
  plain.Open();
  TScriptedDialogs script;
  script.Answer(mrOk);
  ShowDBGrid(&plain);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "vcGrid must use an VidiVozer compatible TDataSet.");
  EXPECT_EQ(db->DataSource(), nullptr);
  EXPECT_FALSE(db->DataLink()->Active());
  form.reset();
}

// A dependent hears of the grid's end, unless it was taken off the list or
// went first.
TEST_F(DBGridTest, DependentsAreToldWhenTheGridGoes) {
  class TProbe : public TComponent {
   public:
    using TComponent::TComponent;
    std::vector<TComponent*> removed;

   protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
      TComponent::Notification(AComponent, Operation);
      if (Operation == opRemove) removed.push_back(AComponent);
    }
  };
  ShowDBGrid(Guests(2));
  TProbe kept(nullptr), dropped(nullptr);
  auto* early = new TProbe(nullptr);
  db->AddDependent(&kept);
  db->AddDependent(&kept);  // once is enough
  db->AddDependent(&dropped);
  db->AddDependent(early);
  db->RemoveDependent(&dropped);
  delete early;  // the grid forgets it
  TComponent* grid = db;
  TComponent::Free(db);
  db = nullptr;
  EXPECT_EQ(kept.removed, (std::vector<TComponent*>{grid}));
  EXPECT_TRUE(dropped.removed.empty());
}

}  // namespace
