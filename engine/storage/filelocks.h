// The reader and writer locks that the index file and the BLOB file share.
// A reader holds one byte picked at random just below 0x7FFFFFFF, a writer the
// whole 65,535-byte region from 0x7FFF0000: readers never keep each other out,
// a writer keeps out readers and writers alike. A lock another holder has is
// asked for again, 3 ms apart, as many times as the retries say.
#pragma once

#include "engine/storage/filehandler.h"

namespace vdb {

class TReaderWriterLocks {
 public:
  explicit TReaderWriterLocks(TFileHandler& file) : file_(file) {}

  bool ReadLock();
  bool ReadUnLock();
  bool WriteLock();
  bool WriteUnLock();
  bool ReadLocked() const { return readLocked_; }
  bool WriteLocked() const { return writeLocked_; }
  void SetRetries(int retries) { retries_ = retries; }
  // The file was opened, created or closed: whatever was held went with it.
  void Forget() { readLocked_ = writeLocked_ = false; }

 private:
  TFileHandler& file_;
  bool readLocked_ = false;
  bool writeLocked_ = false;
  Word readLockByte_ = 0;
  int retries_ = 8192;
};

}  // namespace vdb
