/*
 * Turns a table's header and field definitions into their stored bytes and back, and works out
 * field sizes, record offsets and table-wide flags from the definitions. The header has to be read
 * first, because its FieldCount and Encrypted values steer the reading of the definitions. The two
 * are unscrambled at different points: the header is decoded and then its two texts are
 * unscrambled, while the definition area is unscrambled whole before it is decoded. Writing runs
 * the other way on copies, so the caller's structures stay plain.
 */
#include "engine/storage/datafileformat.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/storage/filehandler.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"

namespace vdb {

using namespace le;

// Zeroes the area first, so a byte that no put reaches is stored as zero. The fields fill the
// header exactly: Reserved starts at 114 and its 13 bytes end at 127. An offset changed here must
// change in Decode too.
void TDataFileHeader::Encode(Byte* out) const {
  std::memset(out, 0, DataHeaderSize);
  PutU32(out + 0, ChangeCounter);
  PutU32(out + 4, BlobBlockSize);
  out[8] = Version;
  PutU32(out + 9, FreeRecordHead);
  PutU32(out + 13, NextRecordNumber);
  PutU32(out + 17, LastRecordID);
  PutU16(out + 21, RecordSize);
  PutU16(out + 23, FieldCount);
  PutU16(out + 25, BlobFieldCount);
  PutF64(out + 27, LastUpdated);
  PutShortString(out + 35, DescriptionWidth, Description);
  out[86] = Encrypted;
  PutShortString(out + 87, PasswordWidth, Password);
  PutU16(out + 103, LanguageID);
  PutU16(out + 105, SortID);
  PutU16(out + 107, UserMajorVersion);
  PutU16(out + 109, UserMinorVersion);
  PutU16(out + 111, ExpressionRecordLength);
  out[113] = HeaderChanged;
  std::memcpy(out + 114, Reserved.data(), Reserved.size());
}

// Takes the texts as stored; for an encrypted table they are still scrambled until ReadDataHeader
// unscrambles them.
void TDataFileHeader::Decode(const Byte* in) {
  ChangeCounter = GetU32(in + 0);
  BlobBlockSize = GetU32(in + 4);
  Version = in[8];
  FreeRecordHead = GetU32(in + 9);
  NextRecordNumber = GetU32(in + 13);
  LastRecordID = GetU32(in + 17);
  RecordSize = GetU16(in + 21);
  FieldCount = GetU16(in + 23);
  BlobFieldCount = GetU16(in + 25);
  LastUpdated = GetF64(in + 27);
  Description = GetShortString(in + 35, DescriptionWidth);
  Encrypted = in[86];
  Password = GetShortString(in + 87, PasswordWidth);
  LanguageID = GetU16(in + 103);
  SortID = GetU16(in + 105);
  UserMajorVersion = GetU16(in + 107);
  UserMinorVersion = GetU16(in + 109);
  ExpressionRecordLength = GetU16(in + 111);
  HeaderChanged = in[113];
  std::memcpy(Reserved.data(), in + 114, Reserved.size());
}

// The mask comes before the zero test, so a stored 0x00010000 also gives 512, and 0x00010400 gives
// 1024.
Cardinal TDataFileHeader::BlobBlockSizeInEffect() const {
  Cardinal size = BlobBlockSize & 0xFFFF;
  return size == 0 ? 512 : size;
}

std::string VersionText(Byte version) {
  static const char* const texts[] = {"1.00", "1.02", "1.04", "1.08"};
  return version < 4 ? texts[version] : std::string();
}

// The expression text ends at 248 + 256 = 504 and Reserved runs from 508 to 768. The Expression
// pointer is never written.
void TFieldDefinition::Encode(Byte* out) const {
  std::memset(out, 0, FieldDefinitionSize);
  PutU16(out + 0, FieldNumber);
  PutShortString(out + 2, NameWidth, Name);
  PutShortString(out + 33, DescriptionWidth, Description);
  out[84] = FieldType;
  out[85] = SubType;
  out[86] = DeclaredSize;
  out[87] = DeclaredDecimals;
  out[88] = StorageSize;
  out[89] = StorageDecimals;
  PutU16(out + 90, Offset);
  out[92] = Required;
  out[93] = Attribute2;
  PutShortString(out + 94, ValueTextWidth, MinValue);
  PutShortString(out + 145, ValueTextWidth, MaxValue);
  PutShortString(out + 196, ValueTextWidth, DefaultValue);
  out[247] = IsExpression;
  PutShortString(out + 248, ExpressionWidth, ExpressionText);
  // Bytes 504..507 held a memory reference in the writing process; they mean
  // nothing in the file and are written as zero.
  std::memcpy(out + 508, Reserved.data(), Reserved.size());
}

void TFieldDefinition::Decode(const Byte* in) {
  FieldNumber = GetU16(in + 0);
  Name = GetShortString(in + 2, NameWidth);
  Description = GetShortString(in + 33, DescriptionWidth);
  FieldType = in[84];
  SubType = in[85];
  DeclaredSize = in[86];
  DeclaredDecimals = in[87];
  StorageSize = in[88];
  StorageDecimals = in[89];
  Offset = GetU16(in + 90);
  Required = in[92];
  Attribute2 = in[93];
  MinValue = GetShortString(in + 94, ValueTextWidth);
  MaxValue = GetShortString(in + 145, ValueTextWidth);
  DefaultValue = GetShortString(in + 196, ValueTextWidth);
  IsExpression = in[247];
  ExpressionText = GetShortString(in + 248, ExpressionWidth);
  // A pointer left from earlier use of this structure would not belong to the text just read.
  Expression = nullptr;
  std::memcpy(Reserved.data(), in + 508, Reserved.size());
}

// The string size is summed as an int, so a declared 255 becomes 256 and is capped at 255 instead
// of wrapping to 0. A declared 20 gives 21.
Byte FieldStorageSize(Byte fieldType, Byte declaredSize) {
  switch (fieldType) {
    case etString:
      // A declared size of 255 cannot be stored in one byte plus terminator;
      // creation limits strings well below that.
      return static_cast<Byte>(std::min(255, declaredSize + 1));
    case etDate:
    case etBlob:
    case etInt32:
    case etTime:
    case etUInt32:
      return 4;
    case etBoolean:
    case etInt16:
    case etUInt16:
      return 2;
    case etFloat:
    case etBCD:
    case etTimeStamp:
      return 8;
    case etFloat80:
      return 10;
    // etBytes and etVarBytes take their declared size with no terminator; an unknown type code
    // does the same.
    default:
      return declaredSize;
  }
}

// StorageSize must be set beforehand, and the extra byte per field is its null indicator. For
// example, a string of storage size 21 gets offset 9 and ends at 31; a 4-byte integer after it
// gets offset 31 and brings the record to 36 bytes.
TRecordLayout AssignFieldOffsets(std::vector<TFieldDefinition>& fields) {
  TRecordLayout layout;
  for (TFieldDefinition& f : fields) {
    if (f.IsExpression) {
      layout.ExpressionRecordLength += f.StorageSize + 1u;
    } else if (f.IsAutoIncrement()) {
      // This offset points straight at the record ID, with no null indicator before it, and the
      // field adds nothing to the record size.
      f.Offset = RecordIdOffset;
    } else {
      f.Offset = static_cast<Word>(layout.PhysicalRecordSize);
      layout.PhysicalRecordSize += f.StorageSize + 1u;
    }
  }
  return layout;
}

namespace {

// Each definition writes all its bytes.
void EncodeFieldDefinitionsInto(const std::vector<TFieldDefinition>& fields, Byte* out) {
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Encode(out + i * FieldDefinitionSize);
}

}  // namespace

std::vector<Byte> EncodeFieldDefinitions(const std::vector<TFieldDefinition>& fields) {
  std::vector<Byte> area(fields.size() * FieldDefinitionSize);
  EncodeFieldDefinitionsInto(fields, area.data());
  return area;
}

std::vector<TFieldDefinition> DecodeFieldDefinitions(const Byte* in, int count) {
  // A negative count yields an empty list.
  std::vector<TFieldDefinition> fields(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Decode(in + i * FieldDefinitionSize);
  return fields;
}

void ScrambleRun(Byte* bytes, size_t length, TScramblePair pair) {
  // The keys step by one per byte and so repeat every 256 bytes: a run cut
  // at multiples of 256 scrambles exactly as one block would.
  constexpr size_t Chunk = 255 * 256;
  // EncryptBuffer takes a Word length, and 255 * 256 = 65280 is the largest multiple of 256 that
  // fits one. A run of 100000 bytes goes as 65280 and then 34720; an empty run makes no call.
  for (size_t done = 0; done < length; done += Chunk)
    EncryptBuffer(bytes + done, static_cast<Word>(std::min(Chunk, length - done)), pair.Key1, pair.Key2);
}

TFieldFlags GetFieldFlags(const std::vector<TFieldDefinition>& fields) {
  TFieldFlags flags;
  for (const TFieldDefinition& f : fields) {
    if (f.Required || !f.MinValue.empty() || !f.MaxValue.empty()) flags.HasValidityChecks = true;
    if (!f.DefaultValue.empty()) flags.HasDefaults = true;
    if (f.IsExpression) flags.HasExpressionFields = true;
  }
  return flags;
}

namespace {

// Works in place on the characters alone, starting from the same keys for each text; the length
// does not change.
void ScrambleText(std::string& text) {
  ScrambleRun(reinterpret_cast<Byte*>(text.data()), text.size(), PasswordScramblePair);
}

}  // namespace

void ReadDataHeader(TFileHandler& file, TDataFileHeader& header, Byte* WriteMark) {
  Byte buffer[DataHeaderSize];
  file.Seek(0, 0);
  file.Read(buffer, DataHeaderSize, false);
  // Taken from the raw bytes, since the decoded flag is cleared below.
  if (WriteMark != nullptr) *WriteMark = buffer[HeaderChangedOffset];
  header.Decode(buffer);
  if (header.Encrypted) {
    ScrambleText(header.Description);
    ScrambleText(header.Password);
  }
  // The stored byte tells of the writer's state; kept, it would make the next unforced
  // WriteDataHeader write an unchanged header.
  header.HeaderChanged = 0;
}

bool WriteDataHeader(TFileHandler& file, TDataFileHeader& header, bool force, TDateTime now) {
  if (!force && !header.HeaderChanged) return false;
  // Counted and stamped before the copy is made, so the caller's header and the file agree.
  ++header.ChangeCounter;
  // A day count of 739000 is stored as 45406.
  header.LastUpdated = now - LastUpdatedBias;
  TDataFileHeader stored = header;
  if (stored.Encrypted) {
    ScrambleText(stored.Description);
    ScrambleText(stored.Password);
  }
  Byte buffer[DataHeaderSize];
  stored.Encode(buffer);
  file.Seek(0, 0);
  file.Write(buffer, DataHeaderSize);
  // Cleared only after the write, so if that raises, the change is still pending for the next
  // call.
  header.HeaderChanged = 0;
  return true;
}

// Only the file's length changes on disk here; the reset counters reach it with the next
// WriteDataHeader, which raises ChangeCounter to 1.
void ClearDataHeader(TFileHandler& file, TDataFileHeader& header) {
  // With three fields the cut falls at 127 + 3 * 768 = 2431, where record 1 would start.
  file.Seek(static_cast<Integer>(DataHeaderSize + FieldDefinitionSize * header.FieldCount), 0);
  file.Write(nullptr, 0);
  header.ChangeCounter = 0;
  header.FreeRecordHead = 0;
  header.NextRecordNumber = 1;
  header.LastRecordID = 0;
  header.HeaderChanged = 1;
}

std::vector<TFieldDefinition> ReadFieldDefinitions(TFileHandler& file, const TDataFileHeader& header) {
  // Checked before the count sizes the buffer, which is thereby held to 1024 * 768 = 786432 bytes.
  if (header.FieldCount > MaxFieldCount) RaiseError(erHeaderAccess, file.FileName());
  // Filled whole by the read (a short one raises): not zeroed first.
  const size_t size = static_cast<size_t>(header.FieldCount) * FieldDefinitionSize;
  const std::unique_ptr<Byte[]> area = std::make_unique_for_overwrite<Byte[]>(size);
  file.Seek(DataHeaderSize, 0);
  if (size > 0) file.Read(area.get(), static_cast<Integer>(size), false);
  if (header.Encrypted) ScrambleRun(area.get(), size, ContentScramblePair);
  return DecodeFieldDefinitions(area.get(), header.FieldCount);
}

// The area's size comes from the list, not from header.FieldCount. The two must match, because
// readers and RecordFileOffset go by the header's count.
void WriteFieldDefinitions(TFileHandler& file, const TDataFileHeader& header,
                           const std::vector<TFieldDefinition>& fields) {
  // Written whole by the definitions: not zeroed first.
  const size_t size = fields.size() * FieldDefinitionSize;
  const std::unique_ptr<Byte[]> area = std::make_unique_for_overwrite<Byte[]>(size);
  EncodeFieldDefinitionsInto(fields, area.get());
  if (header.Encrypted) ScrambleRun(area.get(), size, ContentScramblePair);
  file.Seek(DataHeaderSize, 0);
  if (size > 0) file.Write(area.get(), static_cast<Integer>(size));
}

}  // namespace vdb
