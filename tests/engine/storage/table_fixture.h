// Tables on disk for the data file tests: a small table written byte for byte
// with the file-format code (header, field definitions, records), its index
// file made through the index file's own create path and, with BLOB fields,
// an empty BLOB file; helpers to patch its bytes and to run a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"
#include "tests/engine/storage/idx_fixture.h"

namespace tbltest {

using namespace vdb;

// The owner the index and BLOB files are created with: the table's fields and
// its scrambling, nothing else.
class FixtureOwner : public idxtest::FakeTable, public TBlobFileOwner {
 public:
  AnsiString DataFileName() const override { return "T.DAT"; }
  bool ReadLockDataFile() override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool TransactionWriteLocked() const override { return false; }
  bool TransactionLockHeld() const override { return false; }
  bool Encrypted() const override { return encrypted; }
  void ScrambleBlock(Byte* block, int length) override { ScrambleRun(block, static_cast<size_t>(length), ContentScramblePair); }
  void UnscrambleBlock(Byte* block, int length) override { ScrambleRun(block, static_cast<size_t>(length), ContentScramblePair); }
  bool RepairInProgress() const override { return false; }
  void DoRepairLog(const AnsiString& line) override { log.push_back(line); }
  void PutBlobField(Word, bool, Byte*, Cardinal) override {}
};

inline TFieldDefinition Field(Word number, const std::string& name, Byte type, Byte declaredSize = 0) {
  TFieldDefinition f;
  f.FieldNumber = number;
  f.Name = name;
  f.FieldType = type;
  f.DeclaredSize = declaredSize;
  f.StorageSize = FieldStorageSize(type, declaredSize);
  return f;
}

struct TableDraft {
  std::vector<TFieldDefinition> fields;
  int records = 0;
  bool primaryKey = true;  // on field 1
  bool encrypted = false;
  std::string password;
  Cardinal blobBlockSize = 0;
  // Fills the stored bytes of record n behind its 9-byte record header.
  std::function<void(int n, Byte* record)> fill;
};

// The first stored field of record n holds this text in the fixtures.
inline std::string RecordText(int n) { return "guest " + std::to_string(n); }

// Writes `base`.DAT, `base`.IDX and, with BLOB fields, `base`.BLB.
inline void WriteTable(const std::string& base, TableDraft draft) {
  TDataFileHeader header;
  TRecordLayout layout = AssignFieldOffsets(draft.fields);
  header.RecordSize = static_cast<Word>(layout.PhysicalRecordSize);
  header.ExpressionRecordLength = static_cast<Word>(layout.ExpressionRecordLength);
  header.FieldCount = static_cast<Word>(draft.fields.size());
  for (auto& f : draft.fields)
    if (f.FieldType == etBlob) ++header.BlobFieldCount;
  header.BlobBlockSize = draft.blobBlockSize;
  header.NextRecordNumber = static_cast<Cardinal>(draft.records) + 1;
  header.LastRecordID = static_cast<Cardinal>(draft.records);
  header.Encrypted = draft.encrypted ? 1 : 0;
  header.Password = draft.password;
  header.HeaderChanged = 1;

  TFileHandler data;
  data.SetFileName(base + ".DAT");
  data.SetExclusive(true);
  data.CreateFile();
  WriteDataHeader(data, header, true, 45000.0);
  WriteFieldDefinitions(data, header, draft.fields);
  std::vector<Byte> record(header.RecordSize);
  for (int n = 1; n <= draft.records; ++n) {
    std::fill(record.begin(), record.end(), Byte{0});
    le::PutU32(record.data() + 1, static_cast<Cardinal>(n));
    le::PutU32(record.data() + 5, static_cast<Cardinal>(n));
    if (draft.fill) {
      draft.fill(n, record.data());
    } else if (!draft.fields.empty() && draft.fields[0].FieldType == etString) {
      const TFieldDefinition& f = draft.fields[0];
      record[f.Offset] = 1;
      std::string text = RecordText(n).substr(0, f.DeclaredSize);
      std::memcpy(record.data() + f.Offset + 1, text.data(), text.size());
    }
    if (draft.encrypted) ScrambleRun(record.data(), record.size(), ContentScramblePair);
    data.Seek(static_cast<Integer>(RecordFileOffset(static_cast<Cardinal>(n), header.FieldCount, header.RecordSize)), 0);
    data.Write(record.data(), static_cast<Integer>(record.size()));
  }
  data.CloseFile();

  FixtureOwner owner;
  owner.fields = draft.fields;
  owner.encrypted = draft.encrypted;
  TIndexFile index(&owner);
  index.SetFileName(base);
  index.SetExclusive(true);
  index.CreateFile();
  TKeyDefinition primary;
  if (draft.primaryKey) {
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = draft.fields[0].FieldNumber;
    primary.KeyLength = static_cast<Word>(draft.fields[0].StorageSize + 1);
    primary.Unique = 1;
  }
  index.AddPrimaryKey(primary);
  index.WriteHeader(true);
  index.CloseFile();

  if (header.BlobFieldCount > 0) {
    TBlobFile blob(&owner);
    blob.SetFileName(base);
    blob.SetExclusive(true);
    blob.SetBlockSize(header.BlobBlockSizeInEffect());
    blob.CreateFile();
    blob.WriteHeader(true);
    blob.CloseFile();
  }
}

// A guest table: a 20-character name (the primary key) and a 16-bit number.
inline TableDraft GuestTable(int records) {
  TableDraft draft;
  draft.fields = {Field(1, "Name", etString, 20), Field(2, "Seats", etInt16)};
  draft.records = records;
  return draft;
}

// The text in the first field of a record buffer (a string field at offset 9).
inline std::string NameOf(const TRecord* r) {
  return std::string(reinterpret_cast<const char*>(r->GetRecordBufferPtr() + 10));
}
inline void SetNameOf(TRecord* r, const std::string& text) {
  Byte* p = r->GetRecordBufferPtr() + 9;
  p[0] = 1;
  std::memset(p + 1, 0, 21);
  text.copy(reinterpret_cast<char*>(p + 1), 20);
  r->SetModified(true);
}

inline void PatchBytes(const std::string& path, size_t offset, const std::vector<Byte>& bytes) {
  std::string all = testsupport::ReadFileBytes(path);
  if (all.size() < offset + bytes.size()) all.resize(offset + bytes.size());
  std::memcpy(all.data() + offset, bytes.data(), bytes.size());
  testsupport::WriteFileBytes(path, all);
}
inline std::vector<Byte> U16(Word v) { return {static_cast<Byte>(v), static_cast<Byte>(v >> 8)}; }
inline std::vector<Byte> U32(Cardinal v) {
  return {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 24)};
}

// Runs `body` in a child process; its result is the exit status (0 = as
// expected). The child may be told to go on through a pipe after it reported
// that it is ready.
class ChildProcess {
 public:
  template <class Body>
  void Start(Body body) {
    ASSERT_EQ(pipe(ready_), 0);
    ASSERT_EQ(pipe(go_), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      int code = 1;
      try {
        InitializeVDB();
        code = body(*this);
      } catch (const EVDBEngineError& e) {
        code = 100 + (e.Errors(0).ErrorCode() & 0x3F);
      } catch (...) {
        code = 99;
      }
      _exit(code);
    }
  }
  void SignalReady() { char c = 1; (void)!write(ready_[1], &c, 1); }
  void WaitReady() { char c; ASSERT_EQ(read(ready_[0], &c, 1), 1); }
  void SignalGo() { char c = 1; (void)!write(go_[1], &c, 1); }
  void WaitGo() { char c; (void)!read(go_[0], &c, 1); }
  // Whether the child has ended (without waiting for it).
  bool Exited() {
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  int Finish() {
    if (!reaped_) waitpid(pid_, &status_, 0);
    reaped_ = true;
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) close(fd);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

using idxtest::EngineErrorOf;
using idxtest::EngineTest;

}  // namespace tbltest
