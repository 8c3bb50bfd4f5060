// TFileHandler: one file of a table (data, index or BLOB file), on disk or in
// memory, behind one interface: open, create, close, delete, rename, copy,
// positioned reads and writes, flushing and single byte-range lock requests.
//
// On disk a handler holds one os::File (one open file description, opened
// close-on-exec): exclusive opens share nothing, shared opens share reading
// and writing, and both are enforced between processes and between handlers
// of one process. Byte-range locks are exclusive, refused on any overlap
// (also with the handler's own locks), released by an exact unlock or when the
// handler closes. There is no waiting here: callers retry with their own count
// and pause.
//
// In memory a handler opens a file of the current TFileSession's in-memory
// file list, under the engine's file-operations section.
//
// Name and the InMemory, Exclusive and ReadOnly settings change only while the
// file is closed (erFileInUse otherwise). Every failure is raised as an engine
// error with the file name as the data-file context.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/mappedview.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

namespace vdb {

// The largest single write a flush stages: neighbouring records, pages or
// blocks beyond it go with further writes through the same buffer.
constexpr size_t WriteStagingBytes = 256 * 1024;
// The buffer a flush stages a run in before its one write, kept by the thread
// from one flush to the next (a fresh one costs a page fault a page). Its
// bytes are undefined: the caller fills all it asks for.
Byte* StagingBuffer(size_t bytes);
// The pieces' bytes one after the other, copied into one buffer.
std::vector<Byte> JoinPieces(const os::File::Piece* pieces, size_t count);
// Reads of an open file through the descriptor before the file is mapped. A
// fresh mapping pays a page fault for every page it first touches, which costs
// more than a read request: a table opened for a few scattered reads (a query's
// source, say) is better served by the descriptor.
constexpr int MappedAfterReads = 256;

class TMemoryFile;
class TWriteJournal;

class TFileHandler : public TObject {
  VELMORA_CLASS(TFileHandler, TObject)
 public:
  explicit TFileHandler(TObject* owner = nullptr);
  // Closes an open file. Descendants that override CloseFile close in their
  // own destructor.
  ~TFileHandler() override;
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // The name this class stores for a given name: unchanged here; descendants
  // force their extension.
  virtual AnsiString ProperFileName(const AnsiString& name);
  virtual void OpenFile();
  virtual void CloseFile();
  // Creates (or empties) the file and opens it; needs Exclusive.
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(const AnsiString& newName);
  // Copies the open file, from its start, to a new file of that name.
  virtual void CopyFile(const AnsiString& copyName);
  // Like CopyFile, but the copy of an in-memory file is a disk file.
  void CopyToDiskFile(const AnsiString& copyName);
  // Reads at the current position. Unless acceptShort, anything but `count`
  // bytes raises erReadError. Returns the bytes read.
  virtual Integer Read(void* buffer, Integer count, bool acceptShort);
  // Writes at the current position; a count of 0 cuts (or zero-extends) the
  // file at the position.
  virtual void Write(const void* buffer, Integer count);
  // Writes the pieces one after the other at the current position, as Write
  // would write them copied together (none of them empty).
  void WritePieces(const os::File::Piece* pieces, size_t count);
  // Whether WritePieces takes the pieces as they are (a disk file outside a
  // journal), where a memory file or a journal copies them together first:
  // a run of cached buffers then needs no copy of its own.
  bool WritesPiecesApart() const { return !inMemory_ && !journal_; }
  virtual void Flush();

  // Origin 0 start, 1 current, 2 end. Returns the new position.
  Integer Seek(Integer offset, Word origin);
  Integer GetPos();
  // Leaves the position at the end. While MayReadMapped answers true, the
  // size asked once is kept, following this handler's own writes and cuts,
  // until MappedSizeMayHaveChanged.
  Integer GetSize();
  // Locks (lock true) or unlocks one byte range; true on success. Always true
  // for a file open exclusively.
  bool LockRegion(Cardinal offset, Cardinal length, bool lock);
  // Whether LockRegion(offset, length, true) would succeed now; takes nothing.
  bool RegionLockable(Cardinal offset, Cardinal length);
  // Unlocks with one request neighbouring ranges locked one by one that
  // together cover exactly this range; true on success.
  bool UnlockRun(Cardinal offset, Cardinal length);
  // Copies the whole of `fromName` over this open file from its start,
  // without cutting what lies beyond.
  void CopyFromFile(const AnsiString& fromName);
  bool Exists();
  // The engine error for an operating-system error code.
  Word ConvertToDataError(DWORD osCode);

  void SetFileName(const AnsiString& name);
  void SetInMemory(bool value);
  void SetExclusive(bool value);
  void SetReadOnly(bool value);
  // Ignored while the file is open. With write-through on, what is written
  // reaches the disk at the next SyncWrites (the table calls it at the end of
  // every flush, and before its write mark changes) and at the latest when
  // the file closes: one sync for a whole flush instead of one per write.
  void SetOSWriteThrough(bool value);
  // With write-through on and anything written since the last sync: the
  // file's data to the disk; a failure is a failed write.
  void SyncWrites();
  void SetIsOpen(bool value);

  const AnsiString& FileName() const { return fileName_; }
  bool InMemory() const { return inMemory_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  // The disk file could not be written: opened read-only whatever was asked.
  bool ReadOnlyByAttribute() const { return readOnlyByAttribute_; }
  bool IsOpen() const { return isOpen_; }
  bool OSWriteThrough() const { return osWriteThrough_; }
  // Called before every write or cut of the file; empty means none. The
  // table uses it to mark its files as being written (datafilecrash.cpp).
  std::function<void()> BeforeWrite;
  // Called before every read of the disk file; empty means none. The table
  // sets it while a commit of its own waits to be finished.
  std::function<void()> BeforeRead;
  // Whether nobody else can change the file now: only while it answers true
  // are reads of a disk file outside a journal served from a mapping of the
  // file (made after MappedAfterReads reads, so that a short open pays
  // nothing). The table answers true while it holds a lock on itself or has
  // it exclusive. Empty means never.
  std::function<bool()> MayReadMapped;
  // Someone else may have changed the file's size: the mapping's size is
  // checked again before its next read (the table calls it when its change
  // detection finds a change).
  void MappedSizeMayHaveChanged() {
    mappedSizeStale_ = true;
    knownSize_ = -1;
  }
  // The file's bytes [offset, offset + count) where a read would take them
  // from the mapping now, else null (read them the ordinary way then). Good
  // until the next write, cut or close of the file, or the next check of
  // its size.
  const Byte* MappedBytes(Integer offset, Integer count);
  // The memory-file handle number in memory, the descriptor on disk; 0 while
  // closed.
  Integer Handle() const { return handle_; }
  TMemoryFile* MemoryFile() const { return memoryFile_; }
  TObject* Owner() const { return owner_; }
  // While set (a disk file only), writes go to the journal as file number
  // `slot`, and reads and the size see them (writejournal.h).
  void SetJournal(TWriteJournal* journal, int slot) {
    journal_ = journal;
    journalSlot_ = slot;
  }
  TWriteJournal* Journal() const { return journal_; }
  // Tests only: while set, a write or cut of a disk file (outside a journal)
  // for which it answers true fails as a full disk would, before anything
  // of it is written.
  using TWriteFailure = std::function<bool(const TFileHandler& file, Int64 offset, Integer count)>;
  static void SetWriteFailureForTesting(TWriteFailure failure);

 protected:
  [[noreturn]] void RaiseFileError(Word code) const;
  [[noreturn]] void RaiseOSError() const;
  os::File& DiskFile() { return disk_; }

 private:
  // The pieces (`total` bytes, 0 for a cut) at the position, on the disk.
  void WriteOnDisk(const os::File::Piece* pieces, size_t count, Integer total);
  DWORD OpenFlags() const;
  bool ReadMapped(void* buffer, Integer count);
  // Whether reads may take the mapping now, mapping the file (again) when
  // due; counts the reads made before it is mapped.
  bool MapForReads();
  const Byte* UnchangedSource(Int64 offset, Integer count);
  const Byte* DiskBytes(Int64 offset, Integer count);
  void ForgetMapping();

  TObject* owner_;
  bool inMemory_ = false;
  TMemoryFile* memoryFile_ = nullptr;
  AnsiString fileName_;
  AnsiString givenName_;  // the name SetFileName made fileName_ from
  Integer handle_ = 0;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyByAttribute_ = false;
  bool isOpen_ = false;
  bool osWriteThrough_ = false;
  bool unsynced_ = false;
  os::File disk_;
  TWriteJournal* journal_ = nullptr;
  int journalSlot_ = 0;
  os::MappedView view_;
  int readsUnmapped_ = 0;
  bool mappedSizeStale_ = false;
  bool mappingRefused_ = false;
  // The disk file's size as last asked, then written or cut here; -1 when
  // unknown.
  Int64 knownSize_ = -1;
};

}  // namespace vdb
