// What the record filters and the compiled conditions need of their table
// besides its index file; the table implements it.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "engine/storage/datafileformat.h"
#include "platform/rtl/types.h"

namespace vdb {

class TIndexFile;
class TRecordFilters;

// What the filters need of their table besides its index file.
class TFilterTable {
 public:
  virtual ~TFilterTable() = default;
  virtual TIndexFile& FilterIndexFile() = 0;
  // Records in the data file, live or deleted (the bitmaps' extent).
  virtual Integer GetPhysicalRecordsUsed() = 0;
  // The stored record; its byte 0 is non-zero for a deleted record. False
  // when it was not delivered: the rebuild starts again.
  virtual bool ReadFilterRecord(Integer recordNumber, const Byte*& record) = 0;
  // Stored records from first on, read in place one after another, stride
  // bytes apart, as ReadFilterRecord would deliver them: count is how many
  // are wanted and comes back as how many the run holds. Good until the
  // next call or anything but reading happens (a callback, a write). Null
  // leaves the first to ReadFilterRecord, with count 1 when a run may start
  // at the next and 0 when no run serves now.
  virtual const Byte* FilterRecordRun(Integer /*first*/, Integer& count, size_t& /*stride*/) {
    count = 0;
    return nullptr;
  }
  // A stored field's value and NULL flag in a record.
  virtual void GetFilterField(Word fieldNumber, const Byte* record, Byte* value, bool& isNull) = 0;
  // Where GetFilterField finds a field: its null byte at offset (0 for
  // NULL) and its size value bytes behind it. False for a field read any
  // other way; conditions on it are then evaluated through GetFilterField.
  virtual bool FilterFieldSlot(Word /*fieldNumber*/, Word& /*offset*/, Byte& /*size*/) { return false; }
  virtual const TFieldDefinition* FindFilterField(Word fieldNumber) = 0;
  virtual const TFieldDefinition* FindFilterFieldByName(const std::string& name) = 0;
  // Writes a field value's key form behind the null byte at keyField.
  virtual void PrepareDataForIndex(const TFieldDefinition& field, const Byte* data, Byte* keyField,
                                   bool caseInsensitive, bool descending) = 0;
  // The key of a record for the current key.
  virtual void GetKeyValues(const Byte* record, Byte* key) = 0;
  virtual Word GetLanguageID() = 0;
  virtual Word GetSortID() = 0;
  // Records under the current range and filters.
  virtual Integer GetRecordCount() = 0;
  // The index file's range: whether one is set, its begin and end keys and
  // the sequence numbers of its first and last keys (below 1 for none).
  virtual bool RangeInEffect() = 0;
  virtual const Byte* RangeBeginKey() = 0;
  virtual const Byte* RangeEndKey() = 0;
  virtual Integer RangeFirstSequence() = 0;
  virtual Integer RangeLastSequence() = 0;
  // An exception a record callback raised while a bitmap was built; shown
  // once per rebuild (the application's handler). Without one it is dropped.
  virtual void ShowFilterException(std::exception_ptr /*error*/) {}
  // The index file recomputes its range: filters rebuild nothing meanwhile.
  virtual bool RangeUpdating() { return false; }
  // Raised while the filter bitmaps are rebuilt.
  virtual void SetRebuildingFilters(bool /*on*/) {}
  // The combined bitmap, the live records, the count or FiltersInEffect
  // changed: navigation reads them from here on.
  virtual void FilterStateChanged(const TRecordFilters& /*filters*/) {}
};

}  // namespace vdb
