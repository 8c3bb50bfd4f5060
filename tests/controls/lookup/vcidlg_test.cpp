// The lookup and search dialogs over the 5,000 payers, with the dialog
// service scripted: what Execute refuses, and the form opened, searched by
// typing, and closed by a pick or a cancel.
#include "controls/grid/vcidlg.h"

#include <QScrollBar>
#include <chrono>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/grid/vcmemodlg.h"
#include "gui/dialogs.h"
#include "tests/controls/lookup/lookup_fixture.h"

namespace lookuptest {
namespace {

TEST_F(LookupTest, ExecuteRefusesTablesItCannotBrowse) {
  TvcVDBTable* payers = Payers(10);
  TvcVDBTable* closed = NewTable("PAYERS");
  TvcVDBTable* other = NewTable("BUDGET");
  other->SetDatabaseName(payers->DatabaseName());
  struct Case {
    const char* name;
    std::function<bool()> execute;
    const char* message;
  };
  TvcLookupDialog lookup(nullptr);
  TvcSearchDialog search(nullptr);
  const Case cases[] = {
      {"no lookup table", [&] { return lookup.Execute(); }, "You must define a lookupTable."},
      {"closed lookup table",
       [&] {
         lookup.SetLookupTable(closed);
         return lookup.Execute();
       },
       "Search Table is not active."},
      {"no search table", [&] { return search.Execute(); }, "You must define a searchTable."},
      {"shadow is the search table",
       [&] {
         search.SetSearchTable(payers);
         search.SetShadowSearchTable(payers);
         return search.Execute();
       },
       "Your SearchTable and ShadowSearchTable must reference two distinct TvcTable objects, but each must "
       "reference the same physical table."},
      {"shadow on another table",
       [&] {
         other->SetTableName("BUDGET");
         search.SetShadowSearchTable(other);
         return search.Execute();
       },
       "Your SearchTable and ShadowSearchTable must reference two distinct TvcTable objects, and each must "
       "reference the same physical table."},
      {"closed shadow",
       [&] {
         search.SetShadowSearchTable(closed);
         return search.Execute();
       },
       "Search Table is not active."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedDialogs script;  // no modal form is expected
    script.Answer(mrOk);
    EXPECT_FALSE(c.execute());
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, c.message);
    EXPECT_EQ(script.Messages()[0].type, mtWarning);
    EXPECT_TRUE(script.Failures().empty());
  }
}

TEST_F(LookupTest, TheLookupDialogSearchesByTypingAndPicksWithEnter) {
  TvcVDBTable* payers = Payers();
  payers->SetIndexName("ByWho");
  payers->First();
  TvcLookupDialog dialog(nullptr);
  dialog.SetLookupTable(payers);
  TScriptedDialogs script;
  std::vector<std::string> columns, orders;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcLookupDlg&>(f);
    EXPECT_EQ(d.Caption(), "Lookup");
    for (int i = 0; i < d.vcDBGrid1->GetFieldCount(); ++i) columns.push_back(d.vcDBGrid1->GetFields(i)->FieldName());
    for (int i = 0; i < d.vcKeyCombo1->Items()->Count(); ++i) orders.push_back(d.vcKeyCombo1->Items()->Strings(i));
    EXPECT_EQ(d.vcKeyCombo1->Text(), "WHO");
    EXPECT_TRUE(d.vcIncrementalSearch1->Focused());
    // Without grouping the order combo sits under the grid, as wide as it.
    EXPECT_GT(d.vcKeyCombo1->Top(), d.vcDBGrid1->Top() + d.vcDBGrid1->Height());
    EXPECT_EQ(d.vcKeyCombo1->Width(), d.vcDBGrid1->Width());
    Type(d.vcIncrementalSearch1, "smy");
    Advance(333);
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smythe");
    // Up and Down in the search edit move the grid.
    Type(d.vcIncrementalSearch1, "{Up}");
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smith");
    Type(d.vcIncrementalSearch1, "{Enter}");
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Smith");
  // The order's field leads the columns.
  EXPECT_EQ(columns, (std::vector<std::string>{"WHO", "ID", "CITY"}));
  EXPECT_EQ(orders, (std::vector<std::string>{"ID", "WHO"}));
}

// The dialog's grid is the library's grid: a "ControlType" line floats its
// control over the current cell, and a double click on a memo cell opens the
// memo dialog and leaves the form open, while one on any other cell picks
// that record.
TEST_F(LookupTest, TheDialogsGridShowsCellControlsAndOpensMemosAndADoubleClickElsewherePicks) {
  TvcVDBTable* t = CreateTable("NOTES", {{"NAME", ftString, 20}, {"WHO", ftString, 30}, {"NOTE", ftMemo}});
  t->Open();
  for (int i = 1; i <= 3; ++i) {
    t->Append();
    t->FieldByName("NAME")->SetAsString("Guest " + std::to_string(i));
    t->FieldByName("WHO")->SetAsString("Payer " + std::to_string(i));
    t->FieldByName("NOTE")->SetAsString("note " + std::to_string(i));
    t->Post();
  }
  t->First();
  t->ControlType()->Add("WHO;CustomEdit;WhoEdit");
  TvcLookupDialog dialog(nullptr);
  dialog.SetLookupTable(t);
  dialog.SetGridOptions({dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                         dgAlwaysShowSelection});
  // The line's control, put on the form by the application.
  TvcDBEdit* who = nullptr;
  dialog.OnInitDialog = [&](TvcLookupDlg* d) {
    who = new TvcDBEdit(d);
    who->SetName("WhoEdit");
    who->SetParent(d);
  };
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcLookupDlg&>(f);
    auto* grid = d.vcDBGrid1;
    auto col = [&](const std::string& field) {
      for (int i = 0; i < grid->GetFieldCount(); ++i)
        if (grid->GetFields(i)->FieldName() == field) return i + grid->IndicatorOffset();
      ADD_FAILURE() << "no column " << field;
      return 0;
    };
    auto at = [&](const std::string& field, int row) {
      const TRect r = grid->CellRect(col(field), row);
      return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    };
    QWidget* w = grid->Widget();
    auto double_click = [&](QPoint p) {
      guitest::Click(w, p);
      guitest::Mouse(w, QEvent::MouseButtonDblClick, p);
      guitest::Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
      guitest::Flush();
    };
    // A click on the first payer's cell shows the edit over it (when the
    // grid next paints that cell).
    guitest::Click(w, at("WHO", 1));
    ASSERT_NE(who, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!who->Visible() && std::chrono::steady_clock::now() < deadline) Application()->ProcessMessages();
    EXPECT_TRUE(who->Visible());
    EXPECT_EQ(who->Parent(), grid);
    EXPECT_EQ(who->BoundsRect(), grid->CellRect(col("WHO"), 1));
    EXPECT_EQ(who->Text(), "Payer 1");
    // The second record's note opens in the memo dialog; the form stays.
    double_click(at("NOTE", 2));
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 2");
    // A double click on the third name picks it.
    double_click(at("NAME", 3));
    EXPECT_EQ(d.ModalResult(), mrOk);
  });
  std::string memo_caption, memo_text;
  script.OnModal([&](TCustomForm& f) {
    auto& memo = dynamic_cast<TvcMemoDlg&>(f);
    memo_caption = memo.Caption();
    memo_text = memo.Memo()->Text();
    memo.OKButton()->Click();
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(script.AllUsed()) << "no memo dialog";
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_EQ(memo_caption, "NOTE");
  EXPECT_EQ(memo_text, "note 2");
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Guest 3");
}

// Whatever height it is given, the dialog's grid shows whole rows only: the
// room under its last row is less than a row.
TEST_F(LookupTest, TheLookupDialogsGridFitsWholeRows) {
  TvcVDBTable* payers = Payers(40);
  for (Integer height : {150, 163, 171, 200}) {
    SCOPED_TRACE(height);
    TvcLookupDialog dialog(nullptr);
    dialog.SetLookupTable(payers);
    dialog.SetMaxHeight(height);
    TScriptedDialogs script;
    Integer room = -1, row = 0, grid_height = 0;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      auto* g = d.vcDBGrid1;
      row = g->DefaultRowHeight() + g->GridLineWidth();
      grid_height = g->Height();
      const Integer last = g->TopRow() + g->VisibleRowCount() - 1;
      room = g->GetClientRect().Bottom - g->CellRect(1, last).Bottom;
      d.SetModalResult(mrCancel);
    });
    dialog.Execute();
    EXPECT_GE(room, 0);
    EXPECT_LT(room, row / 2) << "part of a row shows";
    EXPECT_LE(grid_height, height);
  }
}

TEST_F(LookupTest, TheSearchDialogMovesItsTableOnlyAfterOK) {
  TvcVDBTable* payers = Payers();
  TvcVDBTable* shadow = NewTable("PAYERS");
  shadow->Open();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    payers->First();
    TvcSearchDialog dialog(nullptr);
    dialog.SetSearchTable(payers);
    dialog.SetShadowSearchTable(shadow);
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      EXPECT_EQ(d.Caption(), "Search");
      EXPECT_EQ(d.DataSet(), shadow);
      d.vcIncrementalSearch1->SetSearchField("WHO");
      Type(d.vcIncrementalSearch1, "bak");
      Advance(333);
      EXPECT_EQ(shadow->FieldByName("WHO")->AsString(), "Baker");
      EXPECT_EQ(payers->FieldByName("WHO")->AsString(), "Adams");
      (ok ? d.OKButton : d.CancelButton)->Click();
    });
    EXPECT_EQ(dialog.Execute(), ok);
    EXPECT_TRUE(script.Failures().empty());
    EXPECT_EQ(payers->FieldByName("WHO")->AsString(), ok ? "Baker" : "Adams");
  }
}

// OnInitDialog runs before the layout: limits it sets shape the grid, and
// the form is centred again for them unless the handler placed it itself.
TEST_F(LookupTest, LimitsSetByOnInitDialogShapeTheGridAndTheFormIsCentredForThem) {
  TvcVDBTable* payers = Payers(40);
  struct Case {
    const char* name;
    Integer left;  // where the handler puts the form, 0: nowhere
  };
  const Case cases[] = {{"left where it was", 0}, {"placed by the handler", 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcLookupDialog dialog(nullptr);
    dialog.SetLookupTable(payers);
    dialog.OnInitDialog = [&](TvcLookupDlg* d) {
      d->SetMaxHeight(100);
      d->SetMaxWidth(150);
      if (c.left) d->SetLeft(c.left);
    };
    TScriptedDialogs script;
    TRect grid, form;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      grid = d.vcDBGrid1->BoundsRect();
      // A grid narrower than OK and Cancel: the form still holds them whole.
      EXPECT_GE(d.OKButton->Left(), 0);
      EXPECT_LE(d.CancelButton->Left() + d.CancelButton->Width(), d.ClientWidth());
      form = Bounds(d.Left(), d.Top(), d.Width(), d.Height());
      d.SetModalResult(mrCancel);
    });
    dialog.Execute();
    EXPECT_TRUE(script.Failures().empty());
    EXPECT_LE(grid.Width(), 150);
    EXPECT_LE(grid.Height(), 100);
    EXPECT_LT(form.Width(), 150 + 40);
    const TRect work = vcGetWorkingRect();
    // (A shown window reads its place back through the window system's frame.)
    EXPECT_NEAR(form.Left, c.left ? c.left : work.Left + (work.Width() - form.Width()) / 2, 2);
  }
}

// Grouped, the search label shares the row with the order combo's label:
// too narrow a half takes the short text. A grid that shows every column
// has no horizontal scroll bar.
TEST_F(LookupTest, TheGroupedLayoutShortensTheSearchLabelAndAGridShowingAllColumnsDoesNotScrollAcross) {
  TvcVDBTable* payers = Payers(40);
  struct Case {
    const char* name;
    Integer max_width;
    const char* label;
    bool horizontal_bar;
  };
  const Case cases[] = {
      {"all columns shown", 0, "&Search Characters", false},
      {"narrow", 150, "&Search Char", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvcLookupDialog dialog(nullptr);
    dialog.SetLookupTable(payers);
    dialog.SetOptions({opShowOKCancel, opShowSearchBy, opGroupControls});
    dialog.SetMaxWidth(c.max_width);
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcLookupDlg&>(f);
      EXPECT_EQ(d.SearchCharacterLabel->Caption(), c.label);
      ASSERT_TRUE(d.SortByLabel->Visible());
      EXPECT_LE(d.SearchCharacterLabel->Left() + d.SearchCharacterLabel->Width(), d.SortByLabel->Left());
      bool bar = false;
      for (QScrollBar* b : d.vcDBGrid1->Widget()->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Horizontal && b->isVisible()) bar = true;
      EXPECT_EQ(bar, c.horizontal_bar);
      // Nor room kept for one.
      EXPECT_EQ(d.vcDBGrid1->ScrollBars(), c.horizontal_bar ? ssBoth : ssVertical);
      d.SetModalResult(mrCancel);
    });
    dialog.Execute();
    EXPECT_TRUE(script.Failures().empty());
  }
}

}  // namespace
}  // namespace lookuptest
