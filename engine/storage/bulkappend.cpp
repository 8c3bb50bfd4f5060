#include "engine/storage/bulkappend.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "engine/storage/datafileformat.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {

namespace {

// Puts the record ID of `record` into `key` as GetKeyValues puts an
// auto-increment field of a key: marked as a value, in the field's key form.
void PutRecordIdPart(TDataFile& t, const TFieldDefinition& field, const Byte* record, Byte* key, bool caseInsensitive,
                     bool descending) {
  Byte id[8] = {};
  std::memcpy(id, record + RecordIdOffset, 4);
  key[0] = 1;
  t.PrepareDataForIndex(field, id, key, caseInsensitive, descending);
}
}  // namespace

void TBulkAppend::TKeyStore::Init(Word length) {
  // Blocks of the size the buffer pools' slabs have, handed on between
  // them (see TBufferPool::TakeBlock): one key is never longer.
  constexpr size_t BlockBytes = TBufferPool::BlockBytes;
  static_assert(BlockBytes >= MaxKeyLength);
  length_ = std::max<size_t>(length, 1);
  perBlock_ = std::max<size_t>(BlockBytes / length_, 1);
  Clear();
}

void TBulkAppend::TKeyStore::Append(const Byte* key) {
  if (count_ == blocks_.size() * perBlock_) {
    std::unique_ptr<Byte[], TGiveBack> block(static_cast<Byte*>(TBufferPool::TakeBlock(TBufferPool::BlockBytes)));
    blocks_.push_back(std::move(block));
  }
  std::memcpy(blocks_[count_ / perBlock_].get() + (count_ % perBlock_) * length_, key, length_);
  ++count_;
}

TBulkAppend::TBulkAppend(TDataFile& table, size_t expected) : table_(table) {
  TDataFile& t = table_;
  TIndexFile& index = *t.index_;
  bulk_ = t.IsOpen() && t.Exclusive() && !t.ReadOnly() && !t.transaction_.Active() && index.IsOpen() &&
          t.NoKeyViolationCheck && !t.noNewRecordIDs_ && !t.HasBlobFields() && !t.HasValidityChecks() &&
          !t.GetFiltersInEffect() && !t.GetRangeInEffect() && t.header_.NextRecordNumber == 1 &&
          t.header_.FreeRecordHead == 0 && index.GetHeaderRecordCount() == 0;
  if (!bulk_) return;
  // The trees every append maintains: the primary key and the system key
  // when the table has a primary key, and every secondary key.
  std::vector<Byte> numbers;
  if (!index.GetNoPrimaryKey()) numbers.push_back(0);
  for (Byte k = 1; k <= index.GetKeyCount(); ++k) numbers.push_back(k);
  if (!index.GetNoPrimaryKey()) numbers.push_back(SystemKeyNumber);
  const Byte savedKey = index.KeyIndex();
  trees_.reserve(numbers.size());
  for (Byte k : numbers) {
    index.SetKeyIndex(k);
    if (index.GetRootPtr() != 0) bulk_ = false;
    trees_.emplace_back();
    trees_.back().keyNumber = k;
    trees_.back().length = index.CurrentKeyLength();
    trees_.back().keys.Init(index.CurrentKeyLength());
    TKeyDefinition& definition = trees_.back().definition;
    index.GetKeyDefinition(k, definition);
    trees_.back().descending = index.CurrentKeyDescending();
    trees_.back().inPlace = k == SystemKeyNumber || (k == 0 && definition.Unique != 0);
    const TFieldDefinition* field =
        definition.FieldCount == 1 ? t.FindPhysicalField(definition.FieldNumbers[0]) : nullptr;
    trees_.back().risesWithID =
        !index.CurrentKeyDescending() &&
        (k == SystemKeyNumber || (field && field->IsAutoIncrement() && definition.FieldDescending[0] == 0));
    // As GetKeyValues makes it for a unique key of that field alone.
    if (trees_.back().inPlace && k != SystemKeyNumber && field && field->IsAutoIncrement() &&
        1 + field->StorageSize <= std::min<Word>(definition.KeyLength, MaxKeyLength))
      trees_.back().idField = field;
  }
  index.SetKeyIndex(savedKey);
  if (!bulk_) {
    trees_.clear();
    return;
  }
  lastID_ = t.header_.LastRecordID;
  t.PutRecord(t.current_);
  t.current_ = nullptr;
  t.FreeRecordBuffers();
  // The records are staged in a block of the buffer pools, which the pools
  // keep for the next taker: a statement's result takes no fresh memory for
  // it. A block holds a record of any size.
  static_assert(TBufferPool::BlockBytes >= MaxLogicalRecordSize);
  stagingRoom_ = TBufferPool::BlockBytes;
  staging_ = static_cast<Byte*>(TBufferPool::TakeBlock(stagingRoom_));
  // A table in memory takes room for the records' extent at once, rather
  // than step by step, each step copying what it holds; the records'
  // writes fill it, so nothing in it is zeroed first.
  if (t.InMemory() && expected > 0 && t.MemoryFile() &&
      static_cast<Int64>(expected) + 1 <= MaxRecordNumber &&
      static_cast<Int64>(t.recordSize_) * static_cast<Int64>(expected) <= MaxDataFileBytes) {
    std::lock_guard guard(FileOperationsSection());
    t.MemoryFile()->Reserve(static_cast<Integer>(t.RecordOffset(static_cast<Integer>(expected + 1))));
  }
}

TBulkAppend::~TBulkAppend() { TBufferPool::GiveBlock(staging_, stagingRoom_); }

void TBulkAppend::KeepKeysIn(Byte keyNumber, size_t length, std::function<Byte*(size_t)> room) {
  if (!bulk_ || count_ > 0) return;
  for (TTree& tree : trees_)
    if (tree.keyNumber == keyNumber && length >= tree.length) tree.room = std::move(room);
}

void TBulkAppend::UseKeysIn(Byte keyNumber, size_t length, std::function<Byte*(size_t)> room) {
  if (!bulk_ || count_ > 0) return;
  for (TTree& tree : trees_) {
    if (tree.keyNumber != keyNumber || length < tree.length) continue;
    tree.room = std::move(room);
    // A secondary key that is not unique ends in the record ID.
    if (keyNumber == SystemKeyNumber || (keyNumber != 0 && tree.definition.Unique == 0)) return;
    // Where GetKeyValues puts each field of the key.
    const TKeyDefinition& d = tree.definition;
    std::vector<TIdPart> parts;
    Word at = 0;
    for (int i = 0; i < d.FieldCount && i < MaxKeyFields; ++i) {
      const TFieldDefinition* f = table_.FindPhysicalField(d.FieldNumbers[static_cast<size_t>(i)]);
      if (!f) return;
      if (f->IsAutoIncrement())
        parts.push_back({at, f, d.Descending == 0 && d.FieldDescending[static_cast<size_t>(i)] != 0});
      at = static_cast<Word>(at + f->StorageSize + 1);
    }
    if (at > tree.length) return;
    tree.given = true;
    tree.idParts = std::move(parts);
    return;
  }
}

void TBulkAppend::Add(Byte* buffer) {
  TDataFile& t = table_;
  if (!bulk_) {
    t.AppendRecord(buffer);
    return;
  }
  const Cardinal n = count_ + 1;
  if (static_cast<Int64>(n) + 1 > MaxRecordNumber || static_cast<Int64>(t.recordSize_) * n > MaxDataFileBytes)
    t.RaiseTable(erTableFull);
  t.PutRecordID(lastID_ + 1, buffer);
  TIndexFile& index = *t.index_;
  const Byte savedKey = index.KeyIndex();
  std::array<Byte, RecordHeaderSize> live{};
  // IDs up to the largest Integer keep their keys' order.
  const bool idsRise = count_ > 0 && lastID_ < static_cast<Cardinal>(INT32_MAX);
  bool switched = false;
  for (TTree& tree : trees_) {
    if (tree.given) {
      // The caller's key, completed with the record ID as GetKeyValues
      // puts it in.
      Byte* key = tree.room(count_);
      for (const TIdPart& part : tree.idParts)
        PutRecordIdPart(t, *part.field, buffer, key + part.at, tree.definition.CaseInsensitive != 0, part.descending);
      if (tree.sorted && count_ > 0 && !(tree.risesWithID && idsRise)) {
        index.SetKeyIndex(tree.keyNumber);
        switched = true;
        tree.sorted = index.CompareKeys(tree.Last(count_), key, tree.length, tree.descending, nullptr) < 0;
      }
      continue;
    }
    if (!tree.inPlace) {
      index.SetKeyIndex(tree.keyNumber);
      switched = true;
    }
    const TKeyDefinition* definition = tree.inPlace ? &tree.definition : nullptr;
    // Both calls write the key's whole length.
    if (tree.keyNumber == SystemKeyNumber) {
      // The slot's entry: live, with the record's ID.
      std::copy(buffer, buffer + RecordHeaderSize, live.begin());
      live[0] = 0;
      t.GetDeletedKeyValues(live.data(), key_.data());
    } else if (tree.idField) {
      std::memset(key_.data(), 0, std::min<Word>(tree.definition.KeyLength, MaxKeyLength));
      PutRecordIdPart(t, *tree.idField, buffer, key_.data(), tree.definition.CaseInsensitive != 0,
                      tree.definition.Descending ? false : tree.definition.FieldDescending[0] != 0);
    } else {
      t.GetKeyValues(buffer, key_.data(), definition);
    }
    if (tree.sorted && count_ > 0 && !(tree.risesWithID && idsRise)) {
      // Compared as the key compares in its own trees.
      if (tree.inPlace) {
        index.SetKeyIndex(tree.keyNumber);
        switched = true;
      }
      tree.sorted = index.CompareKeys(tree.Last(count_), key_.data(), tree.length, tree.descending, nullptr) < 0;
    }
    if (tree.room)
      std::memcpy(tree.room(count_), key_.data(), tree.length);
    else
      tree.keys.Append(key_.data());
  }
  if (switched) index.SetKeyIndex(savedKey);
  if (staged_ + t.recordSize_ > stagingRoom_) WriteStaged();
  Byte* stored = staging_ + staged_;
  std::memcpy(stored, buffer, t.recordSize_);
  staged_ += t.recordSize_;
  stored[0] = 0;
  le::PutU32(stored + 1, n);
  if (t.Encrypted()) ScrambleRun(stored, t.recordSize_, ContentScramblePair);
  ++lastID_;
  count_ = n;
}

void TBulkAppend::WriteStaged() {
  if (staged_ == 0) return;
  TDataFile& t = table_;
  t.Seek(static_cast<Integer>(t.RecordOffset(static_cast<Integer>(stagedFirst_))), 0);
  t.Write(staging_, static_cast<Integer>(staged_));
  ++t.DiskWriteRuns;
  stagedFirst_ += static_cast<Cardinal>(staged_ / t.recordSize_);
  staged_ = 0;
}

void TBulkAppend::Finish() {
  if (!bulk_) return;
  bulk_ = false;
  TDataFile& t = table_;
  WriteStaged();
  TBufferPool::GiveBlock(staging_, stagingRoom_);
  staging_ = nullptr;
  TIndexFile& index = *t.index_;
  const Byte savedKey = index.KeyIndex();
  const size_t count = count_;
  // An index in memory takes room for its trees' pages once: grown page by
  // page it would copy itself at every step into fresh memory. Leaves as
  // full as uncompressed ones and the levels above them bound the room.
  if (index.InMemory() && index.MemoryFile() && count > 0) {
    Int64 pages = 0;
    for (const TTree& tree : trees_) {
      const Int64 perLeaf = std::max(LeafPageCapacity(tree.length), 1);
      const Int64 perInner = std::max(InnerPageCapacity(tree.length), 2);
      Int64 level = (static_cast<Int64>(count) + perLeaf - 1) / perLeaf;
      pages += level;
      while (level > 1) {
        level = (level + perInner - 1) / perInner;
        pages += level;
      }
    }
    const Int64 bytes = static_cast<Int64>(index.GetSize()) + (pages + 1) * IndexPageSize;
    if (bytes <= MaxDataFileBytes) {
      std::lock_guard guard(FileOperationsSection());
      index.MemoryFile()->Reserve(static_cast<Integer>(bytes));
    }
  }
  try {
    std::vector<Cardinal> order;
    std::vector<Cardinal> records;
    for (TTree& tree : trees_) {
      index.SetKeyIndex(tree.keyNumber);
      if (tree.sorted) {
        index.BuildTreeFromSortedKeys([&](size_t i) { return tree.KeyAt(i); }, nullptr, count);
      } else {
        // Equal keys (of a key whose violations nobody checks) keep the
        // order they came in.
        const bool descending = index.CurrentKeyDescending();
        const Word length = tree.length;
        order.resize(count);
        std::iota(order.begin(), order.end(), Cardinal{0});
        std::stable_sort(order.begin(), order.end(), [&](Cardinal a, Cardinal b) {
          return index.CompareKeys(tree.KeyAt(a), tree.KeyAt(b), length, descending, nullptr) < 0;
        });
        records.resize(count);
        for (size_t i = 0; i < count; ++i) records[i] = order[i] + 1;
        index.BuildTreeFromSortedKeys([&](size_t i) { return tree.KeyAt(order[i]); }, records.data(), count);
      }
      tree.keys.Clear();
      tree.room = nullptr;
      tree.given = false;
    }
  } catch (...) {
    // The table stays empty; the pages taken stay in the index file.
    for (const TTree& tree : trees_) {
      index.SetKeyIndex(tree.keyNumber);
      index.SetRootPtr(0);
    }
    index.SetKeyIndex(savedKey);
    throw;
  }
  index.SetKeyIndex(savedKey);
  index.SetHeaderRecordCount(static_cast<Cardinal>(count));
  t.header_.NextRecordNumber = static_cast<Cardinal>(count + 1);
  t.header_.LastRecordID = lastID_;
  t.header_.HeaderChanged = 1;
  t.transaction_.NoteChanged();
  t.ReleaseBuffers();
  t.SetToBegin();
}

}  // namespace vdb
