// The lookup and search dialogs over the 5,000 payers, with the dialog
// service scripted: what Execute refuses, and the form opened, searched by
// typing, and closed by a pick or a cancel.
#include "controls/grid/vcidlg.h"

#include <QScrollBar>

#include "controls/base/vccommon.h"
#include "gui/dialogs.h"
#include "tests/platform/db/memdataset.h"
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

TEST_F(LookupTest, ADatasetWithoutOrdersGetsNoOrderCombo) {
  dbtest::TMemDataSet names({{"NAME", ftString, 20}});
  names.Open();
  for (const char* n : {"Ann", "Bob", "Cy"}) names.AddRow({n});
  names.First();
  TvcLookupDialog dialog(nullptr);
  dialog.SetLookupTable(&names);
  dialog.SetOptions({opShowOKCancel, opShowSearchBy, opGroupControls});
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcLookupDlg&>(f);
    EXPECT_FALSE(d.vcKeyCombo1->Visible());
    EXPECT_FALSE(d.SortByLabel->Visible());
    EXPECT_EQ(d.vcIncrementalSearch1->Width(), d.vcDBGrid1->Width());
    Type(d.vcIncrementalSearch1, "b");
    Advance(333);
    EXPECT_EQ(names.FieldByName("NAME")->AsString(), "Bob");
    d.CancelButton->Click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(script.Failures().empty());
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
