// The bytes that tables of this process read from a data file, kept for the
// next table that opens the same file to read. A query opens its source tables
// for every statement it runs; a selective statement reads the same scattered
// records each time, one read request apiece, where the bytes of the
// previous open would serve as well while the file is unchanged.
//
// When kept bytes may serve a read:
//   - only between the read lock's change detection and its release, with
//     the two change counters (data and index header) that detection just
//     found: counters that differ from the ones the bytes were read under
//     drop them, so what another process committed is seen exactly as a
//     table's own record cache sees it;
//   - only while the file is the one the bytes came from, with the status
//     change time it had then. A writer that holds the table exclusively may
//     change records without a new counter; it can do so only while no table
//     here has the file open, so its writes give the file a later status
//     change time than the one recorded. Bytes are kept only for a file whose
//     status change time lies before the clock tick of the open that records
//     it, so that a write in the same tick cannot go unnoticed.
// Nothing here takes a lock or writes: the files and what other processes
// see are unchanged.
//
// Beside the bytes, a set keeps the index pages decoded from them (under
// the same counters), and what an open decoded from the start of the file
// (a table's header and field definitions, an index's header) as it stood
// under the read lock: the next open of the unchanged file takes it instead
// of reading and decoding it again. The first read lock's change detection
// then compares the file's counters with it like with any header.
//
// The kept bytes are 4 KB blocks of the file, at most Budget bytes for all
// files together, dropped with the whole file's set when a set must give way.
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/os/mappedview.h"
#include "platform/rtl/types.h"

namespace vdb {

struct TKeptStart;
struct TPageImage;

class TSharedReads {
 public:
  // The kept bytes for the file open on `descriptor` (for reading), or a
  // fresh empty set for it; null when nothing may be kept for it now (it
  // changed in the current clock tick, or its status cannot be read). The
  // status is the one its open found with its share markers in place
  // (os::File::StatusAtOpen), else the descriptor's own.
  static std::shared_ptr<TSharedReads> Attach(int descriptor);
  // Drops every kept byte (for tests, and for a process that wants its
  // memory back).
  static void ForgetAll();
  // The most bytes kept for all files together.
  static inline size_t Budget = size_t{8} << 20;

  // Reads [offset, offset + count) of the file into `into`: kept blocks are
  // copied, the others read through `descriptor` in runs and kept. Call only
  // under the table's read lock, right after its change detection found the
  // file's counters `dataCounter` and `indexCounter`. Answers the bytes
  // delivered, short only at the end of the file; -1 when a read failed (the
  // caller then reads the ordinary way and reports the failure).
  Integer Read(int descriptor, Cardinal dataCounter, Cardinal indexCounter, Int64 offset, Integer count,
               Byte* into);

  static constexpr size_t BlockBytes = 4096;

  // The file's first four bytes (its change counter, as stored) as they
  // stand now, read through a shared mapping of the file that the set makes
  // when it is asked a second time and keeps: no system call per read.
  // False where the file is not mapped (the first time, tmpfs, a refused
  // mapping, a file no longer of the size the set was made for): read it
  // the ordinary way then. Call only with `descriptor` open on the set's
  // file, which keeps others from emptying it.
  bool ReadCounter(int descriptor, Byte* into);

  // The start of the file kept by an earlier open, or null.
  std::shared_ptr<const TKeptStart> KeptStart();
  // Keeps `start`, found under the read lock with the counters given, for
  // the next open (only while the file is unchanged since this set was
  // attached: see above).
  void KeepStart(Cardinal dataCounter, Cardinal indexCounter, std::shared_ptr<const TKeptStart> start);
  // The decoded index page at `offset`, kept under the counters given (as
  // for Read), or null; and keeping one, within the budget.
  std::shared_ptr<const TPageImage> KeptPage(Cardinal dataCounter, Cardinal indexCounter, Int64 offset);
  void KeepPage(Cardinal dataCounter, Cardinal indexCounter, Int64 offset, std::shared_ptr<const TPageImage> image);

  struct TBlock {
    std::unique_ptr<Byte[]> Bytes;
    size_t Length = 0;  // below BlockBytes only at the end of the file
  };

 private:
  void DropBlocks();
  // Drops what was kept under other counters. Called with mutex_ held.
  void UseCounters(Cardinal dataCounter, Cardinal indexCounter);

  std::mutex mutex_;
  bool countersKnown_ = false;
  Cardinal dataCounter_ = 0;
  Cardinal indexCounter_ = 0;
  std::unordered_map<Int64, TBlock> blocks_;
  size_t bytes_ = 0;
  std::shared_ptr<const TKeptStart> start_;
  os::MappedView head_;
  bool headRefused_ = false;
  int counterReads_ = 0;
  std::unordered_map<Int64, std::shared_ptr<const TPageImage>> pages_;
  // The identity and status change time the set belongs to.
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  long long changeSeconds_ = 0;
  long changeNanoseconds_ = 0;
  long long size_ = 0;
  unsigned long long lastUse_ = 0;
  friend struct TSharedReadsRegistry;
};

}  // namespace vdb
