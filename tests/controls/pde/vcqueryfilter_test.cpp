// The filter dialog on a library query: criteria entered in the "Super
// Search" form rewrite the query's WHERE clause, the rows it then gives are
// those of the same selection written by hand, and clearing the search gives
// the query its own statement back.
#include <gtest/gtest.h>

#include "controls/base/vcpdequery.h"
#include "controls/base/vcpdetable.h"
#include "controls/dialogs/vcfilter.h"
#include "controls/dialogs/vcfilterform.h"
#include "gui/dialogs.h"
#include "tests/controls/pde/pdefixture.h"
#include "tests/gui/gui_support.h"

namespace {

using pdetest::SqlColumn;
using pdetest::Walk;

using guitest::TypeText;

// Aims at the middle of the control, in its own coordinates, so the click lands on the control
// wherever the form has put it.
void Click(TWinControl* c) { guitest::Click(c->Widget(), QPoint(c->Width() / 2, c->Height() / 2)); }

// Line breaks go between lines and none after the last, so a one-line statement such as kSql
// compares equal to its own text.
std::string Joined(TStrings* lines) {
  std::string s;
  for (int i = 0; i < lines->Count(); ++i) s += (i ? "\n" : "") + lines->Get(i);
  return s;
}

class QueryFilterTest : public pdetest::GuestDb {
 protected:
  // The parameter can only be set once the text that names :g is in place, and must have its value
  // before Open. The dialog gets its source before its filter method, because the method is
  // checked against the kind of dataset behind it.
  void SetUp() override {
    GuestDb::SetUp();
    query.SetDatabaseName(path);
    query.SQL()->SetText(kSql);
    query.ParamByName("g")->SetAsInteger(3);
    query.Open();
    source.SetDataSet(&query);
    dialog.SetDataSource(&source);
    dialog.SetFilterMethod(fdByQueryModify);
  }
  static constexpr const char* kSql = "SELECT id, last, first, qty FROM guests WHERE grp <> :g ORDER BY id";

  // Members are destroyed in reverse order, so the dialog goes first, then the source, then the
  // query they both work on.
  TvcQuery query;
  TDataSource source{nullptr};
  TvcFilterDialog dialog;
};

TEST_F(QueryFilterTest, CriteriaFromTheFormRewriteTheQueryAndClearingRestoresIt) {
  TScriptedDialogs script;
  TvcFilterDlg* shown = nullptr;
  std::vector<std::string> executed;
  // Records the text the query holds at the moment of the event. Comparing this list with the
  // final statement later shows that the event comes after the rewrite, and just once.
  dialog.OnExecuteSQL = [&](TvcFilterDlg*, TQuery* q) {
    ASSERT_EQ(q, &query);
    executed.push_back(Joined(q->SQL()));
  };
  dialog.FieldOperators()->SetOrChar("|");  // a one-character word splits without blanks
  dialog.SetDefaultField("last");
  // Registered before Execute, which shows the form modally and lets this handler play the user.
  // An ASSERT failing in here ends only the handler, so the test checks the script and the pointer
  // again afterwards.
  script.OnModal([&](TCustomForm& f) {
    auto& form = dynamic_cast<TvcFilterDlg&>(f);
    // Kept only to show that the handler got this far; the form is not used through it after
    // Execute.
    shown = &form;
    ASSERT_EQ(form.ShownField(), "last");
    // The quotes keep the blank inside one value, so this gives two values, SM and VAN D, joined
    // by "or" in the statement.
    TypeText(form.ValueControl(), "sm|\"van d\"");
    // The list offers every column of the tables read, not only those selected:
    // down from last over first, grp, born, gift and vip to qty.
    for (int i = 0; i < 6; ++i) guitest::TypeKey(form.ValueControl()->Widget(), Qt::Key_Down);
    ASSERT_EQ(form.ShownField(), "qty");
    // The number field opens on the notebook page with index 1, where the minimum and maximum are
    // entered.
    ASSERT_EQ(form.SelectNotebook->PageIndex(), 1);
    TypeText(form.MinControl(), "0");
    form.MaxControl()->SetFocus();
    TypeText(form.MaxControl(), "3");
    // OK is pressed while qty is still shown, so its range has to be collected without moving to
    // another field; the values for last were left behind earlier and must still count.
    Click(form.OKButton);
  });
  ASSERT_TRUE(dialog.Execute());
  ASSERT_TRUE(script.AllUsed());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(query.Active());
  // The query's own condition is put in brackets and each criterion gets its own pair, so an "or"
  // inside one cannot swallow its neighbours. Both range bounds are inclusive, and ORDER BY stays
  // at the end.
  EXPECT_EQ(Joined(query.SQL()),
            "SELECT id, last, first, qty FROM guests WHERE\n   (grp <> :g)\nAnd\n"
            "   (Upper(guests.last) like 'SM%' or Upper(guests.last) like 'VAN D%')\n and\n"
            "   (guests.qty >= 0\n and\n   guests.qty <= 3)\nORDER BY id");
  EXPECT_EQ(Walk(query, "id"), SqlColumn(path,
                                         "SELECT id FROM guests WHERE grp <> 3 AND (last LIKE 'sm%' OR last LIKE "
                                         "'van d%') AND qty BETWEEN 0 AND 3 ORDER BY id"));
  // Literal ids guard against both statements above being equal merely because both select
  // nothing.
  EXPECT_EQ(Walk(query, "id"), (std::vector<std::string>{"1", "6"}));
  EXPECT_EQ(executed, std::vector<std::string>{Joined(query.SQL())});
  EXPECT_EQ(query.ParamByName("g")->Value().AsInteger(), 3);

  // Applied again from code: the rewrite starts from the query's own text.
  dialog.FieldInfo().clear();
  TvcFieldInfo* info = dialog.AddFieldInfo();
  info->FieldName = "first";
  info->MatchType = fdMatchAny;
  // Null becomes a test for NULL and o a search anywhere in the name. NonMatching negates the two
  // together, so guests without a first name drop out as well.
  info->FilterValue = "null | o";
  info->NonMatching = true;
  dialog.ApplyFilter();
  EXPECT_EQ(Walk(query, "id"),
            SqlColumn(path, "SELECT id FROM guests WHERE grp <> 3 AND NOT (first IS NULL OR upper(first) LIKE '%O%') "
                            "ORDER BY id"));
  EXPECT_EQ(Walk(query, "first"), (std::vector<std::string>{"Anna", "Carl", "Eve", "Finn", "Gus"}));

  dialog.ClearFilter();
  EXPECT_TRUE(dialog.FieldInfo().empty());
  EXPECT_EQ(Joined(query.SQL()), kSql);
  EXPECT_TRUE(query.Active());
  // Opening with the same rows as grp <> 3 shows that the parameter value outlived the restored
  // text.
  EXPECT_EQ(Walk(query, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp <> 3 ORDER BY id"));
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(QueryFilterTest, FieldsOfTheQueryAndCriteriaItCannotPlace) {
  dialog.InitFields();
  // The query selects four columns, yet all eleven of its table are offered as fields.
  ASSERT_EQ(dialog.DBFieldInfo().size(), 11u);
  EXPECT_EQ(dialog.GetDBInfoForField("last")->TableName, "guests");
  EXPECT_EQ(dialog.GetDBInfoForField("qty")->FieldType, ftSmallint);

  TScriptedDialogs script;
  // The answer must be queued before ApplyFilter, which reports the unknown field in a message
  // box.
  script.Answer(mrOk);
  TvcFieldInfo* info = dialog.AddFieldInfo();
  info->FieldName = "nosuch";
  info->FilterValue = "x";
  dialog.ApplyFilter();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "TvcFilterDialog: Field not found (nosuch)");
  // A criterion that cannot be placed leaves the query closed, yet ClearFilter still brings its
  // statement back.
  EXPECT_FALSE(query.Active());
  dialog.ClearFilter();
  EXPECT_EQ(Joined(query.SQL()), kSql);

  // A table cannot be filtered by its SQL.
  TvcTable table;
  TDataSource table_source{nullptr};
  table_source.SetDataSet(&table);
  TvcFilterDialog table_dialog;
  table_dialog.SetDataSource(&table_source);
  script.Answer(mrOk);
  table_dialog.SetFilterMethod(fdByQueryModify);
  // The refused setting leaves the dialog on fdByFilter after the message.
  EXPECT_EQ(table_dialog.FilterMethod(), fdByFilter);
  EXPECT_EQ(script.Messages().back().text,
            "Invalid FilterMethod for Dataset. \rOnly fdByFilter is supported for this type of Dataset");
}

}  // namespace
