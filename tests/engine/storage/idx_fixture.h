// Test doubles for the index file: the bytes of an index file in memory with
// byte-range locks that behave like the file layer's (a range overlapping any
// held range is refused, even the same handle's), and a table owner with the
// fields, locale and repair log the index file asks for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/indexfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"

namespace idxtest {

using namespace vdb;

// Held byte ranges shared by every handle of one file.
struct LockTable {
  struct Range { const void* holder; Int64 offset; Int64 length; };
  std::vector<Range> held;
};

class MemoryStorage : public TIndexStorage {
 public:
  explicit MemoryStorage(std::shared_ptr<std::vector<Byte>> bytes = std::make_shared<std::vector<Byte>>(),
                         std::shared_ptr<LockTable> locks = std::make_shared<LockTable>())
      : bytes_(std::move(bytes)), locks_(std::move(locks)) {}

  int ReadAt(Int64 offset, Byte* buffer, int length) override {
    ++reads;
    if (offset >= static_cast<Int64>(bytes_->size())) return 0;
    int n = static_cast<int>(std::min<Int64>(length, static_cast<Int64>(bytes_->size()) - offset));
    std::memcpy(buffer, bytes_->data() + offset, static_cast<size_t>(n));
    return n;
  }
  void WriteAt(Int64 offset, const Byte* buffer, int length) override {
    writes.push_back({offset, length});
    if (bytes_->size() < static_cast<size_t>(offset + length)) bytes_->resize(static_cast<size_t>(offset + length));
    std::memcpy(bytes_->data() + offset, buffer, static_cast<size_t>(length));
  }
  void Truncate(Int64 offset) override { bytes_->resize(static_cast<size_t>(offset)); }
  bool LockRegion(Int64 offset, Int64 length) override {
    for (auto& r : locks_->held)
      if (offset < r.offset + r.length && r.offset < offset + length) return false;
    locks_->held.push_back({this, offset, length});
    return true;
  }
  bool UnlockRegion(Int64 offset, Int64 length) override {
    auto it = std::find_if(locks_->held.begin(), locks_->held.end(), [&](const LockTable::Range& r) {
      return r.holder == this && r.offset == offset && r.length == length;
    });
    if (it == locks_->held.end()) return false;
    locks_->held.erase(it);
    return true;
  }

  std::vector<Byte>& bytes() { return *bytes_; }
  std::shared_ptr<std::vector<Byte>> shared_bytes() const { return bytes_; }
  std::shared_ptr<LockTable> shared_locks() const { return locks_; }

  struct Write { Int64 offset; int length; };
  std::vector<Write> writes;
  int reads = 0;

 private:
  std::shared_ptr<std::vector<Byte>> bytes_;
  std::shared_ptr<LockTable> locks_;
};

class FakeTable : public TIndexFileOwner {
 public:
  AnsiString DataFileName() const override { return "T.DAT"; }
  bool ReadLockDataFile() override { return changedOnNextMiss ? (changedOnNextMiss = false, true) : false; }
  bool StrictChangeDetection() const override { return false; }
  bool TransactionWriteLocked() const override { return inTransaction; }
  bool Encrypted() const override { return encrypted; }
  void ScrambleBlock(Byte* block, int length) override { EncryptBuffer(block, static_cast<Word>(length), 0x3C, 0xA5); }
  void UnscrambleBlock(Byte* block, int length) override { DecryptBuffer(block, static_cast<Word>(length), 0x3C, 0xA5); }
  Word LanguageID() const override { return language; }
  // The test locale orders letters without regard to case.
  int CompareLocaleText(const Byte* a, int aLength, const Byte* b, int bLength) const override {
    for (int i = 0;; ++i) {
      int ca = i < aLength ? a[i] : 0, cb = i < bLength ? b[i] : 0;
      ca = std::toupper(ca);
      cb = std::toupper(cb);
      if (ca != cb) return ca < cb ? -1 : 1;
      if (ca == 0) return 0;
    }
  }
  const TFieldDefinition* FindPhysicalField(Word number) const override {
    for (auto& f : fields)
      if (f.FieldNumber == number && f.IsStored()) return &f;
    return nullptr;
  }
  void DoRepairLog(const AnsiString& line) override { log.push_back(line); }

  // A stored field of the given type and storage size.
  void AddField(Word number, Byte type, Byte storageSize, const std::string& name = {}) {
    TFieldDefinition f;
    f.FieldNumber = number;
    f.Name = name.empty() ? "F" + std::to_string(number) : name;
    f.FieldType = type;
    f.StorageSize = storageSize;
    fields.push_back(f);
  }

  std::vector<TFieldDefinition> fields;
  Word language = 0;
  bool inTransaction = false;
  bool encrypted = false;
  bool changedOnNextMiss = false;
  std::vector<std::string> log;
};

// The engine error code a call raises, 0 when it raises none.
inline int EngineErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVDBEngineError& e) {
    return e.Errors(0).ErrorCode();
  }
  return 0;
}

// Every test here runs with the engine started, so errors carry their codes.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeVDB(); }
  void TearDown() override { ExitVDB(); }
};

// A key definition over field 1 of the given key length.
inline TKeyDefinition KeyDef(const std::string& name, Word length, Byte compression, bool unique) {
  TKeyDefinition k;
  k.Name = name;
  k.KeyLength = length;
  k.Compression = compression;
  k.Unique = unique ? 1 : 0;
  k.FieldCount = 1;
  k.FieldNumbers[0] = 1;
  return k;
}

}  // namespace idxtest
