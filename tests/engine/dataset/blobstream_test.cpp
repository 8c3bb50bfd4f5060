// BLOB fields read and written as streams through the engine dataset, and a
// table's whole image saved to and loaded from a stream.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/dataset/dbblobstream.h"
#include "engine/storage/vdberrors.h"
#include "platform/db/dbconsts.h"
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

// Letters: Name (string 20, primary key), Notes (memo), Photo (binary BLOB).
void CreateLetters(const std::string& base, bool inMemory) {
  // CreateTable has no way to ask for an in-memory table, so this helper calls the engine itself.
  // It therefore has to open the session first, as CreateTable does.
  Session->Open();
  std::vector<TFieldDefinition> fields(3);
  fields[0].FieldNumber = 1;
  fields[0].Name = "Name";
  fields[0].FieldType = etString;
  fields[0].DeclaredSize = 20;
  fields[1].FieldNumber = 2;
  fields[1].Name = "Notes";
  fields[1].FieldType = etBlob;
  fields[1].SubType = 22;
  fields[2].FieldNumber = 3;
  fields[2].Name = "Photo";
  fields[2].FieldType = etBlob;
  fields[2].SubType = 23;
  std::vector<TKeyDefinition> keys(1);
  keys[0].FieldNumbers[0] = 1;
  keys[0].Unique = 1;
  TDataFile t;
  // The handle in TLetterTable::CreateHandle gets the same flag. Letters() passes one value to
  // both, so the later open looks for the table where it was made.
  t.SetInMemory(inMemory);
  t.SetFileName(base);
  t.SetExclusive(true);
  // The last argument is the one CreateEngineTable fills with !primary. It is false here because
  // keys[0] is a real primary key on field 1.
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
}

// A test table that can also open an in-memory table. Its CreateHandle replaces the one in
// TTestTable and reads just inMemory and TableName, so setting Exclusive, ReadOnly or IndexName on
// it has no effect. It does not join a running transaction or count handlesCreated either.
class TLetterTable : public TTestTable {
 public:
  bool inMemory = false;

 protected:
  TDataFile* CreateHandle() override {
    // The unique_ptr owns the handle until OpenFile has succeeded, so an open that throws does not
    // leak it. After release() the caller owns it.
    auto table = std::make_unique<TDataFile>();
    table->SetInMemory(inMemory);
    table->SetFileName(AddBS(Database()->Directory()) + TableName);
    // A lock held elsewhere is reported at once.
    table->LockRetryCount = 1;
    table->LockWaitTime = 1;
    table->Locks().SetInternalLockRetries(3);
    table->OpenFile();
    return table.release();
  }
};

// Bytes 0..n-1 of a fixed pattern.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Since i * 7 alone repeats every 256 bytes, i / 256 shifts each further page by one: byte 0 is
  // 0 and byte 256 is (1792 + 1) & 0xFF = 1. Pages read back in the wrong order therefore show up.
  // Pattern(n) is also a prefix of Pattern(n + 3), and its first byte is a zero, so the tests
  // cover text with embedded NULs.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

// Fixture holding one Letters table at a time in owned, apart from the tables list of DataSetTest.
// The helpers fill records and read them back through the same field and stream calls that the
// tests exercise.
class BlobStreams : public DataSetTest {
 protected:
  TLetterTable* Letters(bool inMemory = false) {
    // The files are created before owned is replaced, so a table from an earlier call would still
    // be open at this point. A test that calls Letters() more than once resets owned first.
    CreateLetters(dir.file("Letters"), inMemory);
    owned = std::make_unique<TLetterTable>();
    owned->SetDatabaseName(dir.path());
    owned->TableName = "Letters";
    owned->inMemory = inMemory;
    owned->Open();
    return owned.get();
  }
  void TearDown() override {
    // The table's destructor closes it, which needs the dataset layer. It has to go before the
    // base TearDown shuts that layer down; as a plain member it would be destroyed only
    // afterwards.
    owned.reset();
    DataSetTest::TearDown();
  }
  static void Add(TDataSet* t, const std::string& name, const std::string& notes, const std::string& photo) {
    t->Append();
    t->FieldByName("Name")->SetAsString(name);
    // An empty text or photo is not assigned at all, so the record is posted with a BLOB that was
    // never written. Pattern(0) takes this path too.
    if (!notes.empty()) t->FieldByName("Notes")->SetAsString(notes);
    if (!photo.empty()) {
      TMemoryStream source;
      source.WriteString(photo);
      // The source stands at its end after WriteString and is not rewound. The tests rely on
      // LoadFromStream taking the whole stream whatever its position.
      static_cast<TBlobField*>(t->FieldByName("Photo"))->LoadFromStream(&source);
    }
    t->Post();
  }
  static TBlobField* Blob(TDataSet* t, const char* name) { return static_cast<TBlobField*>(t->FieldByName(name)); }
  static std::string Photo(TDataSet* t) {
    TMemoryStream target;
    Blob(t, "Photo")->SaveToStream(&target);
    // The save leaves the stream at its end, and ReadString reads from the current position, so
    // without this step it would return nothing.
    target.SetPosition(0);
    return target.ReadString(target.Size());
  }
  // Every record as name, notes and photo.
  static std::vector<std::string> Contents(TDataSet* t) {
    std::vector<std::string> rows;
    // The walk moves the dataset's own cursor and leaves it at the end. A test that goes on with a
    // particular record has to position again. A record without a photo gives a row such as
    // "Bob|second|".
    t->First();
    while (!t->Eof()) {
      rows.push_back(t->FieldByName("Name")->AsString() + "|" + t->FieldByName("Notes")->AsString() + "|" + Photo(t));
      t->Next();
    }
    return rows;
  }

  std::unique_ptr<TLetterTable> owned;
};

TEST_F(BlobStreams, BlobsOfEverySizeAroundABlockReadBackWholeAfterReopening) {
  // The sizes straddle 512, the figure given at creation, and the photos are three bytes longer.
  // For n = 511 the notes stay just under it while the photo, at 514, is already past it.
  const size_t sizes[] = {0, 1, 511, 512, 513, 5000};
  TLetterTable* t = Letters();
  for (size_t n : sizes) Add(t, "L" + std::to_string(n), Pattern(n), Pattern(n + 3));
  // Reopening makes the checks below read what was stored instead of what the dataset still had in
  // its buffers.
  t->Close();
  t->Open();
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(t->Locate("Name", Variant("L" + std::to_string(n)), {}));
    EXPECT_EQ(t->FieldByName("Notes")->AsString(), Pattern(n));
    EXPECT_EQ(Photo(t), Pattern(n + 3));
    EXPECT_EQ(Blob(t, "Notes")->BlobSize(), static_cast<int>(n));
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Photo"), bmRead));
    EXPECT_EQ(s->Seek(0, soFromEnd), static_cast<Int64>(n + 3));
    char buffer[16];
    EXPECT_EQ(s->Read(buffer, sizeof buffer), 0);
    // Reading past the end gives the bytes that are there.
    s->Seek(-2, soFromEnd);
    EXPECT_EQ(s->Read(buffer, sizeof buffer), 2);
    // Two bytes before the end of n + 3 bytes is offset n + 1. With n = 0 the photo has 3 bytes,
    // the read starts at offset 1 and gives bytes 1 and 2, although 16 were asked for.
    EXPECT_EQ(std::string(buffer, 2), Pattern(n + 3).substr(n + 1));
    EXPECT_EQ(s->Position(), static_cast<Int64>(n + 3));
  }
}

TEST_F(BlobStreams, ReadingABlobFromTheFileHoldsNoLockAfterwards) {
  TLetterTable* t = Letters();
  Add(t, "Ann", Pattern(2000), "a");
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), Pattern(2000));
  // Checked right after the read, while the record is still current and the table open. A read
  // lock kept until the next move or close would fail here.
  EXPECT_FALSE(t->Handle()->ReadLocked());
  // The table takes changes at once.
  Add(t, "Bob", "second", "");
  t->First();
  t->Edit();
  t->FieldByName("Notes")->SetAsString("short");
  t->Post();
  EXPECT_EQ(Contents(t), (std::vector<std::string>{"Ann|short|a", "Bob|second|"}));
}

TEST_F(BlobStreams, WriteModeStartsEmptyReadWriteAppendsAndTruncateCuts) {
  TLetterTable* t = Letters();
  Add(t, "Ann", "Hello world", "");
  t->Edit();
  {
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmWrite));
    // Opening with bmWrite drops the old contents before anything is written. If it merely
    // overwrote from the start, "Hi" over "Hello world" would leave "Hillo world".
    EXPECT_EQ(s->Size(), 0);
    s->WriteString("Hi");
  }
  t->Post();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "Hi");
  t->Edit();
  {
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmReadWrite));
    EXPECT_EQ(s->Size(), 2);
    // A bmReadWrite stream keeps the contents and starts at position 0, as the next stream shows
    // by reading the whole text without a seek. Appending therefore needs this move to the end.
    s->Seek(0, soFromEnd);
    s->WriteString(" there");
  }
  {
    // A second stream on the changed field sees the change.
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmReadWrite));
    EXPECT_EQ(s->ReadString(100), "Hi there");
    // Truncate cuts at the current position: the first 5 bytes of "Hi there" are "Hi th". The
    // position is set explicitly because ReadString has moved it to the end.
    s->Seek(5, soFromBeginning);
    static_cast<TVDBBlobStream*>(s.get())->Truncate();
  }
  t->Post();
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "Hi th");
}

TEST_F(BlobStreams, CancelDropsTheChangesAndTheNextRecordReadsItsOwnBlob) {
  TLetterTable* t = Letters();
  Add(t, "Ann", "first", "a");
  Add(t, "Bob", "second", "b");
  t->First();
  t->Edit();
  t->FieldByName("Notes")->SetAsString("changed");
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "changed");
  EXPECT_TRUE(Blob(t, "Notes")->Modified());
  t->Cancel();
  EXPECT_FALSE(Blob(t, "Notes")->Modified());
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "first");
  t->Next();
  // Bob's notes are read right after Ann's were changed and cancelled, so a BLOB left over from
  // the previous record would show up as "changed" or "first".
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "second");
  // After a post the field starts unmodified on the next edit too.
  t->Edit();
  t->FieldByName("Notes")->SetAsString("second, revised");
  t->Post();
  t->First();
  t->Edit();
  // This edit touches Photo alone. The post must leave Ann's notes as "first" and must not carry
  // over the revision just posted for Bob.
  t->FieldByName("Photo")->SetAsString("new a");
  t->Post();
  EXPECT_EQ(Contents(t), (std::vector<std::string>{"Ann|first|new a", "Bob|second, revised|b"}));
}

// A grid shows the other rows of its window while one of them is in edit: it
// points the dataset at each row in turn, and the BLOBs of those rows read
// their stored contents while the edited one keeps its new value.
TEST_F(BlobStreams, OtherBufferedRowsReadTheirStoredBlobsWhileOneIsInEdit) {
  struct Case {
    const char* name;
    int editRow;
    bool post;
  };
  const Case cases[] = {{"first row, posted", 0, true},
                        {"middle row, posted", 1, true},
                        {"last row, cancelled", 2, false},
                        {"first row, cancelled", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLetterTable* t = Letters();
    const std::vector<std::string> names{"Ann", "Bob", "Cy"};
    for (const std::string& name : names) Add(t, name, name + " notes", name + " photo");
    TDataSource source(nullptr);
    source.SetDataSet(t);
    TDataLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(3);
    t->First();
    // Three records fill the three buffers, so the move stays inside the window and does not
    // scroll. Buffer numbers 0 to 2 then match the positions in names, which the loop below
    // depends on.
    t->MoveBy(c.editRow);
    ASSERT_EQ(link.ActiveRecord(), c.editRow);
    t->Edit();
    t->FieldByName("Notes")->SetAsString("edited");

    // Many more passes than BLOBs may be open at once: reading a row lets
    // its BLOB go again.
    for (int pass = 0; pass < MaxOpenBlobs + 2; ++pass) {
      for (int row = 0; row < 3; ++row) {
        // This points the dataset at another buffer without moving its cursor, so the edit stays
        // in force while the other rows are read.
        link.SetActiveRecord(row);
        const std::string name = names[static_cast<size_t>(row)];
        ASSERT_EQ(t->FieldByName("Name")->AsString(), name);
        ASSERT_EQ(t->FieldByName("Notes")->AsString(), row == c.editRow ? "edited" : name + " notes");
        ASSERT_EQ(Photo(t), name + " photo");
      }
    }
    // The loop ends on row 2. The dataset must be pointed back at the edited row, as Modified and
    // the post or cancel that follow are meant for that one.
    link.SetActiveRecord(c.editRow);
    EXPECT_TRUE(Blob(t, "Notes")->Modified());
    if (c.post) t->Post();
    else t->Cancel();

    std::vector<std::string> expected;
    for (size_t row = 0; row < names.size(); ++row) {
      // For the middle row posted, only Bob shows "edited". In the cancelled cases edited is false
      // for the three rows and the stored notes are expected throughout.
      const bool edited = c.post && static_cast<int>(row) == c.editRow;
      expected.push_back(names[row] + "|" + (edited ? "edited" : names[row] + " notes") + "|" + names[row] + " photo");
    }
    EXPECT_EQ(Contents(t), expected);
    link.SetDataSource(nullptr);
    // The table must be closed before its files are removed, and both must happen before the next
    // case creates Letters again under the same name.
    owned.reset();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
  }
}

TEST_F(BlobStreams, WritingNeedsEditOrInsertModeAndAFieldThatCanBeModified) {
  TLetterTable* t = Letters();
  Add(t, "Ann", "first", "");
  auto messageOfStream = [&](TBlobStreamMode mode) {
    // The stream is destroyed as soon as it is made, so the message can come only from opening it.
    // "(nothing raised)" is what MessageOf returns when no database error is thrown.
    return MessageOf([&] { std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), mode)); });
  };
  EXPECT_EQ(messageOfStream(bmWrite), dbconsts::SNotEditing);
  EXPECT_EQ(messageOfStream(bmReadWrite), dbconsts::SNotEditing);
  EXPECT_EQ(messageOfStream(bmRead), "(nothing raised)");
  t->Edit();
  Blob(t, "Notes")->SetReadOnly(true);
  EXPECT_EQ(messageOfStream(bmWrite), "Field 'Notes' cannot be modified");
  Blob(t, "Notes")->SetReadOnly(false);
  // A stream opened for reading does not write.
  std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmRead));
  // Opening with bmRead succeeds even in edit mode. The refusal comes from the write itself, with
  // the same message that a read-only field gives.
  EXPECT_EQ(MessageOf([&] { s->WriteString("x"); }), "Field 'Notes' cannot be modified");
  s.reset();
  t->Cancel();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "first");
}

TEST_F(BlobStreams, AStreamWithoutARecordReadsNothingAndWritesNothing) {
  TLetterTable* t = Letters();
  ASSERT_TRUE(t->IsEmpty());
  std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmRead));
  // With no current record the stream is still created but stays unopened. Reads, writes and Size
  // then return 0, whereas writing to a bmRead stream on a real record raises.
  EXPECT_FALSE(static_cast<TVDBBlobStream*>(s.get())->Opened());
  char buffer[4];
  EXPECT_EQ(s->Read(buffer, 4), 0);
  EXPECT_EQ(s->Write("abc", 3), 0);
  EXPECT_EQ(s->Size(), 0);
}

TEST_F(BlobStreams, AFailedWriteTruncateOrSizeReadRaisesTheEngineError) {
  TLetterTable* t = Letters();
  Add(t, "Ann", "first", "");
  t->Edit();
  {
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmReadWrite));
    // Seeking far past the end is accepted. The length is checked by the write or truncate at that
    // position, and the refused calls leave the size at the 5 bytes of "first".
    s->Seek(2000000000, soFromBeginning);
    EXPECT_EQ(EngineCodeOf([&] { s->WriteString("x"); }), erInvalidBlobLength);
    s->Seek(2100000000, soFromBeginning);
    EXPECT_EQ(EngineCodeOf([&] { static_cast<TVDBBlobStream*>(s.get())->Truncate(); }), erInvalidBlobLength);
    EXPECT_EQ(s->Size(), 5);
    // The BLOB let go under the stream: its size cannot be read.
    t->Handle()->FreeBlob(true, 2, reinterpret_cast<Byte*>(t->ActiveBuffer()));
    EXPECT_EQ(EngineCodeOf([&] { s->Size(); }), erInvalidBlobHandle);
    EXPECT_EQ(EngineCodeOf([&] { s->WriteString("x"); }), erInvalidBlobHandle);
  }
  t->Cancel();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "first");
}

TEST_F(BlobStreams, AWriteMarksTheFieldChangedAndTheRecordModified) {
  TLetterTable* t = Letters();
  Add(t, "Ann", "first", "");
  int changes = 0;
  Blob(t, "Notes")->OnChange = [&](TField*) { ++changes; };
  t->Edit();
  EXPECT_FALSE(t->Modified());
  { std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmRead)); }
  // Opening and closing a stream for reading must not count as a change, even though the record is
  // in edit.
  EXPECT_EQ(changes, 0);
  {
    std::unique_ptr<TStream> s(t->CreateBlobStream(Blob(t, "Notes"), bmReadWrite));
    s->Seek(0, soFromEnd);
    s->WriteString("!");
  }
  // Checked once the stream is gone: one write gives one OnChange call. The same write also sets
  // Modified on both the field and the dataset.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(t->Modified());
  EXPECT_TRUE(Blob(t, "Notes")->Modified());
  t->Post();
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "first!");
}

// ---- the table's image -----------------------------------------------------------------------------

TEST_F(BlobStreams, ASavedImageLoadsBackOverChangedContents) {
  TLetterTable* t = Letters(true);
  Add(t, "Ann", "first", Pattern(700));
  Add(t, "Bob", "", "b");
  Add(t, "Cy", Pattern(1500), "");
  const std::vector<std::string> saved = Contents(t);
  TMemoryStream image;
  t->SaveToStream(&image);
  // Three parts, each a length and the file's bytes.
  Int64 at = 0;
  for (int part = 0; part < 3; ++part) {
    // Walks the image by its lengths; an empty part still takes 4 bytes. This check keeps the copy
    // below inside the image, and ending exactly at its size proves that nothing follows the third
    // part.
    ASSERT_LE(at + 4, image.Size());
    Cardinal length = 0;
    std::memcpy(&length, static_cast<const Byte*>(image.Memory()) + at, 4);
    at += 4 + length;
  }
  EXPECT_EQ(at, image.Size());

  t->First();
  t->Delete();
  Add(t, "Dee", "new", "");
  t->First();
  t->Edit();
  t->FieldByName("Notes")->SetAsString("rewritten");
  t->Post();
  ASSERT_NE(Contents(t), saved);

  t->Last();
  // The image still stands at its end after SaveToStream, so the load has to start from the
  // beginning by itself. The cursor is on a record that the load replaces.
  t->LoadFromStream(&image);
  EXPECT_EQ(Contents(t), saved);
  EXPECT_EQ(t->RecordCount(), 3);
  // Saved again, the image is the same.
  TMemoryStream again;
  t->SaveToStream(&again);
  // Comparing bytes is stricter than comparing records: the loaded files themselves must be those
  // that were saved, not the same records added anew.
  EXPECT_EQ(again.Bytes(), image.Bytes());
  // The table goes on taking changes.
  Add(t, "Eve", "late", "e");
  EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(BlobStreams, TheFilterInForceAppliesToTheLoadedContents) {
  TLetterTable* t = Letters(true);
  Add(t, "Ann", "", "");
  Add(t, "Bob", "", "");
  TMemoryStream image;
  t->SaveToStream(&image);
  Add(t, "Ada", "", "");
  Add(t, "Al", "", "");
  t->SetFilter("Name = 'A*'");
  t->SetFiltered(true);
  // Ann, Ada and Al match. The image was taken before Ada and Al were added, so after loading only
  // Ann passes the filter, and two records show once it is off.
  EXPECT_EQ(t->RecordCount(), 3);
  t->LoadFromStream(&image);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(Contents(t), (std::vector<std::string>{"Ann||"}));
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 2);
}

TEST_F(BlobStreams, ABrokenImageIsRefusedAndAnEmptyOneEmptiesTheTable) {
  TLetterTable* t = Letters(true);
  Add(t, "Ann", "first", "");
  TMemoryStream broken;
  // Taken as an image, the first four bytes give a length of 117,901,063 with only 36 bytes behind
  // them. The load must refuse this and keep the record already there.
  broken.WriteString(std::string(40, '\x07'));
  EXPECT_EQ(EngineCodeOf([&] { t->LoadFromStream(&broken); }), erHeaderAccess);
  EXPECT_EQ(Contents(t), (std::vector<std::string>{"Ann|first|"}));
  TMemoryStream empty;
  // A stream without any bytes is not an error like the broken one. It loads as a table with no
  // records.
  t->LoadFromStream(&empty);
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->IsEmpty());
}

// A source that says it holds more bytes than it gives: reading it fails
// once its bytes run out.
class TShortStream : public TStream {
 public:
  // Copies count bytes, so the caller's buffer need not outlive the stream. Size() and seeks from
  // the end go by claimed instead, and so promise more than Read can deliver.
  TShortStream(const void* bytes, Int64 count, Int64 claimed)
      : bytes_(static_cast<const char*>(bytes), static_cast<size_t>(count)), claimed_(claimed) {}
  Int64 Read(void* buffer, Int64 count) override {
    // Cuts the request to what is left, and to 0 when the position is past the held bytes. With
    // 100 bytes held and the position at 90, a read of 50 gives 10 and the next one gives 0.
    const Int64 n = std::max<Int64>(0, std::min<Int64>(count, static_cast<Int64>(bytes_.size()) - position_));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { return 0; }
  Int64 Seek(Int64 offset, Word origin) override {
    position_ = (origin == soFromCurrent ? position_ : origin == soFromEnd ? claimed_ : 0) + offset;
    return position_;
  }
  Int64 Size() override { return claimed_; }

 private:
  std::string bytes_;
  Int64 claimed_;
  Int64 position_ = 0;
};

TEST_F(BlobStreams, AnImageWhoseSourceFailsLeavesTheTableAsItWas) {
  struct TCase {
    const char* name;
    size_t photo;  // the photo in the image the source breaks off half-way
  };
  // A small image fails on the first read; a large one fails after part of
  // it was taken in.
  const TCase cases[] = {{"nothing of the image read", 10}, {"part of the image read", 200000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the table of the previous case before Letters() creates one under the same name
    // again.
    owned.reset();
    TLetterTable* t = Letters(true);
    Add(t, "Ann", "first", Pattern(c.photo));
    Add(t, "Bob", "", "b");
    TMemoryStream image;
    t->SaveToStream(&image);
    t->First();
    // Removing Ann makes the table differ from the image. If part of a failed load stayed behind,
    // she could reappear or the count of 1 would change.
    t->Delete();
    const std::vector<std::string> before = Contents(t);
    // The source holds half of the image but reports its full size, so the shortage shows only
    // while reading, as an EReadError from the stream layer and not as an engine error.
    TShortStream source(image.Memory(), image.Size() / 2, image.Size());
    EXPECT_THROW(t->LoadFromStream(&source), EReadError);
    EXPECT_EQ(Contents(t), before);
    EXPECT_EQ(t->RecordCount(), 1);
  }
}

}  // namespace
}  // namespace dstest
