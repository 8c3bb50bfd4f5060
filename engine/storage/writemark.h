// The data file's write mark (datafilecrash.cpp tells why it exists): byte
// HeaderChangedOffset of the data file's header holds WriteInProgressMark
// from before the first write of a change reaches any of the table's three
// files until the last one has, and a writer that dies leaves it standing.
// The table sets it before its first write and takes it away when nothing is
// left to write; its transaction moves it with a commit's writes.
//
// Invariants:
//   - Stands() is true while this table has put the mark into the header and
//     not yet taken it away (also when the mark's write went to a journal);
//   - Put and OnDisk keep the data file's position: the mark is written from
//     inside another write, after that write's seek.
#pragma once

#include "engine/storage/filehandler.h"
#include "platform/rtl/types.h"

namespace vdb {

class TWriteMark {
 public:
  explicit TWriteMark(TFileHandler& data) : data_(data) {}
  TWriteMark(const TWriteMark&) = delete;
  TWriteMark& operator=(const TWriteMark&) = delete;

  // Whether the mark stands in the header on disk now.
  bool OnDisk();
  // Writes value into the mark's byte.
  void Put(Byte value);
  bool Stands() const { return stands_; }
  void SetStands(bool stands) { stands_ = stands; }

 private:
  TFileHandler& data_;
  bool stands_ = false;
};

}  // namespace vdb
