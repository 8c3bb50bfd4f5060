// Files with the semantics the table engine was built on: opens with an access
// and a share mode that other opens must respect (in this process and in
// others), creation that never empties a file open elsewhere, whole transfers,
// exclusive byte-range locks that conflict even between handles of one process
// and with the same handle, and names matched without regard to case.
//
// How it is done on Linux:
// - One descriptor per File, opened close-on-exec and never duplicated, so
//   every File is one open file description.
// - Share modes: each open holds shared open-file-description locks (OFD,
//   F_OFD_SETLK) on four marker bytes far above any table's lock area, at
//   kShareLockBase + 0 "reads", +1 "writes", +2 "denies reading", +3 "denies
//   writing", one for each of its access rights and each right it refuses to
//   share. After taking its own markers, an open tests (F_OFD_GETLK) the
//   opposite markers of the others: its access against their denials, its
//   denials against their access. Two opens racing each other can both be
//   refused, never both admitted. Delete and rename test "reads"/"writes": a
//   file open anywhere is neither deleted nor renamed.
// - Byte-range locks: exclusive OFD locks (F_WRLCK; F_RDLCK on a descriptor the
//   process could only open for reading) plus a registry per File of the ranges
//   it holds. A request overlapping one of the File's own ranges is refused
//   before reaching the kernel, and an unlock must name a held range exactly,
//   so the kernel never merges or splits our locks. Locks may lie anywhere
//   below kShareLockBase, also far beyond the end of the file, and go with
//   Close.
// - A File asked for reading only still opens the descriptor read-write when
//   the process may write the file (write locks need it); writing through it
//   is refused as the access mode says.
// - Paths: "\" becomes "/"; when a name does not exist exactly, each missing
//   component is looked up in its directory ignoring ASCII case and taken when
//   exactly one entry matches. New files get the name as given.
//
// A File is used by one thread at a time; distinct Files may be used from
// different threads.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/errors.h"
#include "platform/rtl/types.h"

namespace os {

// Desired access.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share mode: what other opens may do while this one is open.
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
// Creation disposition.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;  // creates, or empties an existing file
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Flags and attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;  // devices, pipes, sockets
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// Reads within this many bytes from the start (a file's headers) are made
// without the advice FILE_FLAG_RANDOM_ACCESS asks for; see File::Open.
constexpr Int64 kAdviceFreeBytes = 4096;

// Byte-range locks live below this offset; the share-mode markers at it.
constexpr Int64 kShareLockBase = Int64{1} << 62;

// A file's identity, size and status change time, as fstat gives them.
struct FileStatus {
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  Int64 Size = 0;
  Int64 ChangeSeconds = 0;
  long ChangeNanoseconds = 0;
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens (or creates, per the disposition) Path. Access is GENERIC_READ and/or
  // GENERIC_WRITE; Share a combination of FILE_SHARE_READ and FILE_SHARE_WRITE
  // (0: exclusive); Flags may hold FILE_FLAG_WRITE_THROUGH (synchronous data
  // writes) and FILE_FLAG_RANDOM_ACCESS (advice given with the first read
  // past the first kAdviceFreeBytes). On failure returns false with
  // LastError: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing,
  // ERROR_SHARING_VIOLATION when another open forbids this one (a file being
  // created or emptied is then left untouched), ERROR_ACCESS_DENIED for write
  // access to a read-only file and for a directory, pipe, device or socket
  // (only plain files are opened), ERROR_FILE_EXISTS for
  // CREATE_NEW on an existing file. Closes a File that was open first.
  bool Open(const std::string& Path, DWORD Access, DWORD Share, DWORD Disposition = OPEN_EXISTING,
            DWORD Flags = 0);
  // Releases the locks and the share markers. Harmless when closed.
  void Close();
  // Sets the file aside: the descriptor stays, but the share markers and the
  // locks go, so to every other open, delete and rename the file is closed.
  // Until TakeBack it counts as closed here too (IsOpen false, transfers
  // refused). Harmless when closed.
  void SetAside();
  // Takes a file set aside back, with the access and share mode of its open.
  // Refused, and the File closed, when its name no longer leads to the same
  // file (device and inode; removed or replaced meanwhile:
  // ERROR_FILE_NOT_FOUND) or another open now forbids this one
  // (ERROR_SHARING_VIOLATION); ERROR_INVALID_HANDLE when nothing is set
  // aside.
  bool TakeBack();
  // Takes a file set aside back without its share markers, with one request:
  // for a caller whose own locks keep every other open, delete and rename of
  // the file away for as long as it uses it. Refused, and the File closed,
  // when the file was removed meanwhile (ERROR_FILE_NOT_FOUND);
  // ERROR_INVALID_HANDLE when nothing is set aside. Size, when given, gets
  // the file's size. Setting it aside again then needs no request either
  // when no range was locked meanwhile.
  bool TakeBackUnmarked(Int64* Size = nullptr);

  // The status the last open on the calling thread found, once its share
  // markers were in place, when that open gave Descriptor and the file was
  // neither written, cut, set aside nor closed through a File since; given
  // once. False otherwise (a file opened the long way round, say): the
  // caller asks the descriptor itself then.
  static bool StatusAtOpen(int Descriptor, FileStatus& Status);
  // The status StatusAtOpen gives, or else the descriptor's own (fstat);
  // false when neither can be had.
  static bool DescriptorStatus(int Descriptor, FileStatus& Status);

  bool IsOpen() const { return fd_ >= 0 && !aside_; }
  // The descriptor, -1 when closed.
  int Descriptor() const { return fd_; }
  // The name actually opened (after "\" translation and case resolution).
  const std::string& Path() const { return path_; }
  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }
  // The file opened is read-only by its attributes (no write bits, or no
  // write permission here): what GetFileAttributes reports as
  // FILE_ATTRIBUTE_READONLY.
  bool ReadOnlyFile() const { return read_only_file_; }

  // Transfers at the current position, which they advance. Read moves Count
  // bytes unless the end of the file comes first (Done tells how many); Write
  // moves all of them or fails. Both retry interrupted and partial transfers.
  bool Read(void* Buffer, std::size_t Count, std::size_t* Done);
  bool Write(const void* Buffer, std::size_t Count);
  // The same at an explicit offset; the current position is not used or moved.
  bool ReadAt(Int64 Offset, void* Buffer, std::size_t Count, std::size_t* Done);
  bool WriteAt(Int64 Offset, const void* Buffer, std::size_t Count);
  // Pieces written one after the other from Offset, in as few requests as the
  // system takes: bytes that lie apart in memory go to the file side by side
  // without being copied together first.
  struct Piece {
    const void* Bytes;
    std::size_t Count;
  };
  bool WriteGatherAt(Int64 Offset, const Piece* Pieces, std::size_t Count);

  // Moves the position (FILE_BEGIN, FILE_CURRENT, FILE_END) and returns it;
  // -1 with ERROR_NEGATIVE_SEEK for a position before the start. A position
  // past the end is allowed: a write there fills the gap with zeros.
  Int64 Seek(Int64 Offset, DWORD Origin);
  Int64 Position() const { return pos_; }
  // The file's size, -1 on failure.
  Int64 Size() const;
  // Cuts or zero-extends the file at the current position.
  bool SetEndOfFile();
  bool Truncate(Int64 NewSize);
  // Data to the disk (fdatasync).
  bool Flush();

  // One exclusive lock of [Offset, Offset + Length). Refused (false,
  // ERROR_LOCK_VIOLATION) when it overlaps a lock held by anyone: another
  // process, another File of this process, or this File. Length 0 or a range
  // reaching kShareLockBase: ERROR_INVALID_PARAMETER.
  bool Lock(Int64 Offset, Int64 Length);
  // Whether Lock(Offset, Length) would be granted now, asked with one
  // request and taking nothing: false (ERROR_LOCK_VIOLATION) when a lock of
  // anyone overlaps the range.
  bool CanLock(Int64 Offset, Int64 Length);
  // Releases a lock taken with exactly this Offset and Length; anything else
  // is refused with ERROR_NOT_LOCKED and changes nothing.
  bool Unlock(Int64 Offset, Int64 Length);
  // Releases with one request the locks that together cover exactly
  // [Offset, Offset + Length), taken one after another as neighbours; a
  // range with a byte not held is refused with ERROR_NOT_LOCKED and changes
  // nothing.
  bool UnlockRun(Int64 Offset, Int64 Length);

 private:
  bool TakeShareMarkers(DWORD Access, DWORD Share);
  bool LockRequest(Int64 Offset, Int64 Length, bool take);

  int fd_ = -1;
  bool fd_writable_ = false;
  // FILE_FLAG_RANDOM_ACCESS given, its advice not yet: see ReadAt.
  bool random_pending_ = false;
  bool read_only_file_ = false;
  bool aside_ = false;
  // Open without share markers (TakeBackUnmarked).
  bool unmarked_ = false;
  DWORD access_ = 0;
  DWORD share_ = 0;
  Int64 pos_ = 0;
  std::string path_;
  // The ranges this File holds: offset to length, never overlapping, so
  // that a request is checked against its neighbours only.
  std::map<Int64, Int64> locks_;
};

// "\" to "/"; nothing else changes.
std::string NormalizePath(const std::string& Path);
// NormalizePath, then the case-insensitive lookup of missing components.
std::string ResolvePath(const std::string& Path);

bool FileExists(const std::string& Path);       // a file, not a directory
bool DirectoryExists(const std::string& Path);
// FILE_ATTRIBUTE_* bits, or INVALID_FILE_ATTRIBUTES with LastError set.
// Read-only: the process may not write the file, or it has no write
// permission bits at all (so the answer does not depend on being root).
DWORD GetFileAttributes(const std::string& Path);
bool IsReadOnlyFile(const std::string& Path);

// Refused while the file is open anywhere (ERROR_SHARING_VIOLATION) and for a
// read-only file (ERROR_ACCESS_DENIED).
bool DeleteFile(const std::string& Path);
// Renames a file; refused while it is open anywhere (ERROR_SHARING_VIOLATION)
// and when NewPath exists, also under another letter case
// (ERROR_ALREADY_EXISTS); changing only the case of the name is allowed.
bool RenameFile(const std::string& OldPath, const std::string& NewPath);
// Copies the bytes of an existing file to NewPath, which is created (or
// emptied when FailIfExists is false; then it must not be open elsewhere).
bool CopyFile(const std::string& Source, const std::string& Dest, bool FailIfExists);

// Replaces the file Path whole with Bytes: the name leads to the old file or
// to the new one, never to a part of either, also after a crash and when
// several processes replace it at once (the last one to finish wins, each
// told the truth). Path is resolved as every name is, so an existing file
// under another letter case is the one replaced; a new file takes the name
// as given. Each call writes a temporary file of its own beside the target
// (see PendingReplace), writes it whole, syncs it and renames it over the
// target, then syncs the folder. A replaced file keeps its permissions.
// Temporaries an earlier replace of the same target left when its process
// died are removed first. Refused, with the old file untouched and no
// temporary left behind: a target that is a folder or read-only
// (ERROR_ACCESS_DENIED) or open anywhere through this layer
// (ERROR_SHARING_VIOLATION), and any step that fails (LastError from it:
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED for a folder that cannot be written).
bool ReplaceFile(const std::string& Path, const std::string& Bytes);
// For tests: a fault that a replace meets while writing its temporary file.
// The function is given the target's resolved name and returns 0 to go on,
// or an errno value that the write then fails with, half its bytes written.
// An empty function removes the fault.
void SetReplaceFileFault(std::function<int(const std::string& Target)> Fault);

// A whole-file replace in two steps, for files replaced together.
//
// Write puts the new bytes beside the target in a temporary file of its own,
// "TARGET.TAG.tmp" (TAG eight letters and digits: the one given, else a
// random one), created exclusively, written whole and synced; the old target
// is claimed as ReplaceFile claims it. From its creation until it is renamed
// or removed the temporary carries its writer's lock (an open-file-
// description lock above every lock and share marker of this layer), so a
// temporary nobody holds is known to be a dead writer's. Before it creates
// its own, Write removes such leftovers of the same target. Commit renames
// the temporary over the target and syncs the folder; Discard (and the
// destructor, when not committed) removes it; Detach lets it go as it is,
// for a caller that leaves it to be finished (ReplaceFiles).
class PendingReplace {
 public:
  PendingReplace() = default;
  ~PendingReplace();
  PendingReplace(PendingReplace&& other) noexcept;
  PendingReplace& operator=(PendingReplace&& other) noexcept;
  PendingReplace(const PendingReplace&) = delete;
  PendingReplace& operator=(const PendingReplace&) = delete;

  // Refused as ReplaceFile refuses; ERROR_FILE_EXISTS when a Tag given is
  // taken. Discards what this object held first.
  bool Write(const std::string& Path, const std::string& Bytes, const std::string& Tag = "");
  // ERROR_INVALID_HANDLE when nothing was written.
  bool Commit();
  void Discard();
  void Detach();
  bool Pending() const { return fd_ >= 0; }
  // The resolved target and the temporary.
  const std::string& Target() const { return target_; }
  const std::string& Temporary() const { return temp_; }

 private:
  void Close();
  int fd_ = -1;     // the temporary, with its writer's lock
  int claim_ = -1;  // the old target, claimed
  std::string target_;
  std::string temp_;
};

// Whether Name (a name without its folder) is a replace's temporary
// ("TARGET.TAG.tmp") or a group's set-aside key ("KEY.TAG.old", see
// ReplaceFiles); Target gets TARGET or KEY.
bool IsReplaceLeftover(const std::string& Name, std::string* Target = nullptr);
// Removes the temporaries beside Path that replaces of it left when their
// writer died; one a living writer holds stays. How many went.
int RemoveLeftoverTemporaries(const std::string& Path);

// Replaces files of one folder as a group: Files[0] is the group's key, the
// file that names the others, which are replaced before it. The caller holds
// the folder's FolderLock exclusively, and every reader of such a group
// holds it too and calls FinishReplaces before it reads; so does this, first.
//
// Every new file is first written beside its target under one tag
// (PendingReplace); a failure there removes them all and leaves every old
// file as it was (false, LastError from the step). Then the old key is set
// aside as "KEY.TAG.old" (an empty file of that name when the key is new):
// from then on the group is replaced. The others are renamed into place,
// then the key, and the set-aside is removed. Killed in between, the key's
// name leads to no file and no old key ever names a new file; FinishReplaces
// completes the group. A rename failing after the set-aside leaves the rest
// to FinishReplaces as well (false). On failure FailedFile, when given, gets
// the file whose step failed.
bool ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& Files,
                  std::string* FailedFile = nullptr);
// Completes in Folder every group whose writer died once it was replaced,
// then removes the temporaries of dead writers (those of groups that died
// before, and any other). The caller holds the folder's FolderLock
// exclusively. False, with LastError, when a file could not be put in place;
// the group then stays to be completed later.
bool FinishReplaces(const std::string& Folder);

// Holds a lock on the folder of File, between processes, while a group of
// files there is written (exclusive) or read (shared) as one: a writer's
// files are then never mixed with another writer's, nor read half old and
// half new. Waits for the lock; Held() is false when the folder cannot be
// locked.
class FolderLock {
 public:
  FolderLock(const std::string& File, bool Exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

bool CreateDirectory(const std::string& Path);
// Makes a new folder, readable by this user only, under the system's folder
// for temporary files ($TMPDIR, else /tmp), its name Prefix and six random
// characters; its path, or empty with LastError set.
std::string CreateTempDirectory(const std::string& Prefix);
bool RemoveDirectory(const std::string& Path);
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& Path);

// Whether Name matches Mask: "*" any run, "?" one character, other characters
// equal ignoring ASCII case. "*.*" matches every name, also one without a dot.
bool MatchesMask(const std::string& Name, const std::string& Mask);

struct DirEntry {
  std::string name;  // without the directory
  DWORD attributes = 0;  // FILE_ATTRIBUTE_* (names starting with "." are hidden)
  Int64 size = 0;
  Int64 modified = 0;  // seconds since 1970-01-01 UTC
  bool IsDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The entries of Directory (resolved like any path) whose names match Mask,
// sorted by name bytes; "." and ".." are left out. An unreadable or missing
// directory gives an empty list with LastError set.
std::vector<DirEntry> ListDirectory(const std::string& Directory, const std::string& Mask);

}  // namespace os
