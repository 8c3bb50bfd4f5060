// In-memory files: growable byte buffers that a TFileSession keeps by name,
// so that several cursors of one process can open an in-memory table as they
// would a disk file.
//
// A TMemoryFile has per-handle positions and a list of byte-range locks. A
// lock belongs to the handle that took it: it conflicts with every later
// overlapping request (from that handle too), it is released by an unlock of
// exactly the same range through the same handle, or when that handle closes.
// Buffers grow in steps of 65535 bytes (the memory behind them half as much
// again while they keep growing, its pages made present at once); bytes
// between the old and the new length always read as zero. The buffer of a
// file that goes away becomes a spare buffer (below).
//
// None of these classes locks anything itself: callers hold the engine's
// file-operations section (vdbsession.h) around every call.
#pragma once

#include "engine/storage/systemlist.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

namespace vdb {

constexpr Integer MemoryFileBlockSize = 65535;

// Makes the pages that lie wholly within [block, block + size) present at
// once, for memory about to be written whole: first touched one by one,
// fresh pages each cost a fault, which costs far more. Nothing changes in
// the bytes or in who owns them; where it cannot be done, nothing happens.
void MakePagesPresent(void* block, size_t size);

// Spare buffers: large buffers kept for the whole process once their user
// is done with them, a few, for the next that needs room about that size. A
// statement's result in memory, and the rows a statement gathers while it
// runs, then take their room without asking the heap or touching fresh
// pages, statement after statement. A spare comes from the C library's
// malloc family and holds whatever its last user left. Thread-safe.
//
// A spare of at least `size` bytes, not many times more, and its capacity;
// null when none fits.
Byte* TakeSpareBuffer(size_t size, size_t& capacity);
// Keeps the buffer (from the malloc family; null does nothing) as a spare,
// or frees it: one too small to be worth keeping or too large, or when
// larger spares fill the room.
void GiveSpareBuffer(Byte* buffer, size_t capacity) noexcept;

class TMemoryFile : public TObject {
  VELMORA_CLASS(TMemoryFile, TObject)
 public:
  explicit TMemoryFile(const AnsiString& name);
  ~TMemoryFile() override;
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  // A new handle at position 0; its number differs from every other open
  // handle's.
  Integer Open();
  // Closes the handle and releases its locks; an unknown handle does nothing.
  void Close(Integer handle);
  // Bytes copied from the handle's position (fewer at the end of the file);
  // 0 for an unknown handle or a position outside the file.
  Integer Read(Integer handle, void* buffer, Integer count);
  // Writes at the handle's position, growing the file as needed; a count of 0
  // cuts or zero-extends the file at the position. 0 for an unknown handle or
  // a negative position.
  Integer Write(Integer handle, const void* buffer, Integer count);
  // Origin 0 from the start, 1 from the position, 2 from the end. Returns the
  // new position (0 for an unknown handle).
  Integer Seek(Integer handle, Integer offset, Word origin);
  // The range [offset, offset + length - 1]: refused when it overlaps any
  // lock of the file.
  bool Lock(Integer handle, Int64 offset, Int64 length);
  bool Unlock(Integer handle, Int64 offset, Int64 length);
  void ResizeFileBuffer(Integer newLength);
  // Room for the file to grow to `length` bytes without its buffer moving;
  // the length stays.
  void Reserve(Integer length);
  // Index of the handle's record, -1 when not open.
  Integer GetHandlePos(Integer handle) const;
  Byte* GetFileBufferPtr() const { return buffer_; }
  void FreeLocks();
  void FreeHandles();

  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  Integer Length() const { return length_; }
  Integer AllocatedSize() const { return allocated_; }
  Integer OpenCount() const { return openCount_; }
  Integer LockCount() const { return locks_.Count(); }

 private:
  // Lock offsets are 32-bit unsigned file offsets, kept in 64 bits.
  struct LockRecord {
    Int64 first;
    Int64 last;
    Int64 length;
    Integer handle;
  };
  struct HandleRecord {
    Integer handle;
    Integer position;
  };
  HandleRecord* FindHandle(Integer handle) const;
  // Sets the length to `newLength`; of the bytes it adds, those before
  // `zeroEnd` are zeroed (the caller writes the others at once).
  void Resize(Integer newLength, Integer zeroEnd);
  // Gives the buffer `size` bytes, keeping those it holds.
  void Reallocate(Integer size);
  // Lets go of the buffer: kept for another file, or freed.
  void ReleaseBuffer() noexcept;

  bool exclusive_ = false;
  AnsiString name_;
  Integer length_ = 0;
  Byte* buffer_ = nullptr;
  Integer allocated_ = 0;
  Integer capacity_ = 0;  // bytes behind buffer_, at least allocated_
  TSystemList locks_;
  Integer openCount_ = 0;
  TSystemList handles_;
};

// The in-memory files of one TFileSession, owned. Names compare trimmed and
// without regard to case. Results that are handles are negated engine error
// codes on failure.
class TMemoryFileList : public TObject {
  VELMORA_CLASS(TMemoryFileList, TObject)
 public:
  TMemoryFileList() = default;
  ~TMemoryFileList() override;
  TMemoryFileList(const TMemoryFileList&) = delete;
  TMemoryFileList& operator=(const TMemoryFileList&) = delete;

  // Creates (or empties an existing, unopened) file, exclusive, and opens it.
  Integer CreateMemoryFile(const AnsiString& name, TMemoryFile*& file);
  Integer OpenMemoryFile(const AnsiString& name, TMemoryFile*& file, bool exclusive);
  // Refused when the file is open or another file has the new name.
  bool RenameMemoryFile(const AnsiString& oldName, const AnsiString& newName);
  // Copies the whole file behind (file, handle) into a new file `copyName`.
  Integer CopyMemoryFile(TMemoryFile* file, Integer handle, const AnsiString& copyName);
  // Copies the whole of `fromName` over (file, handle) from its start, without
  // cutting what lies beyond the copied length.
  Integer CopyFromMemoryFile(TMemoryFile* file, Integer handle, const AnsiString& fromName);
  bool DeleteMemoryFile(const AnsiString& name);
  bool MemoryFileExists(const AnsiString& name) const;
  TMemoryFile* FindMemoryFile(const AnsiString& name) const;
  Integer Count() const { return files_.Count(); }

 private:
  TSystemList files_;
};

}  // namespace vdb
