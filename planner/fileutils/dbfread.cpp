/*
 * Reads character fields from a dBase or FoxPro table, held in a file or in memory. Both factories
 * set the source and its size, then run Parse, which checks the header and fixes the field list
 * and record count. After that, records are fetched on demand through ReadAt, the one place that
 * knows which source is in use. The last record is cached and the file position is shared, even by
 * const methods, so one reader must not be used from two threads at once.
 */
#include "planner/fileutils/dbfread.h"

#include <algorithm>

namespace planner {

namespace {

constexpr int kFileHeader = 32;
constexpr int kDescriptor = 32;
constexpr int kMaxFields = 255;

// Going through unsigned char keeps bytes above 0x7F positive: 0xE5 gives 229, where a signed char
// would give -27.
unsigned Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
unsigned U16(const std::string& s, std::size_t i) { return Byte(s, i) | Byte(s, i + 1) << 8; }
uint32_t U32(const std::string& s, std::size_t i) {
  return Byte(s, i) | Byte(s, i + 1) << 8 | Byte(s, i + 2) << 16 | static_cast<uint32_t>(Byte(s, i + 3)) << 24;
}

// The version bytes of dBase II to 5, FoxBase, FoxPro and Visual FoxPro;
// dBase 7 (low bits 4) has other descriptors and is told apart.
bool KnownVersion(unsigned v) {
  switch (v) {
    case 0x02: case 0x03: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63: case 0x83:
    case 0x8B: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<TDbfReader> TDbfReader::OpenFile(const std::string& Path) {
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<TDbfReader> r(new TDbfReader);
  r->file_.open(Path, std::ios::binary);
  if (!r->file_) throw EFOpenError("Cannot open file \"" + Path + "\".");
  r->file_.seekg(0, std::ios::end);
  r->size_ = static_cast<int64_t>(r->file_.tellg());
  r->from_file_ = true;
  r->Parse();
  return r;
}

std::unique_ptr<TDbfReader> TDbfReader::FromBytes(std::string Bytes) {
  std::unique_ptr<TDbfReader> r(new TDbfReader);
  r->bytes_ = std::move(Bytes);
  r->size_ = static_cast<int64_t>(r->bytes_.size());
  r->Parse();
  return r;
}

bool TDbfReader::ReadAt(int64_t Offset, std::size_t Count, std::string& Out) const {
  // Comparing with the bytes left avoids a sum that could overflow. With size 100, offset 90 and
  // count 20, 20 exceeds the 10 left and the read is refused.
  if (Offset < 0 || Offset > size_ || static_cast<int64_t>(Count) > size_ - Offset) return false;
  if (!from_file_) {
    Out.assign(bytes_, static_cast<std::size_t>(Offset), Count);
    return true;
  }
  Out.resize(Count);
  // An earlier short read leaves the stream's failure flags set, and later reads would fail until
  // they are cleared.
  file_.clear();
  file_.seekg(Offset);
  file_.read(Out.data(), static_cast<std::streamsize>(Count));
  return static_cast<std::size_t>(file_.gcount()) == Count;
}

void TDbfReader::Parse() {
  std::string head;
  if (!ReadAt(0, kFileHeader, head)) throw EDbfError("The file is too short to be a dBase or FoxPro table.");
  unsigned version = Byte(head, 0);
  // No version in KnownVersion has low bits 4, so testing this first only gives a more helpful
  // message.
  if ((version & 0x07) == 0x04)
    throw EDbfError("This is a dBase 7 table, which cannot be imported. Save it as a dBase III or IV table first.");
  if (!KnownVersion(version)) throw EDbfError("The file is not a dBase or FoxPro table.");
  declared_count_ = U32(head, 4);
  header_length_ = static_cast<int>(U16(head, 8));
  record_length_ = static_cast<int>(U16(head, 10));
  // A record length of at least 1 also protects the division below and the look at the deletion
  // flag.
  if (header_length_ < kFileHeader + 1 || record_length_ < 1)
    throw EDbfError("The table's header is damaged (header or record length out of range).");
  std::string descriptors;
  if (!ReadAt(0, static_cast<std::size_t>(header_length_), descriptors))
    throw EDbfError("The table is shorter than its own header.");
  int offset = 1;
  for (int i = 0; i < kMaxFields; ++i) {
    std::size_t at = kFileHeader + static_cast<std::size_t>(i) * kDescriptor;
    if (at >= descriptors.size() || Byte(descriptors, at) == 0x0D) break;
    if (at + kDescriptor > descriptors.size()) break;
    std::string name = descriptors.substr(at, 11);
    // A name that fills its 11 bytes has no NUL; find then returns npos and substr keeps it whole.
    name = name.substr(0, name.find('\0'));
    char type = descriptors[at + 11];
    int length = static_cast<int>(Byte(descriptors, at + 16));
    // Checked for fields of every type, so ReadField can copy without a check of its own. In a
    // 21-byte record a first field of 20 fits exactly, as 1 + 20 = 21.
    if (offset + length > record_length_)
      throw EDbfError("The table's header is damaged: field \"" + name + "\" runs past the end of the record.");
    if (type == 'C') fields_.push_back({name, offset, length});
    // Unlisted fields still take up space: after an 8-byte number, a text field starts at 9.
    offset += length;
  }
  // The division drops a partial last record: 1000 bytes with a header of 97 and records of 50
  // leave room for 18, even if 20 are declared.
  int64_t room = (size_ - header_length_) / record_length_;
  if (room < 0) room = 0;
  int64_t count = std::min<int64_t>(static_cast<int64_t>(declared_count_), room);
  record_count_ = static_cast<int>(std::min<int64_t>(count, INT32_MAX));
}

void TDbfReader::ReadRecord(int Record) const {
  if (Record < 0 || Record >= record_count_) throw EDbfError("Record " + std::to_string(Record + 1) + " is not in the table.");
  if (cached_record_ == Record) return;
  // Widened before multiplying, since record 100000 at 30000 bytes each already passes the int
  // range.
  int64_t at = header_length_ + static_cast<int64_t>(Record) * record_length_;
  if (!ReadAt(at, static_cast<std::size_t>(record_length_), record_))
    throw EDbfError("Record " + std::to_string(Record + 1) + " cannot be read.");
  cached_record_ = Record;
}

bool TDbfReader::Deleted(int Record) const {
  ReadRecord(Record);
  return record_[0] == '*';
}

bool TDbfReader::ReadField(int Record, int Field, std::string& Value) const {
  if (Field < 0 || Field >= static_cast<int>(fields_.size())) throw EDbfError("No such field.");
  // Deleted also loads the record into record_, which the copy below relies on. Field counts the
  // listed character fields, not the table's columns.
  if (Deleted(Record)) return false;
  const TDbfField& f = fields_[static_cast<std::size_t>(Field)];
  Value.assign(record_, static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length));
  return true;
}

}  // namespace planner
