// Test doubles for the index file: a table owner with the fields, locale,
// change detection and repair log the index file asks for, and helpers that
// make index files in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/blobfile.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "tests/support/tempdir.h"

namespace idxtest {

using namespace vdb;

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
  bool RepairInProgress() const override { return repairing; }
  Cardinal PhysicalRecordsUsed() override { return physicalRecords; }
  bool PhysicalRecordLive(Cardinal n) override { return deleted.count(n) == 0; }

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
  bool repairing = false;
  std::vector<std::string> log;
  // Physical order: the record slots in use and the deleted ones among them.
  Cardinal physicalRecords = 0;
  std::set<Cardinal> deleted;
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

// The owner of a BLOB file that stands without a table: no transaction, no
// repair, no scrambling.
class NoTableBlobOwner : public TBlobFileOwner {
 public:
  explicit NoTableBlobOwner(AnsiString name = "T.DAT") : name_(std::move(name)) {}
  AnsiString DataFileName() const override { return name_; }
  bool ReadLockDataFile() override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool TransactionWriteLocked() const override { return false; }
  bool TransactionLockHeld() const override { return false; }
  bool Encrypted() const override { return false; }
  bool RepairInProgress() const override { return false; }
  void DoRepairLog(const AnsiString&) override {}
  void PutBlobField(Word, bool, Byte*, Cardinal) override {}

 private:
  AnsiString name_;
};

// A new index file in memory, open exclusively.
inline std::unique_ptr<TIndexFile> NewMemoryIndex(FakeTable& table, const std::string& name = "T") {
  auto file = std::make_unique<TIndexFile>(&table);
  file->SetInMemory(true);
  file->SetFileName(name);
  file->SetExclusive(true);
  file->CreateFile();
  return file;
}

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
