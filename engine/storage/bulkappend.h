// TBulkAppend: many records added to an empty table that nobody else can
// open, at once. The records go to the data file in runs, with no free-slot
// search, lock or change detection per record, and each key's tree is built
// once at the end from its sorted keys, its pages written full. The files
// hold what appending the records one by one gives, but for where the index
// pages lie and how full they are.
//
// It takes this way when the table is open exclusively, outside a
// transaction, holds no record, has no BLOB fields, validity checks, filters
// or range, hands out record IDs and checks no key violations (a result
// table); any other table gets each record through AppendRecord. Until
// Finish, nothing else reads or changes the table.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/bufferpool.h"
#include "engine/storage/datafile.h"

namespace vdb {

class TBulkAppend {
 public:
  // expected: how many records come, when that is known exactly (0: not
  // known); the table in memory then takes their room at once.
  explicit TBulkAppend(TDataFile& table, size_t expected = 0);
  ~TBulkAppend();
  TBulkAppend(const TBulkAppend&) = delete;
  TBulkAppend& operator=(const TBulkAppend&) = delete;

  // Whether the records go in bulk, or one by one.
  bool InBulk() const { return bulk_; }
  // The caller's room for the keys of key `keyNumber`: Add writes the i-th
  // record's key to room(i), `length` bytes there, which stay the caller's
  // until Finish; the table then keeps no copy of them. Called before the
  // first Add; room too short for the key is not taken.
  void KeepKeysIn(Byte keyNumber, size_t length, std::function<Byte*(size_t)> room);
  // As KeepKeysIn, but room(i) holds the i-th record's key already, built
  // by GetKeyValues with the key's definition from the record Add is then
  // given, before its record ID is set: Add writes only the key's fields
  // drawn from the record ID (its auto-increment fields). A key that ends
  // in the record ID has its keys written in full.
  void UseKeysIn(Byte keyNumber, size_t length, std::function<Byte*(size_t)> room);
  // Adds the record in buffer; its record ID is written into buffer, as
  // AppendRecord does.
  void Add(Byte* buffer);
  // Writes what is left, builds the trees and counts the records. The
  // cursor is before the first record afterwards. Without it the table
  // stays empty.
  void Finish();

 private:
  // Keys in blocks of a fixed size: growing, they are never copied (each
  // fresh page costs a fault, and a copy touches them all again).
  class TKeyStore {
   public:
    void Init(Word length);
    void Append(const Byte* key);
    const Byte* At(size_t i) const { return blocks_[i / perBlock_].get() + (i % perBlock_) * length_; }
    const Byte* Last() const { return At(count_ - 1); }
    void Clear() { blocks_.clear(); count_ = 0; }

   private:
    struct TGiveBack {
      void operator()(Byte* block) const noexcept { TBufferPool::GiveBlock(block, TBufferPool::BlockBytes); }
    };
    std::vector<std::unique_ptr<Byte[], TGiveBack>> blocks_;
    size_t length_ = 1, perBlock_ = 1, count_ = 0;
  };
  // A key field drawn from the record ID, where it lies in the key.
  struct TIdPart {
    Word at = 0;
    const TFieldDefinition* field = nullptr;
    bool descending = false;
  };
  struct TTree {
    Byte keyNumber = 0;
    Word length = 0;
    bool sorted = true;  // the keys came in ascending order
    // Its keys rise with the record ID (the system key, or a key of the
    // auto-increment field alone, ascending): they arrive in order.
    bool risesWithID = false;
    // Its keys are built from its definition without choosing the key (the
    // system key, and a unique primary key: no record ID suffix).
    bool inPlace = false;
    bool descending = false;
    // The key's one field when that is the auto-increment field: its key
    // holds the record ID alone, made without walking the definition.
    const TFieldDefinition* idField = nullptr;
    TKeyDefinition definition;
    TKeyStore keys;      // in record order
    std::function<Byte*(size_t)> room;  // or in the caller's room
    // The caller's room holds the keys but for their record ID parts.
    bool given = false;
    std::vector<TIdPart> idParts;
    const Byte* KeyAt(size_t i) const { return room ? room(i) : keys.At(i); }
    const Byte* Last(size_t count) const { return room ? room(count - 1) : keys.Last(); }
  };

  void WriteStaged();

  TDataFile& table_;
  bool bulk_ = false;
  Cardinal count_ = 0;
  Cardinal lastID_ = 0;
  // Stored records not yet written: staged_ of stagingRoom_ bytes.
  Byte* staging_ = nullptr;
  size_t staged_ = 0;
  size_t stagingRoom_ = 0;
  Cardinal stagedFirst_ = 1;  // the record number of the first of them
  std::vector<TTree> trees_;
  std::array<Byte, MaxKeyLength> key_{};
};

}  // namespace vdb
