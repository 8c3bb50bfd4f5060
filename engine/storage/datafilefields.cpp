// Field access of a table: field values in record buffers with their null
// bytes, field definition lookups, expression fields, BLOB fields through
// open-BLOB handles, index keys built from records, and the record helpers
// every write uses (blank records with defaults, validity checks).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/datafile.h"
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

TDataFile::TExpressionFieldEvaluator& ExpressionEvaluator() {
  static TDataFile::TExpressionFieldEvaluator evaluator;
  return evaluator;
}

AnsiString NumberText(Word n) { return std::to_string(n); }

Comp GetComp(const Byte* p) {
  Comp v;
  std::memcpy(&v, p, 8);
  return v;
}
void PutComp(Byte* p, Comp v) { std::memcpy(p, &v, 8); }

}  // namespace

void TDataFile::SetExpressionFieldEvaluator(TExpressionFieldEvaluator evaluator) {
  ExpressionEvaluator() = std::move(evaluator);
}

Cardinal TDataFile::GetRecordID(const Byte* buffer) { return le::GetU32(buffer + RecordIdOffset); }
void TDataFile::PutRecordID(Cardinal id, Byte* buffer) { le::PutU32(buffer + RecordIdOffset, id); }
Cardinal TDataFile::GetBlobRecord(const Byte* buffer) { return le::GetU32(buffer + 1); }

// --- definitions ---------------------------------------------------------------------

void TDataFile::GetFieldDefinitionByIndex(bool logical, Word fieldNo, TFieldDefinition& definition) {
  const TFieldDefinition* f = logical ? LogicalField(fieldNo) : PhysicalField(fieldNo);
  if (!f) RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
  definition = *f;
}

void TDataFile::GetFieldDefinitionByNumber(bool logical, Word fieldNo, TFieldDefinition& definition) {
  const std::vector<TFieldDefinition>& list = logical ? logical_ : physical_;
  size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
  for (size_t i = 0; i < count; ++i) {
    if (list[i].FieldNumber == fieldNo) {
      definition = list[i];
      return;
    }
  }
  RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
}

void TDataFile::GetFieldDefinition(bool logical, Word fieldNo, TFieldDefinition& definition) {
  if (noNewRecordIDs_) GetFieldDefinitionByNumber(logical, fieldNo, definition);
  else GetFieldDefinitionByIndex(logical, fieldNo, definition);
}

const TFieldDefinition& TDataFile::FieldDefinitionAt(bool logical, Word fieldNo) {
  if (noNewRecordIDs_) {
    const std::vector<TFieldDefinition>& list = logical ? logical_ : physical_;
    const size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
    for (size_t i = 0; i < count; ++i)
      if (list[i].FieldNumber == fieldNo) return list[i];
    RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
  }
  const TFieldDefinition* f = logical ? LogicalField(fieldNo) : PhysicalField(fieldNo);
  if (!f) RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
  return *f;
}

void TDataFile::GetFieldDefinitionByName(bool logical, const AnsiString& name, TFieldDefinition& definition) {
  const std::vector<TFieldDefinition>& list = logical ? logical_ : physical_;
  size_t count = logical ? std::min<size_t>(logicalCount_, list.size()) : list.size();
  for (size_t i = 0; i < count; ++i) {
    if (AnsiSameText(list[i].Name, name)) {
      definition = list[i];
      return;
    }
  }
  RaiseError(erInvalidField, FileName(), name);
}

void TDataFile::GetFieldDefinitionFromArray(Word fieldNo, Word count, const TFieldDefinition* definitions,
                                            TFieldDefinition& definition) {
  for (Word i = 0; i < count; ++i) {
    if (definitions[i].FieldNumber == fieldNo) {
      definition = definitions[i];
      return;
    }
  }
  RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
}

void TDataFile::UpdateFieldDefinition(Word fieldNo, const TFieldDefinition& definition) {
  if (!Exclusive()) RaiseTable(erNeedExclusive);
  if (ReadOnly()) RaiseTable(erAccessDenied);
  if (fieldNo < 1 || fieldNo > logicalCount_) RaiseError(erInvalidField, FileName(), NumberText(fieldNo));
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
  if (TFieldDefinition* f = LogicalField(fieldNo)) apply(*f);
  if (TFieldDefinition* f = PhysicalField(fieldNo)) apply(*f);
  flags_.HasValidityChecks = GetFieldFlags(physical_).HasValidityChecks;
  flags_.HasDefaults = GetFieldFlags(physical_).HasDefaults;
}

void TDataFile::UpdateFieldSize(TFieldDefinition& definition) {
  definition.StorageSize = FieldStorageSize(definition.FieldType, definition.DeclaredSize);
}

void TDataFile::UpdateFieldDecimals(TFieldDefinition& definition) {
  definition.StorageDecimals = definition.FieldType == etBCD ? definition.DeclaredDecimals : 0;
}

void TDataFile::GetKeyFields(Byte keyNo, std::array<Word, MaxKeyFields>& fieldNumbers) const {
  TKeyDefinition k;
  index_->GetKeyDefinition(keyNo, k);
  fieldNumbers = k.FieldNumbers;
}

// --- field values ----------------------------------------------------------------------
//
// A record buffer holds each field as a null byte (1 = has a value) followed
// by its storage bytes; an auto-increment field is the record ID at offset 5
// and has no null byte.

namespace {

// The definition a field number names, raising erInvalidField.
const TFieldDefinition& ResolveField(TDataFile& table, bool logical, Word fieldNo) {
  const TFieldDefinition* f = nullptr;
  if (table.NoNewRecordIDs()) {
    int count = logical ? table.LogicalFieldCount() : table.FieldCount();
    for (int i = 1; i <= count && !f; ++i) {
      const TFieldDefinition* c = logical ? table.LogicalField(i) : table.PhysicalField(i);
      if (c && c->FieldNumber == fieldNo) f = c;
    }
  } else {
    f = logical ? table.LogicalField(fieldNo) : table.PhysicalField(fieldNo);
  }
  if (!f) RaiseError(erInvalidField, table.FileName(), NumberText(fieldNo));
  // A field outside the record buffer can only come from a damaged header.
  if (static_cast<Cardinal>(f->Offset) + 1 + f->StorageSize > table.RecordBufferSize() && !f->IsAutoIncrement())
    RaiseError(erInvalidField, table.FileName(), f->Name);
  return *f;
}

// The position of a definition in its list (for the BLOB file, which
// names the fields of the BLOBs it holds by position).
Word PositionOf(TDataFile& table, bool logical, const TFieldDefinition& f) {
  int count = logical ? table.LogicalFieldCount() : table.FieldCount();
  for (int i = 1; i <= count; ++i)
    if ((logical ? table.LogicalField(i) : table.PhysicalField(i)) == &f) return static_cast<Word>(i);
  return 0;
}

}  // namespace

Integer TDataFile::BlobHandleOf(const Byte* reference) {
  const Integer value = static_cast<Integer>(le::GetU32(reference));
  return value < 0 && value != INT32_MIN ? -value : 0;
}

void TDataFile::GetField(bool logical, Word fieldNo, const Byte* record, Byte* fieldBuffer, bool& isNull) {
  const TFieldDefinition& f = ResolveField(*this, logical, fieldNo);
  isNull = true;
  if (f.IsAutoIncrement()) {
    isNull = false;
  } else if (f.FieldType == etBlob) {
    isNull = record[f.Offset] == 0;
    const Integer handle = BlobHandleOf(record + f.Offset + 1);
    // Only a handle the BLOB file knows is looked at; anything else falls
    // back to the null byte.
    Integer size = 0;
    if (handle > 0 && blob_->ValidBlobBufferHandle(handle) && blob_->GetBlobBufferSize(handle, size) == 0)
      isNull = size == 0;
  } else {
    isNull = record[f.Offset] == 0;
  }
  if (fieldBuffer) CopyFieldValue(record, f.Offset, f.StorageSize, f.IsAutoIncrement(), fieldBuffer);
}

void TDataFile::PutField(bool logical, Word fieldNo, Byte* record, const Byte* fieldBuffer, bool calculating) {
  const TFieldDefinition& f = ResolveField(*this, logical, fieldNo);
  if (f.IsExpression && !calculating) return;
  const Word size = f.StorageSize;
  if (fieldBuffer) {
    Byte work[ValueBufferSize + 1] = {};
    // A text ends at its terminator: nothing behind it is read or kept.
    size_t take = f.IsAutoIncrement() ? 4 : std::min<size_t>(size, ValueBufferSize);
    if (f.FieldType == etString) take = strnlen(reinterpret_cast<const char*>(fieldBuffer), take);
    std::memcpy(work, fieldBuffer, take);
    switch (f.FieldType) {
      case etString: {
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
        if (value < 0) {
          Integer blobSize = 0;
          has = handle > 0 && blob_->ValidBlobBufferHandle(handle) && blob_->GetBlobBufferSize(handle, blobSize) == 0 &&
                blobSize > 0;
        } else {
          has = value != 0;
        }
        record[f.Offset] = has ? 1 : 0;
        std::memcpy(record + f.Offset + 1, work, 4);
        break;
      }
      case etBoolean: {
        if (le::GetU16(work) > 1) le::PutU16(work, 1);
        record[f.Offset] = 1;
        std::memcpy(record + f.Offset + 1, work, size);
        break;
      }
      default:
        if (f.IsAutoIncrement()) {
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
  if (!f.IsExpression) CalculateExpressionFields(record);
}

void TDataFile::CalculateExpressionFields(TRecord* record) {
  if (record) CalculateExpressionFields(record->GetRecordBufferPtr());
}

void TDataFile::CalculateExpressionFields(Byte* record) {
  if (!flags_.HasExpressionFields || !ExpressionEvaluator()) return;
  for (Word n = 1; n <= logicalCount_; ++n) {
    const TFieldDefinition* f = LogicalField(n);
    if (!f || !f->IsExpression || !f->Expression) continue;
    Byte value[ValueBufferSize + 1] = {};
    bool has = ExpressionEvaluator()(*this, *f, record, value);
    // The position, not the field number: the layout is addressed as a list.
    TRestore<bool> allowIDs(noNewRecordIDs_, false);
    PutField(true, n, record, has ? value : nullptr, true);
  }
}

// --- keys ---------------------------------------------------------------------------------

void TDataFile::PrepareDataForIndex(const TFieldDefinition& definition, const Byte* fieldData, Byte* keyField,
                                    bool caseInsensitive, bool descending) {
  Byte* out = keyField + 1;
  const Word size = definition.StorageSize;
  switch (definition.FieldType) {
    case etString: {
      // The text up to its terminator, never beyond its own slot.
      char text[ValueBufferSize + 1] = {};
      std::memcpy(text, fieldData, std::min<int>(size, ValueBufferSize));
      if (size > 0) text[size - 1] = 0;
      if (header_.LanguageID == 0 && header_.SortID == 0) {
        if (caseInsensitive)
          for (char* c = text; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
      } else if (caseInsensitive) {
        char upper[ValueBufferSize + 2] = {};
        BuildUpperString(header_.LanguageID, header_.SortID, text, upper);
        std::memcpy(text, upper, sizeof(text) - 1);
        if (size > 0) text[size - 1] = 0;
      }
      std::memset(out, 0, size);
      std::memcpy(out, text, std::strlen(text));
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
  if (header_.LanguageID == 0 && descending)
    FlipBuffer(keyField, definition.FieldType == etString ? size : static_cast<Word>(size + 1));
}

void TDataFile::GetKeyValues(const Byte* record, Byte* keyBuffer, const TKeyDefinition* definition,
                             const Byte* idRecord) {
  if (!definition) definition = &index_->KeyDefinition(index_->KeyIndex());
  const Word keyLength = std::min<Word>(definition->KeyLength, MaxKeyLength);
  std::memset(keyBuffer, 0, keyLength);
  Word at = 0;
  for (int i = 0; i < definition->FieldCount && i < MaxKeyFields; ++i) {
    const TFieldDefinition* f = FindPhysicalField(definition->FieldNumbers[static_cast<size_t>(i)]);
    if (!f) RaiseError(erInvalidIndexField, FileName(), NumberText(definition->FieldNumbers[static_cast<size_t>(i)]));
    if (at + 1 + f->StorageSize > keyLength) RaiseTable(erInvalidKeySize);
    Byte value[ValueBufferSize + 1] = {};
    if (f->IsAutoIncrement()) {
      // The record ID: always a value.
      std::memcpy(value, record + RecordIdOffset, 4);
      keyBuffer[at] = 1;
    } else {
      std::memcpy(value, record + f->Offset + 1, f->StorageSize);
      keyBuffer[at] = record[f->Offset] != 0 ? 1 : 0;
    }
    bool fieldDescending = definition->Descending ? false : definition->FieldDescending[static_cast<size_t>(i)] != 0;
    PrepareDataForIndex(*f, value, keyBuffer + at, definition->CaseInsensitive != 0, fieldDescending);
    at = static_cast<Word>(at + f->StorageSize + 1);
  }
  if (index_->KeyIndex() > 0 && index_->KeyIndex() != PhysicalOrderKey && !definition->Unique) {
    if (at + 4 > keyLength) RaiseTable(erInvalidKeySize);
    FlipLongintBits(static_cast<Integer>(GetRecordID(idRecord ? idRecord : record)), keyBuffer + at);
  }
}

void TDataFile::GetDeletedKeyValues(const Byte* record, Byte* keyBuffer, const Byte* idRecord) {
  Word length = std::max<Word>(index_->CurrentKeyLength(), SystemKeyLength);
  std::memset(keyBuffer, 0, std::min<Word>(length, MaxKeyLength));
  keyBuffer[0] = record[0];
  FlipLongintBits(static_cast<Integer>(GetRecordID(idRecord ? idRecord : record)), keyBuffer + 1);
}

// --- BLOB fields --------------------------------------------------------------------------

namespace {

struct TBlobField {
  const TFieldDefinition* field = nullptr;
  Word status = 0;
  Integer handle = 0;  // the open handle, 0 when the field holds none
};

TBlobField LookupBlob(TDataFile& table, bool logical, Word fieldNo, const Byte* record) {
  TBlobField b;
  b.field = &ResolveField(table, logical, fieldNo);
  if (b.field->FieldType != etBlob) {
    b.status = erInvalidBlobField;
    return b;
  }
  const Integer handle = TDataFile::BlobHandleOf(record + b.field->Offset + 1);
  if (handle > 0 && table.HasBlobFields() && table.BlobFile().ValidBlobBufferHandle(handle)) b.handle = handle;
  return b;
}

// Before a BLOB of a record is read for a caller's copy of the record:
// when another process changed the record since the copy was read, the
// BLOB read now is of the new version, so the copy takes the new version's
// fields too (the BLOB fields that are open in it keep their handles), and
// the caller has one version of the record, fields and BLOBs alike. The
// caller holds the read lock from here to the end of the BLOB's read. A
// copy this table may have changed itself (a record it holds locked, or a
// transaction or a table lock) stays as it is.
constexpr Byte BlobModeReadWrite = 2;

void TakeRecordVersionOfBlob(TDataFile& table, Byte* record) {
  const Integer n = static_cast<Integer>(TDataFile::GetBlobRecord(record));
  if (n < 1 || static_cast<Cardinal>(n) >= table.Header().NextRecordNumber) return;
  if (table.TransactionLocked() || table.TableLocked() || table.CheckForRecordWriteLock(n)) return;
  TRecord* r = nullptr;
  if (!table.GetRecord(n, false, false, ReadForward, r) || !r) return;
  const Byte* now = r->GetRecordBufferPtr();
  const size_t size = table.PhysicalRecordSize();
  bool same = now[0] != 0;  // deleted since: left to the BLOB's own checks
  std::vector<std::pair<size_t, Cardinal>> handles;
  for (Word f = 1; f <= table.GetPhysicalFieldCount(); ++f) {
    const TFieldDefinition* field = table.PhysicalField(f);
    if (field && field->FieldType == etBlob && TDataFile::BlobHandleOf(record + field->Offset + 1) > 0)
      handles.push_back({static_cast<size_t>(field->Offset) + 1, le::GetU32(record + field->Offset + 1)});
  }
  for (size_t at = 0; !same && at < size;) {
    auto open = std::find_if(handles.begin(), handles.end(), [at](const auto& h) { return h.first == at; });
    if (open != handles.end()) {
      at += 4;
      continue;
    }
    if (record[at] != now[at]) break;
    if (++at == size) same = true;
  }
  if (!same) {
    std::memcpy(record, now, table.LogicalRecordSize());
    for (const auto& [at, value] : handles) le::PutU32(record + at, value);
  }
  table.PutRecord(r);
}

}  // namespace

bool TDataFile::ValidBlobHandle(bool logical, Word fieldNo, const Byte* record) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  return b.status == 0 && b.handle != 0;
}

Word TDataFile::OpenBlob(bool logical, Word fieldNo, Byte* record, Byte mode) {
  // The read lock is released at the end unless the caller held it: the
  // one strict change detection takes first, and the one reading a block
  // from the file takes on the way.
  // A BLOB opened to be read is read whole here, under one read lock with
  // the version of its record.
  const bool held = ReadLocked();
  const bool reading = mode != BlobModeReadWrite && locks_.LocksActive();
  if ((strictChangeDetection_ || reading) && !ReadLocked()) ReadLockDataFile();
  const bool locked = !held;
  Word result = 0;
  try {
    if (reading && ReadLocked()) TakeRecordVersionOfBlob(*this, record);
    TBlobField b = LookupBlob(*this, logical, fieldNo, record);
    if (b.status != 0) {
      result = b.status;
    } else if (b.handle == 0) {
      Integer value = static_cast<Integer>(le::GetU32(record + b.field->Offset + 1));
      if (value < 0 || !HasBlobFields() || !blob_->IsOpen()) {
        result = erInvalidBlobOffset;
      } else {
        Integer handle = PositionOf(*this, logical, *b.field);
        result = blob_->OpenBlobBuffer(static_cast<Cardinal>(value), handle, mode, GetBlobRecord(record));
        if (result == 0) {
          Byte negated[4];
          le::PutU32(negated, static_cast<Cardinal>(-handle));
          PutField(logical, fieldNo, record, negated, false);
        }
      }
    }
  } catch (...) {
    if (locked && ReadLocked()) ReadUnlockDataFile();
    throw;
  }
  if (locked && ReadLocked()) ReadUnlockDataFile();
  return result;
}

Word TDataFile::FreeBlob(bool logical, Word fieldNo, Byte* record) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  Integer handle = b.handle;
  Word result = blob_->FreeBlobBuffer(handle);
  if (result == 0) {
    Byte stored[4];
    le::PutU32(stored, static_cast<Cardinal>(handle));
    PutField(logical, fieldNo, record, stored, false);
  }
  return result;
}

Word TDataFile::GetBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, Byte* buffer, Integer length,
                        Integer& bytesRead) {
  bytesRead = 0;
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->GetBlobBuffer(b.handle, offset, buffer, length, bytesRead);
}

Word TDataFile::PutBlob(bool logical, Word fieldNo, const Byte* record, Integer offset, const Byte* buffer,
                        Integer length) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->PutBlobBuffer(b.handle, offset, buffer, length);
}

Word TDataFile::TruncateBlob(bool logical, Word fieldNo, const Byte* record, Integer length) {
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->TruncateBlobBuffer(b.handle, length);
}

Word TDataFile::GetBlobSize(bool logical, Word fieldNo, const Byte* record, Integer& size) {
  size = 0;
  TBlobField b = LookupBlob(*this, logical, fieldNo, record);
  if (b.status != 0) return b.status;
  if (b.handle == 0) return erInvalidBlobHandle;
  return blob_->GetBlobBufferSize(b.handle, size);
}

void TDataFile::ClearBlobs() {
  if (!current_) return;
  Byte* record = current_->GetRecordBufferPtr();
  for (Word n = 1; n <= header_.FieldCount; ++n) {
    const TFieldDefinition* f = PhysicalField(n);
    if (!f || f->FieldType != etBlob || f->IsExpression) continue;
    Word result = OpenBlob(false, n, record, 2);
    if (result == 0) result = TruncateBlob(false, n, record, 0);
    if (result != 0) RaiseTable(result);
  }
}

void TDataFile::FreeBlobs() {
  if (HasBlobFields()) blob_->FreeBlobBuffers();
}

void TDataFile::UpdateBlobOffsets(bool flag, Byte* record) {
  if (HasBlobFields()) blob_->UpdateBlobOffsets(flag, record);
}

// --- blank records and validity ----------------------------------------------------------------

namespace {

bool IsKeyword(const AnsiString& text, const char* word) { return SameText(text, word); }

// The date-time a date, time or timestamp text stands for; the keywords
// give the current moment.
TDateTime ReadDateTimeText(const AnsiString& text, Byte type) {
  if (type == etDate) return IsKeyword(text, "DATE") ? Date() : StrToDate(text);
  if (type == etTime) return IsKeyword(text, "TIME") ? Time() : StrToTime(text);
  if (IsKeyword(text, "NOW")) return Now();
  if (IsKeyword(text, "DATE")) return Date();
  if (IsKeyword(text, "TIME")) return Time();
  return StrToDateTime(text);
}

// The stored bytes of a default text; false when the type takes none.
bool DefaultValue(const AnsiString& text, const TFieldDefinition& f, Byte* value) {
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
      PutComp(value, CurrToComp(StrToCurr(text), f.StorageDecimals));
      return true;
    default:
      return true;  // the zero value
  }
}

}  // namespace

void TDataFile::InitRecord(Byte* buffer) {
  std::memset(buffer, 0, LogicalRecordSize());
  if (!flags_.HasDefaults) return;
  TLanguageSettingsScope scope(header_.LanguageID, header_.SortID);
  for (Word n = 1; n <= logicalCount_; ++n) {
    const TFieldDefinition* f = LogicalField(n);
    if (!f || f->DefaultValue.empty()) continue;
    Byte value[ValueBufferSize + 1] = {};
    try {
      DefaultValue(f->DefaultValue, *f, value);
    } catch (const EVDBEngineError&) {
      throw;
    } catch (const Exception&) {
      // A default that no longer reads (a file from elsewhere) is a bad
      // validity check of that field, not a crash of the caller.
      RaiseError(erInvalidValidityCheck, FileName(), f->Name);
    }
    TRestore<bool> allowIDs(noNewRecordIDs_, false);
    PutField(true, n, buffer, value, false);
  }
}

bool TDataFile::CheckField(const AnsiString& text, TFieldCheck kind, const Byte* fieldData,
                           const TFieldDefinition& definition) {
  int c = 0;
  try {
    switch (definition.FieldType) {
      case etString: {
        char value[ValueBufferSize + 1] = {};
        std::memcpy(value, fieldData, std::min<int>(definition.StorageSize, ValueBufferSize));
        c = CompareStrings(header_.LanguageID, header_.SortID, value, text.c_str(), 0, false);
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
        return true;
    }
  } catch (const EVDBEngineError&) {
    throw;
  } catch (const Exception&) {
    RaiseError(erInvalidValidityCheck, FileName(), definition.Name);
  }
  return kind == feMinimum ? c >= 0 : c <= 0;
}

void TDataFile::CheckRecordValidity(const Byte* buffer) {
  if (!flags_.HasValidityChecks) return;
  TLanguageSettingsScope scope(header_.LanguageID, header_.SortID);
  // The stored fields only: a longer logical layout adds expression fields,
  // which carry no checks of their own.
  Word count = std::min<Word>(logicalCount_, header_.FieldCount);
  for (Word n = 1; n <= count; ++n) {
    const TFieldDefinition* f = PhysicalField(n);
    if (!f) continue;
    Byte value[ValueBufferSize + 1] = {};
    bool isNull = true;
    {
      TRestore<bool> allowIDs(noNewRecordIDs_, false);
      GetField(false, n, buffer, value, isNull);
    }
    if (f->Required && isNull) RaiseError(erValueRequired, FileName(), f->Name);
    if (!f->MinValue.empty() && !CheckField(f->MinValue, feMinimum, value, *f))
      RaiseError(erBelowMinimum, FileName(), f->Name);
    if (!f->MaxValue.empty() && !CheckField(f->MaxValue, feMaximum, value, *f))
      RaiseError(erAboveMaximum, FileName(), f->Name);
  }
}

}  // namespace vdb
