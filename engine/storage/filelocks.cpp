/*
 * Turns the read and write locks into byte-range locks on the file, with a flag for each recording
 * what is held. Calls are not counted: a repeated lock succeeds at once, and one unlock releases
 * it.
 */
#include "engine/storage/filelocks.h"

#include "engine/storage/vdbmemory.h"
#include "platform/rtl/random.h"

namespace vdb {

namespace {

constexpr Cardinal WriteRegionStart = 0x7FFF0000;
constexpr Cardinal WriteRegionLength = 65535;
constexpr Int64 ReadLockTop = 0x7FFFFFFF;

}  // namespace

bool TReaderWriterLocks::ReadLock() {
  if (readLocked_) return true;
  for (int attempt = 0;; ++attempt) {
    int r = Random(65535);
    // Zero would give 0x7FFFFFFF, one past the writer's last byte 0x7FFFFFFE, so a writer would
    // not exclude this reader.
    if (r == 0) r = 1;
    if (file_.LockRegion(static_cast<Cardinal>(ReadLockTop - r), 1, true)) {
      readLockByte_ = static_cast<Word>(r);
      readLocked_ = true;
      return true;
    }
    if (attempt >= retries_) return false;
    InternalLockPause(attempt);
  }
}

bool TReaderWriterLocks::ReadUnLock() {
  if (!readLocked_) return true;
  // Must name the byte ReadLock drew; on failure the flag stays set, so the call can be repeated.
  if (!file_.LockRegion(static_cast<Cardinal>(ReadLockTop - readLockByte_), 1, false)) return false;
  readLocked_ = false;
  return true;
}

bool TReaderWriterLocks::WriteLock() {
  if (writeLocked_) return true;
  for (int attempt = 0;; ++attempt) {
    if (file_.LockRegion(WriteRegionStart, WriteRegionLength, true)) {
      writeLocked_ = true;
      return true;
    }
    // With retries_ at 2, the region is asked for three times, with two pauses.
    if (attempt >= retries_) return false;
    InternalLockPause(attempt);
  }
}

bool TReaderWriterLocks::WriteUnLock() {
  if (!writeLocked_) return true;
  if (!file_.LockRegion(WriteRegionStart, WriteRegionLength, false)) return false;
  writeLocked_ = false;
  return true;
}

}  // namespace vdb
