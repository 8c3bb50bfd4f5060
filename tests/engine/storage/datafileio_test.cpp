// The data file's header and field definitions on a file: writing only what
// changed, the change counter, emptying, and the scrambled parts of an
// encrypted table.
#include <gtest/gtest.h>

#include "engine/storage/datafileformat.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"

namespace {

using namespace vdb;
using Bytes = std::vector<Byte>;

// Each test gets a running engine session, an empty in-memory file and a header whose record size
// and field count agree with two field definitions. The tests pass these through WriteDataHeader
// and WriteFieldDefinitions, then compare raw offsets from FileBytes or the structures read back.
// The file has to go before ExitVDB ends the session.
class IdxDataFileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeVDB();
    file = std::make_unique<TFileHandler>();
    file->SetInMemory(true);
    file->SetFileName("GUESTS.DAT");
    file->SetExclusive(true);
    file->CreateFile();
    fields = {TFieldDefinition{}, TFieldDefinition{}};
    fields[0].FieldNumber = 1;
    fields[0].Name = "Name";
    fields[0].FieldType = etString;
    fields[0].DeclaredSize = 20;
    fields[0].StorageSize = 21;
    fields[0].DefaultValue = "n/a";
    fields[1].FieldNumber = 2;
    fields[1].Name = "Seats";
    fields[1].FieldType = etInt16;
    fields[1].StorageSize = 2;
    fields[1].Required = 1;
    // The layout depends on each field's type and storage size, so it is computed after those are
    // set.
    header.RecordSize = static_cast<Word>(AssignFieldOffsets(fields).PhysicalRecordSize);
    header.FieldCount = 2;
    // Marks the header as unsaved, so the first WriteDataHeader stores it even without being
    // forced.
    header.HeaderChanged = 1;
  }
  void TearDown() override {
    file.reset();
    ExitVDB();
  }
  Bytes FileBytes() {
    Bytes b(static_cast<size_t>(file->GetSize()));
    file->Seek(0, 0);
    file->Read(b.data(), static_cast<Integer>(b.size()), true);
    return b;
  }

  std::unique_ptr<TFileHandler> file;
  TDataFileHeader header;
  std::vector<TFieldDefinition> fields;
};

TEST_F(IdxDataFileIO, ANewTableIsItsHeaderAndFieldDefinitions) {
  EXPECT_TRUE(WriteDataHeader(*file, header, false, 45000.25));
  WriteFieldDefinitions(*file, header, fields);
  Bytes bytes = FileBytes();
  // A 127-byte header and one 768-byte definition for each of the two fields: 1663 bytes.
  ASSERT_EQ(bytes.size(), 127u + 768u * 2);
  EXPECT_EQ(bytes[0], 1) << "the first header written holds change counter 1";
  EXPECT_EQ(bytes[13], 1) << "the next record is number 1";
  EXPECT_EQ(bytes[113], 1);

  // The first write cleared HeaderChanged, so this unforced one leaves the file untouched, the
  // later date included. Passing true below writes regardless and raises the counter to 2.
  EXPECT_FALSE(WriteDataHeader(*file, header, false, 45001.0)) << "nothing changed";
  EXPECT_EQ(FileBytes(), bytes);
  EXPECT_TRUE(WriteDataHeader(*file, header, true, 45001.0));
  TDataFileHeader back;
  ReadDataHeader(*file, back);
  EXPECT_EQ(back.ChangeCounter, 2u);
  EXPECT_EQ(back.HeaderChanged, 0);
  EXPECT_DOUBLE_EQ(back.LastUpdated + LastUpdatedBias, 45001.0);

  std::vector<TFieldDefinition> read = ReadFieldDefinitions(*file, back);
  EXPECT_EQ(EncodeFieldDefinitions(read), EncodeFieldDefinitions(fields));
  TFieldFlags flags = GetFieldFlags(read);
  EXPECT_TRUE(flags.HasValidityChecks);
  EXPECT_TRUE(flags.HasDefaults);
  EXPECT_FALSE(flags.HasExpressionFields);
}

TEST_F(IdxDataFileIO, EmptyingCutsTheRecordsAway) {
  header.NextRecordNumber = 4;
  header.LastRecordID = 9;
  header.FreeRecordHead = 2;
  WriteDataHeader(*file, header, true, 45000.0);
  WriteFieldDefinitions(*file, header, fields);
  // Three records of filler from offset 1663 on give ClearDataHeader something to cut off.
  Bytes record(header.RecordSize * 3u, 0x41);
  file->Seek(127 + 768 * 2, 0);
  file->Write(record.data(), static_cast<Integer>(record.size()));

  ClearDataHeader(*file, header);
  EXPECT_EQ(file->GetSize(), 127 + 768 * 2);
  EXPECT_EQ(header.ChangeCounter, 0u);
  EXPECT_EQ(header.NextRecordNumber, 1u);
  EXPECT_EQ(header.LastRecordID, 0u);
  EXPECT_EQ(header.FreeRecordHead, 0u);
  EXPECT_EQ(header.HeaderChanged, 1);
  // The clear left the counter at 0 and the header marked as changed, so an unforced write stores
  // 1; a counter that had not been cleared would now be 2.
  WriteDataHeader(*file, header, false, 45000.0);
  EXPECT_EQ(FileBytes()[0], 1);
}

TEST_F(IdxDataFileIO, AnEncryptedTableScramblesTextsAndDefinitions) {
  header.Encrypted = 1;
  header.Description = "Our wedding";
  header.Password = "secret";
  WriteDataHeader(*file, header, true, 45000.0);
  WriteFieldDefinitions(*file, header, fields);
  Bytes bytes = FileBytes();
  EXPECT_EQ(bytes[35], 11) << "the description's length stays plain";
  EXPECT_EQ(bytes[87], 6) << "the password's length stays plain";
  Bytes description(bytes.begin() + 36, bytes.begin() + 47);
  EXPECT_NE(std::string(description.begin(), description.end()), "Our wedding");
  // Scrambling is an XOR, so a second pass with the same pair restores the text. The run has to
  // begin at the first character, after the length byte, because the keys started there.
  ScrambleRun(description.data(), description.size(), PasswordScramblePair);
  EXPECT_EQ(std::string(description.begin(), description.end()), "Our wedding");
  EXPECT_EQ(bytes[86], 1);
  EXPECT_EQ(bytes[8], 3) << "the rest of the header is plain";

  // The definition area is one scrambled block.
  Bytes area(bytes.begin() + 127, bytes.end());
  ScrambleRun(area.data(), area.size(), ContentScramblePair);
  EXPECT_EQ(area, EncodeFieldDefinitions(fields));

  TDataFileHeader back;
  ReadDataHeader(*file, back);
  EXPECT_EQ(back.Description, "Our wedding");
  EXPECT_EQ(back.Password, "secret");
  EXPECT_EQ(EncodeFieldDefinitions(ReadFieldDefinitions(*file, back)), EncodeFieldDefinitions(fields));
}

TEST_F(IdxDataFileIO, ALongRunScramblesAsOneBlock) {
  // 1024 definitions do not fit one 16-bit scramble call.
  Bytes run(768 * 1024);
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<Byte>(i * 31);
  Bytes expected = run;
  // The expected bytes come from one pair of byte-wide keys running through all 786,432 bytes, one
  // counting up and the other down. Both wrap after 256 steps, so a piece whose length is no
  // multiple of 256, such as 65,535, must hand its keys on to the next piece.
  Byte k1 = ContentScramblePair.Key1, k2 = ContentScramblePair.Key2;
  for (Byte& b : expected) {
    b = static_cast<Byte>(b ^ k1 ^ k2);
    ++k1;
    --k2;
  }
  ScrambleRun(run.data(), run.size(), ContentScramblePair);
  EXPECT_EQ(run, expected);
}

}  // namespace
