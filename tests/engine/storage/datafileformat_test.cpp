// The data file's header, field definitions and record layout, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/datafileformat.h"

namespace {

using namespace vdb;
using Bytes = std::vector<Byte>;

// Writes the low byte first, so 0x0409 in two bytes becomes 09 04. The expected images are built
// with this and not with the code under test. The width may be at most 8.
void PutLE(Bytes& b, size_t offset, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[offset + static_cast<size_t>(i)] = static_cast<Byte>(value >> (8 * i));
}
// A stored text is a length byte followed by its characters, with no terminator. The bytes behind
// it stay as they were, which is zero in the expected images.
void PutText(Bytes& b, size_t offset, const std::string& s) {
  b[offset] = static_cast<Byte>(s.size());
  std::memcpy(&b[offset + 1], s.data(), s.size());
}

// Fills the declared and the storage values together, as a finished definition has them. The
// offset is left for AssignFieldOffsets.
TFieldDefinition Field(Word number, const std::string& name, Byte type, Byte size = 0, Byte decimals = 0) {
  TFieldDefinition f;
  f.FieldNumber = number;
  f.Name = name;
  f.FieldType = type;
  f.DeclaredSize = size;
  f.DeclaredDecimals = decimals;
  f.StorageSize = FieldStorageSize(type, size);
  f.StorageDecimals = decimals;
  return f;
}

// A guest-like table: a name, a date, an amount, notes, an ID and a computed
// field.
std::vector<TFieldDefinition> SmallTable() {
  std::vector<TFieldDefinition> fields = {
      Field(1, "Name", etString, 10), Field(2, "Invited", etDate), Field(3, "Gift", etBCD, 0, 2),
      Field(4, "Notes", etBlob), Field(5, "ID", etInt32), Field(6, "Label", etString, 20)};
  // ID and Label are the two fields that take no room of their own in the stored record: one is
  // the record ID, the other is computed.
  fields[4].SubType = stAutoInc;
  fields[5].IsExpression = 1;
  fields[5].ExpressionText = "Name + '!'";
  fields[0].Required = 1;
  fields[0].DefaultValue = "n/a";
  fields[2].MinValue = "0";
  fields[2].MaxValue = "99999";
  return fields;
}

TEST(IdxDataFileFormat, HeaderIsWrittenByteForByte) {
  TDataFileHeader h;
  h.ChangeCounter = 1;
  h.BlobBlockSize = 512;
  h.FreeRecordHead = 7;
  h.NextRecordNumber = 12;
  h.LastRecordID = 40;
  h.RecordSize = 39;
  h.FieldCount = 6;
  h.BlobFieldCount = 1;
  // The header keeps the date less a bias: 45000.5 - 693594 gives -648593.5, which a double holds
  // exactly, so the sum at the end of the test can be compared for equality.
  h.LastUpdated = 45000.5 - LastUpdatedBias;
  h.Description = "Guests";
  h.Encrypted = 0;
  h.LanguageID = 0x0409;
  h.SortID = 2;
  h.UserMajorVersion = 3;
  h.UserMinorVersion = 4;
  h.ExpressionRecordLength = 22;
  h.HeaderChanged = 1;

  // Starts as zeros, so the unused bytes of the texts and the reserved area are checked too.
  Bytes expected(DataHeaderSize, 0);
  PutLE(expected, 0, 1, 4);
  PutLE(expected, 4, 512, 4);
  // The test sets no version, so the 3 is what a new header writes by itself.
  expected[8] = 3;
  PutLE(expected, 9, 7, 4);
  PutLE(expected, 13, 12, 4);
  PutLE(expected, 17, 40, 4);
  PutLE(expected, 21, 39, 2);
  PutLE(expected, 23, 6, 2);
  PutLE(expected, 25, 1, 2);
  double updated = 45000.5 - 693594.0;
  std::uint64_t bits;
  std::memcpy(&bits, &updated, 8);
  PutLE(expected, 27, bits, 8);
  PutText(expected, 35, "Guests");
  PutLE(expected, 103, 0x0409, 2);
  PutLE(expected, 105, 2, 2);
  PutLE(expected, 107, 3, 2);
  PutLE(expected, 109, 4, 2);
  PutLE(expected, 111, 22, 2);
  expected[113] = 1;

  // Filled with a non-zero byte, so Encode has to write every byte of the header, the unused ones
  // included.
  Bytes out(DataHeaderSize, 0xEE);
  h.Encode(out.data());
  EXPECT_EQ(out, expected);

  TDataFileHeader back;
  back.Decode(out.data());
  // Comparing the second encoding covers each field that Decode might lose, without naming them
  // one by one.
  Bytes again(DataHeaderSize);
  back.Encode(again.data());
  EXPECT_EQ(again, expected);
  EXPECT_EQ(back.Description, "Guests");
  EXPECT_EQ(back.LastUpdated + LastUpdatedBias, 45000.5);
}

TEST(IdxDataFileFormat, HeaderEdgeValues) {
  Bytes raw(DataHeaderSize, 0);
  TDataFileHeader h;
  h.Decode(raw.data());
  EXPECT_EQ(h.BlobBlockSizeInEffect(), 512u) << "a block size of 0 stands for 512";
  // The low two bytes are 0x0040, which is 64; the 1 above them is ignored.
  PutLE(raw, 4, 0x00010040, 4);
  h.Decode(raw.data());
  EXPECT_EQ(h.BlobBlockSizeInEffect(), 64u) << "only the low two bytes count";

  // A code without a known version gives an empty text and no error.
  const std::pair<Byte, const char*> versions[] = {{0, "1.00"}, {1, "1.02"}, {2, "1.04"}, {3, "1.08"}, {4, ""}};
  for (auto& [code, text] : versions) EXPECT_EQ(VersionText(code), text) << int(code);

  // A damaged length byte reads as the longest text the field holds; the
  // reserved bytes are carried through.
  raw[35] = 200;
  raw[120] = 0x5A;
  h.Decode(raw.data());
  EXPECT_EQ(h.Description.size(), 50u);
  Bytes out(DataHeaderSize);
  h.Encode(out.data());
  // The length is written back as 50, so decoding and encoding again repairs the damaged byte.
  EXPECT_EQ(out[35], 50);
  EXPECT_EQ(out[120], 0x5A);
}

TEST(IdxDataFileFormat, FieldDefinitionIsWrittenByteForByte) {
  TFieldDefinition f = Field(3, "Gift", etBCD, 0, 2);
  f.Description = "Amount given";
  f.SubType = 5;
  f.Offset = 27;
  f.Required = 1;
  f.Attribute2 = 9;
  f.MinValue = "0";
  f.MaxValue = "99999";
  f.DefaultValue = "10";
  // The address of any object will do: it must leave no trace in the encoded bytes.
  int parsed = 0;
  f.Expression = &parsed;

  Bytes expected(FieldDefinitionSize, 0);
  PutLE(expected, 0, 3, 2);
  PutText(expected, 2, "Gift");
  PutText(expected, 33, "Amount given");
  expected[84] = 8;
  expected[85] = 5;
  expected[86] = 0;
  expected[87] = 2;
  expected[88] = 8;
  expected[89] = 2;
  PutLE(expected, 90, 27, 2);
  expected[92] = 1;
  expected[93] = 9;
  PutText(expected, 94, "0");
  PutText(expected, 145, "99999");
  PutText(expected, 196, "10");

  Bytes out(FieldDefinitionSize, 0xEE);
  f.Encode(out.data());
  EXPECT_EQ(out, expected) << "the in-memory expression reference is never stored";

  Bytes withReference = expected;
  // Puts a leftover reference into the last listed position of the image. Decode must ignore it,
  // as an address from another process means nothing here.
  PutLE(withReference, 504, 0xDEADBEEF, 4);
  TFieldDefinition back;
  back.Decode(withReference.data());
  EXPECT_EQ(back.Expression, nullptr);
  EXPECT_EQ(back.Name, "Gift");
  EXPECT_EQ(back.MaxValue, "99999");
  EXPECT_EQ(back.Offset, 27);

  TFieldDefinition expr = Field(6, "Label", etString, 20);
  expr.IsExpression = 1;
  expr.ExpressionText = "Name + '!'";
  expr.Encode(out.data());
  // The expression flag comes first, then the length byte (10 characters) and the text.
  EXPECT_EQ(out[247], 1);
  EXPECT_EQ(out[248], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[249]), 10), "Name + '!'");
}

TEST(IdxDataFileFormat, StorageSizesByType) {
  struct Case { Byte type; Byte declared; Byte storage; };
  const Case cases[] = {
      {etString, 10, 11}, {etDate, 0, 4},   {etBlob, 0, 4},     {etBoolean, 0, 2},   {etInt16, 0, 2},
      {etInt32, 0, 4},    {etFloat, 0, 8},  {etBCD, 0, 8},      {etBytes, 16, 16},   {etTime, 0, 4},
      {etTimeStamp, 0, 8}, {etUInt16, 0, 2}, {etUInt32, 0, 4},  {etFloat80, 0, 10},  {etVarBytes, 250, 250},
      {40, 7, 7},
  };
  // Fixed types ignore the declared size and strings add a terminator. The type number 40, which
  // has no name here, takes its declared size unchanged.
  for (const Case& c : cases) EXPECT_EQ(FieldStorageSize(c.type, c.declared), c.storage) << "type " << int(c.type);
}

TEST(IdxDataFileFormat, RecordLayoutOfASmallTable) {
  std::vector<TFieldDefinition> fields = SmallTable();
  // Writes the offsets into the fields themselves and returns the sizes, so the vector is changed
  // by the call.
  TRecordLayout layout = AssignFieldOffsets(fields);
  // 9 header bytes, then Name 1+11, Invited 1+4, Gift 1+8, Notes 1+4; the ID
  // is the record ID at offset 5 and the label lives behind the record.
  EXPECT_EQ(fields[0].Offset, 9);
  // Each offset points at a field's null byte: 9 + 12 = 21, then 21 + 5 = 26 and 26 + 9 = 35, and
  // the 5 bytes of Notes end the record at 40.
  EXPECT_EQ(fields[1].Offset, 21);
  EXPECT_EQ(fields[2].Offset, 26);
  EXPECT_EQ(fields[3].Offset, 35);
  EXPECT_EQ(fields[4].Offset, RecordIdOffset);
  EXPECT_EQ(layout.PhysicalRecordSize, 40u);
  // Null byte, 20 characters and terminator make 22, so the logical record is 40 + 22 = 62 bytes.
  EXPECT_EQ(layout.ExpressionRecordLength, 22u);
  EXPECT_EQ(layout.LogicalRecordSize(), 62u);

  std::vector<TFieldDefinition> two = {Field(1, "ID", etInt32), Field(2, "Name", etString, 10)};
  two[0].SubType = stAutoInc;
  // An ID in first place moves nothing: Name still starts at 9 and ends at 9 + 12 = 21.
  EXPECT_EQ(AssignFieldOffsets(two).PhysicalRecordSize, 21u);
  EXPECT_EQ(two[0].Offset, 5);
  EXPECT_EQ(two[1].Offset, 9);

  // Records follow the 127-byte header and one 768-byte definition per field, and are counted from
  // 1. Record 1 of this table starts at 4735 and record 3 two records of 40 bytes later, at 4815.
  EXPECT_EQ(RecordFileOffset(1, 6, 40), 127 + 768 * 6);
  EXPECT_EQ(RecordFileOffset(3, 6, 40), 127 + 768 * 6 + 80);
}

TEST(IdxDataFileFormat, FieldAreaRoundTrips) {
  std::vector<TFieldDefinition> fields = SmallTable();
  // The offsets are part of each encoded definition, so they are assigned before encoding.
  AssignFieldOffsets(fields);
  Bytes area = EncodeFieldDefinitions(fields);
  ASSERT_EQ(area.size(), 768u * 6);
  std::vector<TFieldDefinition> back = DecodeFieldDefinitions(area.data(), 6);
  // Equal bytes after a second encoding show that decoding lost nothing that is stored.
  EXPECT_EQ(EncodeFieldDefinitions(back), area);
  EXPECT_EQ(back[5].ExpressionText, "Name + '!'");
  EXPECT_TRUE(back[4].IsAutoIncrement());
  EXPECT_FALSE(back[5].IsStored());
  EXPECT_EQ(back[0].DefaultValue, "n/a");
}

}  // namespace
