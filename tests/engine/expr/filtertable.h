// A small table for the record-filter tests: records in memory in the data
// file's layout (status byte, record number, record ID, then per field a
// null byte and its stored bytes), keys in a real index file in memory, kept
// in step with every append, change and delete, and a range on the current
// key. The filter texts of the tests are written by the filter-text writer
// against a dataset with the same fields.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/filtertext.h"
#include "engine/expr/recordfilter.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdbhelpers.h"
#include "tests/engine/storage/idx_fixture.h"
#include "tests/platform/db/memdataset.h"

namespace filtertest {

using namespace vdb;

// A field value; std::nullopt is NULL.
struct Value {
  // Numbers, dates and booleans all travel as a double. Encode reads the number of a non-string
  // field without checking it, so such a field needs N() or Null(), never S().
  std::optional<double> number;
  std::optional<std::string> text;
  static Value Null() { return {}; }
  static Value N(double v) { return {v, std::nullopt}; }
  static Value S(std::string s) { return {std::nullopt, std::move(s)}; }
  bool IsNull() const { return !number && !text; }
};

// For strings, storage counts the terminator and datasetSize does not, so the two differ by one:
// 11 and 10 for Name.
struct FieldSpec {
  const char* name;
  Byte type;
  Byte storage;
  TFieldType datasetType;
  int datasetSize;
};

// ID, Name, Qty, Paid, Small, Day, Price, City.
inline const std::vector<FieldSpec>& Fields() {
  // The position in this list gives the field number, starting at 1. With a null byte before each
  // value, the fields begin at offsets 9, 14, 26, 31, 34, 37, 42 and 51, and a record takes 61
  // bytes.
  static const std::vector<FieldSpec> fields = {
      {"ID", fldInteger, 4, ftInteger, 0},   {"Name", fldString, 11, ftString, 10},
      {"Qty", fldInteger, 4, ftInteger, 0},  {"Paid", fldBoolean, 2, ftBoolean, 0},
      {"Small", fldSmallInt, 2, ftSmallint, 0}, {"Day", fldDate, 4, ftDate, 0},
      {"Price", fldFloat, 8, ftFloat, 0},    {"City", fldString, 9, ftString, 8},
  };
  return fields;
}

// One status byte, four bytes of record number and four of record ID.
constexpr int kRecordHeader = 9;

// An empty name marks the primary key; fields holds field numbers, not positions.
struct KeySpec {
  std::string name;
  std::vector<Word> fields;
  bool descending = false;
  bool caseInsensitive = false;
  bool unique = false;
};

// Record n is kept at rows[n - 1]. Rows are never removed, since Delete only marks them, so a
// record number stays good for the life of the table.
class MemTable : public TFilterTable {
 public:
  explicit MemTable(bool primaryKey = true) {
    Word offset = kRecordHeader;
    Word number = 0;
    for (const FieldSpec& f : Fields()) {
      TFieldDefinition def;
      def.FieldNumber = ++number;
      def.Name = f.name;
      def.FieldType = f.type;
      def.StorageSize = f.storage;
      def.Offset = offset;
      offset = static_cast<Word>(offset + 1 + f.storage);
      owner.fields.push_back(def);
    }
    recordSize = offset;
    index = idxtest::NewMemoryIndex(owner);
    if (primaryKey) {
      AddKey({"", {1}, false, false, true});
    } else {
      // Without a primary key ForEachKey visits nothing, so rows are stored but no key is entered
      // for them.
      index->SetNoPrimaryKey(true);
    }
    filters = std::make_unique<Spy>(*this);
  }
  ~MemTable() override {
    // The filters go first, while the index and the rows they work on still exist; members
    // declared after them would otherwise be destroyed before them.
    filters.reset();
    index.reset();
  }

  // ---- building --------------------------------------------------------------
  // Key 0 first (the primary key), then the secondary keys in order.
  void AddKey(const KeySpec& spec) {
    // This adds the definition without going over the rows, so keys belong in place before the
    // first Append.
    TKeyDefinition k;
    k.Name = spec.name;
    k.Unique = spec.unique ? 1 : 0;
    k.Descending = spec.descending ? 1 : 0;
    k.CaseInsensitive = spec.caseInsensitive ? 1 : 0;
    k.FieldCount = static_cast<Byte>(spec.fields.size());
    Word length = 0;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      k.FieldNumbers[i] = spec.fields[i];
      length = static_cast<Word>(length + 1 + Field(spec.fields[i]).StorageSize);
    }
    const bool primary = spec.name.empty();
    // A secondary key that allows duplicates ends in the four-byte record ID. On Name that makes 1
    // + 11 + 4 = 16, while the primary key on ID has 1 + 4 = 5. KeyOf has to lay out its bytes to
    // the same length.
    if (!primary && !spec.unique) length = static_cast<Word>(length + 4);
    k.KeyLength = length;
    if (primary)
      index->AddPrimaryKey(k);
    else
      index->AddSecondaryKey(k);
  }

  Integer Append(const std::vector<Value>& values) {
    std::vector<Byte> record(recordSize, 0);
    // Numbers start at 1, and the record ID is given the same value.
    const Integer n = static_cast<Integer>(rows.size()) + 1;
    const Cardinal id = static_cast<Cardinal>(n);
    std::memcpy(&record[1], &n, 4);
    std::memcpy(&record[5], &id, 4);
    Encode(record, values);
    rows.push_back(record);
    ForEachKey([&](Byte k) { index->AddIndexKey(KeyOf(rows.back(), k).data(), static_cast<Cardinal>(n)); });
    index->IncHeaderRecordCount();
    return n;
  }

  void Modify(Integer n, const std::vector<Value>& values) {
    std::vector<Byte>& record = rows[static_cast<size_t>(n - 1)];
    // The old keys are worked out from the record, so they must be removed before Encode
    // overwrites it. The system key depends only on status and record ID, which Encode leaves
    // alone, and is therefore skipped.
    ForEachKey([&](Byte k) {
      if (k != SystemKeyNumber) index->RemoveIndexKey(KeyOf(record, k).data());
    });
    // The whole row is rewritten: a value left out at the end becomes NULL rather than keeping its
    // old content.
    Encode(record, values);
    ForEachKey([&](Byte k) {
      if (k != SystemKeyNumber) index->AddIndexKey(KeyOf(record, k).data(), static_cast<Cardinal>(n));
    });
  }

  void Delete(Integer n) {
    std::vector<Byte>& record = rows[static_cast<size_t>(n - 1)];
    // All keys go while the status byte is still 0, because the system key contains it and would
    // not be found after the change. Then only the system key returns, now starting with 1. Call
    // this for live rows only, as the count drops each time.
    ForEachKey([&](Byte k) { index->RemoveIndexKey(KeyOf(record, k).data()); });
    record[0] = 1;
    if (!index->GetNoPrimaryKey()) {
      const Byte saved = index->KeyIndex();
      index->SetKeyIndex(SystemKeyNumber);
      index->AddIndexKey(KeyOf(record, SystemKeyNumber).data(), static_cast<Cardinal>(n));
      index->SetKeyIndex(saved);
    }
    index->DecHeaderRecordCount();
  }

  bool Live(Integer n) const { return rows[static_cast<size_t>(n - 1)][0] == 0; }
  const std::vector<Byte>& Record(Integer n) const { return rows[static_cast<size_t>(n - 1)]; }

  // A range on the current key over keys whose first `fields` fields equal
  // those of the begin and end records (the rest filled as a range is).
  void SetRange(const std::vector<Byte>& beginKey, const std::vector<Byte>& endKey) {
    // The range belongs to the key that is current at this moment. Its sequence numbers are
    // computed once, so after later changes to the rows ComputeRangeSequence has to be called
    // again.
    const Word length = index->CurrentKeyLength();
    rangeBegin.assign(kFilterKeySize, 0);
    rangeEnd.assign(kFilterKeySize, 0);
    std::memcpy(rangeBegin.data(), beginKey.data(), length);
    std::memcpy(rangeEnd.data(), endKey.data(), length);
    range = true;
    ComputeRangeSequence();
  }
  void CancelRange() { range = false; }
  void ComputeRangeSequence() {
    const Word length = index->CurrentKeyLength();
    const bool desc = index->CurrentKeyDescending();
    std::vector<std::vector<Byte>> keys;
    for (Integer n = 1; n <= Integer(rows.size()); ++n)
      if (Live(n)) keys.push_back(KeyOf(Record(n), index->KeyIndex()));
    first = last = 0;
    // A begin key behind the end key leaves both numbers at 0.
    if (index->CompareKeys(rangeBegin.data(), rangeEnd.data(), length, desc, nullptr) > 0) return;
    Integer below = 0, notAbove = 0;
    for (const auto& k : keys) {
      if (index->CompareKeys(k.data(), rangeBegin.data(), length, desc, nullptr) < 0) ++below;
      if (index->CompareKeys(k.data(), rangeEnd.data(), length, desc, nullptr) <= 0) ++notAbove;
    }
    // With keys 10, 20, 30, 40 and the range 20 to 30, one key lies below and three are not above,
    // so first is 2 and last is 3. For 21 to 29 first is 3 and last is 2: last before first means
    // empty. If all keys lie below the range, first is 0.
    first = below < Integer(keys.size()) ? below + 1 : 0;
    last = notAbove;
  }
  // Decides by comparing the record's own key, not by sequence number, and does not look at the
  // status byte.
  bool InRange(Integer n) {
    if (!range) return true;
    const Word length = index->CurrentKeyLength();
    const bool desc = index->CurrentKeyDescending();
    std::vector<Byte> k = KeyOf(Record(n), index->KeyIndex());
    return index->CompareKeys(k.data(), rangeBegin.data(), length, desc, nullptr) >= 0 &&
           index->CompareKeys(k.data(), rangeEnd.data(), length, desc, nullptr) <= 0;
  }

  // The key of a record for key number k, in the index's byte form.
  std::vector<Byte> KeyOf(const std::vector<Byte>& record, Byte k) const {
    TKeyDefinition def;
    index->GetKeyDefinition(k, def);
    std::vector<Byte> key(kFilterKeySize, 0);
    if (k == SystemKeyNumber) {
      key[0] = record[0] != 0 ? 1 : 0;
      Cardinal id;
      std::memcpy(&id, &record[5], 4);
      // The ID is written high byte first, so that comparing bytes orders it as a number: 258
      // becomes 0, 0, 1, 2.
      for (int i = 0; i < 4; ++i) key[1 + i] = static_cast<Byte>(id >> (24 - 8 * i));
      return key;
    }
    size_t at = 0;
    for (int i = 0; i < def.FieldCount; ++i) {
      const TFieldDefinition& f = Field(def.FieldNumbers[static_cast<size_t>(i)]);
      key[at] = record[f.Offset];
      // For NULL the value bytes stay zero, so the field part is the same in every NULL key.
      if (record[f.Offset]) FormKey(f, &record[f.Offset + 1u], &key[at], def.CaseInsensitive != 0);
      at += 1u + f.StorageSize;
    }
    // The record ID tells apart rows with equal values; it fills the four bytes that AddKey added
    // to the length.
    if (k > 0 && !def.Unique) {
      Cardinal id;
      std::memcpy(&id, &record[5], 4);
      for (int i = 0; i < 4; ++i) key[at + size_t(i)] = static_cast<Byte>(id >> (24 - 8 * i));
    }
    return key;
  }

  const TFieldDefinition& Field(Word number) const { return owner.fields[size_t(number - 1)]; }

  // ---- TFilterTable ---------------------------------------------------------
  TIndexFile& FilterIndexFile() override { return *index; }
  Integer GetPhysicalRecordsUsed() override { return static_cast<Integer>(rows.size()); }
  bool ReadFilterRecord(Integer n, const Byte*& record) override {
    // Failed reads are counted too. Setting failReads to 2 makes the next two calls return false
    // and leave `record` untouched.
    ++reads;
    if (failReads > 0) {
      --failReads;
      return false;
    }
    // Points into the stored row without copying, so a later Modify shows through it.
    record = rows[static_cast<size_t>(n - 1)].data();
    return true;
  }
  void GetFilterField(Word number, const Byte* record, Byte* value, bool& isNull) override {
    const TFieldDefinition& f = Field(number);
    isNull = record[f.Offset] == 0;
    // The bytes are copied for NULL as well, so the buffer must have room for the field's full
    // storage size.
    std::memcpy(value, record + f.Offset + 1, f.StorageSize);
  }
  const TFieldDefinition* FindFilterField(Word number) override {
    return number >= 1 && number <= owner.fields.size() ? &owner.fields[number - 1u] : nullptr;
  }
  const TFieldDefinition* FindFilterFieldByName(const std::string& name) override {
    for (const auto& f : owner.fields)
      if (strcasecmp(f.Name.c_str(), name.c_str()) == 0) return &f;
    return nullptr;
  }
  void PrepareDataForIndex(const TFieldDefinition& field, const Byte* data, Byte* keyField, bool ci,
                           bool) override {
    // Only the bytes behind the null byte are written; the caller sets keyField[0] itself.
    FormKey(field, data, keyField, ci);
  }
  void GetKeyValues(const Byte* record, Byte* key) override {
    std::vector<Byte> r(record, record + recordSize);
    std::vector<Byte> k = KeyOf(r, index->KeyIndex());
    std::memcpy(key, k.data(), index->CurrentKeyLength());
  }
  Word GetLanguageID() override { return 0; }
  Word GetSortID() override { return 0; }
  // Counts live rows, as Delete lowers it, whereas GetPhysicalRecordsUsed also includes the
  // deleted ones.
  Integer GetRecordCount() override { return static_cast<Integer>(index->GetHeaderRecordCount()); }
  bool RangeInEffect() override { return range; }
  const Byte* RangeBeginKey() override { return rangeBegin.data(); }
  const Byte* RangeEndKey() override { return rangeEnd.data(); }
  Integer RangeFirstSequence() override { return first; }
  Integer RangeLastSequence() override { return last; }
  // Errors are kept rather than rethrown, so a test can look at them afterwards.
  void ShowFilterException(std::exception_ptr error) override { shown.push_back(error); }

  // Watches the index walks: how many marked a complement (their end is the
  // highest possible key) and how many a condition's own side.
  class Spy : public TRecordFilters {
   public:
    using TRecordFilters::TRecordFilters;
    void NavigateIndexedRecords(const Byte* start, const Byte* end, std::vector<Byte>& bitmap,
                                bool& restart) override {
      const Word length = Index().CurrentKeyLength();
      // The length check matters because all_of is true for an empty range, which would count as a
      // complement.
      bool highest = length > 0 && std::all_of(end, end + length, [](Byte b) { return b == 0xFF; });
      ++(highest ? complementWalks : directWalks);
      TRecordFilters::NavigateIndexedRecords(start, end, bitmap, restart);
    }
    int complementWalks = 0;
    int directWalks = 0;
  };

  // Declared before the index, which is created over it, so that it is destroyed later.
  idxtest::FakeTable owner;
  std::unique_ptr<TIndexFile> index;
  std::unique_ptr<Spy> filters;
  std::vector<std::vector<Byte>> rows;
  size_t recordSize = 0;
  bool range = false;
  std::vector<Byte> rangeBegin, rangeEnd;
  Integer first = 0, last = 0;
  int failReads = 0;
  int reads = 0;
  std::vector<std::exception_ptr> shown;

 private:
  template <typename F>
  void ForEachKey(F f) {
    // Adding and removing act on the current key, so each key is made current before f runs and
    // the caller's choice is put back at the end. The order is primary, secondaries, then the
    // system key.
    const Byte saved = index->KeyIndex();
    if (!index->GetNoPrimaryKey()) {
      for (int k = 0; k <= index->GetKeyCount(); ++k) {
        index->SetKeyIndex(static_cast<Byte>(k));
        f(static_cast<Byte>(k));
      }
      index->SetKeyIndex(SystemKeyNumber);
      f(SystemKeyNumber);
    }
    index->SetKeyIndex(saved);
  }

  void Encode(std::vector<Byte>& record, const std::vector<Value>& values) {
    for (size_t i = 0; i < owner.fields.size(); ++i) {
      const TFieldDefinition& f = owner.fields[i];
      Byte* slot = &record[f.Offset];
      // Clearing first keeps the tail of a longer old string out of the record; FormKey copies the
      // full width, so leftovers would end up in the key.
      std::memset(slot, 0, 1u + f.StorageSize);
      const Value v = i < values.size() ? values[i] : Value::Null();
      if (v.IsNull()) continue;
      slot[0] = 1;
      switch (f.FieldType) {
        case fldString: {
          std::string s = v.text.value_or("");
          // One byte stays free for the terminator, so Name keeps at most 10 characters.
          s.resize(std::min<size_t>(s.size(), f.StorageSize - 1u));
          std::memcpy(slot + 1, s.data(), s.size());
          break;
        }
        case fldInteger:
        case fldDate: {
          Integer x = static_cast<Integer>(*v.number);
          std::memcpy(slot + 1, &x, 4);
          break;
        }
        case fldSmallInt: {
          SmallInt x = static_cast<SmallInt>(*v.number);
          std::memcpy(slot + 1, &x, 2);
          break;
        }
        case fldBoolean: {
          // Any non-zero number is stored as 1.
          Word x = *v.number != 0 ? 1 : 0;
          std::memcpy(slot + 1, &x, 2);
          break;
        }
        case fldFloat: {
          double x = *v.number;
          std::memcpy(slot + 1, &x, 8);
          break;
        }
      }
    }
  }

  // The key form of a stored value behind its null byte.
  static void FormKey(const TFieldDefinition& f, const Byte* data, Byte* keyField, bool ci) {
    // The null byte at keyField[0] is the caller's; the value starts behind it.
    Byte* out = keyField + 1;
    switch (f.FieldType) {
      case fldString:
        for (int i = 0; i < f.StorageSize; ++i) {
          Byte c = data[i];
          // Only the ASCII letters a to z are folded, 'a' (97) to 'A' (65); other bytes stay as
          // they are.
          if (ci && c >= 'a' && c <= 'z') c = static_cast<Byte>(c - 32);
          out[i] = c;
        }
        break;
      case fldInteger:
      case fldDate: {
        Integer x;
        // Copied into a local because values in a record are not aligned; ID, for one, starts at
        // byte 10.
        std::memcpy(&x, data, 4);
        FlipLongintBits(x, out);
        break;
      }
      case fldSmallInt: {
        SmallInt x;
        std::memcpy(&x, data, 2);
        FlipIntegerBits(x, out);
        break;
      }
      case fldBoolean:
      case fldWord: {
        Word x;
        std::memcpy(&x, data, 2);
        FlipWordBits(x, out);
        break;
      }
      case fldFloat: {
        double x;
        std::memcpy(&x, data, 8);
        FlipFloatBits(x, out);
        break;
      }
      default:
        std::memcpy(out, data, f.StorageSize);
    }
  }
};

// A dataset with the same fields, for writing filter texts.
inline std::unique_ptr<dbtest::TMemDataSet> FilterDataSet() {
  // Built from the same list as the table, so names and field order agree. The dataset is returned
  // open and belongs to the caller.
  std::vector<dbtest::FieldSpec> specs;
  for (const FieldSpec& f : Fields()) specs.push_back({f.name, f.datasetType, f.datasetSize});
  auto ds = std::make_unique<dbtest::TMemDataSet>(specs);
  ds->Open();
  return ds;
}

}  // namespace filtertest
