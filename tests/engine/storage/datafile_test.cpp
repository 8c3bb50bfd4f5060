// Opening and closing a table with its checks, reading records by number
// through the record cache, the free-record chain, and change detection
// between two handles and two processes.
#include <filesystem>

#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

// A table that counts what the cursor is asked to do.
class ObservedTable : public TDataFile {
 public:
  // Stands in for the real repositioning: the call is counted and its bookmark kept, but the
  // cursor is not moved and no record is read. Tests can therefore look at the cache exactly as a
  // change left it. The engine must pass keepBofEof as true when it restores a position by itself.
  void SetToBookmark(const std::vector<Byte>& bookmark, bool keepBofEof) override {
    ++bookmarkReturns;
    lastBookmark = bookmark;
    EXPECT_TRUE(keepBofEof);
  }
  // Replaces the table's own refresh, so no filter or range is rebuilt here; only the fact that it
  // was asked for is kept.
  void RefreshRangeAndFilters() override { ++filterRefreshes; }
  // Computes nothing. The count shows for which fetches the table asks for expression fields, and
  // that a buffer already computed is not asked for twice.
  void CalculateExpressionFields(TRecord*) override { ++calculations; }
  // The counters run from the creation of the object. A test that cares about one step compares
  // against a known earlier value or sets the counter back to 0 first.
  int bookmarkReturns = 0;
  int filterRefreshes = 0;
  int calculations = 0;
  std::vector<Byte> lastBookmark;
};

// Each test writes its files into a temporary directory of its own. Tables held by local variables
// of a test are destroyed before the fixture's directory is.
class DataFileTest : public EngineTest {
 protected:
  std::string Base(const std::string& name = "Guests") { return dir.file(name); }
  // Gives back the table already open. A test that needs callbacks or another mode set before the
  // open, or that looks at the object after a refused open, builds its ObservedTable by hand
  // instead.
  std::unique_ptr<ObservedTable> OpenTable(const std::string& name = "Guests", bool exclusive = false) {
    auto t = std::make_unique<ObservedTable>();
    t->SetFileName(Base(name));
    t->SetExclusive(exclusive);
    t->OpenFile();
    return t;
  }
  testsupport::TempDir dir;
};

TEST_F(DataFileTest, ATableOpensWithItsSizesAndClosesItsThreeFiles) {
  TableDraft draft = GuestTable(3);
  draft.fields.push_back(Field(3, "Notes", etBlob));
  WriteTable(Base(), draft);
  auto t = OpenTable();
  EXPECT_TRUE(t->IsOpen());
  EXPECT_TRUE(t->IndexFile().IsOpen());
  EXPECT_TRUE(t->BlobFile().IsOpen());
  EXPECT_EQ(t->FieldCount(), 3);
  // The record header takes 9 bytes, Name 22 (one byte ahead of the text, then the text with its
  // terminator), Seats 1 + 2 and the BLOB field 1 + 4, which makes 39.
  EXPECT_EQ(t->PhysicalRecordSize(), 9 + 22 + 3 + 5);
  EXPECT_EQ(t->BlobFile().GetBlockSize(), 512u) << "a stored block size of 0 means 512";
  EXPECT_EQ(t->PhysicalField(1)->Name, "Name");
  t->CloseFile();
  EXPECT_FALSE(t->IsOpen());
  EXPECT_FALSE(t->IndexFile().IsOpen());
  EXPECT_FALSE(t->BlobFile().IsOpen());
}

TEST_F(DataFileTest, ARecordOfTwoHundredBytesGivesSixHundredFiftyFiveBuffersAndReadsAheadOneHundredSixtyThree) {
  TableDraft draft;
  // The 189 declared characters take 190 bytes with the terminator, one more byte stands ahead of
  // the text, and the record header adds 9. At 200 bytes each, 655 buffers come to 131,000 bytes
  // and 163 records read ahead to 32,600.
  draft.fields = {Field(1, "Text", etString, 189)};  // 9 + 1 + 190 = 200
  WriteTable(Base(), draft);
  auto t = OpenTable();
  EXPECT_EQ(t->PhysicalRecordSize(), 200);
  EXPECT_EQ(t->RecordCacheCapacity(), 655u);
  EXPECT_EQ(t->ReadAheadLimit(), 163u);
}

// Each row damages one part of a good table; opening must fail with a clear
// engine error and leave every file closed.
TEST_F(DataFileTest, DamagedHeadersAreRefusedWithAnEngineErrorAndLeaveTheTableClosed) {
  struct Case {
    const char* what;
    // Gets the path without an extension, so that a row can damage the data, index or BLOB file.
    std::function<void(const std::string& base)> damage;
    Word code;
    bool withBlobs = false;  // the table has a BLOB field and so a BLOB file
  };
  // The field definitions start right behind the 127 bytes of the data header; an offset added to
  // this one lies in the first definition.
  const size_t fieldArea = 127;
  // The numbers passed to PatchBytes are byte offsets in the file, and U16 replaces two bytes
  // there. The BLOB block size is kept in the data header too, as four bytes with the lowest
  // first, so {30, 0, 0, 0} stores 30. A count is wrong only against the rest of the table: 40
  // fields would need far more definitions than the two the file holds, and a BLOB count of 2 is
  // refused because the table has one such field.
  std::vector<Case> cases = {
      {"version 2", [](const std::string& b) { PatchBytes(b + ".DAT", 8, {2}); }, erWrongVersion},
      {"field count 2000", [](const std::string& b) { PatchBytes(b + ".DAT", 23, U16(2000)); }, erHeaderAccess},
      {"field count 65535", [](const std::string& b) { PatchBytes(b + ".DAT", 23, U16(65535)); }, erHeaderAccess},
      {"record size 0", [](const std::string& b) { PatchBytes(b + ".DAT", 21, U16(0)); }, erHeaderAccess},
      {"record size below the record header", [](const std::string& b) { PatchBytes(b + ".DAT", 21, U16(8)); },
       erHeaderAccess},
      {"logical record above 65535", [](const std::string& b) { PatchBytes(b + ".DAT", 111, U16(65535)); },
       erHeaderAccess},
      {"33 BLOB fields", [](const std::string& b) { PatchBytes(b + ".DAT", 25, U16(33)); }, erHeaderAccess},
      {"BLOB count without BLOB fields", [](const std::string& b) { PatchBytes(b + ".DAT", 25, U16(1)); },
       erHeaderAccess},
      {"field area past the end of the file", [](const std::string& b) { PatchBytes(b + ".DAT", 23, U16(40)); },
       erHeaderAccess},
      {"field lying beyond any record",
       [&](const std::string& b) { PatchBytes(b + ".DAT", fieldArea + 90, U16(65530)); }, erHeaderAccess},
      {"language not installed", [](const std::string& b) { PatchBytes(b + ".DAT", 103, U16(0x7E7E)); },
       erNoLanguageDriver},
      {"header cut short",
       [](const std::string& b) { testsupport::WriteFileBytes(b + ".DAT", testsupport::ReadFileBytes(b + ".DAT").substr(0, 60)); },
       erReadError},
      {"index file of another version", [](const std::string& b) { PatchBytes(b + ".IDX", 8, {7}); }, erWrongVersion},
      {"BLOB file of another version", [](const std::string& b) { PatchBytes(b + ".BLB", 8, {2}); }, erWrongVersion,
       true},
      {"BLOB blocks smaller than a block header", [](const std::string& b) { PatchBytes(b + ".DAT", 4, {30, 0, 0, 0}); },
       erHeaderAccess, true},
      {"BLOB count above the BLOB fields", [](const std::string& b) { PatchBytes(b + ".DAT", 25, U16(2)); },
       erHeaderAccess, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableDraft draft = GuestTable(2);
    if (c.withBlobs) draft.fields.push_back(Field(3, "Notes", etBlob));
    // Every row writes the files anew under the same name, so the damage of one row never reaches
    // the next.
    WriteTable(Base(), draft);
    c.damage(Base());
    // The object has to outlive the failed open, since the checks below ask it about all three
    // files. A refusal that comes late, from the index or BLOB file, must also close what was
    // opened before it.
    ObservedTable t;
    t.SetFileName(Base());
    EXPECT_EQ(EngineErrorOf([&] { t.OpenFile(); }), c.code);
    EXPECT_FALSE(t.IsOpen());
    EXPECT_FALSE(t.IndexFile().IsOpen());
    EXPECT_FALSE(t.BlobFile().IsOpen());
    // The two version rows for the index and BLOB files are left out, as the damage there is not
    // in the data file. The std::string makes this a comparison of text; two const char pointers
    // would be compared by address.
    if (c.code != erWrongVersion || std::string(c.what) == "version 2") {
      EXPECT_EQ(GetErrorContext(1), t.FileName()) << "the error names the data file";
    }
  }
}

TEST_F(DataFileTest, AMissingIndexFileLeavesTheTableClosed) {
  WriteTable(Base(), GuestTable(1));
  std::remove((Base() + ".IDX").c_str());
  ObservedTable t;
  t.SetFileName(Base());
  // EngineErrorOf gives 0 when nothing was thrown, so any engine error passes here.
  EXPECT_NE(EngineErrorOf([&] { t.OpenFile(); }), 0);
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(DataFileTest, ARecordSizeThatDisagreesWithTheFieldsOpensForRepairWithBuffersCoveringEveryField) {
  WriteTable(Base(), GuestTable(2));  // fields need 34 bytes
  // Bytes 21 and 22 of the data header hold the record size. The table believes the header for the
  // stored size, 20, but sizes its buffers by the fields: Seats lies at offset 31 and ends at 34,
  // outside a buffer of 20 bytes.
  PatchBytes(Base() + ".DAT", 21, U16(20));
  auto t = OpenTable();
  EXPECT_EQ(t->PhysicalRecordSize(), 20);
  EXPECT_EQ(t->RecordBufferSize(), 34u);
  TRecord* r = nullptr;
  ASSERT_TRUE(t->GetRecord(1, false, false, ReadForward, r));
  // In a table opened shared, a record that had to be read from disk comes back with the read lock
  // still held, and the caller releases it. A cache hit takes no lock, which is why fetches of
  // cached records below have no such call.
  t->ReadUnlockDataFile();
  EXPECT_EQ(r->RecordNumber(), 1);
  t->PutRecord(r);
}

TEST_F(DataFileTest, ExpressionFieldsFollowThePhysicalRecordInTheLogicalLayout) {
  TableDraft draft = GuestTable(1);
  TFieldDefinition total = Field(3, "Total", etInt32);
  total.IsExpression = 1;
  total.ExpressionText = "Seats * 2";
  // Inserted second, so the logical order is Name, Total, Seats although Total has field number 3.
  // LogicalField counts positions from 1 in this order.
  draft.fields.insert(draft.fields.begin() + 1, total);
  WriteTable(Base(), draft);
  auto t = OpenTable();
  EXPECT_EQ(t->PhysicalRecordSize(), 34) << "an expression field is not stored";
  // The expression result takes 5 bytes, 1 + 4 for the integer, behind the 34 stored ones.
  EXPECT_EQ(t->LogicalRecordSize(), 34u + 5);
  EXPECT_TRUE(t->HasExpressionFields());
  EXPECT_EQ(t->LogicalField(2)->Offset, 34) << "behind the physical record";
  EXPECT_EQ(t->LogicalField(3)->Offset, 31) << "stored fields keep theirs";

  // A layout of its own, as a query result has: its expression fields are
  // placed behind the expression bytes the table already counts.
  std::vector<TFieldDefinition> layout(t->PhysicalFields());
  TFieldDefinition count = Field(4, "Count", etInt32);
  count.IsExpression = 1;
  layout.push_back(count);
  t->SetLogicalFieldMapping(4, layout);
  // The table already counts 5 expression bytes, so placing starts at 34 + 5 = 39 for Total and
  // goes on at 44 for Count. Count ends at 49, which is the 34 + 15 checked below.
  EXPECT_EQ(t->LogicalField(2)->Offset, 39);
  EXPECT_EQ(t->LogicalField(4)->Offset, 44);
  EXPECT_EQ(t->LogicalRecordSize(), 34u + 15);
  EXPECT_GE(t->RecordBufferSize(), t->LogicalRecordSize());
  // Takes Count off the layout, after which position 4 gives a null pointer; AddCountExpression
  // brings the same definition back.
  t->RemoveCountExpression();
  EXPECT_EQ(t->LogicalFieldCount(), 3);
  EXPECT_EQ(t->LogicalField(4), nullptr);
  t->AddCountExpression();
  EXPECT_EQ(t->LogicalField(4)->Name, "Count");
}

TEST_F(DataFileTest, AnEncryptedTableAsksForItsPasswordUnlessTheSessionHasIt) {
  TableDraft draft = GuestTable(2);
  draft.encrypted = true;
  draft.password = "rings";
  WriteTable(Base(), draft);
  // Runs on through all three handles: the first open asks once, the second once more, the third
  // not at all.
  int asked = 0;
  {
    ObservedTable t;
    t.SetFileName(Base());
    // Returning false gives up: the open stops after this one question.
    t.Callbacks().Password = [&](TObject*) { ++asked; return false; };
    EXPECT_EQ(EngineErrorOf([&] { t.OpenFile(); }), erPasswordRequired);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(t.IsOpen());
  }
  {
    ObservedTable t;
    t.SetFileName(Base());
    t.Callbacks().Password = [&](TObject*) {
      ++asked;
      // The callback hands over no password itself. It must put it into the session's list before
      // returning true, because that list is where the open finds it.
      GetCurrentFileSession()->AddPassword("rings");
      return true;
    };
    t.OpenFile();
    EXPECT_EQ(asked, 2);
    TRecord* r = nullptr;
    ASSERT_TRUE(t.GetRecord(2, false, false, ReadForward, r));
    EXPECT_EQ(NameOf(r), RecordText(2)) << "records are unscrambled as they are read";
    t.PutRecord(r);
    t.ReadUnlockDataFile();
  }
  ObservedTable t;
  t.SetFileName(Base());
  // Would refuse if it were asked, so this open succeeds only with the password the session kept.
  t.Callbacks().Password = [&](TObject*) { ++asked; return false; };
  t.OpenFile();
  EXPECT_EQ(asked, 2) << "the password is in the session's list now";
}

TEST_F(DataFileTest, RecordsAreReadByNumberAheadInOneReadAndThenServedFromTheCache) {
  WriteTable(Base(), GuestTable(10));
  auto t = OpenTable();
  TRecord* r = nullptr;
  // The fetch succeeds and leaves the pointer null. A return of false means something else: a
  // change by another was noticed and the caller has to start again.
  EXPECT_TRUE(t->GetRecord(0, true, false, ReadForward, r));
  EXPECT_EQ(r, nullptr) << "record 0 is no record";

  // The second argument asks for read ahead. The window from record 3 is cut off by the last
  // record, 10, long before the read-ahead limit, and gives 8 buffers.
  ASSERT_TRUE(t->GetRecord(3, true, false, ReadForward, r));
  t->ReadUnlockDataFile();
  EXPECT_EQ(NameOf(r), RecordText(3));
  EXPECT_EQ(r->RecordNumber(), 3);
  EXPECT_EQ(t->DiskReads, 1u);
  EXPECT_EQ(t->CachedRecords().size(), 8u) << "records 3 to 10 in one read";
  EXPECT_EQ(t->CachedRecords().front().get(), r) << "the record asked for comes first";
  // Only the record asked for is computed; the seven read ahead with it wait until they are
  // fetched themselves, as record 7 is below.
  EXPECT_EQ(t->calculations, 1);
  t->PutRecord(r);

  TRecord* seven = nullptr;
  ASSERT_TRUE(t->GetRecord(7, true, false, ReadForward, seven));
  EXPECT_EQ(NameOf(seven), RecordText(7));
  EXPECT_EQ(t->DiskReads, 1u) << "a hit reads nothing";
  EXPECT_EQ(t->CachedRecords().front().get(), seven) << "a hit moves to the front";
  EXPECT_EQ(t->calculations, 2);
  t->PutRecord(seven);
  ASSERT_TRUE(t->GetRecord(7, true, false, ReadForward, seven));
  EXPECT_EQ(t->calculations, 2) << "computed expression fields are not computed again";
  t->PutRecord(seven);

  // Backwards: the window ends at the record asked for.
  ASSERT_TRUE(t->GetRecord(2, true, false, ReadBackward, r));
  t->ReadUnlockDataFile();
  EXPECT_EQ(NameOf(r), RecordText(2));
  EXPECT_EQ(t->DiskReads, 2u);
  // Reading backward from record 2 adds records 1 and 2 to the 8 already cached.
  EXPECT_EQ(t->CachedRecords().size(), 10u);
  t->PutRecord(r);
}

// A run lays the records out a buffer apart (wider than the stored record
// when expression fields follow it), a cached change in place of the file's
// bytes, and stops at the end of the file.
TEST_F(DataFileTest, ARunOfRecordsIsLaidOutABufferApartWithCachedChangesInPlace) {
  TableDraft draft = GuestTable(10);
  TFieldDefinition total = Field(3, "Total", etInt32);
  total.IsExpression = 1;
  total.ExpressionText = "Seats * 2";
  draft.fields.push_back(total);
  WriteTable(Base(), draft);
  auto t = OpenTable("Guests", true);
  // The stored record has 34 bytes and Total adds 5, so the records of a run lie further apart
  // than they do in the file.
  const size_t stride = t->RecordBufferSize();
  ASSERT_GT(stride, static_cast<size_t>(t->PhysicalRecordSize()));
  TRecord* six = nullptr;
  ASSERT_TRUE(t->GetRecord(6, false, false, ReadForward, six));
  // Leaves the buffer marked as changed but not yet written, so the file still holds the old name
  // of record 6 when the run is read.
  SetNameOf(six, "changed");
  t->PutRecord(six);

  // Room for all 12 records asked for, although the file ends after 7. The filler differs from the
  // 0 expected in the first byte of every record, so a slot the run did not fill would show.
  std::vector<Byte> out(stride * 12, 0xEE);
  ASSERT_EQ(t->ReadRecordRun(4, 12, out.data()), 7) << "records 4 to 10";
  for (int n = 4; n <= 10; ++n) {
    const Byte* record = out.data() + static_cast<size_t>(n - 4) * stride;
    // The text of Name starts at byte 10: 9 bytes of record header and the one byte ahead of the
    // text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 10)), n == 6 ? "changed" : RecordText(n)) << n;
    EXPECT_EQ(record[0], 0) << n;
  }
  EXPECT_EQ(t->ReadRecordRun(11, 4, out.data()), 0) << "nothing past the last record";
}

TEST_F(DataFileTest, WithStrictChangeDetectionACacheMissLeavesTheReadLockToTheCaller) {
  WriteTable(Base(), GuestTable(3));
  ObservedTable t;
  t.SetFileName(Base());
  t.SetStrictChangeDetection(true);
  t.OpenFile();
  // Ignored without an error while the table is open.
  t.SetStrictChangeDetection(false);
  EXPECT_TRUE(t.StrictChangeDetection()) << "the mode changes only while the table is closed";
  TRecord* r = nullptr;
  ASSERT_TRUE(t.GetRecord(2, false, false, ReadForward, r));
  EXPECT_FALSE(t.ReadLocked());
  EXPECT_EQ(NameOf(r), RecordText(2));
  // The hold that GetRecord gave passes to the cursor here, so the test does not put the record
  // back. Refreshing must give up the old hold as it takes the new one; a use count of 2 would
  // keep the buffer from ever being reused.
  t.SetCurrentRecord(r);
  t.RefreshCurrentRecord(ReadForward);
  EXPECT_EQ(t.CurrentRecord(), r) << "the current record is fetched again from the cache";
  EXPECT_EQ(r->UseCount(), 1);
}

// A record alone, read without read ahead, that the file ends in the middle
// of: refused, and no buffer is left cached under its number.
TEST_F(DataFileTest, ARecordTheFileEndsInsideIsRefusedAndNotCached) {
  WriteTable(Base(), GuestTable(3));
  const std::string dat = Base() + ".DAT";
  // Takes 5 bytes off record 3, the last one, while the header goes on promising three records.
  std::filesystem::resize_file(dat, std::filesystem::file_size(dat) - 5);
  auto t = OpenTable("Guests", true);
  TRecord* r = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { t->GetRecord(3, false, false, ReadForward, r); }), erRecordBuffersCorrupt);
  // A buffer left under number 3 would be served as a hit by the next fetch, with an incomplete
  // record in it.
  EXPECT_FALSE(t->RecordCached(3));
  for (const auto& cached : t->CachedRecords()) EXPECT_NE(cached->RecordNumber(), 3);
  // The failed read must not spoil its neighbours: record 2 is whole and still comes out under its
  // own number.
  ASSERT_TRUE(t->GetRecord(2, false, false, ReadForward, r));
  EXPECT_EQ(NameOf(r), RecordText(2));
  EXPECT_EQ(r->RecordNumber(), 2);
  t->PutRecord(r);
}

TEST_F(DataFileTest, ARecordHeldSixtyFourTimesRefusesASixtyFifth) {
  WriteTable(Base(), GuestTable(1));
  auto t = OpenTable();
  TRecord* r = nullptr;
  ASSERT_TRUE(t->GetRecord(1, false, false, ReadForward, r));
  t->ReadUnlockDataFile();
  // Together with the fetch above this makes 64 holds, none of them put back. Each fetch of the
  // same record counts as a further use of the same buffer.
  for (int i = 1; i < 64; ++i) ASSERT_TRUE(t->GetRecord(1, false, false, ReadForward, r));
  EXPECT_EQ(r->UseCount(), 64);
  EXPECT_EQ(EngineErrorOf([&] { t->GetRecord(1, false, false, ReadForward, r); }), erRecordBuffersCorrupt);
}

// 174 string fields of 250 characters make a record of 43,857 bytes: the
// cache holds two of them.
class BigRecordTest : public DataFileTest {
 protected:
  // Each field takes 252 bytes: 250 characters, the terminator and the byte ahead of the text. 174
  // of them and the 9 bytes of record header make 43,857.
  void SetUp() override {
    DataFileTest::SetUp();
    TableDraft draft;
    for (Word i = 1; i <= 174; ++i) draft.fields.push_back(Field(i, "F" + std::to_string(i), etString, 250));
    draft.records = 6;
    WriteTable(Base(), draft);
  }
  // Returns the record still held, so the caller must put it back before its buffer can be reused.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  TRecord* Get(TDataFile& t, int n) {
    TRecord* r = nullptr;
    EXPECT_TRUE(t.GetRecord(n, false, false, ReadForward, r));
    t.ReadUnlockDataFile();
    return r;
  }
};

TEST_F(BigRecordTest, EvictionTakesTheLeastRecentlyUsedBufferThatIsNeitherChangedNorInUse) {
  auto t = OpenTable("Guests", true);
  ASSERT_EQ(t->RecordCacheCapacity(), 2u);
  TRecord* one = Get(*t, 1);
  TRecord* two = Get(*t, 2);
  t->PutRecord(two);
  // The cache hands its buffers on: the pointer two now shows record 3, and only its number tells
  // which record a buffer holds.
  TRecord* three = Get(*t, 3);
  EXPECT_EQ(three, two) << "record 2 was free, record 1 still in use";
  EXPECT_EQ(one->RecordNumber(), 1);
  EXPECT_EQ(EngineErrorOf([&] { Get(*t, 4); }), erRecordBuffersCorrupt) << "both buffers are in use";

  // A changed buffer is written back to make room, never dropped.
  three->GetRecordBufferPtr()[10] = 'Z';
  // Writing through the buffer pointer is not noticed by the cache; without this mark the change
  // would be lost when the buffer is reused.
  three->SetModified(true);
  t->PutRecord(three);
  t->PutRecord(one);
  one->SetModified(true);
  // Both buffers are free but changed, so both are written before one is taken. Records 1 and 3
  // are not neighbours, hence two runs. That leaves the other buffer unchanged, and the fetch of
  // record 5 takes it without a further write.
  TRecord* four = Get(*t, 4);
  TRecord* five = Get(*t, 5);
  EXPECT_EQ(t->DiskWriteRuns, 2u) << "with no buffer free the changed records 1 and 3 are written, one run each";
  t->PutRecord(four);
  t->PutRecord(five);
  // Records 4 and 5 filled both buffers, so this one really comes from the file.
  TRecord* again = Get(*t, 3);
  EXPECT_EQ(again->GetRecordBufferPtr()[10], 'Z');
  t->PutRecord(again);
}

TEST_F(BigRecordTest, ATransactionThatOutgrowsTheCacheGrowsItByOneThousandTwentyFourBuffers) {
  auto t = OpenTable("Guests", true);
  t->TransactionWriteLockDataFile();
  ASSERT_TRUE(t->TransactionLocked());
  // The third record finds two buffers that are changed and may not be written before the
  // transaction ends. They can be neither dropped nor flushed, so the cache has to grow.
  for (int n = 1; n <= 3; ++n) {
    TRecord* r = Get(*t, n);
    r->SetModified(true);
    t->PutRecord(r);
  }
  EXPECT_EQ(t->RecordCacheCapacity(), 2u + 1024u);
  EXPECT_EQ(t->DiskWriteRuns, 0u) << "a transaction writes nothing before it ends";
  t->TransactionWriteUnlockDataFile();
}

TEST_F(DataFileTest, ChangedRecordsAreWrittenInOneWritePerRunOfNeighbours) {
  WriteTable(Base(), GuestTable(10));
  auto t = OpenTable("Guests", true);
  // Deliberately out of order: the runs follow the record numbers, not the order in which the
  // records were fetched or changed.
  for (int n : {9, 3, 5, 4}) {
    TRecord* r = nullptr;
    ASSERT_TRUE(t->GetRecord(n, false, false, ReadForward, r));
    SetNameOf(r, "changed " + std::to_string(n));
    t->PutRecord(r);
  }
  EXPECT_TRUE(t->FlushRecordBuffers());
  EXPECT_EQ(t->DiskWriteRuns, 2u) << "3-5 and 9";
  EXPECT_FALSE(t->FlushRecordBuffers()) << "nothing left to write";
  t->CloseFile();
  auto again = OpenTable();
  for (int n = 1; n <= 10; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(again->GetRecord(n, false, false, ReadForward, r));
    again->ReadUnlockDataFile();
    bool changed = n == 3 || n == 4 || n == 5 || n == 9;
    EXPECT_EQ(NameOf(r), changed ? "changed " + std::to_string(n) : RecordText(n));
    again->PutRecord(r);
  }
}

TEST_F(DataFileTest, ANewRecordAtTheEndTakesTheNextNumberAndReachesTheFileWhenAnExclusiveTableCloses) {
  WriteTable(Base(), GuestTable(2));
  auto t = OpenTable("Guests", true);
  TRecord* r = nullptr;
  // Asking for the number the header names as next is what creates a record: the fetch itself
  // moves that number from 3 to 4 and gives a buffer without reading.
  ASSERT_TRUE(t->GetRecord(3, false, false, ReadForward, r));
  EXPECT_EQ(t->Header().NextRecordNumber, 4u);
  EXPECT_EQ(t->DiskReads, 0u) << "a new record is not read";
  // The record ID is a count of its own in the header, apart from the record number. Fetching a
  // new slot does not assign it, so the caller does.
  r->SetRecordID(t->GetNextRecordID());
  SetNameOf(r, "new guest");
  t->PutRecord(r);
  // Nothing was flushed before, so both the new record and the changed header reach the file
  // through this close.
  t->CloseFile();
  auto again = OpenTable();
  EXPECT_EQ(again->Header().NextRecordNumber, 4u);
  EXPECT_EQ(again->Header().LastRecordID, 3u);
  ASSERT_TRUE(again->GetRecord(3, false, false, ReadForward, r));
  EXPECT_EQ(NameOf(r), "new guest");
  EXPECT_EQ(r->GetRecordID(), 3u);
  again->PutRecord(r);
}

TEST_F(DataFileTest, ATableIsFullAtOneHundredMillionRecordsOrTwoBillionBytes) {
  WriteTable(Base(), GuestTable(1));  // records of 34 bytes
  auto t = OpenTable("Guests", true);
  struct Case {
    Cardinal next;
    bool full;
  };
  // With 34 bytes a record, 58,823,529 records take 1,999,999,986 bytes and still fit, while one
  // more makes 2,000,000,020. Only 14 bytes are left in the case that fits, so the limit counts
  // the records alone and not the header and field definitions ahead of them.
  for (Case c : {Case{100000000, true}, Case{99999999, true}, Case{58823530, true}, Case{58823529, false}}) {
    SCOPED_TRACE(c.next);
    // Changed in memory only, which tests the limits without a file of that size.
    t->MutableHeader().NextRecordNumber = c.next;
    TRecord* r = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { t->GetRecord(static_cast<Integer>(c.next), false, false, ReadForward, r); }),
              c.full ? erTableFull : 0);
    // After a refusal the pointer is still null, which PutRecord accepts.
    t->PutRecord(r);
  }
  // Leave the file as it was.
  t->ClearRecordBuffers();
  // The buffers were dropped first, since closing an exclusive table would write the record
  // created far behind the end. The next number goes back to 2, one past the only record, and
  // clearing the mark keeps the close from writing the header.
  t->MutableHeader().NextRecordNumber = 2;
  t->MutableHeader().HeaderChanged = 0;
}

TEST_F(DataFileTest, DeletedSlotsAreReusedOnlyInATableWithAPrimaryKey) {
  for (bool primary : {true, false}) {
    SCOPED_TRACE(primary ? "primary key" : "no primary key");
    TableDraft draft = GuestTable(4);
    draft.primaryKey = primary;
    WriteTable(Base(), draft);
    auto t = OpenTable("Guests", true);
    for (int n : {2, 3}) {
      TRecord* r = nullptr;
      ASSERT_TRUE(t->GetRecord(n, false, false, ReadForward, r));
      // Puts the slot at the head of the free chain: after 2 and then 3 the head is 3, which leads
      // to 2, which ends the chain with 0.
      t->SetNextFreeRecord(r);
      t->PutRecord(r);
    }
    TRecord* slot = nullptr;
    t->GetNextFreeRecord(slot);
    if (primary) {
      EXPECT_EQ(slot->RecordNumber(), 3) << "the most recently deleted slot first";
      EXPECT_EQ(t->Header().FreeRecordHead, 2u);
      t->PutRecord(slot);
      t->GetNextFreeRecord(slot);
      EXPECT_EQ(slot->RecordNumber(), 2);
      EXPECT_EQ(t->Header().FreeRecordHead, 0u);
      t->PutRecord(slot);
      t->GetNextFreeRecord(slot);
      EXPECT_EQ(slot->RecordNumber(), 5) << "an empty chain appends";
    } else {
      // Records 2 and 3 are free here as well, but without a primary key the table takes the
      // number after its 4 records.
      EXPECT_EQ(slot->RecordNumber(), 5);
    }
    t->PutRecord(slot);
    t->CloseFile();
  }
}

TEST_F(DataFileTest, AClosedTemporaryTableLeavesNoFiles) {
  WriteTable(Base(), GuestTable(1));
  auto t = OpenTable();
  // Whether a table is temporary can be set only while it is closed, so it is closed and opened
  // again below.
  EXPECT_EQ(EngineErrorOf([&] { t->SetTemporary(true); }), erFileInUse);
  t->CloseFile();
  t->SetTemporary(true);
  t->OpenFile();
  t->CloseFile();
  EXPECT_FALSE(os::FileExists(Base() + ".DAT"));
  EXPECT_FALSE(os::FileExists(Base() + ".IDX"));
}

// What one handle writes: record 2 renamed, with the three headers counted.
void RenameSecondGuest(TDataFile& writer, const std::string& name) {
  // The lock is held from before the fetch until the changes and headers are flushed, so that
  // another handle never reads them half written. A failed ASSERT would leave only this function,
  // not the calling test.
  writer.WriteLockDataFile();
  TRecord* r = nullptr;
  ASSERT_TRUE(writer.GetRecord(2, false, false, ReadForward, r));
  SetNameOf(r, name);
  writer.PutRecord(r);
  writer.FlushBuffers(false, true, true);
  writer.WriteUnlockDataFile();
}

TEST_F(DataFileTest, TwoHandlesSeeEachOthersChangesThroughTheChangeCounters) {
  WriteTable(Base(), GuestTable(4));
  auto reader = OpenTable();
  auto writer = OpenTable();
  // In physical order a bookmark is simply the four bytes of the record number, which the check of
  // lastBookmark relies on.
  reader->SetKeyIndex(PhysicalOrderKey);
  reader->SetToRecordNumber(2);
  // Opening and positioning may have refreshed already; only what Refresh causes is to be counted.
  reader->filterRefreshes = 0;
  TRecord* r = reader->CurrentRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(NameOf(r), RecordText(2));

  RenameSecondGuest(*writer, "moved table");
  // This is the reader's own copy of the header, which knows nothing of the write until Refresh
  // reads it again.
  Cardinal before = reader->Header().ChangeCounter;
  reader->Refresh();
  EXPECT_GT(reader->Header().ChangeCounter, before) << "the header is read again";
  EXPECT_EQ(reader->bookmarkReturns, 1) << "the cursor returns to where it was";
  EXPECT_EQ(reader->lastBookmark, U32(2));
  EXPECT_EQ(reader->filterRefreshes, 1);
  // A record number of 0 marks an empty buffer. All of them stay empty because SetToBookmark above
  // only counts; a real return to record 2 would have read it again.
  for (auto& cached : reader->CachedRecords()) EXPECT_EQ(cached->RecordNumber(), 0) << "the stale records are dropped";

  ASSERT_TRUE(reader->GetRecord(2, false, false, ReadForward, r));
  reader->ReadUnlockDataFile();
  EXPECT_EQ(NameOf(r), "moved table");
  reader->PutRecord(r);
  reader->Refresh();
  EXPECT_EQ(reader->bookmarkReturns, 1) << "nothing changed since";
}

TEST_F(DataFileTest, AChangeByAnotherProcessIsSeenOnTheNextReadThatMissesTheCache) {
  WriteTable(Base(), GuestTable(4));
  auto reader = OpenTable();
  TRecord* r = nullptr;
  // Fetched without read ahead, so record 1 alone is cached and record 2 has to come from the file
  // later.
  ASSERT_TRUE(reader->GetRecord(1, false, false, ReadForward, r));
  reader->ReadUnlockDataFile();
  reader->PutRecord(r);

  std::string base = Base();
  ChildProcess child;
  child.Start([base](ChildProcess&) {
    TDataFile writer;
    writer.SetFileName(base);
    writer.OpenFile();
    RenameSecondGuest(writer, "from elsewhere");
    writer.CloseFile();
    return 0;
  });
  // Waits for the child to end, so its change is complete before the reader goes on; a result
  // other than 0 ends the test.
  ASSERT_EQ(child.Finish(), 0);

  // Record 1 is cached: nothing is read, nothing is noticed.
  ASSERT_TRUE(reader->GetRecord(1, false, false, ReadForward, r));
  reader->PutRecord(r);
  EXPECT_EQ(reader->bookmarkReturns, 0);
  // Record 2 is not: the read lock notices the change and the caller starts
  // again.
  EXPECT_FALSE(reader->GetRecord(2, false, false, ReadForward, r));
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(reader->bookmarkReturns, 1);
  ASSERT_TRUE(reader->GetRecord(2, false, false, ReadForward, r));
  reader->ReadUnlockDataFile();
  EXPECT_EQ(NameOf(r), "from elsewhere");
  reader->PutRecord(r);
}

TEST_F(DataFileTest, CloseForgetsTheCallbacks) {
  WriteTable(Base(), GuestTable(1));
  auto t = OpenTable();
  std::vector<std::string> log;
  t->Callbacks().RepairLog = [&](TObject*, const AnsiString& line) { log.push_back(line); };
  t->DoRepairLog("first");
  t->CloseFile();
  // Without a callback the line goes nowhere and is no error, so the log keeps only the first one.
  t->DoRepairLog("second");
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace tbltest
