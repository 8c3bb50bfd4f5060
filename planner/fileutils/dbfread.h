// Reading the character fields of a dBase or FoxPro table for the guest
// import.
//
// The file, as read here (little-endian throughout):
//   header, 32 bytes: version at 0, record count (u32) at 4, header length
//     (u16) at 8, record length (u16) at 10; the rest is not used;
//   field descriptors from 32, 32 bytes each, until a 0x0D byte (Visual
//     FoxPro puts 263 bytes of its database link after it, inside the header
//     length): name (11 bytes, NUL-padded) at 0, type at 11, length at 16;
//   records from the header length on, each the record length long: a
//     deletion flag ('*' deleted) and the fields in descriptor order, each
//     taking its length. Text is taken as Windows-1252 bytes.
// Only character ('C') fields are listed. The header is not trusted: dBase 7
// files (another descriptor layout) and files that are not dBase tables are
// refused, as are fields running past the record; a file shorter than its
// record count says is read up to its last whole record.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace planner {

VELMORA_DECLARE_EXCEPTION(EDbfError, Exception);

struct TDbfField {
  std::string name;
  int offset = 0;  // in the record, after the deletion flag's byte 0
  int length = 0;
};

class TDbfReader {
 public:
  // Opens a file read-only; raises EFOpenError when it cannot be opened and
  // EDbfError when it is not a table this reader can read.
  static std::unique_ptr<TDbfReader> OpenFile(const std::string& Path);
  // Reads a table held in memory (tests).
  static std::unique_ptr<TDbfReader> FromBytes(std::string Bytes);

  // The records that can be read: the header's count, or fewer when the file
  // ends earlier.
  int RecordCount() const { return record_count_; }
  // The header's record count.
  int64_t DeclaredRecordCount() const { return declared_count_; }
  const std::vector<TDbfField>& CharFields() const { return fields_; }
  bool Deleted(int Record) const;
  // The value (its bytes, untrimmed) of listed field Field of Record; false
  // for a deleted record. Raises EDbfError for a record out of range.
  bool ReadField(int Record, int Field, std::string& Value) const;

 private:
  TDbfReader() = default;
  void Parse();
  // Reads Count bytes at Offset; false when the file is shorter.
  bool ReadAt(int64_t Offset, std::size_t Count, std::string& Out) const;
  void ReadRecord(int Record) const;

  std::string bytes_;             // the whole table when read from memory
  mutable std::ifstream file_;    // or the open file
  bool from_file_ = false;
  int64_t size_ = 0;
  int header_length_ = 0;
  int record_length_ = 0;
  int record_count_ = 0;
  int64_t declared_count_ = 0;
  std::vector<TDbfField> fields_;
  mutable int cached_record_ = -1;
  mutable std::string record_;
};

}  // namespace planner
