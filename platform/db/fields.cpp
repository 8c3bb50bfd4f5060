// The field classes. A field holds no value itself: it reads and writes the
// current record through the dataset's GetFieldData / SetFieldData, in the
// native buffer form of its type, which is the tables' stored form:
//
//   ftString          Size + 1 bytes  zero-terminated 8-bit text
//   ftSmallint        2               int16
//   ftWord            2               uint16
//   ftInteger/AutoInc 4               int32
//   ftBoolean         2               16-bit word, non-zero reads true, true writes 1
//   ftFloat/Currency  8               double
//   ftBCD             8               the dataset's BCD form (BCDToCurr / CurrToBCD)
//   ftDate            4               int32 days, 0001-01-01 = day 1
//   ftTime            4               int32 milliseconds since midnight
//   ftDateTime        8               double milliseconds since 0001-01-01 00:00
//   ftBytes           Size            raw bytes
//   ftVarBytes        Size + 2        uint16 length, then the bytes
//   BLOB types        0               content through CreateBlobStream
//
// All multi-byte values are in the machine's (little-endian) order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

using namespace dbconsts;

// ---- TField ---------------------------------------------------------------------------------

#define VELMORA_FIELD_EVENT(Type, Name)                                                         \
  PublishedEvent<TField, Type>(                                                                  \
      #Name, [](TField* f) { return f->Name; }, [](TField* f, const Type& e) { f->Name = e; })

// Events are plain members here, not getter and setter pairs, so the macro above wraps them in two
// small lambdas to fit the same published list. The classes below publish just what they add to
// this list.
VELMORA_PUBLISH(TField,
                PublishedEnum<TField>("Alignment", &TField::Alignment, &TField::SetAlignment),
                PublishedString<TField>("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel),
                PublishedInteger<TField>("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth),
                PublishedString<TField>("EditMask", &TField::EditMask, &TField::SetEditMask),
                PublishedEnum<TField>("FieldKind", &TField::FieldKind, &TField::SetFieldKind),
                PublishedString<TField>("FieldName", &TField::FieldName, &TField::SetFieldName),
                PublishedInteger<TField>("Index", &TField::Index, &TField::SetIndex),
                PublishedString<TField>("KeyFields", &TField::KeyFields, &TField::SetKeyFields),
                PublishedObject<TField, TDataSet>("LookupDataSet", &TField::LookupDataSet, &TField::SetLookupDataSet),
                PublishedString<TField>("LookupKeyFields", &TField::LookupKeyFields, &TField::SetLookupKeyFields),
                PublishedString<TField>("LookupResultField", &TField::LookupResultField,
                                        &TField::SetLookupResultField),
                PublishedBoolean<TField>("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly),
                PublishedBoolean<TField>("Required", &TField::Required, &TField::SetRequired),
                PublishedBoolean<TField>("Visible", &TField::Visible, &TField::SetVisible),
                VELMORA_FIELD_EVENT(TFieldNotifyEvent, OnChange), VELMORA_FIELD_EVENT(TFieldNotifyEvent, OnValidate),
                VELMORA_FIELD_EVENT(TFieldGetTextEvent, OnGetText), VELMORA_FIELD_EVENT(TFieldSetTextEvent, OnSetText));

#undef VELMORA_FIELD_EVENT

VELMORA_PUBLISH(TStringField, PublishedInteger<TStringField>("Size", &TStringField::Size, &TStringField::SetSize));
VELMORA_PUBLISH(TNumericField,
                PublishedString<TNumericField>("DisplayFormat", &TNumericField::DisplayFormat,
                                               &TNumericField::SetDisplayFormat),
                PublishedString<TNumericField>("EditFormat", &TNumericField::EditFormat, &TNumericField::SetEditFormat));
VELMORA_PUBLISH(TBooleanField, PublishedString<TBooleanField>("DisplayValues", &TBooleanField::DisplayValues,
                                                              &TBooleanField::SetDisplayValues));
VELMORA_PUBLISH(TDateTimeField, PublishedString<TDateTimeField>("DisplayFormat", &TDateTimeField::DisplayFormat,
                                                                &TDateTimeField::SetDisplayFormat));

// A field minds no sibling but its lookup dataset, a free-notification
// partner: a dataset of many fields then does not call all the others as each
// one comes or goes.
TField::TField(TComponent* AOwner) : TComponent(AOwner) { IgnoreSiblings(); }

// The field takes itself off the list directly and not through SetDataSet, which would raise if
// the dataset were open; an exception leaving a destructor ends the program. TFields::Remove reads
// the field's name to find its hash entry, so this has to happen in the body, while the name still
// exists.
TField::~TField() {
  if (dataset_ != nullptr) {
    dataset_->fields_.Remove(this);
    dataset_ = nullptr;
  }
}

// The checks come before the first change, so when one raises, the field is still in its old
// dataset and both lists are intact. Neither the dataset it leaves nor the one it enters may be
// open.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == dataset_) return;
  if (dataset_ != nullptr && dataset_->Active()) DatabaseError(SFieldDataSetOpen, dataset_);
  if (Value != nullptr && Value->Active()) DatabaseError(SFieldDataSetOpen, Value);
  // An unnamed field joins without a name check, so several may sit in one dataset; SetFieldName
  // makes the check when the name arrives.
  if (Value != nullptr && !field_name_.empty()) {
    TField* other = Value->FindField(field_name_);
    if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateFieldName, {DisplayName()}, Value);
  }
  if (dataset_ != nullptr) dataset_->fields_.Remove(this);
  dataset_ = Value;
  if (dataset_ != nullptr) dataset_->fields_.Add(this);
}

// A name must be unique in the dataset without regard to case, because FindField compares that
// way. Finding the field itself is allowed, so "Name" can become "NAME".
void TField::SetFieldName(const std::string& Value) {
  if (dataset_ != nullptr && !Value.empty()) {
    TField* other = dataset_->FindField(Value);
    if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateFieldName, {Value}, dataset_);
  }
  // This comparison is exact, so a change of case alone still goes through and is stored.
  if (field_name_ == Value) return;
  const std::string old_name = std::move(field_name_);
  field_name_ = Value;
  // Renamed reads the new name from the field and needs the old one to find the existing hash
  // entry, so the call follows the assignment and the old name is kept until then.
  if (dataset_ != nullptr) dataset_->fields_.Renamed(this, old_name);
}

// The size enters into the bytes a value takes in the record, so it is fixed while the dataset is
// open. Even setting the same size again raises then, unlike SetFieldKind, which returns first
// when nothing changes.
void TField::SetSize(int Value) {
  if (dataset_ != nullptr && dataset_->Active()) DatabaseError(SFieldDataSetOpen, dataset_);
  size_ = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
  if (field_kind_ == Value) return;
  if (dataset_ != nullptr && dataset_->Active()) DatabaseError(SFieldDataSetOpen, dataset_);
  field_kind_ = Value;
}

// The position is searched for in the dataset's list and not stored in the field, so it cannot go
// stale when siblings move; -1 means the field has no dataset.
int TField::Index() const { return dataset_ != nullptr ? dataset_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int Value) {
  if (dataset_ == nullptr) return;
  dataset_->fields_.SetFieldIndex(this, Value);
  PropertyChanged(true);
}

// Layout changes are those that affect how columns are arranged, such as order, width, label or
// visibility; the others just ask for the values to be shown afresh. A closed dataset gets no
// event.
void TField::PropertyChanged(bool LayoutAffected) {
  if (dataset_ != nullptr && dataset_->Active()) dataset_->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetDisplayLabel(const std::string& Value) {
  // A label equal to the field name is kept as empty, so the old name does not stay behind as a
  // label when the field is renamed. The comparison is exact: "NAME" on a field called "Name" is
  // stored as a label.
  display_label_ = Value == field_name_ ? std::string() : Value;
  PropertyChanged(true);
}

void TField::SetDisplayWidth(int Value) {
  display_width_ = Value;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment Value) {
  if (alignment_ == Value) return;
  alignment_ = Value;
  PropertyChanged(false);
}

void TField::SetVisible(bool Value) {
  if (visible_ == Value) return;
  visible_ = Value;
  PropertyChanged(true);
}

bool TField::IsIndexField() const { return dataset_ != nullptr && field_no_ > 0 && dataset_->GetIsIndexField(this); }

// While a key is being entered (dsSetKey) the values are search values, so being an index field is
// what counts and read_only_ is not consulted. In other states both the field and the dataset must
// allow the change. A field without a positive number can't be modified in either case.
bool TField::CanModify() const {
  if (dataset_ == nullptr || field_no_ <= 0) return false;
  if (dataset_->State() == dsSetKey) return IsIndexField();
  return !read_only_ && dataset_->CanModify();
}

void TField::CheckCanModify() const {
  if (!CanModify()) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
}

// The base class accepts any character; TNumericField narrows this.
bool TField::IsValidChar(char) const { return true; }

void TField::AccessError(const char* TypeName) const { DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName}); }

// Returns false for null. A null Buffer asks just whether there is a value, which is how IsNull
// uses the read path; otherwise Buffer must have room for DataSize() bytes.
bool TField::GetDataAside(void* Buffer) const {
  // While OnValidate runs, the field reads as the proposed value and not as what the record holds,
  // so the handler can look at it through the usual properties. A null validate_buffer_ stands for
  // a proposed null.
  if (validating_) {
    if (validate_buffer_ == nullptr) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, validate_buffer_, static_cast<size_t>(DataSize()));
    return true;
  }
  if (dataset_ == nullptr) DatabaseErrorFmt(SFieldAccessError, {DisplayName(), "data"});
  return dataset_->GetFieldData(const_cast<TField*>(this), Buffer);
}

void TField::SetData(const void* Buffer) {
  if (dataset_ == nullptr) DatabaseErrorFmt(SFieldAccessError, {DisplayName(), "data"});
  dataset_->SetFieldData(this, Buffer);
}

// Lets the handler refuse a value by raising. Without a handler there is nothing to redirect, so
// the reading state is left alone.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validate_buffer_ = Buffer;
  // The reset must also run when the handler raises. Otherwise later reads would keep copying from
  // validate_buffer_, which may point at a caller's local buffer that is gone.
  TScopeExit validated([&] {
    validating_ = false;
    validate_buffer_ = nullptr;
  });
  OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// The event carries the address of a local pointer to this field, so a receiver may use that
// address just until DataEvent returns.
void TField::FocusControl() {
  if (dataset_ == nullptr || !dataset_->Active()) return;
  TField* field = this;
  dataset_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&field));
}

// The field does not own the lookup dataset. It asks to be told when that dataset is freed, and
// drops the request to the previous one first, so that Notification has one dataset to watch.
void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == lookup_dataset_) return;
  if (lookup_dataset_ != nullptr) RemoveFreeNotification(lookup_dataset_);
  lookup_dataset_ = Value;
  if (Value != nullptr) Value->FreeNotification(this);
}

// Clears the pointer when the lookup dataset goes away, which keeps lookup_dataset_ from dangling.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == lookup_dataset_) lookup_dataset_ = nullptr;
}

bool TField::IsNull() const { return !GetData(nullptr); }

// A handler replaces GetText altogether: it starts with an empty text and whatever it leaves there
// is the result. The last argument tells display text (true) from the text for editing (false),
// which Text asks for.
std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField*>(this), text, true);
  } else {
    GetText(text, true);
  }
  return text;
}

std::string TField::Text() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField*>(this), text, false);
  } else {
    GetText(text, false);
  }
  return text;
}

// With an OnSetText handler the field stores nothing by itself; the handler has to assign the
// value.
void TField::SetText(const std::string& Value) {
  if (OnSetText) {
    OnSetText(this, Value);
  } else {
    SetTextValue(Value);
  }
}

// By default the display and editing texts are the same. Classes with formats override this.
void TField::GetText(std::string& Text, bool) const { Text = GetAsString(); }

Variant TField::Value() const { return GetAsVariant(); }

// A clear variant goes to Clear, so the SetVarValue overrides can convert what they get from here
// without testing for it.
void TField::SetValue(const Variant& Value) {
  if (VarIsClear(Value)) {
    Clear();
    return;
  }
  SetVarValue(Value);
}

// Without a dataset, OldValue, NewValue and CurValue give Null and SetNewValue does nothing,
// whereas reading or writing the data itself raises.
Variant TField::OldValue() const {
  return dataset_ != nullptr ? dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)) : Null();
}

Variant TField::NewValue() const {
  return dataset_ != nullptr ? dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)) : Null();
}

void TField::SetNewValue(const Variant& Value) {
  if (dataset_ != nullptr) dataset_->SetStateFieldValue(dsNewValue, this, Value);
}

Variant TField::CurValue() const {
  return dataset_ != nullptr ? dataset_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this)) : Null();
}

// Copying between fields goes by way of a variant, so the two may be of different types; the
// target's SetVarValue does the conversion and its checks.
void TField::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  if (auto* field = dynamic_cast<TField*>(Source)) {
    SetValue(field->Value());
    return;
  }
  TPersistent::Assign(Source);
}

// The setter follows the kind of the argument and not the type of the field, so each field class
// applies its own conversion and range checks to what arrives.
void TField::AssignValue(const TVarRec& Value) {
  switch (Value.kind()) {
    case TVarRec::Kind::Integer:
      SetAsInteger(static_cast<Integer>(Value.AsInt64()));
      break;
    case TVarRec::Kind::Int64:
      // Through a variant, so every digit reaches text and integer fields
      // (a double would round values past 2^53).
      SetValue(Variant(Value.AsInt64()));
      break;
    case TVarRec::Kind::Boolean:
      SetAsBoolean(Value.AsInt64() != 0);
      break;
    case TVarRec::Kind::Extended:
      SetAsFloat(Value.AsDouble());
      break;
    case TVarRec::Kind::Currency:
      SetAsCurrency(Value.AsCurrency());
      break;
    case TVarRec::Kind::String:
    case TVarRec::Kind::Char:
      SetAsString(Value.AsString());
      break;
    // A null pointer means null and clears the field; a pointer to something is not a value and
    // raises.
    case TVarRec::Kind::Pointer:
      if (Value.AsInt64() == 0) {
        Clear();
        break;
      }
      DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
}

// These defaults refuse the conversion, and a field class overrides those it supports. The ones
// with a result have no return statement: they depend on AccessError raising and not coming back.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
Integer TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(Integer) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
// The two currency defaults go through the float methods, so a class that supports floats gets
// currency too. TBCDField overrides them so that its values need not pass through a double.
Currency TField::GetAsCurrency() const { return Currency(GetAsFloat()); }
void TField::SetAsCurrencyValue(Currency Value) { SetAsFloatValue(Value.ToDouble()); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// ---- TFields -------------------------------------------------------------------------------

TField* TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, dataset_);
  return list_[static_cast<size_t>(Index)];
}

// A walk along the list, so the cost grows with the number of fields; -1 when the field is not in
// it.
int TFields::IndexOf(const TField* Field) const {
  auto it = std::find(list_.begin(), list_.end(), Field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

TField* TFields::FindField(const std::string& FieldName) const {
  // Names that differ only in case share a hash; the first such field in
  // the list wins, as a pass over the list would find it.
  TField* found = nullptr;
  int found_at = -1;
  by_name_.ForEach(FoldedNameHash(FieldName), [&](TField* field) {
    // Different names may share a hash, so the name itself has to be compared as well.
    if (!AnsiSameText(field->FieldName(), FieldName)) return;
    if (found == nullptr) {
      found = field;
      return;
    }
    // The list is searched for positions just when a second match turns up, so the usual lookup
    // costs no walk. With "Id" at 3 met first and "ID" at 1 second, found_at becomes 3, at is 1,
    // and the field at 1 wins.
    if (found_at < 0) found_at = IndexOf(found);
    const int at = IndexOf(field);
    if (at < found_at) {
      found = field;
      found_at = at;
    }
  });
  return found;
}

// The raising form of FindField, for callers that can't go on without the field; it does not
// return null.
TField* TFields::FieldByName(const std::string& FieldName) const {
  TField* field = FindField(FieldName);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {FieldName}, dataset_);
  return field;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* field : list_) {
    if (field->FieldNo() == FieldNo) return field;
  }
  return nullptr;
}

// The list gives the order and by_name_ the quick lookup, and both must hold the same fields. The
// entry is filed under the name the field has now, so a later change of name has to go through
// Renamed.
void TFields::Add(TField* Field) {
  list_.push_back(Field);
  by_name_.Add(FoldedNameHash(Field->FieldName()), Field);
}

void TFields::Remove(TField* Field) {
  // Fields mostly leave the last first: look from the end.
  auto it = std::find(list_.rbegin(), list_.rend(), Field);
  if (it == list_.rend()) return;
  // A reverse iterator's base() is one element further on, so it is advanced first. For the last
  // of three fields, it.base() is end(), while next(it).base() is the third element, the one to
  // erase.
  list_.erase(std::next(it).base());
  // The field's current name must still give the hash it was filed under, or the entry would stay
  // behind and point to a field that has left.
  by_name_.Remove(FoldedNameHash(Field->FieldName()), Field);
}

void TFields::Renamed(TField* Field, const std::string& OldName) {
  const std::uint32_t old_hash = FoldedNameHash(OldName);
  const std::uint32_t new_hash = FoldedNameHash(Field->FieldName());
  // A change of case alone gives the same folded hash, so the entry is already in the right place.
  // A field outside this list must not be added by a rename.
  if (old_hash == new_hash || IndexOf(Field) < 0) return;
  by_name_.Remove(old_hash, Field);
  by_name_.Add(new_hash, Field);
}

// Value is the position the field ends up in. Moving A to 2 in A B C D first leaves B C D, and
// inserting at 2 gives B C A D. The name index holds no positions and needs no change.
void TFields::SetFieldIndex(TField* Field, int Value) {
  int current = IndexOf(Field);
  if (current < 0) return;
  // The field was found, so Count() is at least 1 and the upper bound can't fall below the lower
  // one. A position past the end means the last place.
  Value = std::clamp(Value, 0, Count() - 1);
  if (Value == current) return;
  list_.erase(list_.begin() + current);
  list_.insert(list_.begin() + Value, Field);
}

// ---- TStringField ------------------------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  // With a size of 20 the buffer is 21 bytes, counting the terminating zero.
  TField::SetSize(20);
}

bool TStringField::GetValue(std::string& Value) const {
  // Texts of usual sizes are read on the stack: fields are read at every
  // step of a walk.
  const size_t size = static_cast<size_t>(DataSize()) + 1;
  // The buffer is one byte longer than the data, and that byte stays zero. Sizes up to 318 fit
  // here: 318 characters, the terminator and the extra byte make 320.
  char local[320];
  std::vector<char> longer;
  char* buffer = local;
  if (size > sizeof local) {
    longer.assign(size, '\0');
    buffer = longer.data();
  } else {
    std::memset(local, 0, size);
  }
  // Null leaves Value untouched, so callers have to look at the result.
  if (!GetData(buffer)) return false;
  // The stored text in the character set the application uses.
  if (Transliterate() && DataSet() != nullptr && DataSet()->TranslatesText())
    DataSet()->Translate(buffer, buffer, false);
  // The search for the terminator stops at the end of the data, so a stored text that fills its
  // bytes without a zero still ends there.
  Value = std::string(buffer, strnlen(buffer, size - 1));
  return true;
}

// Null and empty text look the same here; GetAsVariant and IsNull tell them apart.
std::string TStringField::GetAsString() const {
  std::string value;
  if (!GetValue(value)) value.clear();
  return value;
}

void TStringField::SetAsStringValue(const std::string& Value) {
  // Text longer than the field is cut to its size.
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  // Size counts bytes without the terminator, and the buffer was filled with zeros, so the last
  // byte stays zero. With size 5, "London" is stored as "Londo" and a zero. An empty text is
  // written as a buffer of zeros and is not turned into Clear, as it is in the numeric fields.
  size_t length = std::min(Value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), Value.data(), length);
  // And back into the character set of the table.
  if (Transliterate() && DataSet() != nullptr && DataSet()->TranslatesText())
    DataSet()->Translate(buffer.data(), buffer.data(), true);
  SetData(buffer.data());
}

// A null field reaches StrToInt as empty text; no 0 is put in its place here. The float, currency
// and date readers below work alike.
Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsIntegerValue(Integer Value) { SetAsStringValue(IntToStr(Value)); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
void TStringField::SetAsFloatValue(double Value) { SetAsStringValue(FloatToStr(Value)); }
Currency TStringField::GetAsCurrency() const { return StrToCurr(GetAsString()); }
void TStringField::SetAsCurrencyValue(Currency Value) { SetAsStringValue(CurrToStr(Value)); }

// The first letter decides: "True", "yes" and "Y" are true, while "1", empty text and null are
// false. SetAsBooleanValue writes "T" or "F" to match.
bool TStringField::GetAsBoolean() const {
  std::string value = GetAsString();
  return !value.empty() && (value[0] == 'T' || value[0] == 't' || value[0] == 'Y' || value[0] == 'y');
}

void TStringField::SetAsBooleanValue(bool Value) { SetAsStringValue(Value ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeValue(TDateTime Value) { SetAsStringValue(DateTimeToStr(Value)); }

Variant TStringField::GetAsVariant() const {
  std::string value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TStringField::SetVarValue(const Variant& Value) { SetAsStringValue(VarToStr(Value)); }

// ---- TNumericField -----------------------------------------------------------------------------

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

// A format changes how values look and not the columns, hence false for the layout argument.
void TNumericField::SetDisplayFormat(const std::string& Value) {
  display_format_ = Value;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const std::string& Value) {
  edit_format_ = Value;
  PropertyChanged(false);
}

// Tests single characters as they are typed and not the whole number: "1-2" passes here and is
// refused when the text is converted. The separator and the exponent letter are for the types that
// can hold fractions.
bool TNumericField::IsValidChar(char Ch) const {
  if ((Ch >= '0' && Ch <= '9') || Ch == '+' || Ch == '-') return true;
  if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftBCD) {
    return Ch == FormatSettings().DecimalSeparator || Ch == 'E' || Ch == 'e';
  }
  return false;
}

// ---- TIntegerField and its narrow forms ----------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); }

// The narrow integer classes replace this pair and the range limits; the conversions, checks and
// texts are shared from this class.
void TIntegerField::ReadNative(const void* Buffer, Integer& Value) const { std::memcpy(&Value, Buffer, 4); }
void TIntegerField::WriteNative(void* Buffer, Integer Value) const { std::memcpy(Buffer, &Value, 4); }

bool TIntegerField::GetValue(Integer& Value) const {
  // Eight zeroed bytes hold the two-byte and four-byte forms alike, so the narrow classes can use
  // the same code.
  char buffer[8] = {};
  if (!GetData(buffer)) return false;
  ReadNative(buffer, Value);
  return true;
}

// Takes an Int64 so that a wide value can be tested before it is cut down to Integer.
void TIntegerField::CheckRange(Int64 Value) const {
  Int64 low = min_range_;
  Int64 high = max_range_;
  // Limits of 0 and 0 mean none were set. Otherwise they can narrow the type's own range but not
  // widen it: -5 to 100000 on a smallint field gives -5 to 32767.
  if (min_value_ != 0 || max_value_ != 0) {
    low = std::max<Int64>(low, min_value_);
    high = std::min<Int64>(high, max_value_);
  }
  if (Value < low || Value > high) {
    DatabaseErrorFmt(SFieldRangeError, {IntToStr(Value), DisplayName(), IntToStr(low), IntToStr(high)});
  }
}

std::string TIntegerField::GetAsString() const {
  Integer value = 0;
  return GetValue(value) ? IntToStr(value) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Int64 value = 0;
  // Parsing as Int64 lets "3000000000" fail in CheckRange, with a message that names the limits,
  // and not as something that is no integer.
  if (!TryStrToInt64(Value, value)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
  // This has to come before the cast: 4294967297 would become 1 and pass the check in
  // SetAsIntegerValue.
  CheckRange(value);
  SetAsIntegerValue(static_cast<Integer>(value));
}

// Null reads as 0; use IsNull or the variant to tell the two apart.
Integer TIntegerField::GetAsInteger() const {
  Integer value = 0;
  return GetValue(value) ? value : 0;
}

void TIntegerField::SetAsIntegerValue(Integer Value) {
  // Values that arrive as Integer are checked here, before WriteNative, whose narrower forms would
  // silently drop the upper bits.
  CheckRange(Value);
  char buffer[8] = {};
  WriteNative(buffer, Value);
  SetData(buffer);
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloatValue(double Value) {
  // Turns away NaN, infinities and whatever Int64 can't hold before rounding. The bounds lie a
  // little inside the Int64 range of about 9.22e18; the field's real limits are tested after
  // rounding.
  if (!std::isfinite(Value) || Value < -9.2e18 || Value > 9.2e18) {
    DatabaseErrorFmt(SFieldRangeError, {FloatToStr(Value), DisplayName(), IntToStr(min_range_), IntToStr(max_range_)});
  }
  Int64 value = Round(Value);
  CheckRange(value);
  SetAsIntegerValue(static_cast<Integer>(value));
}

Variant TIntegerField::GetAsVariant() const {
  Integer value = 0;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TIntegerField::SetVarValue(const Variant& Value) {
  Int64 value = Value.AsInt64();
  CheckRange(value);
  SetAsIntegerValue(static_cast<Integer>(value));
}

void TIntegerField::GetText(std::string& Text, bool DisplayText) const {
  Integer value = 0;
  if (!GetValue(value)) {
    Text.clear();
    return;
  }
  // DisplayFormat serves the display text, and also the editing text when EditFormat is empty. If
  // the chosen format is empty, the plain number is used.
  const std::string& format = DisplayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  Text = format.empty() ? IntToStr(value) : FormatFloat(format, value);
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftSmallint);
  // CheckRange in the base class works from these two limits, so values from the integer, float,
  // text and variant setters are held to them.
  min_range_ = INT16_MIN;
  max_range_ = INT16_MAX;
}

// Going through a signed 16-bit value keeps the sign: the bytes FF FF read as -1 here and as 65535
// in TWordField.
void TSmallintField::ReadNative(const void* Buffer, Integer& Value) const {
  SmallInt v;
  std::memcpy(&v, Buffer, 2);
  Value = v;
}

void TSmallintField::WriteNative(void* Buffer, Integer Value) const {
  auto v = static_cast<SmallInt>(Value);
  std::memcpy(Buffer, &v, 2);
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
  SetDataType(ftWord);
  // A lower limit of 0 makes -1 an error; without it the cast in WriteNative would store 65535.
  min_range_ = 0;
  max_range_ = 65535;
}

void TWordField::ReadNative(const void* Buffer, Integer& Value) const {
  Word v;
  std::memcpy(&v, Buffer, 2);
  Value = v;
}

void TWordField::WriteNative(void* Buffer, Integer Value) const {
  auto v = static_cast<Word>(Value);
  std::memcpy(Buffer, &v, 2);
}

// Stored and checked like an integer field; what differs here is the data type.
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }

// ---- TFloatField ---------------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

void TFloatField::SetCurrency(bool Value) {
  currency_ = Value;
  PropertyChanged(false);
}

void TFloatField::SetPrecision(int Value) {
  // Values below 2 mean the full 15 digits, about what a double holds reliably, and larger ones
  // are cut to that: 1 gives 15, 8 stays 8, 20 gives 15.
  precision_ = std::clamp(Value < 2 ? 15 : Value, 2, 15);
  PropertyChanged(false);
}

bool TFloatField::GetValue(double& Value) const {
  char buffer[8];
  if (!GetData(buffer)) return false;
  std::memcpy(&Value, buffer, 8);
  return true;
}

// Plain text of the number, without the formats, currency_ or precision_ that GetText applies.
std::string TFloatField::GetAsString() const {
  double value = 0;
  return GetValue(value) ? FloatToStr(value) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double value = 0;
  if (!TryStrToFloat(Value, value)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsFloatValue(value);
}

Integer TFloatField::GetAsInteger() const {
  double value = GetAsFloat();
  // Written as a negated test so that NaN, for which both comparisons are false, is refused. The
  // half units let in values that round to a valid integer: 2147483647.4 passes, 2147483647.5 does
  // not.
  if (!(value >= INT32_MIN - 0.5 && value < INT32_MAX + 0.5)) {
    DatabaseErrorFmt(SFieldRangeError, {FloatToStr(value), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)});
  }
  return static_cast<Integer>(Round(value));
}

void TFloatField::SetAsIntegerValue(Integer Value) { SetAsFloatValue(Value); }

double TFloatField::GetAsFloat() const {
  double value = 0;
  return GetValue(value) ? value : 0;
}

void TFloatField::SetAsFloatValue(double Value) {
  // NaN has to be stopped here, since it compares false with both limits and would pass the range
  // test below.
  if (!std::isfinite(Value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  // As with integers, two zeros mean no limits were set.
  if ((min_value_ != 0 || max_value_ != 0) && (Value < min_value_ || Value > max_value_)) {
    DatabaseErrorFmt(SFieldRangeError,
                     {FloatToStr(Value), DisplayName(), FloatToStr(min_value_), FloatToStr(max_value_)});
  }
  char buffer[8];
  std::memcpy(buffer, &Value, 8);
  SetData(buffer);
}

Currency TFloatField::GetAsCurrency() const { return Currency(GetAsFloat()); }
void TFloatField::SetAsCurrencyValue(Currency Value) { SetAsFloatValue(Value.ToDouble()); }

Variant TFloatField::GetAsVariant() const {
  double value = 0;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TFloatField::SetVarValue(const Variant& Value) { SetAsFloatValue(Value.AsDouble()); }

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
  double value = 0;
  if (!GetValue(value)) {
    Text.clear();
    return;
  }
  const std::string& format = DisplayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  // An explicit format comes first, then the currency form, then general notation with precision_
  // digits. In the currency form the display text uses ffCurrency, with the currency symbol, and
  // the editing text ffFixed, which has none to get in the way when the text is parsed again.
  if (!format.empty()) {
    Text = FormatFloat(format, value);
  } else if (currency_) {
    Text = FloatToStrF(value, DisplayText ? ffCurrency : ffFixed, precision_, FormatSettings().CurrencyDecimals);
  } else {
    Text = FloatToStrF(value, ffGeneral, precision_, 0);
  }
}

// The value is stored as a double like that of TFloatField; the data type and the currency texts
// make the difference.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

// ---- TBCDField -------------------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  // Size here is not a byte count: it is handed to CurrToBCD along with precision_, and the buffer
  // is 8 bytes whatever it is.
  TField::SetSize(4);
}

void TBCDField::SetSize(int Value) { TField::SetSize(Value); }

void TBCDField::SetCurrency(bool Value) {
  currency_ = Value;
  PropertyChanged(false);
}

bool TBCDField::GetValue(Currency& Value) const {
  char buffer[8] = {};
  if (!GetData(buffer)) return false;
  // When there is no dataset conversion, the eight bytes are taken as the raw integer of a
  // Currency. SetAsCurrencyValue falls back to the same form, and the two must stay in step or
  // values would not read back as written.
  if (DataSet() == nullptr || !DataSet()->BCDToCurr(buffer, Value)) {
    Int64 raw;
    std::memcpy(&raw, buffer, 8);
    Value = Currency::FromRaw(raw);
  }
  return true;
}

Currency TBCDField::GetAsCurrency() const {
  Currency value;
  return GetValue(value) ? value : Currency();
}

void TBCDField::SetAsCurrencyValue(Currency Value) {
  char buffer[8] = {};
  if (DataSet() == nullptr || !DataSet()->CurrToBCD(Value, buffer, precision_, Size())) {
    Int64 raw = Value.Raw();
    std::memcpy(buffer, &raw, 8);
  }
  SetData(buffer);
}

std::string TBCDField::GetAsString() const {
  Currency value;
  return GetValue(value) ? CurrToStr(value) : std::string();
}

void TBCDField::SetAsStringValue(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Currency value;
  if (!TryStrToCurr(Value, value)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  SetAsCurrencyValue(value);
}

Integer TBCDField::GetAsInteger() const {
  // Rounding comes first and in Int64, so the range test sees the final number: 2147483647.4
  // becomes 2147483647 and passes.
  Int64 value = GetAsCurrency().Round();
  if (value < INT32_MIN || value > INT32_MAX) {
    DatabaseErrorFmt(SFieldRangeError, {IntToStr(value), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)});
  }
  return static_cast<Integer>(value);
}

void TBCDField::SetAsIntegerValue(Integer Value) { SetAsCurrencyValue(Currency::FromInt64(Value)); }
double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }

void TBCDField::SetAsFloatValue(double Value) {
  Currency value;
  // Making a Currency from a double can raise a math error that knows nothing of the field; it is
  // turned into a field error that names it.
  try {
    value = Currency(Value);
  } catch (const EMathError&) {
    DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
  SetAsCurrencyValue(value);
}

Variant TBCDField::GetAsVariant() const {
  Currency value;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TBCDField::SetVarValue(const Variant& Value) { SetAsCurrencyValue(Value.AsCurrency()); }

void TBCDField::GetText(std::string& Text, bool DisplayText) const {
  Currency value;
  if (!GetValue(value)) {
    Text.clear();
    return;
  }
  const std::string& format = DisplayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  // The same order as in TFloatField, except that without a format or currency_ the text comes
  // from CurrToStr and precision_ plays no part.
  if (!format.empty()) {
    Text = FormatCurr(format, value);
  } else if (currency_) {
    Text = CurrToStrF(value, DisplayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  } else {
    Text = CurrToStr(value);
  }
}

// ---- TBooleanField ---------------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBoolean);
  // An empty value loads the default texts, so text_true_ and text_false_ are set from the start.
  SetDisplayValues("");
}

void TBooleanField::SetDisplayValues(const std::string& Value) {
  display_values_ = Value;
  if (Value.empty()) {
    text_true_ = STextTrue;
    text_false_ = STextFalse;
  } else {
    // "Yes;No" splits into "Yes" and "No". Without a semicolon the whole value is the true text
    // and the false text is empty; after the first semicolon the rest belongs to the false text,
    // further semicolons included.
    size_t semicolon = Value.find(';');
    text_true_ = Value.substr(0, semicolon);
    text_false_ = semicolon == std::string::npos ? std::string() : Value.substr(semicolon + 1);
  }
  // The default width comes from the two texts, so a change can affect the layout: "Yes;No" gives
  // 3.
  PropertyChanged(true);
}

int TBooleanField::GetDefaultWidth() const {
  return static_cast<int>(std::max(text_true_.size(), text_false_.size()));
}

bool TBooleanField::GetValue(bool& Value) const {
  char buffer[2] = {};
  if (!GetData(buffer)) return false;
  Word word;
  std::memcpy(&word, buffer, 2);
  Value = word != 0;
  return true;
}

// Null reads as false. GetAsString keeps them apart by giving an empty text for null.
bool TBooleanField::GetAsBoolean() const {
  bool value = false;
  return GetValue(value) && value;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
  Word word = Value ? 1 : 0;
  char buffer[2];
  std::memcpy(buffer, &word, 2);
  SetData(buffer);
}

std::string TBooleanField::GetAsString() const {
  bool value = false;
  if (!GetValue(value)) return {};
  return value ? text_true_ : text_false_;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
  // Empty text has to be dealt with first, since as a leading part it would match both texts
  // below.
  if (Value.empty()) {
    Clear();
    return;
  }
  // A leading part of either text is enough ("T", "Fa").
  auto matches = [&Value](const std::string& text) {
    return Value.size() <= text.size() && AnsiSameText(Value, text.substr(0, Value.size()));
  };
  // The false text is tried first, so input that fits both means false: with "On;Off", "O" stores
  // false.
  if (matches(text_false_)) {
    SetAsBooleanValue(false);
  } else if (matches(text_true_)) {
    SetAsBooleanValue(true);
  } else {
    DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
  }
}

Integer TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }
void TBooleanField::SetAsIntegerValue(Integer Value) { SetAsBooleanValue(Value != 0); }

Variant TBooleanField::GetAsVariant() const {
  bool value = false;
  if (!GetValue(value)) return Null();
  return Variant(value);
}

void TBooleanField::SetVarValue(const Variant& Value) {
  // The mask takes the flag bits off the type code. String variants go through the field's own
  // display texts, so "Yes" works with "Yes;No"; other types use the variant's conversion.
  if ((Value.VarType() & varTypeMask) == varString || (Value.VarType() & varTypeMask) == varOleStr) {
    SetAsStringValue(Value.AsString());
  } else {
    SetAsBooleanValue(Value.AsBoolean());
  }
}

// ---- date and time fields ------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

void TDateTimeField::SetDisplayFormat(const std::string& Value) {
  display_format_ = Value;
  PropertyChanged(false);
}

// TDateField and TTimeField replace this method, WriteNative, DefaultFormat and ParseText; null
// handling, checks and variants are shared from this class.
TDateTime TDateTimeField::ReadNative(const void* Buffer) const {
  double msecs;
  std::memcpy(&msecs, Buffer, 8);
  // A damaged record may hold any bytes: only a moment whose day number fits
  // the time stamp is a date (this also turns away NaN and infinities).
  if (!(std::fabs(msecs) < 2147483647.0 * MSecsPerDay)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  return TimeStampToDateTime(MSecsToTimeStamp(static_cast<Comp>(msecs)));
}

void TDateTimeField::WriteNative(void* Buffer, TDateTime Value) const {
  auto msecs = static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(Value)));
  std::memcpy(Buffer, &msecs, 8);
}

// The editing text and GetAsString use this format, and ParseText has to read it back. A class
// that overrides one of the two needs a matching form of the other, as the date and time fields
// have.
std::string TDateTimeField::DefaultFormat(bool) const { return "c"; }

TDateTime TDateTimeField::ParseText(const std::string& Value) const { return StrToDateTime(Value); }

bool TDateTimeField::GetValue(TDateTime& Value) const {
  char buffer[8] = {};
  if (!GetData(buffer)) return false;
  Value = ReadNative(buffer);
  return true;
}

// Null reads as 0, which as a TDateTime is also a real moment (1899-12-30), so test IsNull where
// the difference matters.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
  // NaN and infinities have no day number and are refused before the conversion to a time stamp.
  if (!std::isfinite(Value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  // Eight bytes suit the date-time form and also the four-byte forms that the date and time
  // classes write.
  char buffer[8] = {};
  // A moment beyond the time stamp's day numbers (a damaged record's date
  // read back, an overflow) is no value of the field either.
  try {
    WriteNative(buffer, Value);
  } catch (const EMathError&) {
    DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  }
  SetData(buffer);
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloatValue(double Value) { SetAsDateTimeValue(Value); }

// Asks for the editing text, so a DisplayFormat meant for the screen does not change what programs
// read or what is parsed again.
std::string TDateTimeField::GetAsString() const {
  std::string text;
  GetText(text, false);
  return text;
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  // ParseText is the subclass's own, so a date field reads the text as a date and a time field as
  // a time.
  SetAsDateTimeValue(ParseText(Value));
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value = 0;
  if (!GetValue(value)) return Null();
  // The variant is marked as a date and not as a plain number, so its receiver can tell the two
  // apart.
  return Variant::FromDate(value);
}

void TDateTimeField::SetVarValue(const Variant& Value) {
  // Strings are parsed like typed text, where an empty one clears the field; other variants are
  // converted to a date by the variant itself.
  if ((Value.VarType() & varTypeMask) == varString || (Value.VarType() & varTypeMask) == varOleStr) {
    SetAsStringValue(Value.AsString());
  } else {
    SetAsDateTimeValue(Value.AsDateTime());
  }
}

void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
  TDateTime value = 0;
  if (!GetValue(value)) {
    Text.clear();
    return;
  }
  std::string format = DisplayText && !display_format_.empty() ? display_format_ : DefaultFormat(DisplayText);
  Text = FormatDateTime(format, value);
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }

TDateTime TDateField::ReadNative(const void* Buffer) const {
  Integer day;
  std::memcpy(&day, Buffer, 4);
  // The record counts days from 0001-01-01 as day 1, and DateDelta is the distance to the zero day
  // of TDateTime: a stored day equal to DateDelta reads as 0.
  return static_cast<TDateTime>(day) - DateDelta;
}

void TDateField::WriteNative(void* Buffer, TDateTime Value) const {
  // Just the day number is stored; a time of day in the value is dropped.
  Integer day = DateTimeToTimeStamp(Value).Date;
  std::memcpy(Buffer, &day, 4);
}

std::string TDateField::DefaultFormat(bool) const { return FormatSettings().ShortDateFormat; }
TDateTime TDateField::ParseText(const std::string& Value) const { return StrToDate(Value); }

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

TDateTime TTimeField::ReadNative(const void* Buffer) const {
  Integer msecs;
  std::memcpy(&msecs, Buffer, 4);
  // Milliseconds become a fraction of a day: 43200000 of 86400000 is 0.5, which is noon.
  return static_cast<TDateTime>(msecs) / MSecsPerDay;
}

void TTimeField::WriteNative(void* Buffer, TDateTime Value) const {
  // Just the time of day is stored; the date part of the value is dropped.
  Integer msecs = DateTimeToTimeStamp(Value).Time;
  std::memcpy(Buffer, &msecs, 4);
}

std::string TTimeField::DefaultFormat(bool) const { return FormatSettings().LongTimeFormat; }
TDateTime TTimeField::ParseText(const std::string& Value) const { return StrToTime(Value); }

// ---- byte fields ---------------------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBytes);
  TField::SetSize(16);
}

// The string is used as a byte container: it has the full DataSize() bytes, zeros included, and is
// empty for null.
std::string TBytesField::GetAsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  return buffer;
}

void TBytesField::SetAsStringValue(const std::string& Value) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // A shorter value is padded with zeros and a longer one is cut. With size 16, three bytes are
  // followed by 13 zeros and then read back as 16 bytes.
  std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), buffer.size()));
  SetData(buffer.data());
}

Variant TBytesField::GetAsVariant() const {
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TBytesField::SetVarValue(const Variant& Value) { SetAsStringValue(Value.AsString()); }

// Shows two hex digits for a byte, the upper half first: 0x4F gives "4F". The bytes come from
// GetAsString, so a TVarBytesField shows its counted bytes without the length prefix.
void TBytesField::GetText(std::string& Text, bool) const {
  Text.clear();
  if (IsNull()) return;
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters: a signed char from 0x80 up would give a negative index into the
  // digits.
  for (unsigned char byte : GetAsString()) {
    Text += kHex[byte >> 4];
    Text += kHex[byte & 15];
  }
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner) { SetDataType(ftVarBytes); }

std::string TVarBytesField::GetAsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  Word length;
  std::memcpy(&length, buffer.data(), 2);
  // The length comes from the record and may be larger than the field, so it is held to Size() to
  // stay within the buffer: with size 16, a stored 500 reads 16 bytes.
  length = static_cast<Word>(std::min<int>(length, Size()));
  return buffer.substr(2, length);
}

void TVarBytesField::SetAsStringValue(const std::string& Value) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // The length is cut to the field's size before it is written, so the prefix matches the bytes
  // that follow it. The rest of the buffer stays zero.
  auto length = static_cast<Word>(std::min<size_t>(Value.size(), static_cast<size_t>(Size())));
  std::memcpy(buffer.data(), &length, 2);
  std::memcpy(buffer.data() + 2, Value.data(), length);
  SetData(buffer.data());
}

// ---- BLOB fields ------------------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBlob);
  // The content lives outside the record, so the field takes no bytes in the record buffer.
  TField::SetSize(0);
}

void TBlobField::SetBlobType(TFieldType Value) { SetDataType(Value); }

namespace {

// The caller owns the returned stream, and it is destroyed at the end of the caller's scope, also
// when an exception passes. A field without a dataset and a dataset that gives no stream raise the
// same error, so callers need no null test.
std::unique_ptr<TStream> OpenBlob(TBlobField* field, TBlobStreamMode mode) {
  if (field->DataSet() == nullptr) DatabaseErrorFmt(SFieldAccessError, {field->DisplayName(), "BLOB"});
  TStream* stream = field->DataSet()->CreateBlobStream(field, mode);
  if (stream == nullptr) DatabaseErrorFmt(SFieldAccessError, {field->DisplayName(), "BLOB"});
  return std::unique_ptr<TStream>(stream);
}

}  // namespace

std::string TBlobField::GetAsString() const {
  auto stream = OpenBlob(const_cast<TBlobField*>(this), bmRead);
  // Reading starts from the beginning wherever the dataset left the new stream.
  stream->SetPosition(0);
  return stream->ReadString(stream->Size());
}

void TBlobField::SetAsStringValue(const std::string& Value) {
  auto stream = OpenBlob(this, bmWrite);
  stream->WriteString(Value);
  // Reached just when the write went through; if it raises, modified_ keeps its old value.
  // LoadFromStream and Assign follow the same order.
  modified_ = true;
}

void TBlobField::LoadFromStream(TStream* Stream) {
  auto stream = OpenBlob(this, bmWrite);
  // A count of 0 asks CopyFrom for the whole source and not for nothing.
  stream->CopyFrom(*Stream, 0);
  modified_ = true;
}

void TBlobField::SaveToStream(TStream* Stream) const {
  auto stream = OpenBlob(const_cast<TBlobField*>(this), bmRead);
  Stream->CopyFrom(*stream, 0);
}

// The lines go through the list's own SaveToStream, so they are stored with the line ends that it
// writes. A null list clears the field.
void TBlobField::Assign(TStrings* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  auto stream = OpenBlob(this, bmWrite);
  Source->SaveToStream(*stream);
  modified_ = true;
}

// Opens a read stream just to ask its size, so keep the result where it is needed repeatedly.
int TBlobField::BlobSize() const {
  auto stream = OpenBlob(const_cast<TBlobField*>(this), bmRead);
  return static_cast<int>(stream->Size());
}

Variant TBlobField::GetAsVariant() const {
  // The null test comes first because GetAsString returns a plain string and can't report null
  // itself.
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& Value) { SetAsStringValue(VarToStr(Value)); }

void TBlobField::GetText(std::string& Text, bool DisplayText) const {
  bool text_type = DataType() == ftMemo || DataType() == ftFmtMemo;
  // The content itself is given just for editing a memo. Display text, and both texts of the other
  // BLOB types, are the type name in brackets, so that a grid need not load the content.
  if (!DisplayText && text_type) {
    Text = GetAsString();
    return;
  }
  // "(MEMO)" when there is content, "(Memo)" when there is none.
  std::string name = FieldTypeName(DataType());
  Text = "(" + (IsNull() ? name : UpperCase(name)) + ")";
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

// Returns a new field of the class that reads and writes the stored form of the type, or null for
// a type no field class handles, so callers must test the result. The switch has no default: a
// type added to the enumeration gives null until it gets a case here.
TField* CreateFieldOfType(TFieldType DataType, TComponent* Owner) {
  switch (DataType) {
    case ftString:
      return new TStringField(Owner);
    case ftSmallint:
      return new TSmallintField(Owner);
    case ftInteger:
      return new TIntegerField(Owner);
    case ftWord:
      return new TWordField(Owner);
    case ftBoolean:
      return new TBooleanField(Owner);
    case ftFloat:
      return new TFloatField(Owner);
    case ftCurrency:
      return new TCurrencyField(Owner);
    case ftBCD:
      return new TBCDField(Owner);
    case ftDate:
      return new TDateField(Owner);
    case ftTime:
      return new TTimeField(Owner);
    case ftDateTime:
      return new TDateTimeField(Owner);
    case ftBytes:
      return new TBytesField(Owner);
    case ftVarBytes:
      return new TVarBytesField(Owner);
    case ftAutoInc:
      return new TAutoIncField(Owner);
    case ftMemo:
      return new TMemoField(Owner);
    case ftGraphic:
      return new TGraphicField(Owner);
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: {
      auto* field = new TBlobField(Owner);
      // These types share one class, whose constructor sets ftBlob, so the real type has to be put
      // in afterwards.
      field->SetBlobType(DataType);
      return field;
    }
    case ftUnknown:
    case ftCursor:
      break;
  }
  return nullptr;
}
