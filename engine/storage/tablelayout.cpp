// The record layout of a table (tablelayout.h): field values in record
// buffers with their null bytes, field definition lookups, expression
// fields, index keys built from records, and the record helpers every write
// uses (blank records with defaults, validity checks).
#include "engine/storage/tablelayout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/language.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// Work buffer of one field value.
constexpr int ValueBufferSize = 251;
// The day count of 30 December 1899, the date part a time value gets.
constexpr Integer TimeOnlyDate = 693594;

// A static inside the function exists from the first call on, so an evaluator can be installed
// during start-up whatever the order in which static objects are built. One evaluator serves every
// layout.
TTableLayout::TExpressionFieldEvaluator& ExpressionEvaluator() {
  static TTableLayout::TExpressionFieldEvaluator evaluator;
  return evaluator;
}

AnsiString NumberText(Word n) { return std::to_string(n); }

// Copied with memcpy because a field's bytes can start at any offset of a record, where reading
// them through a Comp pointer could be misaligned.
Comp GetComp(const Byte* p) {
  Comp v;
  std::memcpy(&v, p, 8);
  return v;
}
void PutComp(Byte* p, Comp v) { std::memcpy(p, &v, 8); }

}  // namespace

// --- the layout --------------------------------------------------------------------------

TFieldDefinition* TTableLayout::PhysicalField(int n) {
  // Positions count from 1, so n = 1 gives physical_[0]. Zero and positions past the end give
  // null, which the callers turn into erInvalidField or skip.
  return n >= 1 && n <= static_cast<int>(physical_.size()) ? &physical_[static_cast<size_t>(n - 1)] : nullptr;
}

// Bounded by logicalCount_ as well as by the list: the list can hold one definition more than is
// counted, which AddCountExpression brings into view and RemoveCountExpression hides again.
TFieldDefinition* TTableLayout::LogicalField(int n) {
  std::vector<TFieldDefinition>& logical = Logical();
  return n >= 1 && n <= logicalCount_ && n <= static_cast<int>(logical.size()) ? &logical[static_cast<size_t>(n - 1)]
                                                                               : nullptr;
}

// Every change of the stored definitions has to come through here. While logicalIsPhysical_ is set
// both layouts read the same vector, so the logical one gets its own copy before the caller
// touches physical_.
std::vector<TFieldDefinition>& TTableLayout::StoredFieldsToChange() {
  // The logical layout stays as it was laid out until it is laid out again.
  if (logicalIsPhysical_) {
    logical_ = physical_;
    logicalIsPhysical_ = false;
  }
  return physical_;
}

// The logical layout does not see the new definitions until LayOut or LayOutFromStored runs again.
void TTableLayout::SetStoredFields(std::vector<TFieldDefinition> fields) {
  StoredFieldsToChange() = std::move(fields);
  flags_ = GetFieldFlags(physical_);
}

void TTableLayout::Clear() {
  physical_.clear();
  logical_.clear();
  logicalIsPhysical_ = false;
  logicalCount_ = 0;
}

// Drops the logical layout only, also when it was shared; the stored definitions stay, ready for
// LayOutFromStored.
void TTableLayout::ClearLogical() {
  logical_.clear();
  logicalIsPhysical_ = false;
  logicalCount_ = 0;
}

// Expression fields follow the physical record in memory, in definition
// order.
Cardinal TTableLayout::LayOutFromStored(Cardinal recordSize, Cardinal extent) {
  // The result is the end of the furthest field, and never less than the extent passed in. A field
  // ends at its offset plus the null byte plus its storage size: offset 20 with size 4 ends at 25.
  logicalCount_ = static_cast<Word>(physical_.size());
  flags_.HasExpressionFields = false;
  // Without expression fields the logical layout is the stored one, taken
  // as it stands rather than copied.
  if (std::none_of(physical_.begin(), physical_.end(), [](const TFieldDefinition& f) { return f.IsExpression != 0; })) {
    logical_.clear();
    logicalIsPhysical_ = true;
    for (const TFieldDefinition& f : physical_)
      if (f.IsStored()) extent = std::max(extent, static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize);
    return extent;
  }
  logicalIsPhysical_ = false;
  logical_ = physical_;
  Cardinal running = recordSize;
  for (TFieldDefinition& f : logical_) {
    if (f.IsExpression) {
      flags_.HasExpressionFields = true;
      // The running offset is kept as a Cardinal and capped before it is narrowed to a Word, so a
      // long list of expressions cannot wrap round to an offset inside the stored record. With
      // recordSize 100 and expressions of sizes 4 and 8, the offsets are 100 and 105 and the
      // extent ends at 114.
      f.Offset = static_cast<Word>(std::min<Cardinal>(running, MaxLogicalRecordSize));
      running += f.StorageSize + 1u;
      extent = std::max(extent, static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize);
    } else if (f.IsStored()) {
      extent = std::max(extent, static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize);
    }
  }
  return extent;
}

// The definitions must hold at least count entries. expressionLength is read as well as written:
// the expressions are placed behind what it already counts, and it comes back with their bytes
// added. Starting from 0 with recordSize 100 and one expression of size 4, the field lands at 100
// and the length becomes 5.
Cardinal TTableLayout::LayOut(Word count, std::span<const TFieldDefinition> definitions, Word recordSize,
                               Word& expressionLength) {
  // The definitions may be the stored ones a shared layout reads: copied
  // into logical_, which they are not part of then.
  logical_.assign(definitions.begin(), definitions.begin() + count);
  logicalIsPhysical_ = false;
  logicalCount_ = count;
  flags_.HasExpressionFields = false;
  Cardinal extent = recordSize;
  for (TFieldDefinition& f : logical_) {
    if (f.IsExpression) {
      Cardinal offset = static_cast<Cardinal>(recordSize) + expressionLength;
      // Tested on the Cardinal before the offset is narrowed to a Word. LayOutFromStored caps the
      // offset instead of raising.
      if (offset + 1 + f.StorageSize > MaxLogicalRecordSize) table_.Raise(erMaxRecordSize);
      f.Offset = static_cast<Word>(offset);
      expressionLength = static_cast<Word>(expressionLength + f.StorageSize + 1);
      flags_.HasExpressionFields = true;
    }
    if (f.IsExpression || f.IsStored()) extent = std::max(extent, static_cast<Cardinal>(f.Offset) + 1 + f.StorageSize);
  }
  return extent;
}

// Moves only the count: the definition must already stand at the end of the logical list, or
// nothing is added to it. The flag is what lets CalculateExpressionFields run.
void TTableLayout::AddCountExpression() {
  if (logicalCount_ < Logical().size()) ++logicalCount_;
  flags_.HasExpressionFields = true;
}

void TTableLayout::RemoveCountExpression() {
  if (logicalCount_ > 0) --logicalCount_;
  flags_.HasExpressionFields = false;
}

// Searches by field number, not by position, and passes over expression fields, which have no
// bytes in the stored record; keys are built from these definitions. The pointer reaches into
// physical_ and does not survive a replacement of the stored fields.
const TFieldDefinition* TTableLayout::FindPhysicalField(Word fieldNumber) const {
  for (const TFieldDefinition& f : physical_)
    if (f.FieldNumber == fieldNumber && !f.IsExpression) return &f;
  return nullptr;
}

void TTableLayout::SetExpressionFieldEvaluator(TExpressionFieldEvaluator evaluator) {
  ExpressionEvaluator() = std::move(evaluator);
}

Cardinal TTableLayout::GetRecordID(const Byte* buffer) { return le::GetU32(buffer + RecordIdOffset); }
void TTableLayout::PutRecordID(Cardinal id, Byte* buffer) { le::PutU32(buffer + RecordIdOffset, id); }
Cardinal TTableLayout::GetBlobRecord(const Byte* buffer) { return le::GetU32(buffer + 1); }

// --- definitions ---------------------------------------------------------------------

void TTableLayout::GetFieldDefinitionByIndex(bool logical, Word fieldNo, TFieldDefinition& definition) {
  const TFieldDefinition* f = logical ? LogicalField(fieldNo) : PhysicalField(fieldNo);
  if (!f) RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
  definition = *f;
}

// Unlike the lookup by index, fieldNo is compared with each definition's FieldNumber. In a table
// whose fields are numbered 1 and 3, number 3 finds the second field, while position 3 does not
// exist.
void TTableLayout::GetFieldDefinitionByNumber(bool logical, Word fieldNo, TFieldDefinition& definition) {
  const std::vector<TFieldDefinition>& list = logical ? Logical() : physical_;
  size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
  for (size_t i = 0; i < count; ++i) {
    if (list[i].FieldNumber == fieldNo) {
      definition = list[i];
      return;
    }
  }
  RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
}

// noNewRecordIDs_ decides what fieldNo means: a field number while it is set, a position
// otherwise. Code in this class that walks the fields by position therefore lowers the flag around
// its calls.
void TTableLayout::GetFieldDefinition(bool logical, Word fieldNo, TFieldDefinition& definition) {
  if (noNewRecordIDs_) GetFieldDefinitionByNumber(logical, fieldNo, definition);
  else GetFieldDefinitionByIndex(logical, fieldNo, definition);
}

// Same choice between number and position as GetFieldDefinition, but without copying the
// definition. The reference points into the layout's own list, so it must not be kept across a
// change of the layout.
const TFieldDefinition& TTableLayout::FieldDefinitionAt(bool logical, Word fieldNo) {
  if (noNewRecordIDs_) {
    const std::vector<TFieldDefinition>& list = logical ? Logical() : physical_;
    const size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
    for (size_t i = 0; i < count; ++i)
      if (list[i].FieldNumber == fieldNo) return list[i];
    RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
  }
  const TFieldDefinition* f = logical ? LogicalField(fieldNo) : PhysicalField(fieldNo);
  if (!f) RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
  return *f;
}

void TTableLayout::GetFieldDefinitionByName(bool logical, const AnsiString& name, TFieldDefinition& definition) {
  const std::vector<TFieldDefinition>& list = logical ? Logical() : physical_;
  size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
  for (size_t i = 0; i < count; ++i) {
    if (AnsiSameText(list[i].Name, name)) {
      definition = list[i];
      return;
    }
  }
  RaiseError(erInvalidField, table_.FileName(), name);
}

// The array must hold count entries; the first one with the field number wins.
void TTableLayout::GetFieldDefinitionFromArray(Word fieldNo, Word count, const TFieldDefinition* definitions,
                                            TFieldDefinition& definition) {
  for (Word i = 0; i < count; ++i) {
    if (definitions[i].FieldNumber == fieldNo) {
      definition = definitions[i];
      return;
    }
  }
  RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
}

// Here fieldNo is a position, whatever noNewRecordIDs_ says. Type, sizes, offset and expression
// are left as they are, so records already written keep their meaning.
void TTableLayout::UpdateFieldDefinition(Word fieldNo, const TFieldDefinition& definition) {
  if (!table_.Data().Exclusive()) table_.Raise(erNeedExclusive);
  if (table_.Data().ReadOnly()) table_.Raise(erAccessDenied);
  if (fieldNo < 1 || fieldNo > logicalCount_) RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
  auto apply = [&definition](TFieldDefinition& f) {
    f.FieldNumber = definition.FieldNumber;
    f.Name = definition.Name.substr(0, 30);
    f.SubType = definition.SubType;
    f.Description = definition.Description.substr(0, 50);
    f.Required = definition.Required;
    f.MinValue = definition.MinValue.substr(0, 50);
    f.MaxValue = definition.MaxValue.substr(0, 50);
    f.DefaultValue = definition.DefaultValue.substr(0, 50);
  };
  // Both lists are updated because they may be separate copies. When the layout is shared the two
  // lookups reach the same element, and applying the same values twice changes nothing.
  if (TFieldDefinition* f = LogicalField(fieldNo)) apply(*f);
  if (TFieldDefinition* f = PhysicalField(fieldNo)) apply(*f);
  // Only these two flags depend on the limits, the required mark and the defaults.
  // HasExpressionFields is left alone, as the layout and the count expression set it.
  flags_.HasValidityChecks = GetFieldFlags(physical_).HasValidityChecks;
  flags_.HasDefaults = GetFieldFlags(physical_).HasDefaults;
}

void TTableLayout::UpdateFieldSize(TFieldDefinition& definition) {
  definition.StorageSize = FieldStorageSize(definition.FieldType, definition.DeclaredSize);
}

void TTableLayout::UpdateFieldDecimals(TFieldDefinition& definition) {
  definition.StorageDecimals = definition.FieldType == etBCD ? definition.DeclaredDecimals : 0;
}

void TTableLayout::GetKeyFields(Byte keyNo, std::array<Word, MaxKeyFields>& fieldNumbers) const {
  TKeyDefinition k;
  table_.Index().GetKeyDefinition(keyNo, k);
  fieldNumbers = k.FieldNumbers;
}

// --- field values ----------------------------------------------------------------------
//
// A record buffer holds each field as a null byte (1 = has a value) followed
// by its storage bytes; an auto-increment field is the record ID at offset 5
// and has no null byte.

// The definition a field number names, raising erInvalidField.
const TFieldDefinition& TTableLayout::ResolveField(bool logical, Word fieldNo) {
  // Unlike FieldDefinitionAt this also proves that the field lies inside the record buffer, so
  // GetField and PutField can use its offset without further checks. An auto-increment field is
  // exempt because its value is read at RecordIdOffset, not at its own offset.
  const TFieldDefinition* f = nullptr;
  if (noNewRecordIDs_) {
    int count = logical ? LogicalFieldCount() : table_.Header().FieldCount;
    for (int i = 1; i <= count && !f; ++i) {
      const TFieldDefinition* c = logical ? LogicalField(i) : PhysicalField(i);
      if (c && c->FieldNumber == fieldNo) f = c;
    }
  } else {
    f = logical ? LogicalField(fieldNo) : PhysicalField(fieldNo);
  }
  if (!f) RaiseError(erInvalidField, table_.FileName(), NumberText(fieldNo));
  // A field outside the record buffer can only come from a damaged header.
  if (static_cast<Cardinal>(f->Offset) + 1 + f->StorageSize > bufferSize_ && !f->IsAutoIncrement())
    RaiseError(erInvalidField, table_.FileName(), f->Name);
  return *f;
}

// The position of a definition in its list (for the BLOB file, which
// names the fields of the BLOBs it holds by position).
Word TTableLayout::PositionOf(bool logical, const TFieldDefinition& f) {
  // Compares addresses, not contents: f has to be a reference into the very list that logical
  // names, as ResolveField returns it. A copied definition gives 0.
  int count = logical ? LogicalFieldCount() : table_.Header().FieldCount;
  for (int i = 1; i <= count; ++i)
    if ((logical ? LogicalField(i) : PhysicalField(i)) == &f) return static_cast<Word>(i);
  return 0;
}


Integer TTableLayout::BlobHandleOf(const Byte* reference) {
  // In a BLOB field a negative number stands for an open BLOB buffer, and its absolute value is
  // the handle: -3 gives 3, while 12 or 0 gives 0. INT32_MIN is excluded because its negation does
  // not fit an Integer.
  const Integer value = static_cast<Integer>(le::GetU32(reference));
  return value < 0 && value != INT32_MIN ? -value : 0;
}

void TTableLayout::GetField(bool logical, Word fieldNo, const Byte* record, Byte* fieldBuffer, bool& isNull) {
  const TFieldDefinition& f = ResolveField(logical, fieldNo);
  isNull = true;
  if (f.IsAutoIncrement()) {
    isNull = false;
  } else if (f.FieldType == etBlob) {
    isNull = record[f.Offset] == 0;
    const Integer handle = BlobHandleOf(record + f.Offset + 1);
    // Only a handle the BLOB file knows is looked at; anything else falls
    // back to the null byte.
    Integer size = 0;
    // For an open BLOB the current size counts, not the null byte: a BLOB emptied through its
    // handle reads as null at once.
    if (handle > 0 && table_.Blob().ValidBlobBufferHandle(handle) &&
        table_.Blob().GetBlobBufferSize(handle, size) == 0)
      isNull = size == 0;
  } else {
    isNull = record[f.Offset] == 0;
  }
  // Callers that only want to know whether the field is null pass no buffer. The value is copied
  // for a null field too.
  if (fieldBuffer) CopyFieldValue(record, f.Offset, f.StorageSize, f.IsAutoIncrement(), fieldBuffer);
}

// A null fieldBuffer clears the field. Writes to an expression field are dropped without an error
// unless they come from CalculateExpressionFields.
void TTableLayout::PutField(bool logical, Word fieldNo, Byte* record, const Byte* fieldBuffer, bool calculating) {
  const TFieldDefinition& f = ResolveField(logical, fieldNo);
  if (f.IsExpression && !calculating) return;
  const Word size = f.StorageSize;
  if (fieldBuffer) {
    // Starts zeroed, so what follows a short text is stored as zeros and no leftover bytes reach
    // the record.
    Byte work[ValueBufferSize + 1] = {};
    // A text ends at its terminator: nothing behind it is read or kept.
    size_t take = f.IsAutoIncrement() ? 4 : std::min<size_t>(size, ValueBufferSize);
    if (f.FieldType == etString) take = strnlen(reinterpret_cast<const char*>(fieldBuffer), take);
    std::memcpy(work, fieldBuffer, take);
    switch (f.FieldType) {
      case etString: {
        // The slot's last byte belongs to the terminator: a storage size of 11 keeps at most 10
        // characters.
        if (size > 0) work[size - 1] = 0;
        size_t length = std::strlen(reinterpret_cast<const char*>(work));
        while (length > 0 && work[length - 1] == ' ') work[--length] = 0;
        record[f.Offset] = length > 0 ? 1 : 0;
        std::memcpy(record + f.Offset + 1, work, size);
        break;
      }
      case etBlob: {
        Integer value = static_cast<Integer>(le::GetU32(work));
        const Integer handle = BlobHandleOf(work);
        bool has = false;
        // A handle counts as a value only while the BLOB file knows it and its buffer is not
        // empty. A number that is not negative is no handle and counts as a value unless it is 0.
        if (value < 0) {
          Integer blobSize = 0;
          has = handle > 0 && table_.Blob().ValidBlobBufferHandle(handle) &&
                table_.Blob().GetBlobBufferSize(handle, blobSize) == 0 && blobSize > 0;
        } else {
          has = value != 0;
        }
        record[f.Offset] = has ? 1 : 0;
        std::memcpy(record + f.Offset + 1, work, 4);
        break;
      }
      case etBoolean: {
        // Everything above 1 is stored as 1, so that true has one form in records and in the keys
        // built from them.
        if (le::GetU16(work) > 1) le::PutU16(work, 1);
        record[f.Offset] = 1;
        std::memcpy(record + f.Offset + 1, work, size);
        break;
      }
      default:
        if (f.IsAutoIncrement()) {
          // Storing into an auto-increment field replaces the record's ID itself. No null byte is
          // written, and clearing such a field further down has no effect.
          std::memcpy(record + RecordIdOffset, work, 4);
        } else {
          record[f.Offset] = 1;
          std::memcpy(record + f.Offset + 1, work, size);
        }
        break;
    }
  } else if (!f.IsAutoIncrement()) {
    record[f.Offset] = 0;
    std::memset(record + f.Offset + 1, 0, size);
  }
  // Each change of a stored field brings the expression fields up to date. Expression fields are
  // left out here because CalculateExpressionFields stores its results through PutField, and the
  // two would otherwise call each other without end.
  if (!f.IsExpression) CalculateExpressionFields(record);
}

void TTableLayout::CalculateExpressionFields(Byte* record) {
  if (!flags_.HasExpressionFields || !ExpressionEvaluator() || !evaluated_) return;
  // Goes in definition order and stores each result before the next evaluation, so a later
  // expression is given a record that already holds the earlier results.
  for (Word n = 1; n <= logicalCount_; ++n) {
    const TFieldDefinition* f = LogicalField(n);
    if (!f || !f->IsExpression || !f->Expression) continue;
    Byte value[ValueBufferSize + 1] = {};
    bool has = ExpressionEvaluator()(*evaluated_, *f, record, value);
    // The position, not the field number: the layout is addressed as a list.
    TRestore<bool> allowIDs(noNewRecordIDs_, false);
    // When the evaluator reports no value, the null pointer makes PutField clear the field, so an
    // old result does not stay behind.
    PutField(true, n, record, has ? value : nullptr, true);
  }
}

// --- keys ---------------------------------------------------------------------------------

void TTableLayout::PrepareDataForIndex(const TFieldDefinition& definition, const Byte* fieldData, Byte* keyField,
                                    bool caseInsensitive, bool descending) {
  // The value goes behind the null byte at keyField[0]. The caller must have set that byte
  // already, since a descending field flips it together with the value.
  Byte* out = keyField + 1;
  const Word size = definition.StorageSize;
  switch (definition.FieldType) {
    case etString: {
      // The text up to its terminator, never beyond its own slot (whose
      // last byte is the terminator's) nor ValueBufferSize - 1 characters.
      const size_t most = size > 0 ? std::min<size_t>(size - 1, ValueBufferSize - 1) : 0;
      const auto* chars = reinterpret_cast<const char*>(fieldData);
      // Language 0 with sort 0 needs no language table: only a to z are raised, by the distance
      // between the two ASCII ranges. A case-sensitive key takes this branch in every language and
      // keeps the characters as they are.
      if (!caseInsensitive || (table_.Header().LanguageID == 0 && table_.Header().SortID == 0)) {
        const size_t length = strnlen(chars, most);
        // The whole slot is cleared before the copy, so equal texts give identical key bytes
        // whatever stood behind the terminator in the record.
        std::memset(out, 0, size);
        std::memcpy(out, chars, length);
        if (caseInsensitive)
          for (size_t i = 0; i < length; ++i)
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<Byte>(out[i] - 'a' + 'A');
      } else {
        char text[ValueBufferSize + 1] = {};
        std::memcpy(text, chars, most);
        char upper[ValueBufferSize + 2] = {};
        BuildUpperString(table_.Header().LanguageID, table_.Header().SortID, text, upper);
        // The upper-case text is cut to the length the slot can hold. The text buffer is longer
        // than that and was zeroed, so it still ends in a terminator for the strlen below.
        std::memcpy(text, upper, most);
        std::memset(out, 0, size);
        std::memcpy(out, text, std::strlen(text));
      }
      break;
    }
    case etDate:
    case etInt32:
    case etTime:
      FlipLongintBits(static_cast<Integer>(le::GetU32(fieldData)), out);
      break;
    case etInt16:
      FlipIntegerBits(static_cast<SmallInt>(le::GetU16(fieldData)), out);
      break;
    case etBoolean:
    case etUInt16:
      FlipWordBits(le::GetU16(fieldData), out);
      break;
    case etFloat:
    case etTimeStamp: {
      double v;
      std::memcpy(&v, fieldData, 8);
      FlipFloatBits(v, out);
      break;
    }
    case etBCD:
      FlipCompBits(GetComp(fieldData), out);
      break;
    default:
      std::memcpy(out, fieldData, size);
      break;
  }
  // Descending order is put into the key bytes only for language 0. A text flips its null byte and
  // all but the last byte of its slot: with size 11, bytes 0 to 10 are flipped and byte 11, the
  // terminator, stays 0. Other types flip the null byte and the whole value.
  if (table_.Header().LanguageID == 0 && descending)
    FlipBuffer(keyField, definition.FieldType == etString ? size : static_cast<Word>(size + 1));
}

void TTableLayout::GetKeyValues(const Byte* record, Byte* keyBuffer, const TKeyDefinition* definition,
                             const Byte* idRecord) {
  // Without a definition the selected key is used, so the caller has to select it in the index
  // file first, as BuildKey does.
  if (!definition) definition = &table_.Index().KeyDefinition(table_.Index().KeyIndex());
  // Limits the clearing and every length check below to MaxKeyLength, whatever the definition
  // claims. The caller's buffer must hold the key's length.
  const Word keyLength = std::min<Word>(definition->KeyLength, MaxKeyLength);
  std::memset(keyBuffer, 0, keyLength);
  Word at = 0;
  for (int i = 0; i < definition->FieldCount && i < MaxKeyFields; ++i) {
    const TFieldDefinition* f = FindPhysicalField(definition->FieldNumbers[static_cast<size_t>(i)]);
    if (!f)
      RaiseError(erInvalidIndexField, table_.FileName(), NumberText(definition->FieldNumbers[static_cast<size_t>(i)]));
    // Checked before the field is written, so a definition whose KeyLength is too short for its
    // fields raises instead of running past the key.
    if (at + 1 + f->StorageSize > keyLength) table_.Raise(erInvalidKeySize);
    // The field's bytes are read in place; a value narrower than the widest
    // that PrepareDataForIndex reads for a type (8 bytes) is padded with
    // zeros first, as is the record ID.
    const Byte* data = record + f->Offset + 1;
    Byte value[8] = {};
    if (f->IsAutoIncrement()) {
      // The record ID: always a value.
      std::memcpy(value, record + RecordIdOffset, 4);
      data = value;
      keyBuffer[at] = 1;
    } else {
      if (f->StorageSize < sizeof(value)) {
        std::memcpy(value, data, f->StorageSize);
        data = value;
      }
      // Every non-zero null byte becomes 1, so that keys differ only by having or not having a
      // value.
      keyBuffer[at] = record[f->Offset] != 0 ? 1 : 0;
    }
    // For a key that is descending as a whole the marks of its fields are ignored, and the values
    // are prepared as ascending.
    bool fieldDescending = definition->Descending ? false : definition->FieldDescending[static_cast<size_t>(i)] != 0;
    PrepareDataForIndex(*f, data, keyBuffer + at, definition->CaseInsensitive != 0, fieldDescending);
    at = static_cast<Word>(at + f->StorageSize + 1);
  }
  // A secondary key that is not unique ends in the record ID, which keeps entries with equal
  // values apart. AddTableSecondaryKey reserves the 4 bytes: an Int32 and a text of size 11 take 5
  // + 12, and the ID makes 21. The key number tested is that of the selected key, also when a
  // definition is passed in.
  if (table_.Index().KeyIndex() > 0 && table_.Index().KeyIndex() != PhysicalOrderKey && !definition->Unique) {
    if (at + 4 > keyLength) table_.Raise(erInvalidKeySize);
    // idRecord lets the caller take the ID from another buffer than the one holding the field
    // values.
    FlipLongintBits(static_cast<Integer>(GetRecordID(idRecord ? idRecord : record)), keyBuffer + at);
  }
}

void TTableLayout::GetDeletedKeyValues(const Byte* record, Byte* keyBuffer, const Byte* idRecord) {
  Word length = std::max<Word>(table_.Index().CurrentKeyLength(), SystemKeyLength);
  std::memset(keyBuffer, 0, std::min<Word>(length, MaxKeyLength));
  // The entry is the record's first byte followed by its 4-byte ID; the rest of the key was zeroed
  // above, over at least SystemKeyLength bytes. No field of the record takes part.
  keyBuffer[0] = record[0];
  FlipLongintBits(static_cast<Integer>(GetRecordID(idRecord ? idRecord : record)), keyBuffer + 1);
}

// --- blank records and validity ----------------------------------------------------------------

namespace {

bool IsKeyword(const AnsiString& text, const char* word) { return SameText(text, word); }

// The date-time a date, time or timestamp text stands for; the keywords
// give the current moment.
TDateTime ReadDateTimeText(const AnsiString& text, Byte type) {
  // Keywords are matched without regard to case and are read each time, so a default of DATE gives
  // the day the record is made, and a limit of DATE moves with the calendar.
  if (type == etDate) return IsKeyword(text, "DATE") ? Date() : StrToDate(text);
  if (type == etTime) return IsKeyword(text, "TIME") ? Time() : StrToTime(text);
  if (IsKeyword(text, "NOW")) return Now();
  if (IsKeyword(text, "DATE")) return Date();
  if (IsKeyword(text, "TIME")) return Time();
  return StrToDateTime(text);
}

// The stored bytes of a default text; false when the type takes none.
bool DefaultValue(const AnsiString& text, const TFieldDefinition& f, Byte* value) {
  // The caller passes a zeroed buffer of ValueBufferSize + 1 bytes. The text case relies on that
  // for its terminator, as it copies no more than 250 characters and adds none.
  switch (f.FieldType) {
    case etString:
      std::memcpy(value, text.data(), std::min<size_t>(text.size(), ValueBufferSize - 1));
      return true;
    case etDate:
      le::PutU32(value, static_cast<Cardinal>(DateTimeToTimeStamp(ReadDateTimeText(text, etDate)).Date));
      return true;
    case etTime:
      le::PutU32(value, static_cast<Cardinal>(DateTimeToTimeStamp(ReadDateTimeText(text, etTime)).Time));
      return true;
    case etTimeStamp: {
      double ms = static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(ReadDateTimeText(text, etTimeStamp))));
      std::memcpy(value, &ms, 8);
      return true;
    }
    case etBoolean:
      le::PutU16(value, StrToBool(text) ? 1 : 0);
      return true;
    case etInt16:
    case etUInt16:
      le::PutU16(value, static_cast<Word>(StrToInt(text)));
      return true;
    case etInt32:
      le::PutU32(value, static_cast<Cardinal>(StrToInt(text)));
      return true;
    case etFloat: {
      double v = StrToFloat(text);
      std::memcpy(value, &v, 8);
      return true;
    }
    case etBCD:
      // Converted with the field's own StorageDecimals, the same way CheckField converts a limit,
      // so the two can be compared directly.
      PutComp(value, CurrToComp(StrToCurr(text), f.StorageDecimals));
      return true;
    default:
      return true;  // the zero value
  }
}

}  // namespace

void TTableLayout::InitRecord(Byte* buffer) {
  // Zeroed null bytes make every field start as null, over the full logical size including the
  // expression fields. The buffer must be at least logicalSize_ bytes long.
  std::memset(buffer, 0, logicalSize_);
  if (!flags_.HasDefaults) return;
  // The default texts are converted under the table's own language and sort.
  TLanguageSettingsScope scope(table_.Header().LanguageID, table_.Header().SortID);
  for (Word n = 1; n <= logicalCount_; ++n) {
    const TFieldDefinition* f = LogicalField(n);
    if (!f || f->DefaultValue.empty()) continue;
    Byte value[ValueBufferSize + 1] = {};
    try {
      DefaultValue(f->DefaultValue, *f, value);
    } catch (const EVDBEngineError&) {
      // An engine error keeps its own code; only conversion failures are reported as a bad
      // validity check.
      throw;
    } catch (const Exception&) {
      // A default that no longer reads (a file from elsewhere) is a bad
      // validity check of that field, not a crash of the caller.
      RaiseError(erInvalidValidityCheck, table_.FileName(), f->Name);
    }
    // n is a position, and PutField would take it for a field number while the flag is set.
    // TRestore puts the flag back, also when PutField raises.
    TRestore<bool> allowIDs(noNewRecordIDs_, false);
    PutField(true, n, buffer, value, false);
  }
}

// Each type sets c to the sign of value minus limit, and the last line turns that into an answer.
bool TTableLayout::CheckField(const AnsiString& text, TFieldCheck kind, const Byte* fieldData,
                           const TFieldDefinition& definition) {
  int c = 0;
  try {
    switch (definition.FieldType) {
      case etString: {
        char value[ValueBufferSize + 1] = {};
        // The zeroed buffer has one byte more than can be copied, so the text is terminated even
        // when its slot is full.
        std::memcpy(value, fieldData, std::min<int>(definition.StorageSize, ValueBufferSize));
        c = CompareStrings(table_.Header().LanguageID, table_.Header().SortID, value, text.c_str(), 0, false);
        break;
      }
      case etFloat: {
        double v;
        std::memcpy(&v, fieldData, 8);
        double t = StrToFloat(text);
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      case etBCD: {
        Comp v = GetComp(fieldData);
        // The limit text is brought to the field's own number of decimals, so both sides are on
        // one scale.
        Comp t = CurrToComp(StrToCurr(text), definition.StorageDecimals);
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      case etInt32: {
        Integer v = static_cast<Integer>(le::GetU32(fieldData));
        Integer t = StrToInt(text);
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      case etInt16: {
        SmallInt v = static_cast<SmallInt>(le::GetU16(fieldData));
        SmallInt t = static_cast<SmallInt>(StrToInt(text));
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      case etUInt16: {
        Word v = le::GetU16(fieldData);
        Word t = static_cast<Word>(StrToInt(text));
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      case etDate:
      case etTime:
      case etTimeStamp: {
        TTimeStamp stamp{};
        if (definition.FieldType == etDate) {
          stamp.Date = static_cast<Integer>(le::GetU32(fieldData));
          stamp.Time = 0;
        } else if (definition.FieldType == etTime) {
          // A stored time has no day. With this date its day number as a TDateTime is 0, leaving
          // just the fraction of the day, which is what a time text is read as.
          stamp.Date = TimeOnlyDate;
          stamp.Time = static_cast<Integer>(le::GetU32(fieldData));
        } else {
          double ms;
          std::memcpy(&ms, fieldData, 8);
          stamp = MSecsToTimeStamp(static_cast<Comp>(ms));
        }
        // A value never set holds day 0, which is no date: it sorts first.
        TDateTime v = stamp.Date > 0 ? TimeStampToDateTime(stamp) : -693594.0;
        TDateTime t = ReadDateTimeText(text, definition.FieldType);
        c = v < t ? -1 : (v > t ? 1 : 0);
        break;
      }
      default:
        // The remaining types have no order to test, so a limit on them is always met.
        return true;
    }
  } catch (const EVDBEngineError&) {
    throw;
  } catch (const Exception&) {
    RaiseError(erInvalidValidityCheck, table_.FileName(), definition.Name);
  }
  // Both limits are inclusive: with a limit of 10, the value 10 gives c = 0 and passes as minimum
  // and as maximum.
  return kind == feMinimum ? c >= 0 : c <= 0;
}

void TTableLayout::CheckRecordValidity(const Byte* buffer) {
  // The flag is kept up to date by SetStoredFields and UpdateFieldDefinition, so tables without
  // checks pay nothing for each write.
  if (!flags_.HasValidityChecks) return;
  TLanguageSettingsScope scope(table_.Header().LanguageID, table_.Header().SortID);
  // The stored fields only: a longer logical layout adds expression fields,
  // which carry no checks of their own.
  Word count = std::min<Word>(logicalCount_, table_.Header().FieldCount);
  for (Word n = 1; n <= count; ++n) {
    const TFieldDefinition* f = PhysicalField(n);
    if (!f) continue;
    Byte value[ValueBufferSize + 1] = {};
    bool isNull = true;
    {
      // The loop counts positions, so the flag is lowered for GetField alone and restored before a
      // check can raise.
      TRestore<bool> allowIDs(noNewRecordIDs_, false);
      GetField(false, n, buffer, value, isNull);
    }
    // The first failing check raises, in field order, with the required mark tested before the
    // limits.
    if (f->Required && isNull) RaiseError(erValueRequired, table_.FileName(), f->Name);
    // The limits are tested for a null field as well, on the bytes it holds. PutField leaves zeros
    // there, so a null Int32 with a minimum of 1 compares 0 with 1 and is refused.
    if (!f->MinValue.empty() && !CheckField(f->MinValue, feMinimum, value, *f))
      RaiseError(erBelowMinimum, table_.FileName(), f->Name);
    if (!f->MaxValue.empty() && !CheckField(f->MaxValue, feMaximum, value, *f))
      RaiseError(erAboveMaximum, table_.FileName(), f->Name);
  }
}

}  // namespace vdb
