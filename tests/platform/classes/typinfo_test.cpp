/*
 * Checks access to published properties by name at run time. A class ties names to its getters and
 * setters in a table, and free functions such as GetStrProp, SetOrdProp and SetObjectProp look a
 * name up, starting at the object's own class and going on to its ancestors, then work through the
 * accessors found. The three control classes form a chain for that search: the first publishes
 * properties of many kinds, the second replaces one of them, the third adds none. The tests
 * compare access by name with direct calls and check that misuse raises EPropertyError without
 * changing the object.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/classes/classes.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/stringlist.h"

namespace {

// The enumerators count from 0, so alBottom travels through the ordinal functions as 2.
enum TAlign { alNone, alTop, alBottom };
using TInvalidValueEvent = std::function<void(TObject* DataSet, int Field)>;

// The one object class that the DataSource property accepts; it adds nothing to TComponent but its
// own class identity.
class TSource : public TComponent {
  VELMORA_CLASS(TSource, TComponent)
 public:
  using TComponent::TComponent;
};

class TBaseControl : public TComponent {
  VELMORA_CLASS(TBaseControl, TComponent)
 public:
  using TComponent::TComponent;
  const std::string& DataField() const { return data_field_; }
  void SetDataField(const std::string& v) { data_field_ = v + "!"; }  // the setter's own semantics
  bool ControlInfoInDataset() const { return info_; }
  void SetControlInfoInDataset(bool v) { info_ = v; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign v) { align_ = v; }
  unsigned Options() const { return options_; }
  void SetOptions(unsigned v) { options_ = v; }
  TSource* DataSource() const { return source_; }
  // Stores the bare pointer without taking ownership, so the source must outlive its use here.
  void SetDataSource(TSource* v) { source_ = v; }
  const TInvalidValueEvent& OnInvalidValue() const { return on_invalid_; }
  void SetOnInvalidValue(const TInvalidValueEvent& v) { on_invalid_ = v; }
  // Hands out the address of the member, so lines added through the result change the control
  // directly.
  TStrings* ControlType() { return &control_type_; }
  // Copies the lines and does not keep the pointer, which must not be null. The caller's list
  // stays independent afterwards.
  void SetControlType(TStrings* v) { control_type_.Assign(*v); }
  // Has no setter, so it is published with a getter only and is read-only through the registry.
  int Width() const { return 42; }
  int Height() const { return 10; }

 private:
  std::string data_field_;
  bool info_ = false;
  TAlign align_ = alNone;
  unsigned options_ = 0;
  TSource* source_ = nullptr;
  TInvalidValueEvent on_invalid_;
  TStringList control_type_;
};

// A published name need not match its accessors: "OnFilterOptions" is served by Options and
// SetOptions and, despite its prefix, is a set held as a bit mask and not an event. The order of
// the entries matters too, as GetPropList reports them in it.
VELMORA_PUBLISH(TBaseControl,
                PublishedString<TBaseControl>("DataField", &TBaseControl::DataField,
                                              &TBaseControl::SetDataField),
                PublishedBoolean<TBaseControl>("ControlInfoInDataset", &TBaseControl::ControlInfoInDataset,
                                               &TBaseControl::SetControlInfoInDataset),
                PublishedEnum<TBaseControl>("Align", &TBaseControl::Align, &TBaseControl::SetAlign),
                PublishedSet<TBaseControl>("OnFilterOptions", &TBaseControl::Options, &TBaseControl::SetOptions),
                PublishedObject<TBaseControl, TSource>("DataSource", &TBaseControl::DataSource,
                                                       &TBaseControl::SetDataSource),
                PublishedEvent<TBaseControl, TInvalidValueEvent>("OnInvalidValue", &TBaseControl::OnInvalidValue,
                                                                 &TBaseControl::SetOnInvalidValue),
                PublishedStrings<TBaseControl>("ControlType", &TBaseControl::ControlType,
                                               &TBaseControl::SetControlType),
                PublishedInteger<TBaseControl>("Width", &TBaseControl::Width),
                PublishedInteger<TBaseControl>("Height", &TBaseControl::Height));

// A descendant that republishes one name with another kind, and a plain
// descendant that declares no properties of its own.
class TSpecialControl : public TBaseControl {
  VELMORA_CLASS(TSpecialControl, TBaseControl)
 public:
  using TBaseControl::TBaseControl;
  std::string HeightText() const { return "tall"; }
};
// Differs from the inherited "Height" only in case and is thus the same name to the registry. It
// hides the integer property behind a string for this class and its descendants.
VELMORA_PUBLISH(TSpecialControl,
                PublishedString<TSpecialControl>("HEIGHT", &TSpecialControl::HeightText));

// Publishes no table, so a lookup starting here has to pass on to TSpecialControl and beyond.
class TPlainControl : public TSpecialControl {
  VELMORA_CLASS(TPlainControl, TSpecialControl)
 public:
  using TSpecialControl::TSpecialControl;
};

TEST(ClassesPropertyRegistry, LookupIgnoresCaseAndWalksAncestorsNearestFirst) {
  TPlainControl control(nullptr);
  // In rows with found set to false, kind and owner are mere fillers: the loop moves on before
  // comparing them.
  struct Case {
    const char* name;
    bool found;
    TPropKind kind;
    const TClassInfo* owner;
  } cases[] = {
      {"ControlInfoInDataSet", true, pkBoolean, TBaseControl::StaticClassInfo()},
      {"datafield", true, pkString, TBaseControl::StaticClassInfo()},
      {"height", true, pkString, TSpecialControl::StaticClassInfo()},
      {"Width", true, pkInteger, TBaseControl::StaticClassInfo()},
      {"name", true, pkString, TComponent::StaticClassInfo()},
      {"TAG", true, pkInteger, TComponent::StaticClassInfo()},
      {"DataSourc", false, pkInteger, nullptr},
      {"", false, pkInteger, nullptr},
  };
  for (const Case& c : cases) {
    const TPropInfo* p = GetPropInfo(&control, c.name);
    ASSERT_EQ(p != nullptr, c.found) << c.name;
    if (!p) continue;
    EXPECT_EQ(p->Kind, c.kind) << c.name;
    // Shows which table answered: "height" must come from TSpecialControl, although TBaseControl
    // publishes that name as well.
    EXPECT_EQ(p->Owner, c.owner) << c.name;
  }
  // The cast gives the null pointer a type for the call; a lookup on no object finds nothing.
  EXPECT_EQ(GetPropInfo(static_cast<const TObject*>(nullptr), "Name"), nullptr);
  TComponent plain(nullptr);
  EXPECT_FALSE(IsPublishedProp(&plain, "DataField"));

  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(TPlainControl::StaticClassInfo())) names.push_back(p->Name);
  // Ancestors come first: two entries from TComponent, then those of TBaseControl. The redefined
  // name counts once and in its new spelling, so 2 + 9 + 1 entries give 11 names, not 12.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "DataField", "ControlInfoInDataset", "Align",
                                             "OnFilterOptions", "DataSource", "OnInvalidValue", "ControlType", "Width",
                                             "HEIGHT"}));
}

TEST(ClassesPropertyRegistry, TypedAccessGoesThroughTheClassesOwnGettersAndSetters) {
  TBaseControl control(nullptr);
  // The "!" proves that the setter ran, since a direct write to the field would leave "Guest".
  // Reading adds no second one.
  SetStrProp(&control, "DATAFIELD", "Guest");
  EXPECT_EQ(control.DataField(), "Guest!");
  EXPECT_EQ(GetStrProp(&control, "DataField"), "Guest!");

  SetOrdProp(&control, "controlinfoindataset", 1);
  EXPECT_TRUE(control.ControlInfoInDataset());
  SetOrdProp(&control, "Align", alBottom);
  EXPECT_EQ(control.Align(), alBottom);
  EXPECT_EQ(GetOrdProp(&control, "align"), 2);
  // The set travels as its mask: bits 1 and 4 together read back as 5.
  SetOrdProp(&control, "OnFilterOptions", 1 | 4);
  EXPECT_EQ(GetOrdProp(&control, "OnFilterOptions"), 5);

  SetStrProp(&control, "Name", "Edit1");
  EXPECT_EQ(control.Name(), "Edit1");
  // A negative value must survive the trip through the ordinal functions with its sign.
  SetOrdProp(&control, "Tag", -3);
  EXPECT_EQ(control.Tag(), -3);

  // A class property hands out the object itself and stores the reference.
  TSource source(nullptr);
  SetObjectProp(&control, "DataSource", &source);
  EXPECT_EQ(control.DataSource(), &source);
  EXPECT_EQ(GetObjectProp(&control, "datasource"), &source);
  EXPECT_TRUE(PropIsType(&control, "DataSource", pkClass));
  EXPECT_FALSE(PropIsType(&control, "DataField", pkClass));
  // Null is a valid value for an object property and clears the reference.
  SetObjectProp(&control, "DataSource", nullptr);
  EXPECT_EQ(control.DataSource(), nullptr);
}

TEST(ClassesPropertyRegistry, AStringListPropertyHandsOutTheLiveListAndItsSetterCopies) {
  TBaseControl control(nullptr);
  EXPECT_TRUE(PropIsType(&control, "controltype", pkClass));
  // A string list answers to both kinds, so code that only asks for objects can handle it too.
  EXPECT_TRUE(PropIsType(&control, "ControlType", pkStringList));

  // Lines added through what the registry returns land in the control's list.
  TStrings* live = GetStringsProp(&control, "ControlType");
  // Has to stop the test on a mismatch, because the next line adds to the list through this
  // pointer.
  ASSERT_EQ(live, control.ControlType());
  live->Add("Guest=Combo");
  EXPECT_EQ(control.ControlType()->Count(), 1);
  EXPECT_EQ(GetObjectProp(&control, "ControlType"), static_cast<TObject*>(control.ControlType()));

  TStringList replacement;
  replacement.Add("Reply=CheckBox");
  replacement.Add("Table=Grid");
  // The setter replaces the lines and does not append: the earlier "Guest=Combo" goes, leaving 2
  // lines and not 3.
  SetObjectProp(&control, "ControlType", &replacement);
  EXPECT_EQ(control.ControlType()->Count(), 2);
  EXPECT_EQ(control.ControlType()->Strings(1), "Table=Grid");
  replacement.Clear();  // a copy, not the caller's list
  EXPECT_EQ(control.ControlType()->Count(), 2);

  TSource not_a_list(nullptr);
  // A component that is no string list is refused, and the two lines copied before stay in place.
  EXPECT_THROW(SetObjectProp(&control, "ControlType", &not_a_list), EPropertyError);
  EXPECT_EQ(control.ControlType()->Count(), 2);
}

TEST(ClassesPropertyRegistry, EventsCarryTheHandlerAndReportAnEmptyOneAsUnassigned) {
  TBaseControl control(nullptr);
  EXPECT_FALSE(MethodPropAssigned(&control, "OnInvalidValue"));
  EXPECT_FALSE(GetMethodPropAs<TInvalidValueEvent>(&control, "OnInvalidValue"));

  int seen = 0;
  // The lambda is wrapped in the exact event type because the registry checks the type of what it
  // is given; a TNotifyEvent is refused for this property in the misuse test.
  SetMethodProp(&control, "oninvalidvalue", TInvalidValueEvent([&](TObject*, int f) { seen = f; }));
  EXPECT_TRUE(MethodPropAssigned(&control, "OnInvalidValue"));
  GetMethodPropAs<TInvalidValueEvent>(&control, "OnInvalidValue")(nullptr, 9);
  EXPECT_EQ(seen, 9);
  // Asking for another event type gives nothing rather than a wrong call.
  EXPECT_FALSE(GetMethodPropAs<TNotifyEvent>(&control, "OnInvalidValue"));

  SetMethodProp(&control, "OnInvalidValue", std::any());  // unassign
  EXPECT_FALSE(control.OnInvalidValue());
  // An empty handler of the right type is accepted as well, and still counts as unassigned.
  SetMethodProp(&control, "OnInvalidValue", TInvalidValueEvent());
  EXPECT_FALSE(MethodPropAssigned(&control, "OnInvalidValue"));
}

TEST(ClassesPropertyRegistry, MisuseRaisesPropertyErrorsAndChangesNothing) {
  TBaseControl control(nullptr);
  control.SetDataField("Kept");
  // Being a TComponent is not enough for DataSource, which wants a TSource, so this object is
  // refused.
  TComponent not_a_source(nullptr);
  // Each row holds one wrong call and the exact message it must raise; the first field only labels
  // a failure. The calls capture the same control, so the state checked after the loop covers them
  // all.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"unknown", [&] { GetStrProp(&control, "Caption"); }, "Unknown property: \"Caption\""},
      {"string as ordinal", [&] { SetOrdProp(&control, "DataField", 1); }, "Invalid property type: DataField"},
      {"ordinal as string", [&] { GetStrProp(&control, "Align"); }, "Invalid property type: Align"},
      {"object as string list", [&] { GetStringsProp(&control, "DataSource"); },
       "Invalid property type: DataSource"},
      {"string as object", [&] { GetObjectProp(&control, "DataField"); }, "Invalid property type: DataField"},
      {"read-only", [&] { SetOrdProp(&control, "Width", 3); }, "Property Width is read-only"},
      {"wrong class of object", [&] { SetObjectProp(&control, "DataSource", &not_a_source); },
       "Invalid property value"},
      {"wrong event type", [&] { SetMethodProp(&control, "OnInvalidValue", TNotifyEvent([](TObject*) {})); },
       "Invalid property value"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const EPropertyError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // "Kept" gained its "!" from the direct call at the start. A second "!" or another text would
  // mean that a refused call had still reached the setter.
  EXPECT_EQ(control.DataField(), "Kept!");
  EXPECT_EQ(control.DataSource(), nullptr);
  EXPECT_FALSE(control.OnInvalidValue());
}

}  // namespace
