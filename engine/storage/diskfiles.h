// Whole-file helpers on disk: copying a table file out and in, appending one
// file to another, and listing the files that match a mask.
//
// The copy routines return 0 or a negated engine error code. Every read and
// every write is checked: a failure part way is reported, never taken for the
// end of the file.
#pragma once

#include <string>

#include "platform/os/files.h"
#include "platform/rtl/types.h"

class TStrings;

namespace vdb {

// Creates `copyName` (read-write, no sharing, replacing a file not open
// elsewhere) and copies everything of `from`, from its start.
Integer CopyDiskFile(os::File& from, const AnsiString& copyName);
// A disk file of that name holding `count` bytes from `bytes`.
Integer WriteDiskFile(const Byte* bytes, Integer count, const AnsiString& copyName);
// Opens `fromName` read-only and exclusively and copies all of it over `into`
// from its start; bytes of `into` beyond the copied length stay.
Integer CopyFromDiskFile(os::File& into, const AnsiString& fromName);
// Appends every byte of `fromName` (opened read-only, denying writers) to the
// end of `toName` (opened exclusively, or created).
Integer AppendDiskFile(const AnsiString& fromName, const AnsiString& toName);

// Clears the list and adds the names (without directory) of the normal files
// that match the mask: a directory part, then a name with "*" and "?"
// matched without regard to case. Directories, hidden files and anything
// that is not a plain file (pipes, devices, sockets) are left out.
void ListFiles(TStrings* list, const AnsiString& mask);

// The engine error code for an operating-system error code.
Word ConvertOSError(DWORD osCode);

}  // namespace vdb
