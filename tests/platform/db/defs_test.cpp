// Field and index definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <string>
#include <vector>

#include "platform/classes/typinfo.h"
#include "platform/db/db.h"
#include "tests/platform/db/memdataset.h"

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

// Exercises the field and index definition lists of a dataset, from adding and finding entries to
// rereading them, and then the reading and writing of published properties by name. A new
// in-memory dataset is built in each test, so no state passes from one to the next. Where a
// refusal is expected, the call sits in a try block: ADD_FAILURE marks a call that returned, and
// the caught EDatabaseError must carry the exact message. The dataset also records the calls made
// to it, which tells a real reread from one that was skipped.
TEST(DbFieldDefs, AddRefusesBadDefinitions) {
  TMemDataSet ds;
  // The dataset's name becomes the prefix of the messages expected below.
  ds.SetName("Guests");
  // This valid definition is what 'NAME' clashes with, and it puts the count at 1 before the
  // refusals start.
  ds.FieldDefs().Add("Name", ftString, 30, true);
  struct Case {
    const char* name;
    TFieldType type;
    int size;
    const char* message;
  };
  // Each row breaks one rule: a name is required and must be unique ignoring case, ftString needs
  // a size, ftInteger takes none, and 33 is too large for ftBCD.
  const std::vector<Case> cases = {
      {"", ftInteger, 0, "Guests: Field name missing"},
      {"NAME", ftInteger, 0, "Guests: Duplicate field name 'NAME'"},
      {"Empty", ftString, 0, "Guests: Invalid field size"},
      {"Sized", ftInteger, 4, "Guests: Invalid field size"},
      {"Big", ftBCD, 33, "Guests: Invalid field size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ds.FieldDefs().Add(c.name, c.type, c.size);
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A refused definition must leave nothing behind, or the numbering below would shift.
  EXPECT_EQ(ds.FieldDefs().Count(), 1);
  TFieldDef* def = ds.FieldDefs().Find("name");
  EXPECT_EQ(def->FieldNo(), 1);
  EXPECT_TRUE(def->Required());
  // FieldNo counts from 1 and IndexOf from 0, so the second definition has number 2 and index 1.
  EXPECT_EQ(ds.FieldDefs().Add("Memo", ftMemo, 0)->FieldNo(), 2);
  EXPECT_EQ(ds.FieldDefs().IndexOf("MEMO"), 1);
  try {
    ds.FieldDefs().Find("Phone");
    ADD_FAILURE() << "found";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Guests: Field 'Phone' not found");
  }
}

TEST(DbFieldDefs, UpdateReadsTheDefinitionsOfAClosedDataSet) {
  TMemDataSet ds({{"ID", ftAutoInc}, {"Name", ftString, 20}});
  EXPECT_EQ(ds.FieldDefs().Count(), 0);
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.FieldDefs().Count(), 2);
  EXPECT_TRUE(ds.FieldDefs().Updated());
  EXPECT_FALSE(ds.Active());
  EXPECT_TRUE(ds.Calls().empty());  // no InternalOpen for the definitions alone

  // A property change of the dataset makes them out of date.
  ds.Open();
  ds.DataEvent(dePropertyChange, 0);
  EXPECT_FALSE(ds.FieldDefs().Updated());
}

TEST(DbIndexDefs, GetIndexForFieldsPrefersExactThenLeadingFields) {
  TMemDataSet ds;
  ds.SetName("Guests");
  TIndexDefs& defs = ds.IndexDefs();
  defs.Add("", "ID", {ixPrimary, ixUnique});
  defs.Add("ByName", "Last;First;Middle", {});
  defs.Add("ByNameCI", "Last;First", {ixCaseInsensitive});
  defs.Add("CityDesc", "City", {ixDescending});
  defs.Add("CityExpr", "City", {ixExpression});
  defs.Add("ByCityZip", "City;Zip", {});
  defs.Add("ByLastname", "Lastname", {});
  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* index;  // nullptr: none
  };
  // Asking for case-insensitive search demands ixCaseInsensitive, so "Last;First;Middle" finds
  // nothing although ByName matches it exactly. The reverse is allowed: ByNameCI also serves a
  // case-sensitive request. "Zip" fails because it is the second field of ByCityZip, not a leading
  // one.
  const std::vector<Case> cases = {
      {"ID", false, ""},
      {"id", false, ""},
      {"Last;First", false, "ByNameCI"},  // exact beats a longer index listed first
      {"Last", false, "ByName"},          // leading fields, up to a ";"
      {"Last;First;Middle", true, nullptr},
      {"Last;First", true, "ByNameCI"},
      {"City", false, "ByCityZip"},  // descending and expression indexes never serve
      {"Las", false, nullptr},       // a leading part of a name is no match
      {"Zip", false, nullptr},
      {"Lastname", false, "ByLastname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    TIndexDef* def = defs.GetIndexForFields(c.fields, c.case_insensitive);
    if (c.index == nullptr) {
      EXPECT_EQ(def, nullptr);
    } else {
      // ASSERT_NE leaves the test here, because the next line dereferences the pointer.
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Name(), c.index);
    }
  }
  try {
    // FindIndexForFields raises an error where GetIndexForFields returns nullptr.
    defs.FindIndexForFields("Zip");
    ADD_FAILURE() << "found";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "'Guests' has no index for fields 'Zip'");
  }
  EXPECT_EQ(defs.FindIndexForFields("City;Zip")->Name(), "ByCityZip");
}

TEST(DbIndexDefs, ChangesMarkTheListForRereading) {
  TMemDataSet ds;
  TIndexDefs& defs = ds.IndexDefs();
  defs.Update();
  EXPECT_TRUE(defs.Updated());
  // The list is still up to date, so this second call must not reach the dataset again.
  defs.Update();
  EXPECT_EQ(std::count(ds.Calls().begin(), ds.Calls().end(), "UpdateIndexDefs"), 1);
  defs.Add("A", "X", {});
  EXPECT_FALSE(defs.Updated());
  defs.GetIndexForFields("X", false);  // reads the list again first
  EXPECT_EQ(std::count(ds.Calls().begin(), ds.Calls().end(), "UpdateIndexDefs"), 2);
  EXPECT_TRUE(defs.Updated());
  defs.Delete(0);
  EXPECT_FALSE(defs.Updated());
  defs.Add("B", "Y", {});
  try {
    // Index names clash ignoring case, as field names do.
    defs.Add("b", "Z", {});
    ADD_FAILURE() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Duplicate index name 'b'");
  }
}

TEST(DbPublishedProperties, SettingsAreReachableByName) {
  TMemDataSet ds({{"Name", ftString, 10}, {"Paid", ftBoolean}});
  TDataSource source(nullptr);
  SetObjectProp(&source, "DataSet", &ds);
  EXPECT_EQ(source.DataSet(), &ds);
  // Writing the property by name has the effect of the setter: the dataset opens.
  SetOrdProp(&ds, "Active", 1);
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(GetOrdProp(&source, "AutoEdit"), 1);

  EXPECT_FALSE(MethodPropAssigned(&ds, "OnFilterRecord"));
  SetMethodProp(&ds, "OnFilterRecord", TFilterRecordEvent([](TDataSet*, bool& accept) { accept = false; }));
  EXPECT_TRUE(MethodPropAssigned(&ds, "OnFilterRecord"));
  EXPECT_TRUE(static_cast<bool>(ds.OnFilterRecord()));
  // An empty std::any takes the handler off again.
  SetMethodProp(&ds, "OnFilterRecord", std::any());
  EXPECT_FALSE(static_cast<bool>(ds.OnFilterRecord()));

  TField* name = ds.FieldByName("Name");
  SetStrProp(name, "DisplayLabel", "Guest name");
  SetOrdProp(name, "Visible", 0);
  // The field moves from position 0 to 1, behind "Paid".
  SetOrdProp(name, "Index", 1);
  EXPECT_EQ(name->DisplayName(), "Guest name");
  EXPECT_FALSE(name->Visible());
  EXPECT_EQ(ds.Fields()[1], name);
  EXPECT_EQ(GetOrdProp(name, "Size"), 10);
  EXPECT_EQ(GetStrProp(ds.FieldByName("Paid"), "DisplayValues"), "");
  EXPECT_FALSE(IsPublishedProp(name, "DisplayValues"));
}
