// Operating-system error codes as the engine knows them (the Win32 numbers),
// the calling thread's last error, and the mapping from errno.
//
// Every os:: call that can fail returns false (or an invalid value) and leaves
// its code in LastError(), which is per thread.
#pragma once

#include <string>

#include "platform/rtl/types.h"

namespace os {

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_NETWORK_ACCESS_DENIED = 65;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

DWORD GetLastError();
void SetLastError(DWORD code);

// The code for an errno value:
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY 5; EBADF 6; ENOMEM 8;
//   ENODEV, ENXIO 15; EXDEV 17; EIO 31; EBUSY, EWOULDBLOCK 32; EEXIST 80;
//   EINVAL 87; ENOSPC, EDQUOT, EFBIG 112; ENOTEMPTY 145; anything else 31.
DWORD ErrnoToWin32(int err);

// A sentence saying what the code means, for messages to the user.
std::string ErrorText(DWORD code);

// Sets LastError from errno (mapped) and returns false, for one-line error paths.
bool FailWithErrno();
bool Fail(DWORD code);

}  // namespace os
