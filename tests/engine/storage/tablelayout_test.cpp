// The record layout of a table over plain file handlers and a header: how a
// field number is resolved, by position or, while no new record IDs are
// handed out, by the field's own number, and the refusal of a field that a
// damaged header places outside the record buffer. No table is opened.
#include "engine/storage/tablelayout.h"

#include <gtest/gtest.h>

#include "engine/storage/blobfile.h"
#include "tests/engine/storage/idx_fixture.h"

namespace {

using namespace vdb;
using idxtest::EngineErrorOf;
using idxtest::EngineTest;
using idxtest::FakeTable;

TFieldDefinition Field(Word number, const char* name, Word offset, Byte size) {
  TFieldDefinition f;
  f.FieldNumber = number;
  f.Name = name;
  f.FieldType = etString;
  f.StorageSize = size;
  f.Offset = offset;
  return f;
}

class TableLayoutTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data.SetFileName("Guests.DAT");
    // Two fields whose own numbers (3 and 7) are not their positions.
    header.FieldCount = 2;
    layout.SetStoredFields({Field(3, "Name", 9, 20), Field(7, "City", 30, 10)});
    const Cardinal extent = layout.LayOutFromStored(41, 41);
    layout.SetRecordSizes(41, extent);
  }
  FakeTable owner;
  idxtest::NoTableBlobOwner blobOwner{"Guests.DAT"};
  TFileHandler data;
  TDataFileHeader header;
  TIndexFile index{&owner};
  TBlobFile blob{&blobOwner};
  TTableContext context{data, header, index, blob};
  bool noNewRecordIDs = false;
  TTableLayout layout{context, noNewRecordIDs, nullptr};
};

TEST_F(TableLayoutTest, AFieldNumberIsAPositionOrTheFieldsOwnNumber) {
  struct Case {
    bool byOwnNumber;
    Word number;
    const char* name;  // null: erInvalidField
  };
  const Case cases[] = {
      {false, 1, "Name"}, {false, 2, "City"}, {false, 3, nullptr}, {false, 0, nullptr},
      {true, 3, "Name"},  {true, 7, "City"},  {true, 1, nullptr},  {true, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.byOwnNumber ? "own number " : "position ") + std::to_string(c.number));
    noNewRecordIDs = c.byOwnNumber;
    for (bool logical : {false, true}) {
      if (c.name) {
        EXPECT_EQ(layout.ResolveField(logical, c.number).Name, c.name);
      } else {
        EXPECT_EQ(EngineErrorOf([&] { layout.ResolveField(logical, c.number); }), erInvalidField);
      }
    }
  }
}

TEST_F(TableLayoutTest, AFieldOutsideTheRecordBufferIsRefused) {
  EXPECT_EQ(layout.ResolveField(false, 2).Name, "City");
  // A header that claims a shorter record than the fields it defines.
  layout.SetRecordSizes(35, 35);
  EXPECT_EQ(EngineErrorOf([&] { layout.ResolveField(false, 2); }), erInvalidField);
  EXPECT_EQ(layout.ResolveField(false, 1).Name, "Name");
}

}  // namespace
