// The dataset framework: an abstract record cursor (TDataSet) that concrete
// datasets give a body by overriding its Internal* operations, the typed
// field objects that read and write one value of the current record, the
// field and index definitions, and the data source / data link pair through
// which controls follow a dataset.
//
// The protocol is the contract: which virtual runs, in which state, with
// which record buffer and in which order. Descendants (the engine's datasets)
// rely on it exactly; see dataset.cpp for the buffer window it keeps.
//
// Not thread-safe: a dataset and everything bound to it live on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes/classes.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variants.h"
#include "platform/rtl/varrec.h"

class TStrings;
class TDataSet;
class TField;
class TFields;
class TFieldDef;
class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TDataSource;
class TDataLink;

// ---- Small types --------------------------------------------------------------
// The ordinals below are stored and compared by range in callers: keep the order.

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
};

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
};

// "String", "Integer", ...: the names type-mismatch messages use.
const char* FieldTypeName(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// A record cursor's step over Count rows numbered from 0: Cursor moves one
// row on (gmNext) or back (gmPrior) and stops at -1 before the first row
// and at Count after the last, answering grBOF or grEOF there; gmCurrent
// leaves it and answers where it stands. grOK when it is on a row.
TGetResult StepCursor(int& Cursor, int Count, TGetMode Mode);
// Stored as one byte in record buffers.
enum TBookmarkFlag : Byte { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
};
enum TDataAction { daFail, daAbort, daRetry };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TResyncModeItem { rmExact, rmCenter };
enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression };
enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
enum class TLocateOption { loCaseInsensitive, loPartialKey };

#ifndef VELMORA_TALIGNMENT_DEFINED
#define VELMORA_TALIGNMENT_DEFINED
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
#endif

// A set of up to 32 values of one enumeration, written like the platform's
// sets: Resync({rmExact, rmCenter}), options.Contains(ixUnique).
template <typename E>
class TDbSet {
 public:
  constexpr TDbSet() = default;
  constexpr TDbSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  constexpr bool Contains(E e) const { return (bits_ >> static_cast<unsigned>(e)) & 1u; }
  constexpr TDbSet& Include(E e) {
    bits_ |= 1u << static_cast<unsigned>(e);
    return *this;
  }
  constexpr TDbSet& Exclude(E e) {
    bits_ &= ~(1u << static_cast<unsigned>(e));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool operator==(const TDbSet&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

using TResyncMode = TDbSet<TResyncModeItem>;
using TIndexOptions = TDbSet<TIndexOption>;
using TFilterOptions = TDbSet<TFilterOption>;
using TLocateOptions = TDbSet<TLocateOption>;

// A record buffer: raw bytes whose layout the concrete dataset decides.
using TRecordBuffer = char*;
// A bookmark is BookmarkSize bytes owned by the caller of GetBookmark and
// released with FreeBookmark; the string form holds the same bytes.
using TBookmark = void*;
using TBookmarkStr = std::string;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = TEvent<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = TEvent<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = TEvent<void(TField* Sender)>;
using TFieldGetTextEvent = TEvent<void(TField* Sender, AnsiString& Text, bool DisplayText)>;
using TFieldSetTextEvent = TEvent<void(TField* Sender, const AnsiString& Text)>;
using TDataChangeEvent = TEvent<void(TObject* Sender, TField* Field)>;

// Raise EDatabaseError with Message; with a named Component the message reads
// "Name: Message". (The forms without a component are the run-time library's.)
[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component);
[[noreturn]] void DatabaseErrorFmt(const std::string& Message, std::initializer_list<TVarRec> Args,
                                   const TComponent* Component);

// A field's value as a control shows it: whether it is null, and its text.
struct TShownValue {
  bool null = true;
  std::string text;
  bool operator==(const TShownValue&) const = default;
};

// A user's change refused because the record, read again as its edit began,
// no longer held the value the user saw (another process had changed it):
// the new record is shown and nothing of the change was applied.
VELMORA_DECLARE_EXCEPTION(ERecordChanged, EDatabaseError);

// ---- Names looked up without regard to case -------------------------------------

// A hash of a name with every letter capitalised (texts AnsiSameText takes as
// the same capitalise alike, so they hash alike).
std::uint32_t FoldedNameHash(std::string_view Name);

// Entries (a non-null pointer or a non-zero number) under the folded hash of
// their names, in one open-addressed array: adding, removing and finding an
// entry neither allocates nor copies its name. Names that share a hash share
// the probe sequence; the caller compares the names of the entries it visits.
template <typename V>
class TNameTable {
 public:
  void Add(std::uint32_t Hash, V Value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Hash & Mask();
    while (slots_[i].value != V{}) i = (i + 1) & Mask();
    slots_[i] = {Hash, Value};
    ++count_;
  }
  void Remove(std::uint32_t Hash, V Value) {
    if (slots_.empty()) return;
    size_t i = Hash & Mask();
    for (; slots_[i].value != Value; i = (i + 1) & Mask())
      if (slots_[i].value == V{}) return;
    // Later entries of the same run move back into the gap they would
    // otherwise be cut off by.
    for (size_t j = (i + 1) & Mask(); slots_[j].value != V{}; j = (j + 1) & Mask()) {
      const size_t home = slots_[j].hash & Mask();
      if (((j - home) & Mask()) >= ((j - i) & Mask())) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --count_;
  }
  // Calls Visit for every entry under Hash.
  template <typename F>
  void ForEach(std::uint32_t Hash, F&& Visit) const {
    if (slots_.empty()) return;
    for (size_t i = Hash & Mask(); slots_[i].value != V{}; i = (i + 1) & Mask())
      if (slots_[i].hash == Hash) Visit(slots_[i].value);
  }
  void Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    V value{};
  };
  size_t Mask() const { return slots_.size() - 1; }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.value != V{}) Add(s.hash, s.value);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// ---- Field definitions ----------------------------------------------------------

class TFieldDef : public TPersistent {
  VELMORA_CLASS(TFieldDef, TPersistent)

 public:
  TFieldDef(TFieldDefs* Owner, const std::string& Name, TFieldType DataType, int Size, bool Required,
            int FieldNo);

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  int FieldNo() const { return field_no_; }
  int Precision() const { return precision_; }
  void SetPrecision(int Value) { precision_ = Value; }
  bool InternalCalcField() const { return internal_calc_; }
  void SetInternalCalcField(bool Value) { internal_calc_ = Value; }
  TFieldDefs* Owner() const { return owner_; }

  // A field object of the class DataType calls for, named and sized after this
  // definition and bound to the definitions' dataset. nullptr for ftUnknown
  // and ftCursor.
  TField* CreateField(TComponent* Owner);

 private:
  TFieldDefs* owner_;
  std::string name_;
  TFieldType data_type_;
  int size_;
  bool required_;
  int field_no_;
  int precision_ = 0;
  bool internal_calc_ = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* DataSet);
  ~TFieldDefs();
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  // Field numbers run 1..Count in the order of addition. Raises "Field name
  // missing", "Duplicate field name '%s'" or "Invalid field size".
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int Index) const;
  TFieldDef* operator[](int Index) const { return Items(Index); }
  // Case-insensitive; -1 when missing.
  int IndexOf(const std::string& Name) const;
  // Raises "<dataset>: Field '%s' not found".
  TFieldDef* Find(const std::string& Name) const;
  // Reads the definitions from the dataset when they are out of date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool Value) { updated_ = Value; }
  void Assign(const TFieldDefs& Source);

 private:
  TDataSet* dataset_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  // The positions (plus one) of the definitions by their names: a table of
  // many fields is defined and searched without a pass over them all for
  // every name.
  TNameTable<int> byName_;
  bool updated_ = false;
};

// ---- Index definitions -----------------------------------------------------------

class TIndexDef : public TPersistent {
  VELMORA_CLASS(TIndexDef, TPersistent)

 public:
  TIndexDef(TIndexDefs* Owner, const std::string& Name, const std::string& Fields, TIndexOptions Options);

  // Empty for the primary index.
  const std::string& Name() const { return name_; }
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& Value) { expression_ = Value; }
  // The field list, or the expression for an expression index.
  const std::string& FieldExpression() const {
    return options_.Contains(ixExpression) ? expression_ : fields_;
  }
  TIndexDefs* Owner() const { return owner_; }

 private:
  TIndexDefs* owner_;
  std::string name_;
  std::string fields_;
  TIndexOptions options_;
  std::string expression_;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* DataSet);
  ~TIndexDefs();
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  // Adding or removing a definition marks the list out of date, so the next
  // Update reads it again from the dataset. Raises "Duplicate index name '%s'".
  TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  void Delete(int Index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef* Items(int Index) const;
  TIndexDef* operator[](int Index) const { return Items(Index); }
  // Case-insensitive on names; -1 when missing.
  int IndexOf(const std::string& Name) const;
  // Raises "Index '%s' not found".
  TIndexDef* Find(const std::string& Name) const;
  bool Updated() const { return updated_; }
  void SetUpdated(bool Value) { updated_ = Value; }
  // Asks the dataset for its indexes unless the list is up to date.
  void Update();
  // The first index usable for the ";"-separated Fields: an exact match of the
  // whole list (ignoring case), else an index whose fields begin with the list.
  // Descending and expression indexes never qualify, nor, when CaseInsensitive
  // is asked, indexes that compare with case. nullptr when none does.
  TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive);
  // The same without case-insensitivity; raises "'%s' has no index for fields
  // '%s'" (the dataset's table name, the fields) when none does.
  TIndexDef* FindIndexForFields(const std::string& Fields);
  void Assign(const TIndexDefs& Source);

 private:
  TDataSet* dataset_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};

// ---- Fields -------------------------------------------------------------------------

// A field reads and writes one value of the dataset's current record through
// GetData / SetData, in the native buffer form of its type (see fields.cpp).
class TField : public TComponent {
  VELMORA_CLASS(TField, TComponent)

 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  // -- identity and layout
  TDataSet* DataSet() const { return dataset_; }
  // Adds the field to Value's field list (removing it from the old one).
  // Raises "Cannot change the fields of an open dataset" on an open dataset.
  void SetDataSet(TDataSet* Value);
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& Value);
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  virtual void SetSize(int Value);
  // Bytes of the native buffer.
  virtual int GetDataSize() const { return 0; }
  int DataSize() const { return GetDataSize(); }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  void SetCalculated(bool Value) { SetFieldKind(Value ? fkCalculated : fkData); }
  bool Lookup() const { return field_kind_ == fkLookup; }
  void SetLookup(bool Value) { SetFieldKind(Value ? fkLookup : fkData); }
  // Position of this field's slot in the calculated-field area.
  int Offset() const { return offset_; }
  // Position in the dataset's field list; setting it moves the field.
  int Index() const;
  void SetIndex(int Value);
  virtual bool IsBlob() const { return false; }

  // -- display
  std::string DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }
  std::string DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const std::string& Value);
  int DisplayWidth() const { return display_width_ >= 0 ? display_width_ : GetDefaultWidth(); }
  void SetDisplayWidth(int Value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(const std::string& Value) { edit_mask_ = Value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value) { read_only_ = Value; }
  bool Required() const { return required_; }
  void SetRequired(bool Value) { required_ = Value; }
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool Value) { transliterate_ = Value; }
  // Whether the field can take a value now: a data field of a modifiable
  // dataset that is not read-only (in dsSetKey: an index field).
  virtual bool CanModify() const;
  // Keys a control may accept for this field.
  virtual bool IsValidChar(char Ch) const;
  bool IsIndexField() const;

  // -- text
  // DisplayText: the text shown while browsing; Text: the text to edit.
  std::string DisplayText() const;
  std::string Text() const;
  void SetText(const std::string& Value);
  std::string EditText() const { return Text(); }
  void SetEditText(const std::string& Value) { SetText(Value); }

  // -- values
  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& Value) { SetAsStringValue(Value); }
  Integer AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(Integer Value) { SetAsIntegerValue(Value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double Value) { SetAsFloatValue(Value); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency Value) { SetAsCurrencyValue(Value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
  // Null for a field without a value.
  Variant Value() const;
  // Null or Empty clears the field.
  void SetValue(const Variant& Value);
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& Value);
  Variant CurValue() const;
  // Copies Source's value (Null included); other sources: TPersistent rules.
  void Assign(TPersistent* Source) override;
  // Assigns one element of an argument list (FindKey, SetRange).
  void AssignValue(const TVarRec& Value);

  // -- raw data
  // Copies the native value into Buffer (nullptr: only asks whether there is
  // one); false for no value. While OnValidate runs it reads the new value.
  inline bool GetData(void* Buffer) const;
  // Writes the native value in Buffer; nullptr clears the field.
  void SetData(const void* Buffer);
  // Runs OnValidate with Buffer as the field's value.
  virtual void Validate(const void* Buffer);
  // Fires OnChange.
  virtual void Change();
  // Asks the control bound to this field to take the focus.
  void FocusControl();

  // -- lookup fields
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  // The field forgets the lookup dataset when that is freed.
  void SetLookupDataSet(TDataSet* Value);
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(const std::string& Value) { lookup_key_fields_ = Value; }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(const std::string& Value) { lookup_result_field_ = Value; }
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(const std::string& Value) { key_fields_ = Value; }

  // -- events
  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  void SetDataType(TFieldType Value) { data_type_ = Value; }
  virtual int GetDefaultWidth() const { return 10; }
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Raises "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(const char* TypeName) const;
  // Raises "Field '%s' cannot be modified" unless CanModify.
  void CheckCanModify() const;
  // Fires a data-set change (or a layout change) for a display property.
  void PropertyChanged(bool LayoutAffected);

  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& Value);
  virtual Integer GetAsInteger() const;
  virtual void SetAsIntegerValue(Integer Value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double Value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(Currency Value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool Value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime Value);
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& Value);
  // The field's text: DisplayText for browsing, else for editing.
  virtual void GetText(std::string& Text, bool DisplayText) const;
  virtual void SetTextValue(const std::string& Value) { SetAsStringValue(Value); }

 private:
  friend class TDataSet;
  friend class TFields;

  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  int field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  TFieldKind field_kind_ = fkData;
  int offset_ = 0;
  std::string display_label_;
  int display_width_ = -1;
  TAlignment alignment_ = taLeftJustify;
  bool visible_ = true;
  std::string edit_mask_;
  bool read_only_ = false;
  bool required_ = false;
  bool transliterate_ = true;
  TDataSet* lookup_dataset_ = nullptr;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  std::string key_fields_;
  // While OnValidate runs: the value being validated (nullptr = no value).
  bool validating_ = false;
  const void* validate_buffer_ = nullptr;

  // GetData while OnValidate runs or without a dataset.
  bool GetDataAside(void* Buffer) const;
};

// The dataset's ordered, non-owning list of fields.
class TFields {
 public:
  explicit TFields(TDataSet* DataSet) : dataset_(DataSet) {}
  int Count() const { return static_cast<int>(list_.size()); }
  // Raises "Field index out of range".
  TField* Fields(int Index) const;
  TField* operator[](int Index) const { return Fields(Index); }
  int IndexOf(const TField* Field) const;
  // Case-insensitive; nullptr when missing.
  TField* FindField(const std::string& FieldName) const;
  // Raises "<dataset>: Field '%s' not found".
  TField* FieldByName(const std::string& FieldName) const;
  TField* FieldByNumber(int FieldNo) const;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear() {
    list_.clear();
    by_name_.Clear();
  }
  void SetFieldIndex(TField* Field, int Value);
  TDataSet* DataSet() const { return dataset_; }

 private:
  friend class TField;
  // Moves Field from its entry under OldName to one under its current name.
  void Renamed(TField* Field, const std::string& OldName);

  TDataSet* dataset_;
  std::vector<TField*> list_;
  // The fields by their names, so that a dataset of many fields finds one
  // without a pass over them all.
  TNameTable<TField*> by_name_;
};

// ftString: Size + 1 bytes, zero-terminated 8-bit text.
class TStringField : public TField {
  VELMORA_CLASS(TStringField, TField)

 public:
  explicit TStringField(TComponent* AOwner);
  int GetDataSize() const override { return Size() + 1; }
  // The stored text; false when the field has no value.
  bool GetValue(std::string& Value) const;

 protected:
  int GetDefaultWidth() const override { return Size(); }
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerValue(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double Value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(Currency Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
};

// Common to the number fields: formats, right alignment, digit keys.
class TNumericField : public TField {
  VELMORA_CLASS(TNumericField, TField)

 public:
  explicit TNumericField(TComponent* AOwner);
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& Value);
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(const std::string& Value);
  bool IsValidChar(char Ch) const override;

 private:
  std::string display_format_;
  std::string edit_format_;
};

// ftInteger (and the base of ftSmallint, ftWord, ftAutoInc): a 32-bit value
// checked against MinValue..MaxValue when both are not 0 (and always against
// the range of the native type).
class TIntegerField : public TNumericField {
  VELMORA_CLASS(TIntegerField, TNumericField)

 public:
  explicit TIntegerField(TComponent* AOwner);
  int GetDataSize() const override { return 4; }
  Integer MinValue() const { return min_value_; }
  void SetMinValue(Integer Value) { min_value_ = Value; }
  Integer MaxValue() const { return max_value_; }
  void SetMaxValue(Integer Value) { max_value_ = Value; }
  bool GetValue(Integer& Value) const;

 protected:
  int GetDefaultWidth() const override { return 11; }
  // The native range of the buffer form.
  Int64 min_range_ = INT32_MIN;
  Int64 max_range_ = INT32_MAX;
  virtual void ReadNative(const void* Buffer, Integer& Value) const;
  virtual void WriteNative(void* Buffer, Integer Value) const;
  void CheckRange(Int64 Value) const;

  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerValue(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

 private:
  Integer min_value_ = 0;
  Integer max_value_ = 0;
};

// ftSmallint: 2 bytes, int16.
class TSmallintField : public TIntegerField {
  VELMORA_CLASS(TSmallintField, TIntegerField)

 public:
  explicit TSmallintField(TComponent* AOwner);
  int GetDataSize() const override { return 2; }

 protected:
  int GetDefaultWidth() const override { return 6; }
  void ReadNative(const void* Buffer, Integer& Value) const override;
  void WriteNative(void* Buffer, Integer Value) const override;
};

// ftWord: 2 bytes, uint16.
class TWordField : public TIntegerField {
  VELMORA_CLASS(TWordField, TIntegerField)

 public:
  explicit TWordField(TComponent* AOwner);
  int GetDataSize() const override { return 2; }

 protected:
  int GetDefaultWidth() const override { return 5; }
  void ReadNative(const void* Buffer, Integer& Value) const override;
  void WriteNative(void* Buffer, Integer Value) const override;
};

// ftAutoInc: 4 bytes, int32, given by the table.
class TAutoIncField : public TIntegerField {
  VELMORA_CLASS(TAutoIncField, TIntegerField)

 public:
  explicit TAutoIncField(TComponent* AOwner);
};

// ftFloat: 8 bytes, double. Currency shows money formats.
class TFloatField : public TNumericField {
  VELMORA_CLASS(TFloatField, TNumericField)

 public:
  explicit TFloatField(TComponent* AOwner);
  int GetDataSize() const override { return 8; }
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool Value);
  double MinValue() const { return min_value_; }
  void SetMinValue(double Value) { min_value_ = Value; }
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double Value) { max_value_ = Value; }
  int Precision() const { return precision_; }
  void SetPrecision(int Value);
  bool GetValue(double& Value) const;

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerValue(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double Value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(Currency Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

 private:
  bool currency_ = false;
  double min_value_ = 0;
  double max_value_ = 0;
  int precision_ = 15;
};

// ftCurrency: a float field shown as money.
class TCurrencyField : public TFloatField {
  VELMORA_CLASS(TCurrencyField, TFloatField)

 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// ftBCD: 8 bytes in the form the dataset's BCDToCurr / CurrToBCD read and
// write; Size counts the decimals.
class TBCDField : public TNumericField {
  VELMORA_CLASS(TBCDField, TNumericField)

 public:
  explicit TBCDField(TComponent* AOwner);
  int GetDataSize() const override { return 8; }
  int Precision() const { return precision_; }
  void SetPrecision(int Value) { precision_ = Value; }
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool Value);
  void SetSize(int Value) override;
  bool GetValue(Currency& Value) const;

 protected:
  int GetDefaultWidth() const override { return precision_ > 0 ? precision_ + 2 : 10; }
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerValue(Integer Value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double Value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(Currency Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

 private:
  int precision_ = 20;
  bool currency_ = false;
};

// ftBoolean: 2 bytes, a 16-bit word; any non-zero word reads as true, true is
// written as 1 (the tables' stored form). DisplayValues "Yes;No" names the
// texts of true and false.
class TBooleanField : public TField {
  VELMORA_CLASS(TBooleanField, TField)

 public:
  explicit TBooleanField(TComponent* AOwner);
  int GetDataSize() const override { return 2; }
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(const std::string& Value);
  bool GetValue(bool& Value) const;

 protected:
  int GetDefaultWidth() const override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool Value) override;
  Integer GetAsInteger() const override;
  void SetAsIntegerValue(Integer Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;

 private:
  std::string display_values_;
  std::string text_true_;
  std::string text_false_;
};

// ftDateTime: 8 bytes, double milliseconds since 0001-01-01 (the time-stamp
// form); the base of the date and time fields, which store less.
class TDateTimeField : public TField {
  VELMORA_CLASS(TDateTimeField, TField)

 public:
  explicit TDateTimeField(TComponent* AOwner);
  int GetDataSize() const override { return 8; }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& Value);
  bool GetValue(TDateTime& Value) const;

 protected:
  int GetDefaultWidth() const override { return 18; }
  virtual TDateTime ReadNative(const void* Buffer) const;
  virtual void WriteNative(void* Buffer, TDateTime Value) const;
  // The format used when DisplayFormat is empty.
  virtual std::string DefaultFormat(bool DisplayText) const;
  virtual TDateTime ParseText(const std::string& Value) const;

  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double Value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

 private:
  std::string display_format_;
};

// ftDate: 4 bytes, int32 day number (0001-01-01 = 1).
class TDateField : public TDateTimeField {
  VELMORA_CLASS(TDateField, TDateTimeField)

 public:
  explicit TDateField(TComponent* AOwner);
  int GetDataSize() const override { return 4; }

 protected:
  int GetDefaultWidth() const override { return 10; }
  TDateTime ReadNative(const void* Buffer) const override;
  void WriteNative(void* Buffer, TDateTime Value) const override;
  std::string DefaultFormat(bool DisplayText) const override;
  TDateTime ParseText(const std::string& Value) const override;
};

// ftTime: 4 bytes, int32 milliseconds since midnight.
class TTimeField : public TDateTimeField {
  VELMORA_CLASS(TTimeField, TDateTimeField)

 public:
  explicit TTimeField(TComponent* AOwner);
  int GetDataSize() const override { return 4; }

 protected:
  int GetDefaultWidth() const override { return 10; }
  TDateTime ReadNative(const void* Buffer) const override;
  void WriteNative(void* Buffer, TDateTime Value) const override;
  std::string DefaultFormat(bool DisplayText) const override;
  TDateTime ParseText(const std::string& Value) const override;
};

// ftBytes: Size raw bytes. Text and Value carry the bytes as a string.
class TBytesField : public TField {
  VELMORA_CLASS(TBytesField, TField)

 public:
  explicit TBytesField(TComponent* AOwner);
  int GetDataSize() const override { return Size(); }

 protected:
  int GetDefaultWidth() const override { return Size() * 2; }
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;
};

// ftVarBytes: Size + 2 bytes, a 16-bit little-endian length then the bytes.
class TVarBytesField : public TBytesField {
  VELMORA_CLASS(TVarBytesField, TBytesField)

 public:
  explicit TVarBytesField(TComponent* AOwner);
  int GetDataSize() const override { return Size() + 2; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
};

// The BLOB family: no buffer; the content travels through the dataset's
// CreateBlobStream.
class TBlobField : public TField {
  VELMORA_CLASS(TBlobField, TField)

 public:
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType Value);
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  int BlobSize() const;
  using TField::Assign;
  // The lines, joined with CR LF, become the content (a rich text, say).
  void Assign(TStrings* Source);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& Value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;

 private:
  bool modified_ = false;
};

// ftMemo: text in a BLOB; DisplayText shows "(MEMO)" / "(Memo)" like the
// platform's grid, Text the content.
class TMemoField : public TBlobField {
  VELMORA_CLASS(TMemoField, TBlobField)

 public:
  explicit TMemoField(TComponent* AOwner);
};

// ftGraphic: a picture in a BLOB.
class TGraphicField : public TBlobField {
  VELMORA_CLASS(TGraphicField, TBlobField)

 public:
  explicit TGraphicField(TComponent* AOwner);
};

// The field class for a data type; nullptr for ftUnknown and ftCursor.
TField* CreateFieldOfType(TFieldType DataType, TComponent* Owner);

// ---- The dataset ----------------------------------------------------------------------

class TDataSet : public TComponent {
  VELMORA_CLASS(TDataSet, TComponent)

 public:
  explicit TDataSet(TComponent* AOwner);
  // Descendants close the dataset in their own destructors: the cursor
  // operations are theirs. The base detaches data sources and frees the fields.
  ~TDataSet() override;

  // -- opening and closing
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive; }
  // While the component is being loaded the value is kept and applied by Loaded.
  virtual void SetActive(bool Value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }
  void CheckActive() const;
  // While the component is updating it closes itself instead of raising.
  void CheckInactive();
  void CheckBrowseMode();
  void CheckCanModify() const;

  // -- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records; returns how many it moved (signed).
  int MoveBy(int Distance);
  void Refresh();
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool BOF() const { return bof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  Integer RecordCount() const { return GetRecordCount(); }
  Integer RecNo() const { return GetRecNo(); }
  // Concrete datasets override SetRecNo itself (or, equally, SetRecNoValue).
  virtual void SetRecNo(Integer Value) { SetRecNoValue(Value); }
  bool CanModify() const { return GetCanModify(); }
  bool DefaultFields() const { return default_fields_; }

  // -- editing
  // Puts the current record into edit mode, read again under its lock. An
  // edit a data-aware control begins for the user's key or click starts from
  // the value the control showed: when the record read again holds another
  // value in that field, the edit is given up with the new record on show and
  // ERecordChanged goes through OnEditError like any failure to begin it.
  void Edit();
  // While Edit runs (its OnEditError included): the field whose shown value
  // a control's edit starts from; null for an edit the program begins.
  TField* EditShownField() const { return editing_shown_field_; }
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Asks the data links to write their pending values (deUpdateRecord).
  void UpdateRecord();
  void ClearFields();

  // -- bookmarks
  TBookmark GetBookmark();
  void GotoBookmark(TBookmark Bookmark);
  void FreeBookmark(TBookmark Bookmark);
  TBookmarkStr Bookmark();
  void SetBookmark(const TBookmarkStr& Value);
  int BookmarkSize() const { return bookmark_size_; }
  virtual bool BookmarkValid(TBookmark /*Bookmark*/) { return false; }
  // -1, 0 or 1.
  virtual int CompareBookmarks(TBookmark /*Bookmark1*/, TBookmark /*Bookmark2*/) { return 0; }

  // -- searching
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return found_; }
  virtual bool Locate(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/, TLocateOptions /*Options*/) {
    return false;
  }
  virtual Variant Lookup(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/,
                         const std::string& /*ResultFields*/) {
    return Null();
  }

  // -- fields
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FieldByName(const std::string& FieldName) const { return fields_.FieldByName(FieldName); }
  TField* FindField(const std::string& FieldName) const { return fields_.FindField(FieldName); }
  TField* FieldByNumber(int FieldNo) const { return fields_.FieldByNumber(FieldNo); }
  // The fields named in the ";"-separated list, in its order; raises for an
  // unknown name.
  void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const;
  Variant FieldValues(const std::string& FieldName) const;
  void SetFieldValues(const std::string& FieldName, const Variant& Value);
  TFieldDefs& FieldDefs() { return field_defs_; }
  const TFieldDefs& FieldDefs() const { return field_defs_; }
  TIndexDefs& IndexDefs() { return index_defs_; }
  // The table name in messages about indexes; the component name here.
  virtual std::string GetTableName() const { return Name(); }

  // -- controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  // True when Source (or a source it depends on, through GetDataSource)
  // shows this dataset.
  bool IsLinkedTo(TDataSource* Source) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Applies the event's effect on the dataset and passes it to the sources.
  virtual void DataEvent(TDataEvent Event, std::intptr_t Info);

  // -- filtering (the base stores the values)
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool Value) { filtered_ = Value; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions Value) { filter_options_ = Value; }
  virtual void SetFilterText(const std::string& Value) { filter_text_ = Value; }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& Value) { on_filter_record_ = Value; }

  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool Value) { auto_calc_fields_ = Value; }

  // -- buffers as data links and descendants see them
  int BufferCount() const { return buffer_count_; }
  int ActiveRecordIndex() const { return active_record_; }
  int CurrentRecordIndex() const { return current_record_; }
  // Filled rows of the buffer window.
  int BufferedRecordCount() const { return record_count_; }
  TRecordBuffer ActiveBuffer() const {
    if (buffers_.empty()) return nullptr;
    const int last = static_cast<int>(buffers_.size()) - 1;
    return buffers_[static_cast<size_t>(active_record_ < last ? active_record_ : last)];
  }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer TempBuffer() const;
  int CalcFieldsSize() const { return calc_fields_size_; }

  // Re-reads the records around the current one (see dataset.cpp).
  virtual void Resync(TResyncMode Mode);
  // Puts the physical cursor on the active record.
  void UpdateCursorPos();
  // Forgets where the physical cursor is.
  void CursorPosChanged() { current_record_ = -1; }
  // Field reads of OldValue, NewValue and CurValue.
  virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
  virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);

  // -- field data (overridden by concrete datasets)
  virtual bool GetFieldData(TField* /*Field*/, void* /*Buffer*/) { return false; }
  virtual void SetFieldData(TField* /*Field*/, const void* /*Buffer*/) {}
  virtual TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  virtual bool GetCurrentRecord(TRecordBuffer /*Buffer*/) { return false; }
  virtual bool IsSequenced() { return true; }
  virtual bool BCDToCurr(const void* /*BCD*/, Currency& /*Curr*/) { return false; }
  virtual bool CurrToBCD(Currency /*Curr*/, void* /*BCD*/, int /*Precision*/, int /*Decimals*/) { return false; }
  virtual bool GetIsIndexField(const TField* /*Field*/) const { return false; }
  virtual int Translate(const char* Src, char* Dest, bool ToOem);
  // False when this dataset's Translate keeps text as it is: string fields
  // then leave the call out when they read and write.
  bool TranslatesText() const { return translates_text_; }

  // -- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  // Opens the dataset when Active was set while it was being loaded.
  void Loaded() override;
  // Set false by a dataset whose Translate keeps text as it is; a
  // descendant that overrides Translate again sets it back.
  void SetTranslatesText(bool Value) { translates_text_ = Value; }

  // -- cursor
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  virtual void InternalHandleException() {}

  // -- records and buffers
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual int GetRecordSize() const { return 0; }
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void ClearCalcFields(TRecordBuffer /*Buffer*/) {}
  virtual void CalculateFields(TRecordBuffer Buffer);
  void GetCalcFields(TRecordBuffer Buffer);

  // -- bookmarks
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void InternalGotoBookmark(TBookmark Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;

  // -- navigation and editing
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  virtual bool FindRecord(bool /*Restart*/, bool /*GoForward*/) { return false; }

  // -- counts
  virtual Integer GetRecordCount() const { return -1; }
  virtual Integer GetRecNo() const { return -1; }
  virtual void SetRecNoValue(Integer /*Value*/) {}
  virtual bool GetCanModify() const { return true; }

  // -- event callers
  virtual void DoBeforePost();
  virtual void DoOnNewRecord();
  virtual void DoOnCalcFields();
  virtual void DoAfterOpen();
  void DoBeforeScroll();
  void DoAfterScroll();
  void DoBeforeOpen();
  void DoBeforeClose();
  void DoAfterClose();
  void DoBeforeInsert();
  void DoAfterInsert();
  void DoBeforeEdit();
  void DoAfterEdit();
  void DoAfterPost();
  void DoBeforeCancel();
  void DoAfterCancel();
  void DoBeforeDelete();
  void DoAfterDelete();

  // -- fields
  void CreateFields();
  void DestroyFields();
  // Binding maps each data field to its definition (number and type) and
  // lays out the calculated-field area; unbinding forgets both.
  void BindFields(bool Binding);
  virtual void FreeFieldBuffers();
  virtual void CloseBlob(TField* /*Field*/) {}

  // -- states
  void SetState(TDataSetState Value);
  // Enters a state for a moment without telling the controls, with Modified
  // cleared; returns the state to give back to RestoreState, which also gives
  // back the Modified flag of that state.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);

  // -- buffer window
  void SetBookmarkSize(int Value) { bookmark_size_ = Value; }
  void SetCalcFieldsSize(int Value) { calc_fields_size_ = Value; }
  void SetCalcBuffer(TRecordBuffer Value) { calc_buffer_ = Value; }
  void SetDefaultFields(bool Value) { default_fields_ = Value; }
  // Resizes the buffer list to Value buffers (0 frees them all; a concrete
  // dataset whose record layout changes shrinks to 0 and grows back to
  // BufferCount() + 1). Shrinking drops buffered rows.
  void SetBufListSize(int Value);
  int BufListSize() const { return static_cast<int>(buffers_.size()); }
  TRecordBuffer Buffers(int Index) const { return buffers_.at(static_cast<size_t>(Index)); }
  void ClearBuffers();
  void SetBufferCount(int Value);
  // Recomputes BufferCount from the data links.
  void UpdateBufferCount();
  bool GetNextRecord();
  bool GetPriorRecord();
  // Fill the window forward / backward; return how many records they read.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  void SetCurrentRecord(int Index);
  void SetFound(bool Value) { found_ = Value; }

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;
  friend class TIndexDefs;

  template <typename Op>
  void CheckOperation(Op operation, const TDataSetErrorEvent& handler);
  void ActivateBuffers();
  void MoveBuffer(int From, int To);
  // The end of Insert and Append, once the new row stands in the window:
  // insert state, OnNewRecord (a raise puts the dataset back in browse
  // mode and passes on) and the after-insert events.
  void StartNewRecord();
  void ShiftLinks(int Rows);
  void AddDataSource(TDataSource* Source);
  void RemoveDataSource(TDataSource* Source);
  void CalcLookupValue(TField* Field);
  bool BookmarkAvailable();

  TDataSetState state_ = dsInactive;
  bool streamed_active_ = false;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  std::string filter_text_;
  TFilterRecordEvent on_filter_record_;

  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  bool translates_text_ = true;

  int disable_count_ = 0;
  // The field whose shown value the next Edit begins a user's change of, and
  // that value when the control's link knows it (set by TDataLink::EditShown
  // for that one call; else the value is read from the record on show).
  TField* edit_shown_field_ = nullptr;
  const TShownValue* edit_shown_value_ = nullptr;
  TField* editing_shown_field_ = nullptr;
  // Modified as it stood when each open temporary state was entered.
  std::vector<bool> temp_modified_;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;

  TFields fields_;
  TFieldDefs field_defs_;
  TIndexDefs index_defs_;
  std::vector<TDataSource*> data_sources_;
};

// Fields are read at every step of a walk: the usual read goes straight to
// the dataset.
inline bool TField::GetData(void* Buffer) const {
  if (!validating_ && dataset_ != nullptr) return dataset_->GetFieldData(const_cast<TField*>(this), Buffer);
  return GetDataAside(Buffer);
}

// ---- Data source and data links ---------------------------------------------------

// Connects a dataset to any number of data links and tells them what happens.
class TDataSource : public TComponent {
  VELMORA_CLASS(TDataSource, TComponent)

 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // Raises "Circular datalinks are not allowed" when Value depends on this source.
  void SetDataSet(TDataSet* Value);
  // The dataset's state while enabled and attached, else dsInactive.
  TDataSetState State() const { return state_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool Value) { auto_edit_ = Value; }
  // Puts the dataset into edit mode when AutoEdit allows and it is browsing.
  void Edit();
  // True when DataSet (through its master sources) depends on this source.
  bool IsLinkedTo(TDataSet* DataSet) const;
  int DataLinkCount() const { return static_cast<int>(links_.size()); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  virtual void DataEvent(TDataEvent Event, std::intptr_t Info);

 private:
  friend class TDataSet;
  friend class TDataLink;

  void UpdateState();
  void NotifyLinks(TDataEvent Event, std::intptr_t Info);
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);

  TDataSet* dataset_ = nullptr;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
  bool auto_edit_ = true;
  std::vector<TDataLink*> links_;
};

// A control's view of a data source: which rows of the dataset's buffer window
// it shows (its own BufferCount of them) and the notifications, as virtual
// callbacks. ActiveRecord is the current record's row in the link's window;
// setting it points the dataset's field reads at that row for a moment.
//
// DataSetScrolled(Distance): the link's window moved Distance rows through the
// data, positive toward the end (the rows on screen move up), negative toward
// the start.
class TDataLink : public TPersistent {
  VELMORA_CLASS(TDataLink, TPersistent)

 public:
  TDataLink();
  ~TDataLink() override;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool Value);
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int Value);
  int ActiveRecord() const;
  void SetActiveRecord(int Value);
  // Filled rows of the link's window.
  int RecordCount() const;
  // Puts the dataset into edit mode through the source (AutoEdit) unless the
  // link is read-only; true when it is editing afterwards.
  bool Edit();
  // Edit for a change the user makes to Shown's value as the control shows
  // it (Value, when given, else as the record on show holds it): refused
  // with ERecordChanged when the record, read again as the edit begins,
  // holds another value there (TDataSet::Edit).
  bool EditShown(TField* Shown, const TShownValue* Value = nullptr);
  // Writes the control's pending value (UpdateData) without the record
  // change it causes coming back.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** /*Field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void UpdateData() {}
  // First row of the link's window within the dataset's.
  int FirstRecord() const { return first_record_; }

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange();

  TDataSource* source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// The link of a control that shows one field.
class TFieldDataLink : public TDataLink {
  VELMORA_CLASS(TFieldDataLink, TDataLink)

 public:
  TFieldDataLink() = default;

  // The control this link serves (for focus requests).
  TComponent* Control() const { return control_; }
  void SetControl(TComponent* Value) { control_ = Value; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& Value);
  TField* Field() const { return field_; }
  // The field can take a value through this link.
  bool CanModify() const;
  // Editing through this link: the dataset is being edited and the field can
  // take a value. A control on a read-only field never edits.
  bool Editing() const { return field_editing_; }
  // Puts the dataset into edit mode when the field can take a value; true
  // when it is editing afterwards.
  bool Edit();
  // Whether the control has a pending value (SetModified marks one); never a
  // statement of its own, which would read the flag instead of setting it.
  [[nodiscard]] bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Reloads the field into the control, dropping any pending value.
  void Reset();

  TNotifyEvent OnDataChange;
  TNotifyEvent OnEditingChange;
  TNotifyEvent OnUpdateData;
  TNotifyEvent OnActiveChange;

  // Installed by the GUI layer: focuses Control and returns whether it could.
  static std::function<bool(TComponent* Control)>& FocusHook();

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void UpdateEditing();

  TComponent* control_ = nullptr;
  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
  bool field_editing_ = false;
  // A BLOB field's value as last handed to the control: reading a BLOB may
  // bring a newer version of the record into the one on show, so the value
  // the user saw is kept here rather than read again.
  std::optional<TShownValue> shown_blob_;
};

struct TEnableControls {
  TDataSet* dataset;
  void operator()() const { dataset->EnableControls(); }
};

// The dataset's controls held (DisableControls) until Close() or the end of
// the scope; enabling them again may fire the dataset's events.
class TControlsDisabled : public TCleanup<TEnableControls> {
 public:
  explicit TControlsDisabled(TDataSet* dataset) : TCleanup(Disable(dataset)) {}

 private:
  static TEnableControls Disable(TDataSet* dataset) {
    dataset->DisableControls();
    return {dataset};
  }
};

struct TReleaseBookmark {
  TDataSet* dataset;
  TBookmark mark;
  bool go_back;
  // The bookmark is freed even when going back to it fails.
  void operator()() const {
    TCleanup free([this] { dataset->FreeBookmark(mark); });
    if (go_back) dataset->GotoBookmark(mark);
    free.Close();
  }
};

// A bookmark of the dataset, freed on Close() or at the end of the scope; with
// `go_back` the dataset returns to it first. Taken at construction, or handed
// over by whoever took it.
class TBookmarkKept : public TCleanup<TReleaseBookmark> {
 public:
  explicit TBookmarkKept(TDataSet* dataset, bool go_back = false)
      : TCleanup({dataset, dataset->GetBookmark(), go_back}) {}
  TBookmarkKept(TDataSet* dataset, TBookmark adopted, bool go_back)
      : TCleanup({dataset, adopted, go_back}) {}
  TBookmark Mark() const { return Action().mark; }
};
