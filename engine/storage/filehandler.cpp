#include "engine/storage/filehandler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/diskfiles.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "engine/storage/writejournal.h"

namespace vdb {

namespace {

TFileHandler::TWriteFailure& WriteFailure() {
  static TFileHandler::TWriteFailure failure;
  return failure;
}

TMemoryFileList* MemoryFiles() { return GetCurrentFileSession()->MemoryFileList(); }

// How many leading (trailing) bytes a and b share. A page rewritten whole
// is mostly the same over long stretches: blocks of them are compared by
// the library's comparison first, which takes many bytes a step.
constexpr size_t SameBlockBytes = 256;

size_t SamePrefix(const Byte* a, const Byte* b, size_t n) {
  size_t i = 0;
  while (i + SameBlockBytes <= n && std::memcmp(a + i, b + i, SameBlockBytes) == 0) i += SameBlockBytes;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t SameSuffix(const Byte* a, const Byte* b, size_t n) {
  size_t i = 0;
  while (i + SameBlockBytes <= n && std::memcmp(a + n - i - SameBlockBytes, b + n - i - SameBlockBytes, SameBlockBytes) == 0)
    i += SameBlockBytes;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n - i - 8, 8);
    std::memcpy(&y, b + n - i - 8, 8);
    if (x != y) break;
  }
  while (i < n && a[n - i - 1] == b[n - i - 1]) ++i;
  return i;
}

}  // namespace

TFileHandler::TFileHandler(TObject* owner) : owner_(owner) {}

TFileHandler::~TFileHandler() {
  try {
    TFileHandler::CloseFile();
  } catch (...) {
    // A destructor must not raise; the engine may already be stopped.
  }
}

void TFileHandler::RaiseFileError(Word code) const { RaiseError(code, fileName_); }

void TFileHandler::RaiseOSError() const { RaiseFileError(ConvertOSError(os::GetLastError())); }

Word TFileHandler::ConvertToDataError(DWORD osCode) { return ConvertOSError(osCode); }

AnsiString TFileHandler::ProperFileName(const AnsiString& name) { return name; }

DWORD TFileHandler::OpenFlags() const {
  // Write-through is SyncWrites at the table's sync points, not a sync per write.
  return os::FILE_ATTRIBUTE_NORMAL | os::FILE_FLAG_RANDOM_ACCESS;
}

// ---- Settings ----

void TFileHandler::SetFileName(const AnsiString& name) {
  if (name == fileName_) return;
  if (isOpen_) RaiseFileError(erFileInUse);
  // The name given last makes the same proper name again.
  if (name == givenName_ && !fileName_.empty()) return;
  AnsiString proper = ProperFileName(name);
  // Names are short strings; a longer path is refused rather than cut.
  if (proper.size() > 255) RaiseError(erInvalidFileName, proper.substr(0, 255));
  fileName_ = std::move(proper);
  givenName_ = name;
}

void TFileHandler::SetInMemory(bool value) {
  if (value == inMemory_) return;
  if (isOpen_) RaiseFileError(erFileInUse);
  inMemory_ = value;
}

void TFileHandler::SetExclusive(bool value) {
  if (value == exclusive_) return;
  if (isOpen_) RaiseFileError(erFileInUse);
  exclusive_ = value;
}

void TFileHandler::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  if (isOpen_) RaiseFileError(erFileInUse);
  readOnly_ = value;
}

void TFileHandler::SetOSWriteThrough(bool value) {
  if (!isOpen_) osWriteThrough_ = value;
}

void TFileHandler::SetIsOpen(bool value) {
  if (value == isOpen_) return;
  if (value) {
    OpenFile();
  } else {
    CloseFile();
  }
}

// ---- Open, create, close ----

void TFileHandler::OpenFile() {
  if (isOpen_) return;
  readOnlyByAttribute_ = false;
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    TMemoryFile* file = nullptr;
    Integer result = MemoryFiles()->OpenMemoryFile(fileName_, file, exclusive_);
    if (result < 0) RaiseFileError(static_cast<Word>(-result));
    memoryFile_ = file;
    handle_ = result;
    isOpen_ = true;
    return;
  }
  // The open itself tells whether the file is read-only; only a refused
  // open looks at the name: a missing file or a directory is an invalid
  // name, and a read-only file asked for writing is opened for reading.
  const DWORD share = exclusive_ ? 0 : os::FILE_SHARE_READ | os::FILE_SHARE_WRITE;
  auto open = [&] {
    const DWORD access = readOnly_ ? os::GENERIC_READ : os::GENERIC_READ | os::GENERIC_WRITE;
    return disk_.Open(fileName_, access, share, os::OPEN_EXISTING, OpenFlags());
  };
  if (!open()) {
    const DWORD refused = os::GetLastError();
    const DWORD attributes = os::GetFileAttributes(fileName_);
    if (attributes == os::INVALID_FILE_ATTRIBUTES || (attributes & os::FILE_ATTRIBUTE_DIRECTORY))
      RaiseFileError(erInvalidFileName);
    if (readOnly_ || !(attributes & os::FILE_ATTRIBUTE_READONLY)) {
      os::SetLastError(refused);
      RaiseOSError();
    }
    readOnly_ = true;
    if (!open()) RaiseOSError();
  }
  if (disk_.ReadOnlyFile()) {
    readOnly_ = true;
    readOnlyByAttribute_ = true;
  }
  knownSize_ = -1;
  handle_ = disk_.Descriptor();
  isOpen_ = true;
}

void TFileHandler::CreateFile() {
  if (isOpen_) RaiseFileError(erFileInUse);
  if (!exclusive_) RaiseFileError(erNeedExclusive);
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    TMemoryFile* file = nullptr;
    Integer result = MemoryFiles()->CreateMemoryFile(fileName_, file);
    if (result < 0) RaiseFileError(static_cast<Word>(-result));
    memoryFile_ = file;
    handle_ = result;
    isOpen_ = true;
    return;
  }
  if (!disk_.Open(fileName_, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS, OpenFlags())) RaiseOSError();
  knownSize_ = -1;
  handle_ = disk_.Descriptor();
  isOpen_ = true;
}

void TFileHandler::CloseFile() {
  if (inMemory_) {
    if (handle_ > 0 && memoryFile_ != nullptr) {
      std::lock_guard guard(FileOperationsSection());
      memoryFile_->Close(handle_);
    }
    memoryFile_ = nullptr;
  } else {
    if (unsynced_) {
      unsynced_ = false;
      // Closing goes on: the handle is given back whatever the disk said.
      disk_.Flush();
    }
    ForgetMapping();
    knownSize_ = -1;
    disk_.Close();
  }
  handle_ = 0;
  isOpen_ = false;
}

// ---- Delete, rename, copy, exists ----

void TFileHandler::DeleteFile() {
  if (isOpen_) RaiseFileError(erFileInUse);
  bool done;
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    done = MemoryFiles()->DeleteMemoryFile(fileName_);
  } else {
    done = os::DeleteFile(fileName_);
  }
  if (!done) RaiseFileError(erCannotDelete);
}

void TFileHandler::RenameFile(const AnsiString& newName) {
  if (isOpen_) RaiseFileError(erFileInUse);
  AnsiString proper = ProperFileName(newName);
  bool done;
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    done = MemoryFiles()->RenameMemoryFile(fileName_, proper);
  } else {
    done = proper.size() <= 255 && os::RenameFile(fileName_, proper);
  }
  if (!done) RaiseFileError(erUnknownOSError);
  fileName_ = proper;
  givenName_ = newName;
}

void TFileHandler::CopyFile(const AnsiString& copyName) {
  if (!isOpen_) return;
  Integer result;
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    result = MemoryFiles()->CopyMemoryFile(memoryFile_, handle_, copyName);
  } else {
    result = CopyDiskFile(disk_, copyName);
  }
  if (result < 0) RaiseFileError(static_cast<Word>(-result));
}

void TFileHandler::CopyToDiskFile(const AnsiString& copyName) {
  if (!isOpen_ || !inMemory_) {
    CopyFile(copyName);
    return;
  }
  Integer result;
  {
    std::lock_guard guard(FileOperationsSection());
    result = WriteDiskFile(memoryFile_->GetFileBufferPtr(), memoryFile_->Length(), copyName);
  }
  if (result < 0) RaiseFileError(static_cast<Word>(-result));
}

void TFileHandler::CopyFromFile(const AnsiString& fromName) {
  if (!isOpen_) return;
  Integer result;
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    result = MemoryFiles()->CopyFromMemoryFile(memoryFile_, handle_, fromName);
  } else {
    result = CopyFromDiskFile(disk_, fromName);
    MappedSizeMayHaveChanged();
  }
  if (result < 0) RaiseFileError(static_cast<Word>(-result));
}

bool TFileHandler::Exists() {
  if (inMemory_) {
    std::lock_guard guard(FileOperationsSection());
    return MemoryFiles()->MemoryFileExists(fileName_);
  }
  return os::FileExists(fileName_);
}

// ---- Transfers ----

Integer TFileHandler::Read(void* buffer, Integer count, bool acceptShort) {
  if (inMemory_) {
    if (memoryFile_ == nullptr) RaiseFileError(erReadError);
    Integer got;
    {
      std::lock_guard guard(FileOperationsSection());
      got = memoryFile_->Read(handle_, buffer, count);
    }
    if (!acceptShort && got != count) RaiseFileError(erReadError);
    return got;
  }
  if (BeforeRead) BeforeRead();
  if (journal_) {
    if (count < 0) RaiseFileError(erReadError);
    // The disk's bytes below its lowest cut, zeros up to the size the
    // journal's writes give, and those writes over both.
    const Int64 at = disk_.Position();
    const Int64 n = std::max<Int64>(0, std::min<Int64>(count, journal_->Size(journalSlot_) - at));
    // Bytes the journal holds whole (a header written in this commit) need
    // no read of the disk.
    const bool covered = journal_->Covers(journalSlot_, at, n);
    const Int64 fromDisk = covered ? 0 : std::max<Int64>(0, std::min<Int64>(n, journal_->DiskValid(journalSlot_) - at));
    std::size_t got = 0;
    if (fromDisk > 0) {
      if (const Byte* mapped = DiskBytes(at, static_cast<Integer>(fromDisk))) {
        std::memcpy(buffer, mapped, static_cast<std::size_t>(fromDisk));
        got = static_cast<std::size_t>(fromDisk);
      } else if (!disk_.Read(buffer, static_cast<std::size_t>(fromDisk), &got)) {
        RaiseFileError(erReadError);
      }
    }
    // What the journal covers whole, its writes fill.
    if (!covered && static_cast<Int64>(got) < n)
      std::memset(static_cast<Byte*>(buffer) + got, 0, static_cast<std::size_t>(n) - got);
    journal_->Overlay(journalSlot_, at, static_cast<Byte*>(buffer), n);
    disk_.Seek(at + n, os::FILE_BEGIN);
    if (!acceptShort && n != count) RaiseFileError(erReadError);
    return static_cast<Integer>(n);
  }
  if (count > 0 && MayReadMapped && ReadMapped(buffer, count)) return count;
  std::size_t got = 0;
  if (count < 0 || !disk_.Read(buffer, static_cast<std::size_t>(count), &got)) RaiseFileError(erReadError);
  if (!acceptShort && got != static_cast<std::size_t>(count)) RaiseFileError(erReadError);
  return static_cast<Integer>(got);
}

void TFileHandler::Write(const void* buffer, Integer count) {
  if (BeforeWrite) BeforeWrite();
  if (inMemory_) {
    if (memoryFile_ == nullptr) RaiseFileError(erWriteError);
    Integer put;
    {
      std::lock_guard guard(FileOperationsSection());
      put = memoryFile_->Write(handle_, buffer, count);
    }
    if (put != count) RaiseFileError(erWriteError);
    return;
  }
  if (journal_) {
    const Int64 at = disk_.Position();
    if (count > 0) {
      // A page rewritten whole mostly changes a few of its bytes: only the
      // span from the first to the last byte that differs from the file
      // goes to the journal (none when nothing differs). The bytes around
      // it are the file's own, and the commit gathers neighbouring writes
      // again (datafilejournal.cpp).
      const Byte* bytes = static_cast<const Byte*>(buffer);
      Int64 from = 0, to = count;
      if (const Byte* old = UnchangedSource(at, count)) {
        from = static_cast<Int64>(SamePrefix(bytes, old, static_cast<size_t>(count)));
        if (from < to) to -= static_cast<Int64>(SameSuffix(bytes + from, old + from, static_cast<size_t>(to - from)));
      }
      if (to > from) journal_->Put(journalSlot_, at + from, bytes + from, to - from);
    }
    else if (count == 0) journal_->Cut(journalSlot_, at);
    else RaiseFileError(erWriteError);
    disk_.Seek(at + count, os::FILE_BEGIN);
    return;
  }
  const os::File::Piece whole{buffer, count > 0 ? static_cast<size_t>(count) : 0};
  WriteOnDisk(&whole, 1, count);
}

void TFileHandler::WriteOnDisk(const os::File::Piece* pieces, size_t count, Integer total) {
  if (osWriteThrough_) unsynced_ = true;
  const Int64 at = disk_.Position();
  if (WriteFailure() && WriteFailure()(*this, at, total)) {
    os::SetLastError(os::ERROR_DISK_FULL);
    RaiseFileError(erWriteError);
  }
  bool ok;
  if (total > 0) {
    ok = disk_.WriteGatherAt(at, pieces, count);
    if (ok) disk_.Seek(at + total, os::FILE_BEGIN);
  } else {
    ok = total == 0 && disk_.CanWrite() && disk_.SetEndOfFile();
  }
  if (!ok) RaiseFileError(erWriteError);
  // The file reaches at least this far now, or ends here after a cut.
  if (total > 0) {
    view_.Extend(disk_.Position());
    if (knownSize_ >= 0) knownSize_ = std::max<Int64>(knownSize_, disk_.Position());
  } else {
    view_.Limit(disk_.Position());
    knownSize_ = disk_.Position();
  }
}

std::vector<Byte> JoinPieces(const os::File::Piece* pieces, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].Count;
  std::vector<Byte> whole;
  whole.reserve(total);
  for (size_t i = 0; i < count; ++i) {
    const Byte* p = static_cast<const Byte*>(pieces[i].Bytes);
    whole.insert(whole.end(), p, p + pieces[i].Count);
  }
  return whole;
}

void TFileHandler::WritePieces(const os::File::Piece* pieces, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].Count;
  if (total == 0) return;
  if (count == 1) {
    Write(pieces[0].Bytes, static_cast<Integer>(total));
    return;
  }
  if (!WritesPiecesApart()) {
    const std::vector<Byte> whole = JoinPieces(pieces, count);
    Write(whole.data(), static_cast<Integer>(total));
    return;
  }
  if (BeforeWrite) BeforeWrite();
  WriteOnDisk(pieces, count, static_cast<Integer>(total));
}

void TFileHandler::SetWriteFailureForTesting(TWriteFailure failure) { WriteFailure() = std::move(failure); }

Byte* StagingBuffer(size_t bytes) {
  // Every caller writes all the bytes it asks for: they need no clearing.
  thread_local std::unique_ptr<Byte[]> staging;
  thread_local size_t room = 0;
  // A record larger than a run does not keep its buffer.
  if (room > WriteStagingBytes && bytes <= WriteStagingBytes) {
    staging.reset();
    room = 0;
  }
  if (room < bytes) {
    const size_t grown = std::max(bytes, std::min(2 * room, WriteStagingBytes));
    staging.reset();
    staging = std::make_unique_for_overwrite<Byte[]>(grown);
    room = grown;
  }
  return staging.get();
}

const Byte* TFileHandler::MappedBytes(Integer offset, Integer count) {
  if (journal_ || count <= 0 || offset < 0 || !MapForReads()) return nullptr;
  return view_.At(offset, static_cast<std::size_t>(count));
}

bool TFileHandler::MapForReads() {
  if (!MayReadMapped || inMemory_ || !isOpen_ || mappingRefused_) return false;
  if (!view_.IsMapped() && readsUnmapped_ < MappedAfterReads) {
    ++readsUnmapped_;
    return false;
  }
  if (!MayReadMapped()) return false;
  if (mappedSizeStale_ || !view_.IsMapped()) {
    if (!view_.Refresh(disk_.Descriptor())) {
      mappingRefused_ = true;
      return false;
    }
    mappedSizeStale_ = false;
  }
  return true;
}

// The file's bytes at [offset, offset + count) while a journal holds the
// writes, where they are what a read would see (the journal holds nothing
// there, and the file has them, mapped, while nobody else can change it);
// else null.
const Byte* TFileHandler::UnchangedSource(Int64 offset, Integer count) {
  if (!journal_ || offset + count > journal_->DiskValid(journalSlot_) || journal_->Meets(journalSlot_, offset, count))
    return nullptr;
  return DiskBytes(offset, count);
}

// The disk file's bytes from the mapping as it stands, whether or not a
// journal holds writes: null unless the file can be mapped and nobody else
// can change it now. The disk file does not change while a journal holds
// the writes, so a transaction that reads much maps it as a reader would.
const Byte* TFileHandler::DiskBytes(Int64 offset, Integer count) {
  if (count <= 0 || offset < 0 || !MapForReads()) return nullptr;
  return view_.At(offset, static_cast<std::size_t>(count));
}

// The bytes at the current position from the mapping when MappedBytes gives
// them; false leaves the read to the descriptor.
bool TFileHandler::ReadMapped(void* buffer, Integer count) {
  const Int64 at = disk_.Position();
  const Byte* from = MappedBytes(static_cast<Integer>(at), count);
  if (!from) return false;
  std::memcpy(buffer, from, static_cast<std::size_t>(count));
  disk_.Seek(at + count, os::FILE_BEGIN);
  return true;
}

void TFileHandler::ForgetMapping() {
  view_.Unmap();
  readsUnmapped_ = 0;
  mappedSizeStale_ = false;
  mappingRefused_ = false;
}

void TFileHandler::Flush() {
  if (inMemory_ || !isOpen_) return;
  // Data that did not reach the disk is a failed write, not a success.
  if (!disk_.Flush()) RaiseFileError(erWriteError);
}

void TFileHandler::SyncWrites() {
  if (!unsynced_ || inMemory_ || !isOpen_) return;
  if (!disk_.Flush()) RaiseFileError(erWriteError);
  unsynced_ = false;
}

Integer TFileHandler::Seek(Integer offset, Word origin) {
  if (inMemory_) {
    if (memoryFile_ == nullptr) return 0;
    std::lock_guard guard(FileOperationsSection());
    return memoryFile_->Seek(handle_, offset, origin);
  }
  if (journal_ && origin == 2) return static_cast<Integer>(disk_.Seek(journal_->Size(journalSlot_) + offset, os::FILE_BEGIN));
  if (origin == 2 && !journal_ && MayReadMapped && MayReadMapped()) {
    // Nobody else changes the file now: the size asked once serves on.
    if (knownSize_ < 0) {
      const Int64 size = disk_.Seek(0, os::FILE_END);
      if (size < 0) return static_cast<Integer>(size);
      knownSize_ = size;
    }
    return static_cast<Integer>(disk_.Seek(knownSize_ + offset, os::FILE_BEGIN));
  }
  Int64 position = disk_.Seek(offset, origin);
  return static_cast<Integer>(position);
}

Integer TFileHandler::GetPos() { return Seek(0, 1); }

Integer TFileHandler::GetSize() { return Seek(0, 2); }

bool TFileHandler::LockRegion(Cardinal offset, Cardinal length, bool lock) {
  if (exclusive_) return true;
  if (inMemory_) {
    if (memoryFile_ == nullptr) return true;
    std::lock_guard guard(FileOperationsSection());
    return lock ? memoryFile_->Lock(handle_, offset, length) : memoryFile_->Unlock(handle_, offset, length);
  }
  return lock ? disk_.Lock(offset, length) : disk_.Unlock(offset, length);
}

bool TFileHandler::RegionLockable(Cardinal offset, Cardinal length) {
  if (exclusive_) return true;
  if (inMemory_) {
    if (memoryFile_ == nullptr) return true;
    std::lock_guard guard(FileOperationsSection());
    if (!memoryFile_->Lock(handle_, offset, length)) return false;
    memoryFile_->Unlock(handle_, offset, length);
    return true;
  }
  return disk_.CanLock(offset, length);
}

bool TFileHandler::UnlockRun(Cardinal offset, Cardinal length) {
  if (exclusive_) return true;
  if (inMemory_) {
    // An in-memory file's locks are released one byte at a time.
    bool ok = true;
    for (Cardinal i = 0; i < length; ++i) ok = LockRegion(offset + i, 1, false) && ok;
    return ok;
  }
  return disk_.UnlockRun(offset, length);
}

}  // namespace vdb
