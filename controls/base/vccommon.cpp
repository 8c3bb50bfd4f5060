// Property access by name and the class tests.
#include "controls/base/vccommon.h"

#include "controls/base/vcstr.h"
#include "platform/classes/typinfo.h"
#include "gui/keyqueue.h"
#include "platform/rtl/stringlist.h"
#include "gui/wincontrol.h"

namespace {

// A null object gives no property, so the readers and writers built on this treat "no object"
// exactly like "property not published" and need no null test of their own.
const TPropInfo* Prop(const TObject* Object, const char* Name) {
  return Object == nullptr ? nullptr : GetPropInfo(Object, Name);
}

// A list can be published as a string list or as a plain class property. In the second case the
// cast decides at run time, so an object of another class gives nullptr.
TStrings* ReadStrings(TObject* Object, const char* Name) {
  const TPropInfo* p = Prop(Object, Name);
  if (p == nullptr) return nullptr;
  if (p->Kind == pkStringList) return p->GetStrings(Object);
  if (p->Kind == pkClass) return dynamic_cast<TStrings*>(p->GetObj(Object));
  return nullptr;
}

bool ReadBool(TObject* Object, const char* Name, bool Fallback) {
  const TPropInfo* p = Prop(Object, Name);
  // The kind is tested before the getter is used, so a property of the right name but another type
  // gives the fall-back, as a missing one does.
  if (p == nullptr || !IsOrdinalKind(p->Kind)) return Fallback;
  return p->GetOrd(Object) != 0;
}

std::string ReadString(TObject* Object, const char* Name) {
  const TPropInfo* p = Prop(Object, Name);
  if (p == nullptr || p->Kind != pkString) return {};
  return p->GetStr(Object);
}

TObject* ReadObject(TObject* Object, const char* Name) {
  const TPropInfo* p = Prop(Object, Name);
  if (p == nullptr || p->Kind != pkClass) return nullptr;
  return p->GetObj(Object);
}

// Writes an ordinal property that has a setter; false when there is none.
bool WriteOrd(TObject* Object, const char* Name, Int64 Value) {
  const TPropInfo* p = Prop(Object, Name);
  // A property without a setter is read-only: it is reported as not written, and nothing is
  // called.
  if (p == nullptr || !IsOrdinalKind(p->Kind) || !p->SetOrd) return false;
  p->SetOrd(Object, Value);
  return true;
}

bool WriteString(TObject* Object, const char* Name, const std::string& Value) {
  const TPropInfo* p = Prop(Object, Name);
  if (p == nullptr || p->Kind != pkString || !p->SetStr) return false;
  p->SetStr(Object, Value);
  return true;
}

bool IsWindowed(const TObject* Object) { return dynamic_cast<const TWinControl*>(Object) != nullptr; }

}  // namespace

// ---- Class tests ------------------------------------------------------------------------

bool vcIsClass(const TClassInfo* Class, const std::string& ClassName) {
  // The class itself is tested first, then its ancestors until the root's null parent ends the
  // walk. A null Class never enters the loop.
  for (const TClassInfo* c = Class; c != nullptr; c = c->parent)
    if (vcEqualStr(c->name, ClassName)) return true;
  return false;
}

bool vcIsClass(const TObject* Object, const std::string& ClassName) {
  return Object != nullptr && vcIsClass(Object->ClassInfo(), ClassName);
}

bool vcDataSet(const TDataSet* DataSet) {
  if (DataSet == nullptr) return false;
  for (const char* name : {"TvcTable", "TvcQuery", "TvcQBE", "TvcStoredProc", "TvcClientDataSet"})
    if (vcIsClass(DataSet, name)) return true;
  // The cast only suits the reader's signature; the list is tested for presence and not changed. A
  // published list that is currently null does not count.
  return vcGetControlType(const_cast<TDataSet*>(DataSet)) != nullptr;
}

// ---- Readers ----------------------------------------------------------------------------

TStrings* vcGetControlType(TObject* Component) { return ReadStrings(Component, "ControlType"); }
TStrings* vcGetPictureMasks(TObject* DataSet) { return ReadStrings(DataSet, "PictureMasks"); }
TStrings* vcGetLookupFields(TObject* DataSet) { return ReadStrings(DataSet, "LookupFields"); }
TStrings* vcGetLookupLinks(TObject* DataSet) { return ReadStrings(DataSet, "LookupLinks"); }
bool vcGetValidateWithMask(TObject* DataSet) { return ReadBool(DataSet, "ValidateWithMask", false); }
bool vcGetControlInfoInDataSet(TObject* Component) { return ReadBool(Component, "ControlInfoInDataSet", true); }

TvcInvalidValueEvent vcGetOnInvalidValue(TObject* DataSet) {
  const TPropInfo* p = Prop(DataSet, "OnInvalidValue");
  if (p == nullptr || p->Kind != pkMethod) return {};
  const std::any handler = p->GetMethod(DataSet);
  // The pointer form of any_cast gives nullptr for a handler of another type instead of throwing,
  // so such a handler reads as an empty event. The event is returned as a copy because handler is
  // local.
  if (const auto* f = std::any_cast<TvcInvalidValueEvent>(&handler)) return *f;
  return {};
}

std::string vcGetDatabaseName(TObject* DataSet) { return ReadString(DataSet, "DatabaseName"); }
std::string vcGetTableName(TObject* DataSet) { return ReadString(DataSet, "TableName"); }
std::string vcGetSessionName(TObject* DataSet) { return ReadString(DataSet, "SessionName"); }

TDataSource* vcGetControlDataSource(TObject* Component) {
  // The cast also passes a null on, so a missing property, one that is not a class property and an
  // object that is no data source all end as nullptr.
  return dynamic_cast<TDataSource*>(ReadObject(Component, "DataSource"));
}
TDataSource* vcGetControlMasterSource(TObject* Component) {
  return dynamic_cast<TDataSource*>(ReadObject(Component, "MasterSource"));
}

std::string vcGetControlDataField(TObject* Control) {
  return IsWindowed(Control) ? ReadString(Control, "DataField") : std::string();
}

std::string vcGetControlPictureMask(TObject* Edit) { return ReadString(Edit, "PictureMask"); }
bool vcGetControlAutoFill(TObject* Edit) { return ReadBool(Edit, "PictureMaskAutoFill", false); }
bool vcGetParamCheck(TObject* DataSet) { return ReadBool(DataSet, "ParamCheck", false); }

TPersistent* vcGetParamsProp(TObject* DataSet) { return dynamic_cast<TPersistent*>(ReadObject(DataSet, "Params")); }

TvcOnFilterOptions vcGetOnFilterOptions(TObject* DataSet) {
  // This branch must come before the property lookup. It can answer only 1 (ofoEnabled) or 0, so
  // the hourglass and Escape options never show for such a dataset.
  if (vcIsClass(DataSet, "TvcClientDataSet"))
    return ReadBool(DataSet, "Filtered", false) ? vcOfo(ofoEnabled) : 0u;
  const TPropInfo* p = Prop(DataSet, "OnFilterOptions");
  if (p == nullptr || !IsOrdinalKind(p->Kind)) return 0;
  // Only the three known option bits pass: a stored 13 (8 + 4 + 1) reads as 5, ofoEnabled with
  // ofoCancelOnEscape.
  return static_cast<TvcOnFilterOptions>(p->GetOrd(DataSet)) & 7u;
}

// ---- Writers ----------------------------------------------------------------------------

bool vcSetControlDataSource(TObject* Control, TDataSource* Source) {
  if (!IsWindowed(Control)) return false;
  const TPropInfo* p = Prop(Control, "DataSource");
  // A null Source is not rejected: it goes to the setter like any other value, and the result is
  // still true.
  if (p == nullptr || p->Kind != pkClass || !p->SetObj) return false;
  p->SetObj(Control, Source);
  return true;
}

bool vcSetControlDataField(TObject* Control, const std::string& FieldName) {
  return IsWindowed(Control) && WriteString(Control, "DataField", FieldName);
}

bool vcSetDatabaseName(TObject* DataSet, const std::string& Name) {
  return WriteString(DataSet, "DatabaseName", Name);
}
bool vcSetRequestLive(TObject* DataSet, bool Value) { return WriteOrd(DataSet, "RequestLive", Value); }
bool vcSetParamCheck(TObject* DataSet, bool Value) { return WriteOrd(DataSet, "ParamCheck", Value); }
void vcSetControlPictureMask(TObject* Edit, const std::string& Mask) { WriteString(Edit, "PictureMask", Mask); }
void vcSetControlAutoFill(TObject* Edit, bool Value) { WriteOrd(Edit, "PictureMaskAutoFill", Value); }

bool vcSetSQLProp(TObject* DataSet, TStrings* SQL) {
  const TPropInfo* p = Prop(DataSet, "SQL");
  if (p == nullptr) return false;
  // The setter is tested along with the kind, so a read-only "SQL" property, or one of another
  // kind, falls through to false with nothing written.
  if (p->Kind == pkStringList && p->SetStrings) {
    p->SetStrings(DataSet, SQL);
    return true;
  }
  if (p->Kind == pkClass && p->SetObj) {
    p->SetObj(DataSet, SQL);
    return true;
  }
  return false;
}

bool vcSetParamsProp(TObject* DataSet, TPersistent* Params) {
  auto* own = vcGetParamsProp(DataSet);
  if (own == nullptr) return false;
  // The dataset keeps its own object and only the contents change. That is why the property needs
  // no setter here, and why the caller still owns Params.
  own->Assign(Params);
  return true;
}

void vcSetOnFilterEnabled(TObject* DataSet, bool Enabled) {
  const TPropInfo* p = Prop(DataSet, "OnFilterOptions");
  if (p == nullptr || !IsOrdinalKind(p->Kind) || !p->SetOrd) return;
  // The stored value is read, changed in one bit and written back whole. Disabling turns 5 into 4,
  // so ofoCancelOnEscape survives; bits above the known three are kept as well.
  TvcOnFilterOptions options = static_cast<TvcOnFilterOptions>(p->GetOrd(DataSet));
  if (Enabled)
    options |= vcOfo(ofoEnabled);
  else
    options &= ~vcOfo(ofoEnabled);
  p->SetOrd(DataSet, options);
}

bool vcProcessEscapeFilterEvent(TObject* DataSet) {
  // Without a waiting Escape the dataset is left alone. With one the result is true even when the
  // dataset has no option property to clear, so a caller should stop on the result and not on the
  // property.
  if (!TakeWaitingEscapeKey()) return false;
  vcSetOnFilterEnabled(DataSet, false);
  return true;
}
