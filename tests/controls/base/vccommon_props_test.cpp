// Reading and writing the library's settings by property name on classes the
// library does not know: a table, a grid, a control without a window, a form.
#include <gtest/gtest.h>

#include <memory>

#include "controls/base/vccommon.h"
#include "controls/base/vctypes.h"
#include "engine/dataset/dbtable.h"
#include "platform/classes/typinfo.h"
#include "gui/forms.h"
#include "platform/rtl/stringlist.h"
#include "gui/wincontrol.h"

namespace {

// A table that publishes every setting the library reads or writes by name.
class TLibraryTableStandIn : public vdb::TVDBTable {
  VELMORA_CLASS(TLibraryTableStandIn, vdb::TVDBTable)
 public:
  using vdb::TVDBTable::TVDBTable;
  TStringList* ControlType() { return &control_type; }
  // The setters copy the lines and leave the caller's list with the caller, while the getters hand
  // out the table's own list, so changes made through them are lasting.
  void SetControlType(TStrings* v) { control_type.Assign(*v); }
  TStringList* PictureMasks() { return &picture_masks; }
  void SetPictureMasks(TStrings* v) { picture_masks.Assign(*v); }
  // The lookup lists have no setter: they can be changed only through the list the getter returns.
  TStringList* LookupFields() { return &lookup_fields; }
  TStringList* LookupLinks() { return &lookup_links; }
  TStringList* SQL() { return &sql; }
  void SetSQL(TStrings* v) { sql.Assign(*v); }
  // Params has no setter either, so writing the property has to copy into this object and cannot
  // replace it.
  TvcFormPosition* Params() { return &params; }

  // The fields are public so that a test can compare addresses and change a value without going
  // through the property.
  TStringList control_type, picture_masks, lookup_fields, lookup_links, sql;
  TvcFormPosition params;
  // Starts as true because a missing property reads as false: a true answer shows that the
  // property was really found.
  bool validate_with_mask = true;
  bool param_check = false;
  bool request_live = false;
  // One bit for each filter option, as vcOfo gives them.
  unsigned filter_options = 0;
  TvcInvalidValueEvent on_invalid_value;
};

// These names are the whole link to the library, which looks the properties up as text. A misspelt
// one still compiles, but the readers then give their fall-back values instead of the table's.
VELMORA_PUBLISH(
    TLibraryTableStandIn,
    PublishedStrings<TLibraryTableStandIn>("ControlType", &TLibraryTableStandIn::ControlType,
                                           &TLibraryTableStandIn::SetControlType),
    PublishedStrings<TLibraryTableStandIn>("PictureMasks", &TLibraryTableStandIn::PictureMasks,
                                           &TLibraryTableStandIn::SetPictureMasks),
    PublishedStrings<TLibraryTableStandIn>("LookupFields", &TLibraryTableStandIn::LookupFields),
    PublishedStrings<TLibraryTableStandIn>("LookupLinks", &TLibraryTableStandIn::LookupLinks),
    PublishedStrings<TLibraryTableStandIn>("SQL", &TLibraryTableStandIn::SQL, &TLibraryTableStandIn::SetSQL),
    PublishedObject<TLibraryTableStandIn, TvcFormPosition>("Params", &TLibraryTableStandIn::Params),
    PublishedBoolean<TLibraryTableStandIn>(
        "ValidateWithMask", [](TLibraryTableStandIn* t) { return t->validate_with_mask; },
        [](TLibraryTableStandIn* t, bool v) { t->validate_with_mask = v; }),
    PublishedBoolean<TLibraryTableStandIn>(
        "ParamCheck", [](TLibraryTableStandIn* t) { return t->param_check; },
        [](TLibraryTableStandIn* t, bool v) { t->param_check = v; }),
    PublishedBoolean<TLibraryTableStandIn>(
        "RequestLive", [](TLibraryTableStandIn* t) { return t->request_live; },
        [](TLibraryTableStandIn* t, bool v) { t->request_live = v; }),
    PublishedSet<TLibraryTableStandIn>(
        "OnFilterOptions", [](TLibraryTableStandIn* t) { return t->filter_options; },
        [](TLibraryTableStandIn* t, unsigned v) { t->filter_options = v; }),
    PublishedEvent<TLibraryTableStandIn, TvcInvalidValueEvent>(
        "OnInvalidValue", [](TLibraryTableStandIn* t) { return t->on_invalid_value; },
        [](TLibraryTableStandIn* t, const TvcInvalidValueEvent& e) { t->on_invalid_value = e; }));

// A grid spells its switch "ControlInfoInDataset".
class TGridStandIn : public TCustomControl {
  VELMORA_CLASS(TGridStandIn, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  TStringList control_type;
  bool control_info_in_dataset = false;
  // Not owned: it holds whatever pointer the setter last stored.
  TDataSource* data_source = nullptr;
  std::string data_field;
};

// ControlType hands out the address of the grid's own list, so the test can check that the reader
// returns that list and not a copy.
VELMORA_PUBLISH(
    TGridStandIn,
    PublishedStrings<TGridStandIn>("ControlType", [](TGridStandIn* g) { return &g->control_type; }),
    PublishedBoolean<TGridStandIn>(
        "ControlInfoInDataset", [](TGridStandIn* g) { return g->control_info_in_dataset; },
        [](TGridStandIn* g, bool v) { g->control_info_in_dataset = v; }),
    PublishedObject<TGridStandIn, TDataSource>(
        "DataSource", [](TGridStandIn* g) { return g->data_source; },
        [](TGridStandIn* g, TDataSource* s) { g->data_source = s; }),
    PublishedString<TGridStandIn>(
        "DataField", [](TGridStandIn* g) { return g->data_field; },
        [](TGridStandIn* g, const std::string& f) { g->data_field = f; }));

// The same properties on a control without a window.
class TLabelStandIn : public TGraphicControl {
  VELMORA_CLASS(TLabelStandIn, TGraphicControl)
 public:
  using TGraphicControl::TGraphicControl;
  // Not empty, so that an empty answer from the reader shows a refusal and not an empty field
  // name.
  std::string data_field = "Name";
};

// The property can be both read and written here, so when the library refuses it the reason is the
// kind of control.
VELMORA_PUBLISH(TLabelStandIn, PublishedString<TLabelStandIn>(
                                   "DataField", [](TLabelStandIn* l) { return l->data_field; },
                                   [](TLabelStandIn* l, const std::string& f) { l->data_field = f; }));

// "DataSource" published as text, not as an object.
class TOddControl : public TCustomControl {
  VELMORA_CLASS(TOddControl, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  // Holds a known text, so that an unwanted write would show.
  std::string source = "x";
};

VELMORA_PUBLISH(TOddControl, PublishedString<TOddControl>(
                                 "DataSource", [](TOddControl* c) { return c->source; },
                                 [](TOddControl* c, const std::string& s) { c->source = s; }));

// Library classes recognised by name only, in another letter case.
class TVCTABLE : public vdb::TVDBTable {
  VELMORA_CLASS(TVCTABLE, vdb::TVDBTable)
 public:
  using vdb::TVDBTable::TVDBTable;
};
class TDerivedFromLibraryTable : public TVCTABLE {
  VELMORA_CLASS(TDerivedFromLibraryTable, TVCTABLE)
 public:
  using TVCTABLE::TVCTABLE;
};
// Publishes neither ControlType nor OnFilterOptions, so the library can know it only by its class
// name.
class TvcClientDataSet : public vdb::TVDBTable {
  VELMORA_CLASS(TvcClientDataSet, vdb::TVDBTable)
 public:
  using vdb::TVDBTable::TVDBTable;
};

TEST(PropertyAccess, ClassNameChainIgnoresCase) {
  TDerivedFromLibraryTable derived(nullptr);
  // The object's own class has another name; the match comes from its parent TVCTABLE, compared
  // without regard to case.
  EXPECT_TRUE(vcIsClass(&derived, "tvctable"));
  EXPECT_TRUE(vcIsClass(&derived, "TDataSet"));
  EXPECT_FALSE(vcIsClass(&derived, "TvcQuery"));
  // The cast selects the overload that takes class information, which a bare nullptr would not
  // settle. No class at all matches nothing, not even TObject.
  EXPECT_FALSE(vcIsClass(static_cast<const TClassInfo*>(nullptr), "TObject"));

  vdb::TVDBTable plain(nullptr);
  TLibraryTableStandIn library(nullptr);
  EXPECT_TRUE(vcDataSet(&derived));   // by class name
  EXPECT_TRUE(vcDataSet(&library));   // by publishing ControlType
  EXPECT_FALSE(vcDataSet(&plain));
  EXPECT_FALSE(vcDataSet(nullptr));
}

TEST(PropertyAccess, ReadsAndWritesATablesSettings) {
  TLibraryTableStandIn table(nullptr);
  table.SetTableName("GUESTS");
  table.SetDatabaseName("Wedding");

  // Lists are the table's own: a line added through the reader reaches it.
  ASSERT_EQ(vcGetControlType(&table), &table.control_type);
  // The assertion before this has shown that the result is the table's own list and so not null.
  vcGetControlType(&table)->Add("BY;CheckBox");
  EXPECT_EQ(table.control_type.Count(), 1);
  EXPECT_EQ(vcGetPictureMasks(&table), &table.picture_masks);
  EXPECT_EQ(vcGetLookupFields(&table), &table.lookup_fields);
  EXPECT_EQ(vcGetLookupLinks(&table), &table.lookup_links);

  EXPECT_TRUE(vcGetValidateWithMask(&table));
  // The field is changed behind the property's back: the reader must ask the table again on each
  // call and not remember the earlier true.
  table.validate_with_mask = false;
  EXPECT_FALSE(vcGetValidateWithMask(&table));
  EXPECT_EQ(vcGetTableName(&table), "GUESTS");
  EXPECT_EQ(vcGetDatabaseName(&table), "Wedding");
  EXPECT_TRUE(vcSetDatabaseName(&table, "Other"));
  EXPECT_EQ(table.DatabaseName(), "Other");
  EXPECT_EQ(vcGetSessionName(&table), table.SessionName());
  EXPECT_EQ(vcGetControlMasterSource(&table), nullptr);

  EXPECT_TRUE(vcSetParamCheck(&table, true));
  EXPECT_TRUE(vcGetParamCheck(&table));
  EXPECT_TRUE(vcSetRequestLive(&table, true));
  EXPECT_TRUE(table.request_live);

  TStringList sql;
  sql.Add("SELECT * FROM GUESTS");
  EXPECT_TRUE(vcSetSQLProp(&table, &sql));
  sql.Clear();
  EXPECT_EQ(table.sql.Count(), 1);  // copied, not shared

  TvcFormPosition params;
  params.SetLeft(7);
  // The table keeps its own object throughout; the write below copies the values into it, which is
  // how Left becomes 7.
  EXPECT_EQ(vcGetParamsProp(&table), &table.params);
  EXPECT_TRUE(vcSetParamsProp(&table, &params));
  EXPECT_EQ(table.params.Left(), 7);

  table.filter_options = vcOfo(ofoShowHourGlass) | vcOfo(ofoCancelOnEscape);
  vcSetOnFilterEnabled(&table, true);
  // The two options set above and ofoEnabled take one bit each, together 1 + 2 + 4 = 7. Switching
  // the filter off clears only the ofoEnabled bit and keeps the other two.
  EXPECT_EQ(vcGetOnFilterOptions(&table), 7u);
  vcSetOnFilterEnabled(&table, false);
  EXPECT_EQ(vcGetOnFilterOptions(&table), vcOfo(ofoShowHourGlass) | vcOfo(ofoCancelOnEscape));
  vcSetOnFilterEnabled(&table, true);
  EXPECT_FALSE(vcProcessEscapeFilterEvent(&table));  // no Escape waiting: the filter runs on
  // Looking for Escape with none waiting must not switch the filter off, so all three bits are
  // still set.
  EXPECT_EQ(vcGetOnFilterOptions(&table), 7u);

  // An event: the handler itself, and an assigned but empty one reads as none.
  EXPECT_FALSE(vcGetOnInvalidValue(&table));
  // A pointer that is not null and is never followed. Starting from null would hide a handler that
  // was not given its second argument, since null is what the call passes.
  TField* seen = reinterpret_cast<TField*>(&table);
  TDataSet* seen_set = nullptr;
  table.on_invalid_value = [&](TDataSet* d, TField* f) { seen_set = d, seen = f; };
  vcGetOnInvalidValue(&table)(&table, nullptr);
  EXPECT_EQ(seen_set, &table);
  EXPECT_EQ(seen, nullptr);
  // The std::any does hold a value, a handler with nothing in it, so the reader has to look at the
  // handler itself and not only at whether the any is filled.
  SetMethodProp(&table, "OnInvalidValue", std::any(TvcInvalidValueEvent{}));
  EXPECT_FALSE(vcGetOnInvalidValue(&table));
}

TEST(PropertyAccess, ReadsAndWritesAGridsSettings) {
  TGridStandIn grid(nullptr);
  TDataSource source(nullptr);
  // The grid's switch is read whatever the letter case it was published in.
  EXPECT_FALSE(vcGetControlInfoInDataSet(&grid));
  grid.control_info_in_dataset = true;
  EXPECT_TRUE(vcGetControlInfoInDataSet(&grid));
  EXPECT_EQ(vcGetControlType(&grid), &grid.control_type);

  EXPECT_TRUE(vcSetControlDataSource(&grid, &source));
  EXPECT_EQ(vcGetControlDataSource(&grid), &source);
  EXPECT_TRUE(vcSetControlDataField(&grid, "Name"));
  EXPECT_EQ(vcGetControlDataField(&grid), "Name");
}

TEST(PropertyAccess, MissingOrMistypedPropertiesGiveTheFallBacks) {
  TForm form(nullptr);
  vdb::TVDBTable plain(nullptr);
  TLabelStandIn label(nullptr);
  TOddControl odd(nullptr);
  TDataSource source(nullptr);

  // Three ways to have no such settings: a windowed control that does not publish them, a table
  // without the library's properties, and no object at all.
  for (TObject* o : {static_cast<TObject*>(&form), static_cast<TObject*>(&plain), static_cast<TObject*>(nullptr)}) {
    EXPECT_EQ(vcGetControlType(o), nullptr);
    EXPECT_EQ(vcGetPictureMasks(o), nullptr);
    EXPECT_EQ(vcGetLookupFields(o), nullptr);
    EXPECT_EQ(vcGetLookupLinks(o), nullptr);
    EXPECT_FALSE(vcGetValidateWithMask(o));
    // The one fall-back that is true: an object without the switch is taken to keep its control
    // information in the dataset.
    EXPECT_TRUE(vcGetControlInfoInDataSet(o));
    EXPECT_FALSE(vcGetOnInvalidValue(o));
    EXPECT_EQ(vcGetControlDataSource(o), nullptr);
    EXPECT_EQ(vcGetControlDataField(o), "");
    EXPECT_EQ(vcGetControlPictureMask(o), "");
    EXPECT_FALSE(vcGetControlAutoFill(o));
    EXPECT_FALSE(vcGetParamCheck(o));
    EXPECT_EQ(vcGetParamsProp(o), nullptr);
    EXPECT_EQ(vcGetOnFilterOptions(o), 0u);
    // These setters report false when they find no property to write, so a caller can tell that
    // nothing was stored.
    EXPECT_FALSE(vcSetRequestLive(o, true));
    EXPECT_FALSE(vcSetParamCheck(o, true));
    EXPECT_FALSE(vcSetSQLProp(o, nullptr));
    EXPECT_FALSE(vcSetParamsProp(o, nullptr));
    // These three return nothing, so the test is only that they come back without throwing.
    vcSetControlPictureMask(o, "###");
    vcSetControlAutoFill(o, true);
    vcSetOnFilterEnabled(o, true);
  }
  // Kept out of the loop because the plain table does have a database name; only the form lacks
  // one.
  EXPECT_EQ(vcGetDatabaseName(&form), "");
  EXPECT_FALSE(vcSetDatabaseName(&form, "x"));

  // DataField is read and written only on windowed controls.
  EXPECT_EQ(vcGetControlDataField(&label), "");
  EXPECT_FALSE(vcSetControlDataField(&label, "Other"));
  EXPECT_EQ(label.data_field, "Name");
  // A DataSource that is not of class kind is not written.
  EXPECT_FALSE(vcSetControlDataSource(&odd, &source));
  EXPECT_EQ(odd.source, "x");
}

TEST(PropertyAccess, ClientDataSetAnswersFromItsOwnFilterSwitch) {
  TvcClientDataSet client(nullptr);
  EXPECT_TRUE(vcDataSet(&client));
  // With no OnFilterOptions to read, the answer is built from Filtered: 0 while it is off, and the
  // ofoEnabled bit alone once it is on.
  EXPECT_EQ(vcGetOnFilterOptions(&client), 0u);
  client.SetFiltered(true);
  EXPECT_EQ(vcGetOnFilterOptions(&client), vcOfo(ofoEnabled));
}

}  // namespace
