/*
 * Keeps a last error for each thread in the Win32 manner, and turns errno values into Win32 codes
 * and those codes into message text. A failing function can end with a return of Fail or
 * FailWithErrno, which store the code and hand back false; its caller then reads GetLastError and
 * may pass the code to ErrorText. Success does not clear the code by itself, so it means something
 * only right after a failure.
 */
#include "platform/os/errors.h"

#include <cerrno>

namespace os {

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

DWORD ErrnoToWin32(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO:
      return ERROR_INVALID_DRIVE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EIO:
      return ERROR_GEN_FAILURE;
    case EBUSY:
    // A non-blocking flock gives this when another holder has the lock, hence the sharing
    // violation.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough storage is available to process this command.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "The file exists.";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    // ERROR_GEN_FAILURE and ERROR_DIR_NOT_EMPTY, among others, end here, where the number is all
    // that tells them apart.
    default:
      return "The file could not be written or read (error " + std::to_string(code) + ").";
  }
}

// Call it directly after the failing call, since another library call in between may change errno.
bool FailWithErrno() {
  last_error = ErrnoToWin32(errno);
  return false;
}

bool Fail(DWORD code) {
  last_error = code;
  return false;
}

}  // namespace os
