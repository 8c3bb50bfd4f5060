/*
 * Implements an edit box with a drop-down list that is bound to a data field and finds its values
 * in a lookup table. When the record changes, DataChange passes the field's value to the list,
 * which looks it up and supplies the text. Typing goes the other way: the key handlers start a
 * delayed search that moves the lookup table, copies its current record into the list and may
 * complete the text, and UpdateData later writes the choice to the field. Flags such as in_reset_
 * keep the two directions from triggering each other. Searches use the table's index where it
 * suits them and walk the records otherwise.
 */
#include "controls/grid/vcdblook.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcpdetable.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vcstr.h"
#include "controls/grid/vcdblookshared.h"
#include "engine/dataset/dbtable.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variants.h"
#include "platform/rtl/scope.h"

// The grid binds the controls it floats over cells through these.
[[maybe_unused]] static const bool velmora_published_lookup_combo = RegisterProperties(
    TvcDBLookupCombo::StaticClassInfo(),
    {PublishedObject<TvcDBLookupCombo, TDataSource>(
         "DataSource", [](TvcDBLookupCombo* c) { return c->DataSource(); },
         [](TvcDBLookupCombo* c, TDataSource* s) { c->SetDataSource(s); }),
     PublishedString<TvcDBLookupCombo>(
         "DataField", [](TvcDBLookupCombo* c) { return c->DataField(); },
         [](TvcDBLookupCombo* c, const std::string& v) { c->SetDataField(v); }),
     PublishedString<TvcDBLookupCombo>(
         "LookupField", [](TvcDBLookupCombo* c) { return c->LookupField(); },
         [](TvcDBLookupCombo* c, const std::string& v) { c->SetLookupField(v); }),
     PublishedBoolean<TvcDBLookupCombo>(
         "ReadOnly", [](TvcDBLookupCombo* c) { return c->ComboReadOnly(); },
         [](TvcDBLookupCombo* c, bool v) { c->SetComboReadOnly(v); })});

using namespace vclookup;

namespace {

// Stored in last_searched_ in place of a text after a deletion with the list open, so that the
// next search runs but does not complete the text the user is shortening.
const char kBackspaced[] = "~~~~";

std::string Upper(const std::string& s) { return UpperCase(s); }

// The fields of the order the engine table is in: its named index, its
// index fields, or the primary index.
std::vector<std::string> ActiveIndexFields(vdb::TVDBTable* t) {
  // Explicit index fields decide by themselves; only without them are the index definitions read.
  if (!t->IndexFieldNames().empty()) return SplitNames(t->IndexFieldNames());
  t->IndexDefs().Update();
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    TIndexDef* d = t->IndexDefs()[i];
    // An index on an expression is passed over, since its order cannot be given as a list of
    // fields.
    if (d->Options().Contains(ixExpression)) continue;
    // An empty IndexName stands for the primary index.
    if (t->IndexName().empty() ? d->Options().Contains(ixPrimary) : SameText(d->Name(), t->IndexName()))
      return SplitNames(d->Fields());
  }
  // Callers take an empty list to mean that no search by index is possible.
  return {};
}

// Switches the engine table to an index whose fields begin with Fields;
// stays on the same record. False when there is none.
// How many fields link a detail table to its master (0 without a master).
int MasterCount(vdb::TVDBTable* t) {
  // Master fields "CustNo;OrderNo" give 2. The leading fields of the detail's index, as many as
  // this count, are taken as fixed by the master's record.
  return t && t->MasterSource() ? static_cast<int>(SplitNames(t->MasterFields()).size()) : 0;
}

// The definition of the index the engine table is ordered by, or none.
TIndexDef* ActiveIndexDef(vdb::TVDBTable* t) {
  // Follows the same rules as ActiveIndexFields, but returns the definition, whose options tell
  // how the index compares text.
  t->IndexDefs().Update();
  if (!t->IndexFieldNames().empty()) return t->IndexDefs().GetIndexForFields(t->IndexFieldNames(), false);
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    TIndexDef* d = t->IndexDefs()[i];
    if (d->Options().Contains(ixExpression)) continue;
    if (t->IndexName().empty() ? d->Options().Contains(ixPrimary) : SameText(d->Name(), t->IndexName())) return d;
  }
  return nullptr;
}

bool IsTextField(TField* f) {
  return f && (f->DataType() == ftString || f->DataType() == ftMemo);
}

// An index answers a search by text only when it compares text as the
// search does: a case-sensitive index orders "Zed" before "smith", so a
// case-blind search cannot walk it, nor a case-sensitive one a case-blind
// index.
bool IndexFitsSearch(const TIndexDef* d, TField* first, bool CaseSensitive) {
  // Without a definition nothing can be searched by index. Case matters for text only, so a number
  // or date field fits either kind of index.
  if (!d) return false;
  if (!IsTextField(first)) return true;
  return d->Options().Contains(ixCaseInsensitive) != CaseSensitive;
}

// Switches the engine table to an index whose fields begin with Fields (for
// a detail table: with its range's fields, then Fields) and that compares
// text as the search does; stays on the same record. False when there is
// none.
bool SetToIndexContainingFields(vdb::TVDBTable* t, const std::string& Fields, bool CaseSensitive) {
  t->IndexDefs().Update();
  std::string wanted = Fields;
  if (const int n = MasterCount(t); n > 0) {
    std::vector<std::string> active = ActiveIndexFields(t);
    // The range's fields are taken from the front of the active index; with fewer fields than the
    // master links there is no range to build on.
    if (static_cast<int>(active.size()) < n) return false;
    wanted.clear();
    // With an index on "CustNo;OrderNo", one master field and Fields "Name", the index looked for
    // is "CustNo;Name", so the range on CustNo survives the switch.
    for (int i = 0; i < n; ++i) wanted += active[static_cast<size_t>(i)] + ";";
    wanted += Fields;
  }
  // The first of Fields decides whether text comparison matters for the choice of index.
  TField* first = t->FindField(SplitNames(Fields).empty() ? std::string() : SplitNames(Fields)[0]);
  TIndexDef* d = t->IndexDefs().GetIndexForFields(wanted, IsTextField(first) && !CaseSensitive);
  if (!IndexFitsSearch(d, first, CaseSensitive)) return false;
  // The primary index is selected by an empty name, whatever name its definition has.
  std::string name = d->Options().Contains(ixPrimary) ? std::string() : d->Name();
  // Already in that order, so the table is left alone. IndexFieldNames must be empty as well,
  // because otherwise the order comes from there and not from IndexName.
  if (t->IndexFieldNames().empty() && SameText(t->IndexName(), name)) return true;
  // The table keeps its record across the switch; a bookmark taken before
  // it would be a key of the old index, meaningless in the new one.
  t->SetIndexName(name);
  return true;
}

// How many fields link a library table to its master (0 without one).
int PdeMasterCount(TvcTable* t) {
  return t && t->MasterSource() ? static_cast<int>(SplitNames(t->MasterFields()).size()) : 0;
}

// The position of FieldName among the library table's active index fields; -1 when not there.
int PdeIndexPosition(TvcTable* t, const std::string& FieldName) {
  // Counts from 0. An entry without a field is skipped.
  for (int i = 0; i < t->IndexFieldCount(); ++i)
    if (TField* f = t->IndexFields(i); f && SameText(f->FieldName(), FieldName)) return i;
  return -1;
}

}  // namespace

// ---- The combo -------------------------------------------------------------------------------

TvcDBCustomLookupCombo::TvcDBCustomLookupCombo(TComponent* AOwner)
    : TCustomEdit(AOwner), link_(std::make_unique<TFieldDataLink>()) {
  // Lets a container paint copies of the control, which PaintCopy serves.
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  link_->SetControl(this);
  link_->OnDataChange = [this](TObject*) { DataChange(); };
  link_->OnUpdateData = [this](TObject*) { UpdateData(); };
  link_->OnEditingChange = [this](TObject*) { EditingChange(); };
  // Opening or closing the data set is treated like a change of its data, so the text is filled or
  // cleared at once.
  link_->OnActiveChange = [this](TObject*) { DataChange(); };
  // The button sits in a child window of its own inside the edit, so showing or hiding the holder
  // does the same to the button.
  holder_ = new TWinControl(this);
  holder_->SetParent(this);
  int hw = std::max(GetSystemMetrics(SM_CXVSCROLL) + 4, 17);
  holder_->SetBounds(0, 0, hw, 17);
  timer_ = new TvcSearchTimer(this);
  // The delay in milliseconds between the first key of a burst and the search, so quick typing
  // does not search at each letter.
  timer_->SetInterval(333);
  timer_->OnTimer = [this](TObject* s) { OnEditTimerEvent(s); };
  list_ = new TvcPopupGrid(this, this);
  list_->OnClick = [this](TObject* Sender) { GridClick(Sender); };
  button_ = new TvcComboButton(this, this);
  button_->SetParent(holder_);
  button_->SetBounds(0, 0, std::max(GetSystemMetrics(SM_CXVSCROLL), 15), 17);
  SetBounds(Left(), Top(), Width(), 25);
  UpdateButtonPosition();
}

TvcDBCustomLookupCombo::~TvcDBCustomLookupCombo() {
  closing_ = true;
  // The list's window must not call back into a combo that is being destroyed.
  if (list_) list_->Window()->OnCloseUp = nullptr;
  link_->OnDataChange = nullptr;
  link_->OnUpdateData = nullptr;
  link_->OnEditingChange = nullptr;
  link_->OnActiveChange = nullptr;
  // Comes after the events are cleared: detaching the source with them still set could run
  // DataChange on a half-destroyed object.
  link_->SetDataSource(nullptr);
}

void TvcDBCustomLookupCombo::CheckDuplicate(TDataSource* Source, TDataSet* Table) const {
  // The lookup moves its table from record to record. If that were the edited data set, each
  // lookup would move the record being edited, so the pair is refused with an exception. A null on
  // either side passes.
  if (Source && Table && (Source->DataSet() == Table || Source == LookupSource())) throw EInvalidOperation(kDuplicate);
}

void TvcDBCustomLookupCombo::SetDataSource(TDataSource* Source) {
  // Checked before anything is changed, so a refused source leaves the old binding in place.
  CheckDuplicate(Source, LookupTable());
  link_->SetDataSource(Source);
  // Asks to be told when the source is destroyed; Notification then lets go of it.
  if (Source) Source->FreeNotification(this);
}

void TvcDBCustomLookupCombo::SetLookupTable(TDataSet* Table) {
  CheckDuplicate(DataSource(), Table);
  // The list takes the new table before DataChange, which looks the current value up in it.
  list_->SetLookupTable(Table);
  DataChange();
}

void TvcDBCustomLookupCombo::SetLookupField(const std::string& Value) {
  list_->SetLookupField(Value);
  DataChange();
}

void TvcDBCustomLookupCombo::SetComboReadOnly(bool Value) {
  // The link holds the setting itself; the edit window's own read-only state is worked out from it
  // and the style.
  link_->SetReadOnly(Value);
  UpdateReadOnly();
}

void TvcDBCustomLookupCombo::SetShowButton(bool Value) {
  show_button_ = Value;
  holder_->SetVisible(Value);
  UpdateButtonPosition();
  Invalidate();
}

void TvcDBCustomLookupCombo::SetUseTFields(bool Value) {
  use_tfields_ = Value;
  // Passed on only when it differs, so the list does no work for an unchanged setting.
  if (list_ && list_->UseTFields() != Value) list_->SetUseTFields(Value);
}

void TvcDBCustomLookupCombo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  // Without this the link would keep a pointer to a destroyed source.
  if (Operation == opRemove && link_ && AComponent == link_->DataSource()) link_->SetDataSource(nullptr);
}

bool TvcDBCustomLookupCombo::InGrid() const { return dynamic_cast<TvcCustomDBGrid*>(Parent()) != nullptr; }

bool TvcDBCustomLookupCombo::ListVisible() const {
  // A list closed from outside still counts as open, so the handlers that take over its choice and
  // then call CloseUp do so in that case too.
  return list_ && (list_->Window()->IsShowing() || closed_outside_);
}

// Says whether keys may change the text. A csDropDownList takes typing only while its list is open
// or when typing opens it.
bool TvcDBCustomLookupCombo::Editable() const {
  if (ListVisible()) return true;
  return !(style_ == csDropDownList && !auto_drop_down_);
}

// Stricter than Editable: auto_drop_down_ opens a csDropDownList to keys but not to the mouse.
bool TvcDBCustomLookupCombo::MouseEditable() const { return ListVisible() || style_ != csDropDownList; }

// An ordinary bound field must already be in edit state, so callers run EnableEdit first. A
// calculated field is not edited itself; its data set being edited, or AutoEdit, is enough. A
// closed csDropDownList without auto_drop_down_ and a read-only link override all of that.
bool TvcDBCustomLookupCombo::CanEdit() {
  bool result;
  if (!link_->DataSource() || link_->FieldName().empty()) result = true;
  else if (IsVCCalculatedField()) result = Editing(link_->DataSet()) || link_->DataSource()->AutoEdit();
  else result = link_->Editing() && Editable();
  if (!ListVisible() && style_ == csDropDownList && !auto_drop_down_) result = false;
  if (link_->ReadOnly()) result = false;
  return result;
}

// The window stays writable while Editable holds, even if the link is not editing yet; otherwise
// the first key could not start the edit.
void TvcDBCustomLookupCombo::UpdateReadOnly() { TCustomEdit::SetReadOnly(!CanEdit() && !Editable()); }

void TvcDBCustomLookupCombo::EditingChange() { UpdateReadOnly(); }

void TvcDBCustomLookupCombo::SetDataField(const std::string& Name) {
  link_->SetFieldName(Name);
  // A field filled through the data set's links names the lookup fields.
  TField* f = link_->Field();
  // Only a calculated or lookup field goes on, because it carries its own description of how it is
  // linked to the lookup table.
  if (!f || !IsVCCalculatedField()) return;
  std::string fields;
  if (IsLookup()) {
    fields = f->LookupKeyFields();
  } else {
    // Joins the lookup side of each pair with semicolons: the pairs (CustNo, Id) and (Region,
    // Area) give "Id;Area".
    for (const auto& pair : LinkPairs()) fields += (fields.empty() ? "" : ";") + pair.second;
  }
  if (fields.empty()) return;
  list_->SetLookupField(fields);
  list_->InitFields(true);
  DataChange();
}

bool TvcDBCustomLookupCombo::IsLookup() const {
  TField* f = link_->Field();
  return f && f->FieldKind() == fkLookup;
}

bool TvcDBCustomLookupCombo::IsVCCalculatedField() const {
  TDataSource* s = link_->DataSource();
  if (!s || !s->DataSet() || link_->FieldName().empty()) return false;
  // The name is tested before FindField, so a name the data set does not know gives false.
  if (!vcDataSetIsValidField(s->DataSet(), link_->FieldName())) return false;
  TField* f = s->DataSet()->FindField(link_->FieldName());
  return f && (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup);
}

// Each pair is a field of the edited data set and its partner in the lookup table.
// VcChangeFromLink writes the first from the second, and SetDataField uses the second ones as
// lookup fields.
std::vector<std::pair<std::string, std::string>> TvcDBCustomLookupCombo::LinkPairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  TField* f = link_->Field();
  if (!f || !link_->DataSet()) return pairs;
  if (f->FieldKind() == fkLookup) {
    std::vector<std::string> own = SplitNames(f->KeyFields()), theirs = SplitNames(f->LookupKeyFields());
    // A key field without a partner is paired with an empty name.
    for (size_t i = 0; i < own.size(); ++i) pairs.emplace_back(own[i], i < theirs.size() ? theirs[i] : "");
    return pairs;
  }
  std::vector<std::string> names = SplitNames(vcDataSetGetLinks(link_->DataSet(), f->FieldName()));
  // The links alternate own and lookup names: "CustNo;Id" gives the pair (CustNo, Id). A name left
  // over at the end is dropped.
  for (size_t i = 0; i + 1 < names.size(); i += 2) pairs.emplace_back(names[i], names[i + 1]);
  return pairs;
}

// Writes the list's values into the fields that link the edited record to the lookup table, which
// in turn decides a calculated field's text. Modified is set when something differs, and with
// nothing to change the data set is not put into edit state.
void TvcDBCustomLookupCombo::VcChangeFromLink(TDataSet*, bool& Modified) {
  if (suppress_list_update_) return;
  // Stops the method from entering itself again, and keeps SetValue from looking up anew while the
  // link fields are half written. Both flags are cleared on every way out.
  suppress_list_update_ = true;
  TScopeExit clear([this] {
    in_reset_ = false;
    suppress_list_update_ = false;
  });
  TDataSet* ds = link_->DataSet();
  std::vector<std::pair<std::string, std::string>> pairs = LinkPairs();
  if (!ds || pairs.empty()) return;
  const std::string values[] = {list_->Value(), list_->Value2(), list_->Value3()};
  const int count = std::min<int>(static_cast<int>(pairs.size()), std::max(list_->LookupFieldCount(), 1));
  // An empty list counts as a change, even if the texts agree.
  if (list_->DataLink()->RecordCount() == 0) Modified = true;
  for (int i = 0; i < count; ++i)
    if (TField* own = ds->FindField(pairs[i].first); own && own->Text() != values[i]) Modified = true;
  if (!Modified) return;
  // Edit and SetText below raise data changes; with this set DataChange ignores them and the text
  // stays as chosen.
  in_reset_ = true;
  if (link_->ReadOnly()) return;
  link_->DataSource()->Edit();
  // A detail table's range already agrees on the leading link fields.
  for (int i = HasMasterSource() ? count - 1 : 0; i < count; ++i)
    if (TField* own = ds->FindField(pairs[i].first); own && own->Text() != values[i]) own->SetText(values[i]);
  Invalidate();
}

void TvcDBCustomLookupCombo::EnableEdit() {
  bool old = in_reset_;
  // Starting an edit can raise a data change, and DataChange would put the field's old value over
  // the typed text. The old flag is put back instead of false, because the caller may have set it
  // itself.
  in_reset_ = true;
  TScopeExit undo([&] { in_reset_ = old; });
  link_->Edit();
}

bool TvcDBCustomLookupCombo::IsValidChar(Word Key) const {
  // Works on virtual key codes, not characters. The range 48 to 111 holds digits, letters and the
  // numeric pad; arrows lie below it and F1 to F12 (112 to 123) above it, so they do not count as
  // typing.
  return Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || (Key >= 48 && Key <= 111) || Key > 145;
}

// True when the lookup table's current record no longer matches the up to three values the list
// holds. Without a value field there is nothing to compare.
bool TvcDBCustomLookupCombo::IsLookupRequired() {
  if (!list_->ValueField()) return false;
  if (list_->ValueField()->Text() != list_->Value()) return true;
  if (list_->SecondField() && list_->SecondField()->Text() != list_->Value2()) return true;
  return list_->ThirdField() && list_->ThirdField()->Text() != list_->Value3();
}

void TvcDBCustomLookupCombo::SetTextKeep(const std::string& Text) {
  // Setting an equal text again could move the caret and lose the selection, so it is skipped.
  if (TCustomEdit::Text() != Text) SetText(Text);
}

std::string TvcDBCustomLookupCombo::Value() const { return Editable() ? Text() : list_->Value(); }

// Goes through the list's lookup when the lookup table is open. With no lookup table and field, or
// with a closed table, the value itself becomes the text.
void TvcDBCustomLookupCombo::SetValue(const std::string& Value) {
  if (list_->DataLink()->Active() && link_->Active()) CheckDuplicate(DataSource(), LookupTable());
  // Already at this value: done if the value and display fields differ, since the text shown then
  // need not equal the value. If they are the same field, the text has to match too.
  if (list_->Value() == Value && (!Text().empty() || Value.empty())) {
    if (list_->ValueField() != list_->DisplayField() || Text() == Value) return;
  }
  if (list_->DataLink()->Active()) {
    if (!suppress_list_update_) list_->SetValue(Value);
    SetTextKeep(list_->DisplayValue());
    // An empty value counts as found, so clearing the combo is not treated as a failed search.
    if (list_->ValueField() != list_->DisplayField()) found_ = Value.empty() || list_->Found();
  } else if (LookupField().empty() && !LookupTable()) {
    SetTextKeep(Value);
  } else if (LookupTable() && !LookupTable()->Active()) {
    SetTextKeep(Value);
  }
}

void TvcDBCustomLookupCombo::SetDisplayValue(const std::string& Value) {
  list_->SetDisplayValue(Value);
  SetTextKeep(list_->DisplayValue());
}

std::string TvcDBCustomLookupCombo::SetValue2() {
  // Pairs the fields by name: the edited data set's field with the same name as the second lookup
  // field supplies the value.
  if (TField* own = list_->SecondField(); own && link_->DataSet())
    if (TField* f = link_->DataSet()->FindField(own->FieldName())) {
      // A different second value means the list now stands for another record, so the text is
      // taken again from the display field.
      if (f->Text() != list_->Value2() && list_->DisplayField()) {
        SetTextKeep(list_->DisplayField()->Text());
        list_->SetRawDisplayValue(Text());
      }
      // Set raw, which leaves the lookup to the callers.
      list_->SetRawValue2(f->Text());
    }
  return list_->Value2();
}

std::string TvcDBCustomLookupCombo::SetValue3() {
  if (TField* own = list_->ThirdField(); own && link_->DataSet())
    if (TField* f = link_->DataSet()->FindField(own->FieldName())) list_->SetRawValue3(f->Text());
  return list_->Value3();
}

void TvcDBCustomLookupCombo::RefreshDisplay() {
  std::string saved = list_->Value();
  // Clearing first defeats the shortcut in SetValue for an unchanged value. The saved value is put
  // back raw, looked up again, and set once more at the end whatever the lookup did to it.
  SetValue("");
  list_->SetRawValue(saved);
  list_->DoLookup(false);
  SetTextKeep(list_->Found() && list_->DisplayField() ? list_->DisplayField()->Text() : std::string());
  list_->SetRawValue(saved);
}

// Brings the combo up to date with the field. A detail lookup table needs care, since it follows
// the master by itself: if it has not moved yet, the work is left to its own change.
void TvcDBCustomLookupCombo::DataChange() {
  // in_reset_ means that the combo itself caused the change.
  if (in_reset_ || !list_) return;
  TField* f = link_->Field();
  if (!f || ComponentState().Contains(csLoading)) {
    // A bound combo without a usable field shows nothing; an unbound one keeps its text.
    if (link_->DataSource() && !link_->FieldName().empty()) SetTextKeep("");
    return;
  }
  if (TvcTable* pt = PdeTable(LookupTable()); pt && pt->MasterSource()) {
    // A depth of 0 means the call did not come from the list's own change. The field already has
    // its text then, and that is enough.
    if (list_->change_depth_ == 0 && IsVCCalculatedField()) {
      SetTextKeep(f->Text());
      return;
    }
    if (pt->Active() && pt->MasterSource() == link_->DataSource() && !f->IsNull() && !pt->IsEmpty()) {
      // The detail table has not followed this record yet: its own change
      // brings the combo up to date (the list's DataChanged).
      TField* own = link_->DataSet()->FindField(SplitNames(pt->MasterFields())[0]);
      TField* theirs = pt->IndexFieldCount() > 0 ? pt->IndexFields(0) : nullptr;
      if (own && theirs && own->Text() != theirs->Text()) return;
    }
  }
  auto* detail = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  // From here on the pointer is set only for a lookup table that has a master.
  if (detail && !detail->MasterSource()) detail = nullptr;
  if (detail && list_->change_depth_ == 0 && IsVCCalculatedField()) {
    // The data set's own lookup has the text; the detail table need not move.
    SetTextKeep(f->Text());
    return;
  }
  if (detail && detail->Active() && detail->MasterSource() == link_->DataSource() && !f->IsNull() &&
      !detail->IsEmpty()) {
    // The detail table has not followed this record yet: its own change
    // brings the combo up to date (the list's DataChanged).
    std::vector<std::string> index = ActiveIndexFields(detail);
    TField* own = link_->DataSet()->FindField(SplitNames(detail->MasterFields())[0]);
    TField* theirs = index.empty() ? nullptr : detail->FindField(index[0]);
    if (own && theirs && own->Text() != theirs->Text()) return;
  }
  // Counts this call for as long as it runs, so changes raised by the lookups below are seen as
  // nested.
  ChangeDepth depth(list_->change_depth_);
  // With several lookup fields the first value alone may match more than one record, so the list
  // looks up before the single values are set.
  if (list_->LookupFieldCount() > 1 && !IsVCCalculatedField()) {
    list_->DoLookup(false);
    if (list_->DisplayField()) {
      SetTextKeep(list_->DisplayField()->Text());
      list_->SetRawDisplayValue(Text());
    }
  }
  if (IsVCCalculatedField()) {
    // The looked-up text comes with the data set's record; the list holds
    // the link fields' values.
    list_->DoLookup(false);
    list_->SetRawDisplayValue(f->Text());
    SetTextKeep(f->Text());
  } else {
    SetValue(f->Text());
    if (list_->SecondField()) SetValue2();
    if (list_->ThirdField()) SetValue3();
  }
  // Remembers what Escape should bring back. While the record is being edited the saved pair is
  // left alone, or it would take on the changed value.
  if (link_->DataSource()->State() == dsBrowse) {
    saved_display_ = Text();
    saved_value_ = list_->Value();
  }
  // With a detail table the field's own text has the last word over whatever the lookup put there.
  if ((detail || (PdeTable(LookupTable()) && PdeTable(LookupTable())->MasterSource())) && IsVCCalculatedField())
    SetTextKeep(f->Text());
  if (Focused() && Editable()) SelectAll();
  UpdateReadOnly();
}

// Runs when the link wants the combo's value in the field. Which value is written depends on the
// field: link fields for a calculated one, the list's value when value and display fields differ,
// and otherwise the text.
void TvcDBCustomLookupCombo::UpdateData() {
  if (!reentry_ && !Text().empty() && !ListVisible()) CloseUp(true);
  TField* f = link_->Field();
  if (!f) return;
  if (IsVCCalculatedField()) {
    bool modified = false;
    // Typing alone does not change the links; something must have been picked from the list.
    if (picked_) VcChangeFromLink(LookupTable(), modified);
    return;
  }
  if (list_->ValueField() != list_->DisplayField()) {
    // Written only when different, so leaving an unchanged combo does not touch the field.
    if (f->AsString() != list_->Value()) f->SetAsString(list_->Value());
  } else if (f->Text() != Text()) {
    f->SetText(Text());
  }
  // The second and third values belong to a chosen record. Without a pick the lookup table may
  // stand anywhere, so they are not copied, except for the dialog kind.
  if (!picked_ && !IsLookupDlg()) return;
  TDataSet* ds = link_->DataSet();
  for (TField* own : {list_->SecondField(), list_->ThirdField()})
    if (own)
      if (TField* target = ds->FindField(own->FieldName())) target->SetAsString(own->AsString());
}

// ---- Search ----------------------------------------------------------------------------------

bool TvcDBCustomLookupCombo::UseSeqSearch() {
  if (TvcTable* pt = PdeTable(LookupTable())) {
    // The index path whenever the table is ordered by an index.
    if (!pt->Active()) return true;
    pt->IndexDefs().Update();
    if (pt->IndexDefs().Count() == 0 || pt->IndexFieldCount() == 0) return true;
    // A case-sensitive index cannot answer a search that ignores case: text
    // keys of such an index are searched record by record.
    if (!pt->isCaseInsensitiveIndex() && !seq_search_options_.Contains(ssoCaseSensitive)) {
      const int pos = GetSearchIndex();
      TField* f = pos >= 0 ? pt->IndexFields(pos) : nullptr;
      if (f && f->DataType() == ftString)
        return true;
    }
    return false;
  }
  // The index path only when the table is ordered by the field searched,
  // by an index comparing text as the search does.
  auto* t = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  if (!t || !t->Active() || !list_->DisplayField()) return true;
  std::vector<std::string> fields = ActiveIndexFields(t);
  const int pos = GetSearchIndex();
  if (fields.empty() || pos < 0) return true;
  // The position tells which field of the index is searched, and that field's type decides whether
  // the index's way of comparing text matters.
  return !IndexFitsSearch(ActiveIndexDef(t), t->FindField(fields[static_cast<size_t>(pos)]), CaseSensitiveSearch());
}

// Gives the place of the searched field in the active index, or -1 when the index cannot be used.
// The search methods pass it on to say which part of the key the text belongs to.
int TvcDBCustomLookupCombo::GetSearchIndex() {
  if (TvcTable* pt = PdeTable(LookupTable())) {
    if (!pt->Active() || pt->IndexFieldCount() == 0) return -1;
    // Without a chosen search field a library table is searched by the first field of its index.
    if (search_field_name_.empty()) return 0;
    return PdeIndexPosition(pt, search_field_name_);
  }
  auto* t = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  if (!t) return -1;
  std::vector<std::string> fields = ActiveIndexFields(t);
  if (fields.empty()) return -1;
  std::string name = search_field_name_;
  if (name.empty() && list_->DisplayField()) name = list_->DisplayField()->FieldName();
  // A leading field can be searched by itself; in a detail table's range
  // the field right after the range's fields too.
  if (!fields.empty() && SameText(fields[0], name)) return 0;
  const int n = MasterCount(t);
  // With an index on "CustNo;OrderDate" and one master field, a search by OrderDate gives 1.
  // Without a master the same field gives -1, as its values are in order only within one CustNo.
  if (n > 0 && n < static_cast<int>(fields.size()) && SameText(fields[static_cast<size_t>(n)], name)) return n;
  return -1;
}

bool TvcDBCustomLookupCombo::HasMasterSource() const {
  if (TvcTable* pt = PdeTable(LookupTable())) return pt->MasterSource() != nullptr;
  auto* t = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  return t && t->MasterSource();
}

// Puts the lookup table into the order the next step needs: by the displayed columns for an open
// list and typing, or by the value field for looking a value up. Searches rely on it having been
// called first.
void TvcDBCustomLookupCombo::UpdateSearchIndex(bool ForDropDown) {
  if (TvcTable* pt = PdeTable(LookupTable())) {
    PdeUpdateSearchIndex(pt, ForDropDown);
    return;
  }
  auto* t = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  if (!t || !t->Active()) return;
  const TSearching searching(this);
  if (!ForDropDown) {
    // The order of the value field, for looking values up.
    if (!list_->ValueField()) return;
    if (HasMasterSource()) {
      // Inside the detail table's range, by the last lookup field.
      search_field_name_ = SplitNames(LookupField()).back();
      SetToIndexContainingFields(t, search_field_name_, CaseSensitiveSearch());
      // Passes the current record's own text, so the search is for the record's value in the new
      // order.
      if (TField* f = t->FindField(search_field_name_)) DoFindRecord(f->Text(), search_field_name_, mtExactMatch);
      return;
    }
    // If no index serves the value field, an order by the display field is the second choice.
    if (!SetToIndexContainingFields(t, list_->ValueField()->FieldName(), CaseSensitiveSearch()) &&
        list_->DisplayField())
      SetToIndexContainingFields(t, list_->DisplayField()->FieldName(), CaseSensitiveSearch());
    return;
  }
  if (!order_by_display_) return;
  // A list without columns gets one, written as field name, width and label with tabs between
  // them. For a calculated field it shows the display field, as the link value would mean little
  // to the user.
  if (Selected()->Count() == 0 && list_->ValueField()) {
    TField* f = IsVCCalculatedField() && list_->DisplayField() ? list_->DisplayField() : list_->ValueField();
    Selected()->Add(f->FieldName() + "\t" + std::to_string(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
  std::string fields;
  for (int i = 0; i < Selected()->Count(); ++i) {
    std::string line = Selected()->Strings(i);
    // The field name is the part of a column line before its first tab.
    fields += (i ? ";" : "") + line.substr(0, line.find('\t'));
  }
  // The whole column list first, then its first field alone.
  if (!SetToIndexContainingFields(t, fields, CaseSensitiveSearch()))
    SetToIndexContainingFields(t, SplitNames(fields)[0], CaseSensitiveSearch());
  // In a detail table the search field is fixed by name as well, since its place in the index
  // comes after the range's fields.
  if (HasMasterSource()) {
    search_field_name_ = SplitNames(fields)[0];
    if (TField* f = t->FindField(search_field_name_)) DoFindRecord(f->Text(), search_field_name_, mtExactMatch);
  }
}

void TvcDBCustomLookupCombo::PdeUpdateSearchIndex(TvcTable* t, bool ForDropDown) {
  // A table with a query text of its own keeps its order.
  if (!t->Active() || t->Query()->Count() > 0) return;
  const TSearching searching(this);
  // Switching the index reopens the table, whose fields are made anew: the
  // list takes them again.
  const std::string before = t->IndexName();
  auto refresh = [&] {
    // The same index means that nothing was reopened, so the list's fields are still valid.
    if (t->IndexName() == before) return;
    list_->InitFields(false);
    list_->LayoutChanged();
  };
  if (!ForDropDown) {
    if (!list_->ValueField()) return;
    if (HasMasterSource()) {
      // Inside the detail table's range, by the last lookup field.
      search_field_name_ = SplitNames(LookupField()).back();
      t->SetToIndexContainingField(search_field_name_);
      refresh();
      // The field is fetched by name after the switch; a pointer taken before it would refer to a
      // field that is gone.
      if (TField* f = t->FindField(search_field_name_)) DoFindRecord(f->Text(), search_field_name_, mtExactMatch);
      return;
    }
    t->SetToIndexContainingField(list_->ValueField()->FieldName());
    refresh();
    return;
  }
  if (!order_by_display_) return;
  if (Selected()->Count() == 0 && list_->ValueField()) {
    TField* f = IsVCCalculatedField() && list_->DisplayField() ? list_->DisplayField() : list_->ValueField();
    Selected()->Add(f->FieldName() + "\t" + std::to_string(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
  t->SetToIndexContainingFields(Selected());
  refresh();
  if (HasMasterSource()) {
    std::string line = Selected()->Strings(0);
    search_field_name_ = line.substr(0, line.find('\t'));
    if (TField* f = t->FindField(search_field_name_)) DoFindRecord(f->Text(), search_field_name_, mtExactMatch);
  }
}

bool TvcDBCustomLookupCombo::PdeDoFindRecord(TvcTable* t, const std::string& Value, const std::string& FieldName,
                                             TvcLocateMatchType MatchType) {
  const bool exact = MatchType == mtExactMatch;
  // The nearest key stops on the first key at or after Value: an exact
  // search holds only when that key is Value itself.
  auto nearest = [&](int Position) {
    if (!t->vcFindNearest(Value, Position)) return false;
    if (!exact) return true;
    TField* f = t->IndexFields(Position);
    // Equality follows the index: one that ignores case accepts "SMITH" for "smith", the other
    // kind does not.
    return f && (t->isCaseInsensitiveIndex() ? SameText(f->Text(), Value) : f->Text() == Value);
  };
  if (HasMasterSource()) {
    const int n = PdeMasterCount(t);
    // The master's fields take up the first positions, so the next one is the first that can be
    // searched inside the range.
    if (n < t->IndexFieldCount() && t->IndexFields(n) && SameText(t->IndexFields(n)->FieldName(), FieldName))
      return nearest(n);
    return t->vcFindRecord(Value, FieldName, MatchType, seq_search_options_.Contains(ssoCaseSensitive));
  }
  const int pos = GetSearchIndex();
  if (pos < 0) return FindRecord(Value, FieldName, MatchType, seq_search_options_.Contains(ssoCaseSensitive));
  return nearest(pos);
}

// Finds the record for a value, with the second and third values as further key parts where the
// index has them in the right places.
bool TvcDBCustomLookupCombo::PdeFindValue(const std::string& Key) {
  auto* t = PdeTable(LookupTable());
  if (!t || !list_->ValueField()) return false;
  const std::string field = list_->ValueField()->FieldName();
  // In a detail table the key would have to start with the range's fields, so the general search
  // is used.
  if (HasMasterSource()) return DoFindRecord(Key, field, mtExactMatch);
  // A key search needs an index led by the value field; else record by record.
  if (t->IndexFieldCount() == 0 || !t->IndexFields(0) || !SameText(t->IndexFields(0)->FieldName(), field))
    return t->vcFindRecord(Key, field, mtExactMatch, seq_search_options_.Contains(ssoCaseSensitive));
  std::vector<Variant> keys{Variant(Key)};
  for (TField* extra : {list_->SecondField(), list_->ThirdField()}) {
    // Key parts must follow the index without a gap. With an index on "Code;Region;Year" and the
    // lookup fields Code, Region and City, the key holds Code and Region, and City ends the loop.
    if (!extra || static_cast<int>(keys.size()) >= t->IndexFieldCount() || !t->IndexFields(static_cast<int>(keys.size())) ||
        !SameText(t->IndexFields(static_cast<int>(keys.size()))->FieldName(), extra->FieldName()))
      break;
    keys.emplace_back(extra == list_->SecondField() ? list_->Value2() : list_->Value3());
  }
  return t->vcFindKey(keys);
}

// The search without the index's help. A table of the library's own kind does it itself; others go
// through Locate or a walk over the records, depending on the library's setting.
bool TvcDBCustomLookupCombo::FindRecord(const std::string& Value, const std::string& FieldName,
                                        TvcLocateMatchType MatchType, bool CaseSensitive) {
  TDataSet* t = LookupTable();
  if (!t || !t->Active()) return false;
  TField* f = t->FindField(FieldName);
  if (!f) return false;
  if (auto* table = dynamic_cast<TvcTable*>(t)) return table->vcFindRecord(Value, FieldName, MatchType, CaseSensitive);
  // The table is already on a match, so it does not move.
  if (!t->IsEmpty() && f->Text() == Value) {
    list_->Invalidate();
    return true;
  }
  std::string v = Value;
  // A value longer than the field could not match anything: "Massachusetts" is cut to "Massachuse"
  // for a field of size 10.
  if (f->DataType() == ftString && f->Size() > 0 && static_cast<int>(v.size()) > f->Size())
    v.resize(static_cast<size_t>(f->Size()));
  // A value the field cannot hold, such as letters for a number, fails here and is not passed to
  // the search.
  if (v.empty() || !vcFieldIsValidLocateValue(f, v)) {
    list_->Invalidate();
    return false;
  }
  // A calculated or looked-up field of the lookup table is never searched by case.
  if (f->FieldKind() != fkData) CaseSensitive = false;
  if (!vcIntl()->UseLocateMethodForSearch())
    return vcDataSetFindRecord(t, v, FieldName, MatchType, CaseSensitive);
  TLocateOptions options;
  if (!CaseSensitive) options.Include(TLocateOption::loCaseInsensitive);
  if (MatchType != mtExactMatch) options.Include(TLocateOption::loPartialKey);
  bool hit = false;
  {
    // The cursor's scope ends with the block, so the hourglass covers the Locate call only.
    TScreenCursor hourglass(crHourGlass, crDefault);
    hit = t->Locate(FieldName, Variant(v), options);
  }
  return hit;
}

// Searches by the field at Position of the active index. An exact search needs the whole key; a
// partial one goes to the nearest key and then checks that it really begins with Value.
bool TvcDBCustomLookupCombo::IndexedFind(const std::string& Value, int Position, bool Partial) {
  auto* t = dynamic_cast<vdb::TVDBTable*>(LookupTable());
  std::vector<std::string> fields = ActiveIndexFields(t);
  if (Position >= static_cast<int>(fields.size())) return false;
  TField* f = t->FindField(fields[static_cast<size_t>(Position)]);
  if (!f || Value.empty() || !vcFieldIsValidLocateValue(f, Value)) return false;
  std::vector<TVarRec> keys;
  std::vector<std::string> texts;
  // The fields before Position take their values from the current record, which keeps the search
  // inside the same master's range.
  for (int i = 0; i < Position; ++i) texts.push_back(t->FieldByName(fields[static_cast<size_t>(i)])->Text());
  texts.push_back(Value);
  for (const std::string& s : texts) keys.emplace_back(s);
  if (!Partial) return t->FindKey(keys);
  t->FindNearest(keys);
  // The nearest key may belong to another text: "smi" can land on "Smith" and holds, while "smj"
  // landing on "Smyth" does not. Case is ignored here.
  return !t->Eof() && Upper(f->Text()).rfind(Upper(Value), 0) == 0;
}

// The common entry to the searches by field name: a library table, a detail table and a plain
// indexed table each take their own path, and FindRecord is the way out when the index does not
// help.
bool TvcDBCustomLookupCombo::DoFindRecord(const std::string& Value, const std::string& FieldName,
                                          TvcLocateMatchType MatchType) {
  TDataSet* t = LookupTable();
  if (!t) return false;
  // An exact search that is already satisfied leaves the table where it is. Case is ignored in
  // this test.
  if (MatchType == mtExactMatch)
    if (TField* f = t->FindField(FieldName); f && !t->IsEmpty() && SameText(f->Text(), Value)) return true;
  if (TvcTable* pt = PdeTable(t)) return PdeDoFindRecord(pt, Value, FieldName, MatchType);
  if (HasMasterSource()) {
    // In the range of the master's record: by the index field after the
    // range's fields when that is the field searched, else record by record.
    auto* vt = static_cast<vdb::TVDBTable*>(t);
    const int n = MasterCount(vt);
    std::vector<std::string> fields = ActiveIndexFields(vt);
    if (n < static_cast<int>(fields.size()) && SameText(fields[static_cast<size_t>(n)], FieldName))
      return IndexedFind(Value, n, MatchType != mtExactMatch);
    return FindRecord(Value, FieldName, MatchType, seq_search_options_.Contains(ssoCaseSensitive));
  }
  int pos = GetSearchIndex();
  if (pos < 0) return FindRecord(Value, FieldName, MatchType, seq_search_options_.Contains(ssoCaseSensitive));
  return IndexedFind(Value, pos, MatchType != mtExactMatch);
}

void TvcDBCustomLookupCombo::PerformSearch() {
  // Forgets the last text, because otherwise the timer's event would skip a search for the same
  // one.
  last_searched_.clear();
  RunSearchNow();
}

void TvcDBCustomLookupCombo::RunSearchNow() {
  // Stops a waiting delay first, so the search does not run a second time when it ends.
  timer_->Stop();
  OnEditTimerEvent(timer_);
}

// The search behind typing. It moves the lookup table by the text, copies that record's values
// into the list, marks the row, and completes the text when show_match_text_ is on. The key
// handlers also call it directly when they cannot wait.
void TvcDBCustomLookupCombo::OnEditTimerEvent(TObject*) {
  // One shot per start: the next key starts the delay again.
  timer_->Stop();
  TDataSet* t = LookupTable();
  if (Text() == last_searched_ || !t || !t->Active() || !list_->DisplayField()) return;
  const TSearching searching(this);
  // While the user is still typing, a match at the start is enough; otherwise the whole text must
  // match.
  const bool partial = ListVisible() || immediate_;
  TField* shown = list_->DisplayField();
  if (UseSeqSearch()) {
    if (!seq_search_options_.Contains(ssoEnabled)) return;
    found_ = FindRecord(Value(), shown->FieldName(), partial ? mtPartialMatchStart : mtExactMatch,
                        seq_search_options_.Contains(ssoCaseSensitive));
    // Nothing begins with the typed text and the text is itself the value, so the list gives up
    // its value and the text stays as typed. last_searched_ is not updated on this path.
    if (partial && !found_ && list_->DisplayField() == list_->ValueField()) {
      list_->SetRawValue("");
      return;
    }
  } else {
    int pos = GetSearchIndex();
    TvcTable* pt = PdeTable(t);
    if (pos < 0) {
      found_ = DoFindRecord(Text(), search_field_name_.empty() ? shown->FieldName() : search_field_name_,
                            partial ? mtPartialMatchStart : mtExactMatch);
    } else if (pt) {
      TField* f = pt->IndexFields(pos);
      if (partial) {
        found_ = pt->vcFindNearest(Text(), pos);
      } else {
        // The index fields before the searched one keep the current record's values.
        std::vector<Variant> keys;
        for (int i = 0; i < pos; ++i)
          keys.emplace_back(pt->IndexFields(i) ? pt->IndexFields(i)->Text() : std::string());
        keys.emplace_back(Text());
        found_ = pt->vcFindKey(keys);
      }
      // The search went by the index's field, which need not be the display field, so the list's
      // raw display value comes from there.
      if (f) shown = f;
    } else {
      found_ = IndexedFind(Text(), pos, partial);
      if (auto* vt = dynamic_cast<vdb::TVDBTable*>(t)) {
        std::vector<std::string> fields = ActiveIndexFields(vt);
        if (TField* f = t->FindField(fields[static_cast<size_t>(pos)])) shown = f;
      }
    }
  }
  matched_text_ = Text();
  // The raw setters store the current record's values without starting another lookup, which could
  // move the table again.
  list_->SetRawDisplayValue(shown->Text());
  if (list_->ValueField()) list_->SetRawValue(list_->ValueField()->Text());
  if (list_->SecondField()) list_->SetRawValue2(list_->SecondField()->Text());
  if (list_->ThirdField()) list_->SetRawValue3(list_->ThirdField()->Text());
  // The open list's choice is the row the search put the table on (painting
  // would find it too, but a key may take it before the list is painted).
  if (!ListVisible()) list_->chosen_row_ = -1;
  else list_->chosen_row_ = found_ && list_->DataLink()->Active() ? list_->DataLink()->ActiveRecord() : -1;
  list_->Invalidate();
  if (show_match_text_ && found_ && last_searched_ != kBackspaced) {
    int caret = SelStart();
    // Completes the text: with "Sm" typed, the caret at 2 and "Smith" found, the edit shows
    // "Smith" with "ith" selected, so the next letter replaces the added part. With the caret at 0
    // the whole text counts as typed.
    std::string prefix = caret == 0 ? Text() : Text().substr(0, static_cast<size_t>(caret));
    SetText(list_->DisplayField()->Text());
    SetModified(true);
    SetSelStart(static_cast<Integer>(prefix.size()));
    SetSelLength(static_cast<Integer>(Text().size() - prefix.size()));
    if (!ListVisible()) list_->chosen_row_ = 0;
  }
  // Holds the completed text, so the change made here does not lead to another search.
  last_searched_ = Text();
}

// ---- Keys ------------------------------------------------------------------------------------

void TvcDBCustomLookupCombo::KeyDown(Word& Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt);
  if (InGrid() && !ListVisible()) {
    // With a closed list in a grid, keys that move between rows or insert and delete records
    // belong to the grid. Alt with an arrow stays here to open the list, and the keys that move
    // the caret stay while the text can be edited.
    bool to_grid = ((Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT) && !alt) ||
                   (Key == VK_INSERT) || (Key == VK_DELETE && Shift.Contains(ssCtrl)) ||
                   (!Editable() && (Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT));
    if (to_grid) {
      auto* grid = static_cast<TWinControl*>(Parent());
      grid->SetFocus();
      grid->KeyDown(Key, Shift);
      // The grid has dealt with the key, so nothing after this may act on it again.
      Key = 0;
      return;
    }
  }
  if ((Key == VK_BACK || Key == VK_DELETE) && style_ == csDropDownList && !allow_clear_key_ && !ListVisible())
    Key = 0;
  if (Key != 0) {
    // The key is going to open the list, so the search before that has to accept a partial match.
    if (IsValidChar(Key) && auto_drop_down_ && !ListVisible()) immediate_ = true;
    TCustomEdit::KeyDown(Key, Shift);
    switch (Key) {
      case VK_BACK:
      case VK_INSERT:
      case VK_DELETE:
        // The order matters: CanEdit is true for an ordinary field only once EnableEdit has put it
        // into edit state.
        if (Editable()) EnableEdit();
        if (!CanEdit()) Key = 0;
        break;
      case VK_END:
      case VK_HOME:
      case VK_LEFT:
      case VK_RIGHT:
        if (!Editable()) Key = 0;
        break;
      case VK_PRIOR:
      case VK_NEXT:
      case VK_UP:
      case VK_DOWN:
        if (!ListVisible()) {
          if (alt) DropDown();
        } else {
          EnableEdit();
          if ((!link_->DataSource() || Editing(link_->DataSet()) || IsVCCalculatedField()) && !link_->ReadOnly()) list_->KeyDown(Key, Shift);
        }
        // The key was meant for the list, so it is not passed on from here.
        Key = 0;
        break;
      case VK_ESCAPE:
        // Closing the list on Escape is done in KeyPress; here the key is only kept from going
        // further.
        if (ListVisible()) Key = 0;
        break;
      default:
        break;
    }
  }
  // After a deletion with the list open, the marker lets the search run without filling the
  // deleted part in again. Other keys clear the last text, so their search is not skipped.
  if (show_match_text_ && (Key == VK_BACK || Key == VK_DELETE) && ListVisible()) last_searched_ = kBackspaced;
  else if (!(show_match_text_ && (Key == VK_BACK || Key == VK_DELETE))) last_searched_.clear();
}

void TvcDBCustomLookupCombo::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  // Backspace (8) and Ctrl+X (24) would clear a list that does not allow clearing.
  if (auto_drop_down_ && style_ == csDropDownList && !allow_clear_key_ && !ListVisible() && (Key == 8 || Key == 24))
    Key = 0;
  const unsigned char k = static_cast<unsigned char>(Key);
  if (k >= 32 && ListVisible()) {
    std::string t = Text();
    size_t ss = static_cast<size_t>(SelStart()), sl = static_cast<size_t>(SelLength());
    // The text as it will be once the key replaces the selection: "Smith" with "ith" selected and
    // the key "y" gives "Smy". If that equals the text last searched, no new search is started.
    std::string would = t.substr(0, ss) + Key + t.substr(std::min(t.size(), ss + sl));
    // The first key of a burst starts the delay; later ones leave it running.
    if (!(would == last_searched_ && last_searched_.size() > 1) && !timer_->Running()) timer_->Start();
  }
  if (Key == 13 && ListVisible()) {
    // The search may still be waiting for its delay, so the list is first brought in line with the
    // text; only a found record is then taken as the choice.
    UpdateFromCurrentSelection();
    if (found_) GridClick(this);
    CloseUp(true);
    SelectAll();
    Key = 0;
    return;
  }
  // Escape closes the list without taking its choice, then brings back the text and value saved at
  // the last browse state or on entry.
  if (Key == 27) {
    bool was_open = ListVisible();
    if (was_open) CloseUp(false);
    if (link_->Field()) {
      list_->SetRawDisplayValue(saved_display_);
      list_->SetRawValue(saved_value_);
      SetTextKeep(saved_display_);
      SetModified(false);
      // Reset raises a data change, which must not run the lookup over the values just put back.
      in_reset_ = true;
      link_->Reset();
      in_reset_ = false;
      SelectAll();
      // With the list already closed, Escape leaves the editor and the focus goes back to the
      // grid.
      if (!was_open && InGrid()) static_cast<TWinControl*>(Parent())->SetFocus();
    } else {
      SetDisplayValue(saved_display_);
      SetValue(saved_value_);
      SelectAll();
    }
    Key = 0;
    return;
  }
  // The field's own check applies to plain typing only. Where typing searches for a display text,
  // characters the field itself would refuse are allowed.
  if (!ListVisible() && link_->Field() && k >= 32 && !link_->Field()->IsValidChar(Key) && !auto_drop_down_ &&
      Editable() && !show_match_text_) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  // Tab and Enter are swallowed as characters.
  if (Key == 9 || Key == 13) {
    Key = 0;
    return;
  }
  // Of the control characters, only Backspace (8), Ctrl+V (22) and Ctrl+X (24) change the text, so
  // the others do not start an edit.
  if (k < 32 && Key != 8 && Key != 22 && Key != 24) return;
  if (Editable()) EnableEdit();
  if (!CanEdit()) Key = 0;
}

void TvcDBCustomLookupCombo::KeyUp(Word& Key, TShiftState Shift) {
  if (allow_clear_key_ && (Key == VK_DELETE || Key == VK_BACK)) {
    if (ListVisible()) {
      // The text was deleted while the list was open, so the three values and the marked row are
      // cleared along with it.
      if (Text().empty()) {
        if (link_->Field()) {
          EnableEdit();
          link_->SetModified();
        }
        list_->SetValueStrings("", "", "");
        list_->SetChosenRow(-1);
        Key = 0;
      }
    } else if (!Text().empty() && SelLength() == static_cast<Integer>(Text().size())) {
      // With the whole text selected in a closed combo, one key clears it. A bound combo clears
      // the list's raw values and marks the link as modified; an unbound one goes through
      // SetValue.
      SetText("");
      if (link_->Field()) {
        EnableEdit();
        link_->SetModified();
        list_->SetValueStrings("", "", "");
        list_->SetRawDisplayValue("");
      } else {
        SetValue("");
      }
      Key = 0;
    }
  }
  TCustomEdit::KeyUp(Key, Shift);
  // Goes on only for a typing key whose text has not been searched yet. A last text of a single
  // character does not count as searched.
  if (!(Text() == last_searched_ && last_searched_.size() != 1) && IsValidChar(Key)) {
    const bool shortened = Key == VK_BACK || Key == VK_DELETE;
    // An emptied text has no prefix left to narrow by, so the range set up by the narrowed search
    // is lifted and the rows come back.
    if (TvcTable* pt = PdeTable(LookupTable());
        show_match_text_ && shortened && pt && pt->Query()->Count() == 0 && pt->NarrowSearch() && Text().empty() &&
        pt->RangeActive())
      pt->FastCancelRange();
    if (shortened && !ListVisible() && style_ == csDropDownList && !allow_clear_key_) {
      Key = 0;
      immediate_ = false;
      return;
    }
    if (!ListVisible() && !auto_drop_down_ && show_match_text_ && style_ == csDropDown && !Text().empty() &&
        !shortened) {
      // The order is needed: the index for the displayed columns first, then immediate_ so that a
      // partial match counts, then the search.
      UpdateSearchIndex(true);
      immediate_ = true;
      OnEditTimerEvent(timer_);
    } else if (!ListVisible() && auto_drop_down_ && !Text().empty()) {
      UpdateSearchIndex(true);
      immediate_ = true;
      OnEditTimerEvent(timer_);
      // Opened after the search, so the list comes up on the record that was found.
      DropDown();
    }
  }
  // immediate_ holds for one key only; later searches decide by whether the list is open.
  immediate_ = false;
  if (IsValidChar(Key) && !ListVisible() && link_->Field()) link_->SetModified();
}

void TvcDBCustomLookupCombo::WndProc(TMessage& Message) {
  if (Message.Msg == CM_GETDATALINK) {
    // The pointer is cast to TDataLink before it becomes a number, because the receiver casts it
    // back to that base type.
    Message.Result = reinterpret_cast<std::intptr_t>(static_cast<TDataLink*>(link_.get()));
    return;
  }
  if (Message.Msg == CN_KEYDOWN) {
    Word key = static_cast<Word>(Message.WParam);
    auto* grid = dynamic_cast<TvcCustomDBGrid*>(Parent());
    // Outside a grid, Escape with a closed list undoes what was typed. The key still goes on to
    // the base class at the end.
    if (key == VK_ESCAPE && !grid && !ListVisible() && Modified()) {
      list_->SetRawDisplayValue(saved_display_);
      list_->SetRawValue(saved_value_);
      SetTextKeep(saved_display_);
      in_reset_ = true;
      link_->Reset();
      in_reset_ = false;
    }
    // Tab, and Enter in a grid that treats it as Tab, first accept the open list's choice. CloseUp
    // comes before the test below, which asks for a closed list.
    if ((key == VK_TAB || (key == VK_RETURN && grid && grid->KeyOptions().Contains(dgEnterToTab))) && ListVisible()) {
      UpdateFromCurrentSelection();
      if (found_) GridClick(this);
      CloseUp(true);
      SelectAll();
    }
    // In a grid, Tab and Enter move on in the grid, however the value was
    // picked: the key goes to the grid, not to the next control of the form.
    if ((key == VK_TAB || key == VK_RETURN) && grid && !ListVisible() &&
        (key == VK_RETURN || grid->Options().Contains(dgTabs))) {
      // Moving the focus makes the combo write its value, which can fail and bring the focus back.
      // The key is handed on only if the grid really has the focus.
      if (grid->CanFocus()) grid->SetFocus();
      if (grid->Focused()) {
        if (key == VK_TAB || grid->KeyOptions().Contains(dgEnterToTab)) {
          Word k = key;
          static_cast<TWinControl*>(grid)->KeyDown(k, TShiftState::FromBits(static_cast<Cardinal>(Message.LParam)));
        }
        // Marks the key as handled, so the form does not move the focus a second time.
        Message.Result = 1;
        return;
      }
    }
  }
  TCustomEdit::WndProc(Message);
}

// ---- Painting ------------------------------------------------------------------------------

void TvcDBCustomLookupCombo::WMPaint(TMessage& Message) {
  // The canvas comes in WParam; without one there is nothing to paint on.
  auto* canvas = reinterpret_cast<TCanvas*>(Message.WParam);
  if (!canvas) return;
  const bool copy = vcInPaintCopyState(ControlState());
  // A grid's editor that does not have the focus stands over its cell
  // showing the cell's value, like the other cells.
  const bool grid_cell = vcIsClass(Parent(), "TvcDBGrid") && !Focused();
  if (Editable() && !grid_cell && !copy) {
    if (ListVisible()) RedrawListGrid();
    return;  // the edit window shows the text, its selection and the caret
  }
  PaintCombo(*canvas, ClientRect(), copy);
  Message.Result = 1;
}

std::string TvcDBCustomLookupCombo::PaintedText() {
  TField* f = Field();
  if (!f) return Text();
  // The field's own text will do when it is null or when the value is itself what is displayed; no
  // lookup is needed.
  if (f->IsNull() || !list_->DisplayField() || list_->DisplayField() == list_->ValueField()) return f->DisplayText();
  TDataSet* t = LookupTable();
  if (!t || !t->Active()) return f->DisplayText();
  // The lookup moves the lookup table, never the edited data set.
  if (!ListVisible()) {
    UpdateSearchIndex(false);
    // A value that is not in the lookup table is shown as an empty text.
    return list_->FastLookup() ? list_->DisplayField()->DisplayText() : std::string();
  }
  // An open list keeps its record and its rows.
  if (!vcInPaintCopyState(ControlState())) return Text();
  // A copy painted for another cell has to look up that cell's value while the list is open. Both
  // found flags, the record and the display are put back afterwards, so the open list shows no
  // trace of it.
  const bool found = found_, list_found = list_->found_;
  TBookmark mark = t->GetBookmark();
  t->DisableControls();
  std::string text;
  try {
    text = list_->FastLookup() ? list_->DisplayField()->DisplayText() : std::string();
  } catch (...) {
    // An error is kept here so that the bookmark and EnableControls below are reached; the cell is
    // painted empty.
    text.clear();
  }
  t->GotoBookmark(mark);
  t->FreeBookmark(mark);
  t->EnableControls();
  found_ = found;
  list_->found_ = list_found;
  return text;
}

void TvcDBCustomLookupCombo::PaintCombo(TCanvas& c, const TRect& R, bool copy) {
  c.SetFont(*Font());
  if (!Enabled() && Color() != clInactiveCaption) c.Font()->SetColor(clInactiveCaption);
  // In a copy for the grid the text takes the grid's font colour, like the cells around it.
  if (copy && vcIsClass(Parent(), "TvcDBGrid")) c.Font()->SetColor(Parent()->Font()->Color());
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(R);
  TRect text_rect = R;
  if (BorderStyle() == bsSingle && !copy) text_rect = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  // The text must not run under the button; a copy has no child window, and PaintCopy has already
  // taken the button's width off.
  if (!copy && show_button_ && holder_->Visible()) text_rect.Right = std::min(text_rect.Right, R.Left + holder_->Left());
  const std::string text = PaintedText();
  const bool highlight = !copy && Focused();
  if (highlight) {
    c.Brush()->SetColor(clHighlight);
    c.Font()->SetColor(clHighlightText);
    c.FillRect(text_rect);
  }
  // Centred by the height of a digit: 21 pixels with a text height of 13 start 4 down. In a lower
  // rectangle the text starts at the top edge.
  const Integer top = text_rect.Top + std::max<Integer>(0, (text_rect.Height() - c.TextHeight("0")) / 2);
  c.TextRect(text_rect, text_rect.Left + 2, top, text);
  if (highlight) c.DrawFocusRect(text_rect);
}

void TvcDBCustomLookupCombo::PaintCopy(TCanvas* Canvas, const TRect& Rect) {
  if (!Canvas) return;
  TControlState state = ControlState();
  // Tells PaintedText and the arrow that a copy is being painted. The scope exit puts the old
  // state back even if painting throws.
  SetControlState(TControlState(state).Include(csPaintCopy));
  TScopeExit restore([this, state] { SetControlState(state); });
  // The cell shows the button's face at its right end.
  TRect text_rect = Rect;
  if (show_button_) {
    const Integer bw = std::max<Integer>(GetSystemMetrics(SM_CXVSCROLL), 15);
    text_rect.Right -= bw;
    vcDrawDropDownArrow(Canvas, TRect{text_rect.Right, Rect.Top, Rect.Right, Rect.Bottom}, false, Enabled(),
                        ControlState());
  }
  PaintCombo(*Canvas, text_rect, true);
}

void TvcDBCustomLookupCombo::WMPaste(TMessage& Message) {
  if (Editable()) EnableEdit();
  if (!CanEdit()) return;
  TCustomEdit::WMPaste(Message);
  // Marked by hand so that the link takes the pasted text over, and an open list then searches for
  // it at once, without the delay.
  link_->SetModified();
  if (ListVisible()) PerformSearch();
}

void TvcDBCustomLookupCombo::WMCut(TMessage& Message) {
  // Same order as for pasting: start the edit, then ask whether it is allowed.
  if (Editable()) EnableEdit();
  if (!CanEdit()) return;
  TCustomEdit::WMCut(Message);
}

// ---- Focus and size ------------------------------------------------------------------------

void TvcDBCustomLookupCombo::Change() {
  // Changes the combo makes while in_reset_ is set are not the user's and do not mark the record.
  if (Editing(link_->DataSet()) && !in_reset_) link_->SetModified();
  TCustomEdit::Change();
}

void TvcDBCustomLookupCombo::DoEnter() {
  if (!ListVisible() && list_->DataLink()->Active()) SetTextKeep(list_->DisplayValue().empty() ? Text() : list_->DisplayValue());
  if (InGrid()) SelectAll();
  // With reentry_ set the focus is only coming back, so the modified state and the values for
  // Escape are kept.
  if (!reentry_) {
    SetModified(false);
    if (!ListVisible()) {
      saved_display_ = Text();
      saved_value_ = list_->Value();
    }
  }
  TCustomEdit::DoEnter();
}

void TvcDBCustomLookupCombo::CMExit(TMessage& Message) {
  if (!reentry_) {
    try {
      // Writes the value to the field. If that fails, the text is selected, the focus stays here
      // so the user can correct it, and the exception goes on to be reported.
      link_->UpdateRecord();
    } catch (...) {
      SelectAll();
      if (CanFocus()) SetFocus();
      throw;
    }
    SetSelStart(0);
  }
  TCustomEdit::CMExit(Message);
}

void TvcDBCustomLookupCombo::WMKillFocus(TMessage& Message) {
  TCustomEdit::WMKillFocus(Message);
  if (ListVisible()) {
    // Losing the focus accepts an open list's choice like Enter, but only if the text was found.
    UpdateFromCurrentSelection();
    if (found_) GridClick(this);
  }
  CloseUp(true);
}

void TvcDBCustomLookupCombo::CMCancelMode(TMessage& Message) {
  // Typed text that matches no record still counts as a change, so the link is told before the
  // list is closed.
  if (Modified() && !found_) {
    EnableEdit();
    if (link_->Editing()) link_->SetModified();
  }
  auto* sender = reinterpret_cast<TControl*>(Message.LParam);
  // A click on one of the combo's own parts must not close the list, or the button and the list
  // itself could not be used.
  if (sender == this || sender == holder_ || sender == button_ || sender == list_ || sender == list_->Window()) return;
  if (ListVisible()) {
    UpdateFromCurrentSelection();
    if (found_) GridClick(this);
  }
  CloseUp(true);
}

void TvcDBCustomLookupCombo::Resize() {
  TCustomEdit::Resize();
  UpdateButtonPosition();
}

void TvcDBCustomLookupCombo::CMEnabledChanged(TMessage& Message) {
  TCustomEdit::CMEnabledChanged(Message);
  if (button_) button_->SetEnabled(Enabled());
}

// Places the button at the right end and limits the text to what is left. With 100 pixels inside
// and a button 17 wide, the holder starts at 83 and the text ends at 81; with the button hidden it
// ends at 98.
void TvcDBCustomLookupCombo::UpdateButtonPosition() {
  if (!holder_ || !button_) return;
  int bw = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  int client_w = ClientWidth(), client_h = ClientHeight();
  const bool bordered = BorderStyle() == bsSingle;
  holder_->SetBounds(client_w - bw, 0, bw, client_h);
  // Without a border the button starts one pixel higher and is one taller, so it still reaches the
  // bottom.
  button_->SetBounds(0, bordered ? 0 : -1, bw, client_h + (bordered ? 0 : 1));
  // The text starts 2 pixels in for a grid's borderless editor, 1 for another borderless combo,
  // and at the edge when there is a border.
  int inset = InGrid() && !bordered ? 2 : bordered ? 0 : 1;
  int right = (show_button_ ? holder_->Left() : client_w) - 2;
  SetEditRect({inset, inset, right, client_h + 1});
}
