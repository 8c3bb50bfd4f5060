// The record layout of one open table (tablelayout.cpp): its field
// definitions, the values of fields in record buffers and the index keys
// built from records. TDataFile owns one TTableLayout and forwards its
// field access members to it. The layout sees the table through its context
// (tablecontext.h: the name for errors, the header, the index file's keys
// and the BLOB file's open buffers) and is told the record sizes it lays
// out and whether new record IDs are handed out; it calls nothing of the
// table.
//
// A record buffer holds the stored record (the data file's bytes: deleted
// flag, record number, record ID from offset 5, then each stored field as a
// null byte, 1 when it has a value, followed by its storage bytes) and
// behind it the expression fields, computed and never stored. Invariants:
//   - the stored definitions are the data file's, in their order; their
//     flags (validity checks, defaults, expression fields) are derived from
//     them whenever they change;
//   - the logical layout is the stored fields followed by expression
//     fields in definition order, each expression field placed behind the
//     record; only the first LogicalFieldCount() of them are in use;
//   - fields are numbered from 1 in the stored list (logical false) or in
//     the logical layout; while no new record IDs are handed out (a
//     restructure copying records) the number is the field's own field
//     number instead; a number that names no field, or a field that lies
//     outside the record buffer (a damaged header), raises erInvalidField;
//   - an auto-increment field is the record ID at offset 5 and has no null
//     byte; a BLOB field holds a block offset, or an open BLOB's handle
//     stored negated;
//   - a key holds per key field a has-value byte and the field's key form,
//     whose plain byte order is the order of the values (text by the
//     table's language when it has one); a non-unique secondary key ends
//     with the record ID.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "engine/storage/datafileformat.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/tablecontext.h"
#include "platform/rtl/types.h"

namespace vdb {

class TDataFile;

class TTableLayout {
 public:
  // noNewRecordIDs: the table's flag that no new record IDs are handed out
  // (a restructure copying records), which field numbering follows; the
  // evaluated table is what the expression field evaluator is given (none:
  // expression fields keep what they hold).
  TTableLayout(const TTableContext& table, bool& noNewRecordIDs, TDataFile* evaluated)
      : table_(table), noNewRecordIDs_(noNewRecordIDs), evaluated_(evaluated) {}
  TTableLayout(const TTableLayout&) = delete;
  TTableLayout& operator=(const TTableLayout&) = delete;

  // --- the definitions ----------------------------------------------------------------
  // Numbered from 1; null outside 1..count.
  TFieldDefinition* PhysicalField(int n);
  TFieldDefinition* LogicalField(int n);
  const std::vector<TFieldDefinition>& PhysicalFields() const { return physical_; }
  const std::vector<TFieldDefinition>& LogicalFields() const { return Logical(); }
  Word LogicalFieldCount() const { return logicalCount_; }
  const TFieldFlags& Flags() const { return flags_; }
  // The stored field with this field number; null when there is none.
  const TFieldDefinition* FindPhysicalField(Word fieldNumber) const;
  // The logical record size and the bytes of a record buffer, as the table
  // last laid its records out.
  void SetRecordSizes(Cardinal logical, Cardinal buffer) {
    logicalSize_ = logical;
    bufferSize_ = buffer;
  }
  // The stored definitions as the data file holds them; the logical layout
  // is laid out again afterwards (LayOutFromStored).
  void SetStoredFields(std::vector<TFieldDefinition> fields);
  // The stored definitions to be changed in place (creation, repair,
  // restructure); the logical layout keeps what it was laid out as.
  std::vector<TFieldDefinition>& StoredFieldsToChange();
  void Clear();
  void ClearLogical();
  void SetLogicalCount(Word count) { logicalCount_ = count; }
  // The logical layout as the stored fields with their expression fields
  // placed from recordSize on: the bytes a record buffer needs (at least
  // extent).
  Cardinal LayOutFromStored(Cardinal recordSize, Cardinal extent);
  // The logical layout as the first count of definitions, expression fields
  // placed from recordSize + expressionLength on (which grows by them): the
  // bytes a record buffer needs. Raises erMaxRecordSize.
  Cardinal LayOut(Word count, std::span<const TFieldDefinition> definitions, Word recordSize,
                  Word& expressionLength);
  // The count expression of a query's result: the logical field behind the
  // last one in use, taken in and out.
  void AddCountExpression();
  void RemoveCountExpression();

  // --- definitions looked up ----------------------------------------------------------
  void GetFieldDefinition(bool logical, Word fieldNo, TFieldDefinition& definition);
  // The definition GetFieldDefinition copies out, read in place; good until
  // the definitions change or the table closes.
  const TFieldDefinition& FieldDefinitionAt(bool logical, Word fieldNo);
  void GetFieldDefinitionByIndex(bool logical, Word fieldNo, TFieldDefinition& definition);
  void GetFieldDefinitionByNumber(bool logical, Word fieldNo, TFieldDefinition& definition);
  void GetFieldDefinitionByName(bool logical, const AnsiString& name, TFieldDefinition& definition);
  void GetFieldDefinitionFromArray(Word fieldNo, Word count, const TFieldDefinition* definitions,
                                   TFieldDefinition& definition);
  // The definition a field number names, raising erInvalidField.
  const TFieldDefinition& ResolveField(bool logical, Word fieldNo);
  // The position of a definition in its list (for the BLOB file, which
  // names the fields of the BLOBs it holds by position).
  Word PositionOf(bool logical, const TFieldDefinition& f);
  // Replaces the descriptive parts of a field (number, name, subtype,
  // description, required, minimum, maximum, default); exclusive and
  // writable tables only.
  void UpdateFieldDefinition(Word fieldNo, const TFieldDefinition& definition);
  // Storage size and decimals from the type and the declared size.
  static void UpdateFieldSize(TFieldDefinition& definition);
  static void UpdateFieldDecimals(TFieldDefinition& definition);
  void GetKeyFields(Byte keyNo, std::array<Word, MaxKeyFields>& fieldNumbers) const;

  // --- field values -------------------------------------------------------------------
  void GetField(bool logical, Word fieldNo, const Byte* record, Byte* fieldBuffer, bool& isNull);
  // The value GetField copies out of a record for a field that is not a BLOB:
  // its `size` stored bytes behind the null byte at `offset`, or for an
  // automatic number the record ID, widened with zeros to `size`.
  static void CopyFieldValue(const Byte* record, Word offset, Word size, bool recordId, Byte* into) {
    if (recordId) {
      std::memset(into, 0, size);
      std::memcpy(into, record + RecordIdOffset, size < 4 ? size : 4);
      return;
    }
    // Values are short: a call on the library's copy costs less than the
    // string instruction the compiler inlines for a length it knows no more
    // of than that it fits a Word.
    size_t count = size;
    asm("" : "+r"(count));
    std::memcpy(into, record + offset + 1, count);
  }
  // A null fieldBuffer makes the field null. An expression field is written
  // only when calculating.
  void PutField(bool logical, Word fieldNo, Byte* record, const Byte* fieldBuffer, bool calculating = false);
  void CalculateExpressionFields(Byte* record);
  // Evaluates an expression field's parsed expression (TFieldDefinition::
  // Expression) against a record into `value` (251 zeroed bytes); false
  // means the result is null. The expression layer installs it; without one
  // expression fields keep what they hold.
  using TExpressionFieldEvaluator =
      std::function<bool(TDataFile& table, const TFieldDefinition& field, const Byte* record, Byte* value)>;
  static void SetExpressionFieldEvaluator(TExpressionFieldEvaluator evaluator);
  // Record ID (offset 5) and record number (offset 1) of a record buffer.
  static Cardinal GetRecordID(const Byte* buffer);
  static void PutRecordID(Cardinal id, Byte* buffer);
  static Cardinal GetBlobRecord(const Byte* buffer);
  // The open BLOB handle a field's stored reference holds (handles are
  // stored negated), 0 when it holds a block offset. The most negative value
  // has no positive counterpart and stands only in a damaged record: no
  // handle either.
  static Integer BlobHandleOf(const Byte* reference);

  // --- keys ----------------------------------------------------------------------------
  // The key of `record` under `definition` (the current key's when null):
  // per key field a has-value byte and the field's key form; a non-unique
  // secondary key ends with the record ID of `idRecord` (of `record` when
  // null). The buffer holds MaxKeyLength bytes.
  void GetKeyValues(const Byte* record, Byte* keyBuffer, const TKeyDefinition* definition = nullptr,
                    const Byte* idRecord = nullptr);
  // The system-key entry: deleted flag and record ID.
  void GetDeletedKeyValues(const Byte* record, Byte* keyBuffer, const Byte* idRecord = nullptr);
  // One field's key form, written behind its has-value byte at keyField.
  void PrepareDataForIndex(const TFieldDefinition& definition, const Byte* fieldData, Byte* keyField,
                           bool caseInsensitive, bool descending);

  // --- blank records and validity ---------------------------------------------------------
  // A blank record with the fields' default values.
  void InitRecord(Byte* buffer);
  // Raises the first required, minimum or maximum failure of the record.
  void CheckRecordValidity(const Byte* buffer);
  enum TFieldCheck : Byte { feMinimum, feMaximum };
  // True when the stored value satisfies the minimum or maximum text.
  bool CheckField(const AnsiString& text, TFieldCheck kind, const Byte* fieldData, const TFieldDefinition& definition);

 private:
  friend class TDataFileInternals;

  const std::vector<TFieldDefinition>& Logical() const { return logicalIsPhysical_ ? physical_ : logical_; }
  std::vector<TFieldDefinition>& Logical() { return logicalIsPhysical_ ? physical_ : logical_; }

  const TTableContext& table_;
  bool& noNewRecordIDs_;
  TDataFile* evaluated_;
  Cardinal logicalSize_ = 0;
  Cardinal bufferSize_ = 0;
  std::vector<TFieldDefinition> physical_;
  std::vector<TFieldDefinition> logical_;
  // The logical layout is the stored one itself (a table without expression
  // fields, as opened): logical_ is not filled with a copy of it.
  bool logicalIsPhysical_ = false;
  Word logicalCount_ = 0;
  TFieldFlags flags_;
};

}  // namespace vdb
