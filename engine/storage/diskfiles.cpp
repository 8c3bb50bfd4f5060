/*
 * Copies whole files on disk, writes a block of memory out as a file, and lists a directory's
 * files by mask. The copying and writing functions return 0 or a negated engine error code: a
 * failed open has its system error translated by ConvertOSError, while failed seeks, reads and
 * writes give fixed codes. Copies from one file to another end in CopyRest, which starts at the
 * current positions, so its callers set these first.
 */
#include "engine/storage/diskfiles.h"

#include <vector>

#include "engine/storage/vdberrors.h"
#include "platform/rtl/stringlist.h"

namespace vdb {

namespace {

constexpr std::size_t kChunk = 65535;

// Must be called straight after the failed call, since a further system call may replace the last
// error.
Integer OsFailure() { return -static_cast<Integer>(ConvertOSError(os::GetLastError())); }

// Copies `from` from its current position to its end into `to` at its
// current position.
Integer CopyRest(os::File& from, os::File& to) {
  std::vector<Byte> chunk(kChunk);
  for (;;) {
    std::size_t got = 0;
    if (!from.Read(chunk.data(), kChunk, &got)) return -static_cast<Integer>(erReadError);
    if (got > 0 && !to.Write(chunk.data(), got)) return -static_cast<Integer>(erWriteError);
    // A short read marks the end. A file of 70000 bytes takes reads of 65535 and 4465; one of
    // exactly 65535 takes a second read, which gets 0 and writes nothing.
    if (got < kChunk) return 0;
  }
}

}  // namespace

Word ConvertOSError(DWORD osCode) {
  switch (osCode) {
    case os::ERROR_FILE_NOT_FOUND:
    case os::ERROR_PATH_NOT_FOUND: return erInvalidFileName;
    case os::ERROR_TOO_MANY_OPEN_FILES: return erTooManyFiles;
    case os::ERROR_ACCESS_DENIED:
    case os::ERROR_SHARING_VIOLATION:
    case os::ERROR_NETWORK_ACCESS_DENIED: return erAccessDenied;
    case os::ERROR_INVALID_HANDLE: return erInvalidFileHandle;
    case os::ERROR_NOT_ENOUGH_MEMORY: return erOutOfMemory;
    case os::ERROR_INVALID_DRIVE: return erDeviceAccessDenied;
    case os::ERROR_NOT_SAME_DEVICE: return erFileMoved;
    default: return erUnknownOSError;
  }
}

Integer CopyDiskFile(os::File& from, const AnsiString& copyName) {
  os::File copy;
  if (!copy.Open(copyName, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS)) return OsFailure();
  // The source is an open file that may stand anywhere, so it is rewound; its position is not
  // restored afterwards.
  if (from.Seek(0, os::FILE_BEGIN) < 0) return -static_cast<Integer>(erReadError);
  return CopyRest(from, copy);
}

Integer WriteDiskFile(const Byte* bytes, Integer count, const AnsiString& copyName) {
  os::File copy;
  if (!copy.Open(copyName, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS)) return OsFailure();
  // A count of 0 or less still creates the file, or empties an existing one.
  if (count > 0 && !copy.Write(bytes, static_cast<std::size_t>(count))) return -static_cast<Integer>(erWriteError);
  return 0;
}

Integer CopyFromDiskFile(os::File& into, const AnsiString& fromName) {
  os::File from;
  if (!from.Open(fromName, os::GENERIC_READ, 0, os::OPEN_EXISTING)) return OsFailure();
  if (into.Seek(0, os::FILE_BEGIN) < 0) return -static_cast<Integer>(erWriteError);
  return CopyRest(from, into);
}

Integer AppendDiskFile(const AnsiString& fromName, const AnsiString& toName) {
  os::File from;
  if (!from.Open(fromName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING)) return OsFailure();
  // Opened or created in one step: a target made by someone else between a
  // test for it and a create would otherwise be emptied.
  os::File to;
  if (!to.Open(toName, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::OPEN_ALWAYS)) return OsFailure();
  // An existing file opens at its start, so without this seek the copy would overwrite its content
  // instead of following it.
  if (to.Seek(0, os::FILE_END) < 0) return -static_cast<Integer>(erWriteError);
  return CopyRest(from, to);
}

void ListFiles(TStrings* list, const AnsiString& mask) {
  list->Clear();
  AnsiString path = os::NormalizePath(mask);
  size_t slash = path.rfind('/');
  AnsiString directory = slash == AnsiString::npos ? AnsiString(".") : path.substr(0, slash + 1);
  AnsiString pattern = slash == AnsiString::npos ? path : path.substr(slash + 1);
  for (const os::DirEntry& entry : os::ListDirectory(directory, pattern)) {
    if (entry.IsDirectory() || (entry.attributes & (os::FILE_ATTRIBUTE_HIDDEN | os::FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    list->Add(entry.name);
  }
}

}  // namespace vdb
