// The table cursor: walks in every index and in physical order, record
// numbers that position again, whole and partial finds, ranges, bookmarks,
// the choice of index and positioning on another cursor's record.
#include <algorithm>
#include <random>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

// Guests with a name (primary key), seats, an e-mail (unique "ByEmail") and
// a group, and a two-field key "ByGroupSeats" (group, seats; not unique).
void CreateTable(const std::string& base, bool primaryKey = true) {
  std::vector<TFieldDefinition> fields;
  auto add = [&](Word n, const char* name, Byte type, Byte size = 0) {
    TFieldDefinition f;
    f.FieldNumber = n;
    f.Name = name;
    f.FieldType = type;
    f.DeclaredSize = size;
    fields.push_back(f);
  };
  add(1, "Name", etString, 20);
  add(2, "Seats", etInt16);
  add(3, "Email", etString, 30);
  add(4, "Group", etInt32);
  // Slot 0 belongs to the primary key. Without one it stays blank but keeps its place, so ByEmail
  // is index 1 and ByGroupSeats index 2 in both kinds of table.
  std::vector<TKeyDefinition> keys(3);
  if (primaryKey) {
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
  }
  keys[1].Name = "ByEmail";
  keys[1].Unique = 1;
  keys[1].FieldNumbers[0] = 3;
  keys[2].Name = "ByGroupSeats";
  keys[2].FieldNumbers[0] = 4;
  keys[2].FieldNumbers[1] = 2;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, !primaryKey);
}

// A record buffer for the table; texts go in through zero-padded buffers as
// wide as their fields.
std::vector<Byte> Guest(TDataFile& t, const std::string& name, SmallInt seats, const std::string& email,
                        Integer group) {
  std::vector<Byte> rec(t.RecordBufferSize(), 0);
  t.InitRecord(rec.data());
  auto text = [](const std::string& s) {
    // At most 255 characters are copied into 256 zeroed bytes, so the text always ends in a zero.
    std::vector<Byte> field(256, 0);
    std::memcpy(field.data(), s.data(), std::min<size_t>(s.size(), 255));
    return field;
  };
  t.PutField(false, 1, rec.data(), text(name).data());
  t.PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&seats));
  t.PutField(false, 3, rec.data(), text(email).data());
  t.PutField(false, 4, rec.data(), reinterpret_cast<const Byte*>(&group));
  return rec;
}

// What the tests expect of one record in the table. A deleted row is only marked, so the rows of
// the others do not move.
struct Row {
  std::string name;
  SmallInt seats;
  std::string email;
  Integer group;
  Integer number;  // record number
  bool deleted = false;
};

constexpr Byte ByEmail = 1;
constexpr Byte ByGroupSeats = 2;

// Append and Delete change the table and the list of rows together, and Ordered sorts the live
// rows the way a key should, so a walk through the table can be checked against plain C++ sorting.
// Open has to run before the helpers that use the table. Records written through another handle,
// or through the table directly, do not reach the rows.
class CursorTest : public EngineTest {
 protected:
  std::string Base() { return dir.file("Guests"); }

  void Open(bool primaryKey = true) {
    CreateTable(Base(), primaryKey);
    t = OpenTable(Base());
  }
  void Append(const std::string& name, SmallInt seats, const std::string& email, Integer group) {
    auto rec = Guest(*t, name, seats, email, group);
    t->AppendRecord(rec.data());
    // Appending leaves the cursor on the new record, which is where its physical number is read
    // from.
    rows.push_back({name, seats, email, group, t->CurrentRecord()->RecordNumber()});
  }
  // Fills the table with `count` guests in a shuffled order.
  void Fill(int count, unsigned seed) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i + 1;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    // Guest 3, for instance, gets 21 % 5 = 1 seat, the e-mail g997@x and group 3. E-mails fall as
    // names rise, so the two unique keys run in opposite orders. Seats and group repeat together
    // every 20 guests, which gives ByGroupSeats real duplicates in the larger tables.
    for (int i : order) {
      char name[16];
      std::snprintf(name, sizeof name, "guest %03d", i);
      Append(name, static_cast<SmallInt>((i * 7) % 5), "g" + std::to_string(1000 - i) + "@x", i % 4);
    }
  }
  void Delete(Integer number) {
    GoTo(*t, number);
    t->DeleteRecord(true);
    for (Row& r : rows)
      if (r.number == number) r.deleted = true;
  }
  std::string NameIn(const Byte* record) {
    // The zeroed buffer guarantees an end to the text, and a null field gets a name of its own so
    // that it cannot pass for an empty one.
    Byte value[256] = {};
    bool isNull = false;
    t->GetField(false, 1, record, value, isNull);
    return isNull ? std::string("<null>") : std::string(reinterpret_cast<const char*>(value));
  }
  std::string CurrentName() {
    std::vector<Byte> rec(t->RecordBufferSize());
    // A cursor without a record gives a text that matches no guest, so comparisons fail visibly
    // instead of seeing old data.
    return t->GetCurrentRecord(rec.data(), false) == 0 ? NameIn(rec.data()) : std::string("<none>");
  }
  // Live rows in the order of a key.
  std::vector<const Row*> Ordered(Byte key) {
    // The result points into rows: appending another guest may move them and leave these pointers
    // dangling, while Delete only sets a mark and keeps them usable.
    std::vector<const Row*> out;
    for (const Row& r : rows)
      if (!r.deleted) out.push_back(&r);
    // The sort is stable, so guests with equal keys stay in the order they were appended.
    auto sortBy = [&](auto less) { std::stable_sort(out.begin(), out.end(), less); };
    switch (key) {
      case 0: sortBy([](const Row* a, const Row* b) { return a->name < b->name; }); break;
      case ByEmail: sortBy([](const Row* a, const Row* b) { return a->email < b->email; }); break;
      // Equal keys follow their record IDs, here the order of appending.
      case ByGroupSeats:
        sortBy([](const Row* a, const Row* b) { return std::tie(a->group, a->seats) < std::tie(b->group, b->seats); });
        break;
      default: sortBy([](const Row* a, const Row* b) { return a->number < b->number; }); break;
    }
    return out;
  }
  std::vector<Byte> Buffer() { return std::vector<Byte>(t->RecordBufferSize()); }

  testsupport::TempDir dir;
  std::unique_ptr<TDataFile> t;
  std::vector<Row> rows;
};

TEST_F(CursorTest, WalksInEveryOrderVisitTheLiveRecordsAndTheirNumbersPositionAgain) {
  Open();
  Fill(150, 7);
  // Removes two neighbours, the last physical record and two single ones, so each walk has to skip
  // gaps and 145 guests remain.
  for (Integer n : {3, 40, 41, 150, 77}) Delete(n);
  for (Byte key : {Byte{0}, ByEmail, ByGroupSeats, PhysicalOrderKey}) {
    SCOPED_TRACE("key " + std::to_string(key));
    t->SetKeyIndex(key);
    auto expected = Ordered(key);
    ASSERT_EQ(t->GetRecordCount(), static_cast<Integer>(expected.size()));
    auto rec = Buffer();
    t->SetToBegin();
    EXPECT_TRUE(t->GetBOF());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(t->GetNextRecord(rec.data()), 0) << i;
      ASSERT_EQ(NameIn(rec.data()), expected[i]->name) << i;
      // The physical number keeps its gaps while the record number counts live records in the
      // current order: in the physical walk, record 4 comes third because record 3 is gone.
      ASSERT_EQ(t->GetPhysicalRecordNumber(), expected[i]->number) << i;
      ASSERT_EQ(t->GetRecordNumber(), static_cast<Integer>(i + 1)) << i;
    }
    EXPECT_EQ(t->GetNextRecord(rec.data()), erEOF);
    EXPECT_EQ(t->CurrentRecord(), nullptr) << "after the last record there is none to change";
    t->SetToEnd();
    // The index is unsigned, so it is tested before it is lowered; a condition of i >= 0 would
    // never end the loop.
    for (size_t i = expected.size(); i-- > 0;) {
      ASSERT_EQ(t->GetPriorRecord(rec.data()), 0) << i;
      ASSERT_EQ(NameIn(rec.data()), expected[i]->name) << i;
    }
    EXPECT_EQ(t->GetPriorRecord(rec.data()), erBOF);
    for (size_t i = 0; i < expected.size(); i += 7) {
      t->SetToRecordNumber(static_cast<Integer>(i + 1));
      ASSERT_EQ(CurrentName(), expected[i]->name) << i;
      Integer n = t->GetRecordNumber();
      // Moves the cursor away first, so the number alone has to bring it back.
      t->SetToBegin();
      t->SetToRecordNumber(n);
      ASSERT_EQ(CurrentName(), expected[i]->name) << "a record number read positions on its record";
    }
  }
}

// A key chosen before anything is read walks in that key from SetToBegin;
// on a table that has a position the choice repositions as SetKeyIndex does.
TEST_F(CursorTest, AKeyChosenBeforeReadingWalksInThatKey) {
  Open();
  Fill(60, 3);
  Delete(17);
  for (Byte key : {PhysicalOrderKey, ByEmail, ByGroupSeats, Byte{0}}) {
    SCOPED_TRACE("key " + std::to_string(key));
    // The old handle is closed before the next is opened. The fresh one has no position yet, which
    // is the state this call is meant for.
    t.reset();
    t = OpenTable(Base());
    t->SetKeyIndexBeforeReading(key);
    EXPECT_EQ(t->IndexFile().KeyIndex(), key);
    auto expected = Ordered(key);
    auto rec = Buffer();
    t->SetToBegin();
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(t->GetNextRecord(rec.data()), 0) << i;
      ASSERT_EQ(NameIn(rec.data()), expected[i]->name) << i;
    }
    EXPECT_EQ(t->GetNextRecord(rec.data()), erEOF);
  }
  // The loop ended with the primary key, so the cursor now stands on the first name. Choosing
  // ByEmail here has to keep that record rather than start over.
  t->SetToBegin();
  auto rec = Buffer();
  ASSERT_EQ(t->GetNextRecord(rec.data()), 0);
  const std::string here = NameIn(rec.data());
  t->SetKeyIndexBeforeReading(ByEmail);
  EXPECT_EQ(CurrentName(), here) << "a positioned table keeps its record";
  EXPECT_THROW(t->SetKeyIndexBeforeReading(7), EVDBEngineError);
}

TEST_F(CursorTest, AnEmptyTableGivesBlankRecordsAtBothEnds) {
  Open();
  auto rec = Buffer();
  // The filler shows whether a failed read really blanks the buffer or only leaves it alone.
  std::fill(rec.begin(), rec.end(), Byte{0xAA});
  EXPECT_EQ(t->GetNextRecord(rec.data()), erEOF);
  auto blank = Buffer();
  t->InitRecord(blank.data());
  // Only the logical part of the record is compared; the rest of the buffer is not part of what
  // the caller is promised.
  EXPECT_TRUE(std::equal(blank.begin(), blank.begin() + t->LogicalRecordSize(), rec.begin()));
  EXPECT_EQ(t->GetPriorRecord(rec.data()), erBOF);
  EXPECT_EQ(t->GetCurrentRecord(rec.data(), false), erBOF);
  EXPECT_EQ(t->GetRecordCount(), 0);
  EXPECT_EQ(t->GetRecordNumber(), 0);
}

TEST_F(CursorTest, WholeAndPartialFindsLandWhereTheKeyBelongs) {
  Open();
  Append("AA", 1, "aa@x", 1);
  Append("AB", 2, "ab@x", 2);
  Append("B", 3, "b@x", 1);
  auto search = [&](const std::string& name, Integer group = 0) { return Guest(*t, name, 0, "", group); };
  auto rec = Buffer();
  // A field count of 0 searches by the whole key. The partial length limits how many characters of
  // the name have to match, with 0 for the full text.
  struct Case {
    const char* what;
    std::string name;
    Integer fieldCount;
    bool nearest;
    Byte partialLength;
    bool found;
    std::string landsOn;
  };
  // AAA belongs between AA and AB, so nearest lands on AB. No name starts with AC, and the next
  // key above it is B. Above every key there is no next one, so ZZ and the prefix Z land on the
  // last record, B, and not at the end of the table.
  std::vector<Case> cases = {
      {"whole key", "AB", 0, false, 0, true, "AB"},
      {"one character of the name", "A", 0, true, 1, true, "AA"},
      {"two characters that no name starts with", "AC", 0, true, 2, false, "B"},
      {"a missing whole key with nearest", "AAA", 0, true, 0, false, "AB"},
      {"a key above every key with nearest", "ZZ", 0, true, 0, false, "B"},
      {"a prefix above every key", "Z", 0, true, 1, false, "B"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    t->SetToBegin();
    auto key = search(c.name);
    // Cleared so that the name checked below must come from this find, including the finds that
    // answer false but still land somewhere.
    std::fill(rec.begin(), rec.end(), Byte{0});
    EXPECT_EQ(t->Find(false, key.data(), c.fieldCount, c.nearest, c.partialLength, rec.data()), c.found);
    EXPECT_EQ(CurrentName(), c.landsOn);
    EXPECT_EQ(NameIn(rec.data()), c.landsOn);
    EXPECT_FALSE(t->GetEOF());
  }
  // Without nearest a whole key that is not stored leaves the cursor alone.
  auto ab = search("AB");
  // Puts the cursor on a known record first, so that staying there after the failed find can be
  // seen.
  ASSERT_TRUE(t->Find(false, ab.data(), 0, false, 0, nullptr));
  auto missing = search("AAA");
  EXPECT_FALSE(t->Find(false, missing.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentName(), "AB");
  EXPECT_FALSE(t->Find(false, nullptr, 0, true, 0, nullptr));
  // On a non-unique key a record finds the first record with its values,
  // whatever its record ID.
  t->SetKeyIndex(ByGroupSeats);
  // Only group and seats count in this key, so the name nobody does not matter: group 1 with 3
  // seats is B.
  auto groupOne = Guest(*t, "nobody", 3, "", 1);
  EXPECT_TRUE(t->Find(false, groupOne.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentName(), "B");
  // With a field count of 1 the seats are ignored, and the first record of group 1 is AA with 1
  // seat.
  auto anyOfGroupOne = Guest(*t, "nobody", 0, "", 1);
  EXPECT_TRUE(t->Find(false, anyOfGroupOne.data(), 1, true, 0, nullptr));
  EXPECT_EQ(CurrentName(), "AA");
  EXPECT_TRUE(t->ExactFind(groupOne.data(), nullptr));
  EXPECT_EQ(CurrentName(), "B");
  t->SetKeyIndex(PhysicalOrderKey);
  EXPECT_FALSE(t->ExactFind(groupOne.data(), nullptr)) << "physical order has no keys";
}

TEST_F(CursorTest, RangesTakeInPrefixesAndOpenEnds) {
  Open();
  Fill(40, 11);
  t->SetKeyIndex(ByGroupSeats);
  auto inGroup = [&](Integer g) { return Guest(*t, "", 0, "", g); };
  auto g1 = inGroup(1), g2 = inGroup(2), g3 = inGroup(3);
  auto countWhere = [&](auto keep) {
    Integer n = 0;
    for (const Row& r : rows) n += keep(r) ? 1 : 0;
    return n;
  };
  struct Case {
    const char* what;
    const Byte* begin;
    const Byte* end;
    std::function<bool(const Row&)> keep;
  };
  // The 40 guests spread evenly over groups 0 to 3, so the ranges hold 10, 20, 20, 20 and 0
  // records.
  std::vector<Case> cases = {
      {"one group through a one-field prefix", g1.data(), g1.data(), [](const Row& r) { return r.group == 1; }},
      {"two groups", g1.data(), g2.data(), [](const Row& r) { return r.group == 1 || r.group == 2; }},
      {"from a group to the end", g2.data(), nullptr, [](const Row& r) { return r.group >= 2; }},
      {"from the start to a group", nullptr, g1.data(), [](const Row& r) { return r.group <= 1; }},
      {"begin above end", g3.data(), g1.data(), [](const Row&) { return false; }},
  };
  auto rec = Buffer();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One field on each side means that only the group is compared. An end of group 1 therefore
    // takes in its guests with any number of seats, and a null side leaves the range open there.
    t->SetRange(false, c.begin, 1, c.end, 1);
    EXPECT_TRUE(t->GetRangeInEffect());
    Integer expected = countWhere(c.keep);
    EXPECT_EQ(t->GetRecordCount(), expected);
    t->SetToBegin();
    Integer seen = 0;
    while (t->GetNextRecord(rec.data()) == 0) {
      Integer group = 0;
      bool isNull = false;
      t->GetField(false, 4, rec.data(), reinterpret_cast<Byte*>(&group), isNull);
      Row probe{"", 0, "", group, 0};
      ASSERT_TRUE(c.keep(probe)) << "group " << group;
      ++seen;
      // Inside a range, record numbers count from 1 at the range's first record.
      ASSERT_EQ(t->GetRecordNumber(), seen);
    }
    EXPECT_EQ(seen, expected);
    if (expected == 0) {
      // An empty range is at its beginning and its end at the same time.
      EXPECT_TRUE(t->GetBOF() && t->GetEOF());
    }
  }
  // Choosing another index cancels the range.
  t->SetRange(false, g1.data(), 1, g1.data(), 1);
  t->SetKeyIndex(0);
  EXPECT_FALSE(t->GetRangeInEffect());
  EXPECT_EQ(t->GetRecordCount(), 40);
  t->SetKeyIndex(ByGroupSeats);
  t->SetRange(false, g1.data(), 1, g1.data(), 1);
  t->ResetRange();
  EXPECT_EQ(t->GetRecordCount(), 40);
}

TEST_F(CursorTest, BookmarksReturnToTheirRecordAndCompareInIndexOrder) {
  Open();
  Fill(30, 5);
  for (Byte key : {Byte{0}, ByEmail, ByGroupSeats, PhysicalOrderKey}) {
    SCOPED_TRACE("key " + std::to_string(key));
    t->SetKeyIndex(key);
    auto expected = Ordered(key);
    std::vector<std::vector<Byte>> marks;
    t->SetToBegin();
    while (t->GetNextRecord(nullptr) == 0) {
      // The size depends on the current key, so it is asked for after the key is chosen and before
      // the buffer is made.
      std::vector<Byte> mark(t->GetBookmarkSize());
      t->GetBookmark(mark.data());
      marks.push_back(mark);
    }
    ASSERT_EQ(marks.size(), expected.size());
    for (size_t i = 0; i < marks.size(); i += 3) {
      t->SetToBookmark(marks[i].data(), false);
      ASSERT_EQ(CurrentName(), expected[i]->name) << i;
    }
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
      // A value that no comparison gives, so a call that left it unset would show.
      Integer result = 99;
      t->CompareBookmarks(marks[i].data(), marks[i + 1].data(), result);
      ASSERT_EQ(result, -1) << i;
      t->CompareBookmarks(marks[i + 1].data(), marks[i].data(), result);
      ASSERT_EQ(result, 1) << i;
      t->CompareBookmarks(marks[i].data(), marks[i].data(), result);
      ASSERT_EQ(result, 0) << i;
    }
    if (key == PhysicalOrderKey) {
      EXPECT_EQ(t->GetBookmarkSize(), 4);
    }
  }
  // The bookmark of a record deleted since lands on the next one.
  t->SetKeyIndex(0);
  // Taken before the deletion: the tenth name is at position 9 and its successor at 10. Delete
  // moves the cursor, so SetToBookmark has to find the place from the bookmark alone.
  auto expected = Ordered(0);
  t->SetToRecordNumber(10);
  std::vector<Byte> mark(t->GetBookmarkSize());
  t->GetBookmark(mark.data());
  Delete(expected[9]->number);
  t->SetToBookmark(mark.data(), false);
  EXPECT_EQ(CurrentName(), expected[10]->name);
}

TEST_F(CursorTest, WithoutAPrimaryKeyRecordNumbersAndBookmarksArePhysical) {
  Open(false);
  Fill(12, 3);
  Delete(4);
  EXPECT_EQ(t->GetKeyIndex(), 0);
  EXPECT_EQ(t->GetBookmarkSize(), 4);
  auto rec = Buffer();
  t->SetToBegin();
  std::vector<std::vector<Byte>> marks;
  Integer seen = 0;
  while (t->GetNextRecord(rec.data()) == 0) {
    ++seen;
    Integer n = t->GetRecordNumber();
    EXPECT_EQ(n, t->GetPhysicalRecordNumber());
    EXPECT_NE(n, 4);
    std::vector<Byte> mark(4);
    t->GetBookmark(mark.data());
    marks.push_back(mark);
    std::string name = NameIn(rec.data());
    // Leaves the walk and comes back by number. The loop goes on from the record reached here, so
    // a wrong position would repeat or skip guests and spoil the count of 11.
    t->SetToBegin();
    t->SetToRecordNumber(n);
    EXPECT_EQ(CurrentName(), name);
  }
  EXPECT_EQ(seen, 11);
  Integer result = 0;
  t->CompareBookmarks(marks[0].data(), marks[1].data(), result);
  EXPECT_EQ(result, -1) << "two records' bookmarks differ";
  // With record 4 deleted the walk visits 1, 2, 3, 5, 6, 7, so the sixth bookmark is physical
  // record 7.
  t->SetToBookmark(marks[5].data(), false);
  EXPECT_EQ(t->GetPhysicalRecordNumber(), 7);
}

TEST_F(CursorTest, AnUnknownIndexIsRefusedAndTheCursorStays) {
  Open();
  Fill(10, 9);
  t->SetKeyName("ByEmail");
  // Fourth by e-mail is guest 007, whose g993@x follows g990@x to g992@x, so a cursor thrown back
  // to the start would be noticed.
  t->SetToRecordNumber(4);
  std::string before = CurrentName();
  // The refused name, or the number as text, is left in the error context for the message. Key and
  // cursor have to stay as they were.
  EXPECT_EQ(EngineErrorOf([&] { t->SetKeyName("ByNothing"); }), erInvalidIndexName);
  EXPECT_EQ(GetErrorContext(2), "ByNothing");
  EXPECT_EQ(EngineErrorOf([&] { t->SetKeyIndex(7); }), erInvalidIndexName);
  EXPECT_EQ(GetErrorContext(2), "7");
  EXPECT_EQ(t->GetKeyName(), "ByEmail");
  EXPECT_EQ(CurrentName(), before);
  // A name matches trimmed and without regard to case; a blank name is the
  // primary key. The cursor stays on its record through every change.
  t->SetKeyName(" bygroupseats ");
  EXPECT_EQ(t->GetKeyIndex(), ByGroupSeats);
  EXPECT_EQ(CurrentName(), before);
  EXPECT_EQ(t->GetKeyName(), "ByGroupSeats") << "the name is the key's own";
  t->SetKeyName("");
  EXPECT_EQ(t->GetKeyIndex(), 0);
  EXPECT_EQ(t->GetKeyName(), "");
  EXPECT_EQ(CurrentName(), before);
  t->SetKeyIndex(PhysicalOrderKey);
  EXPECT_EQ(t->GetKeyName(), "");
  t->SetKeyIndex(ByEmail);
  EXPECT_EQ(t->GetKeyName(), "ByEmail");
}

TEST_F(CursorTest, ACursorFindsTheRecordAnotherCursorIsOn) {
  Open();
  Fill(20, 4);
  auto other = OpenTable(Base());
  other->SetKeyIndex(ByEmail);
  // Sixth by e-mail among 20 guests is guest 015, which the other cursor then finds under its own
  // key, not under this one's.
  other->SetToRecordNumber(6);
  std::vector<Byte> rec(other->RecordBufferSize());
  ASSERT_EQ(other->GetCurrentRecord(rec.data(), false), 0);
  const std::string name = NameIn(rec.data());
  for (Byte key : {Byte{0}, ByGroupSeats, PhysicalOrderKey}) {
    t->SetKeyIndex(key);
    t->SetToBegin();
    EXPECT_EQ(t->SetToRecordBuffer(*other), 0) << int(key);
    EXPECT_EQ(CurrentName(), name) << int(key);
  }
  // Outside this cursor's range the record is not found.
  t->SetKeyIndex(0);
  auto low = Guest(*t, "guest 000", 0, "", 0), high = Guest(*t, "guest 001", 0, "", 0);
  // Whole keys on both sides leave guest 001 as the only record in the range, so guest 015 exists
  // in the table but is out of this cursor's reach.
  t->SetRange(false, low.data(), 0, high.data(), 0);
  ASSERT_GT(name, "guest 001");
  EXPECT_EQ(t->SetToRecordBuffer(*other), erRecordNotFound);
}

}  // namespace
}  // namespace tbltest

namespace tbltest {
namespace {

TEST_F(CursorTest, AWalkGoesOnFromItsRecordAfterAnotherHandleChangedTheTable) {
  CreateTable(Base());
  auto writer = OpenTable(Base());
  t = std::make_unique<TDataFile>();
  t->SetFileName(Base());
  // Has to be set before the table is opened, which is why this test does not use Open. With it
  // the reader notices the writer's changes as it moves, without taking a lock of its own.
  t->SetStrictChangeDetection(true);
  t->OpenFile();
  auto add = [&](const std::string& name) {
    auto rec = Guest(*writer, name, 1, name + "@x", 1);
    writer->AppendRecord(rec.data());
  };
  for (const char* name : {"b", "d", "f", "h"}) add(name);
  auto rec = Buffer();
  t->SetToBegin();
  ASSERT_EQ(t->GetNextRecord(rec.data()), 0);
  ASSERT_EQ(t->GetNextRecord(rec.data()), 0);
  ASSERT_EQ(NameIn(rec.data()), "d");
  // Another handle adds a record before the cursor and one after it, and
  // removes the one that came next.
  add("a");
  add("e");
  // Find compares by the current key, so the name order is chosen before looking for f.
  writer->SetKeyIndex(0);
  auto f = Guest(*writer, "f", 0, "", 0);
  ASSERT_TRUE(writer->Find(false, f.data(), 0, false, 0, nullptr));
  writer->DeleteRecord(true);
  std::vector<std::string> rest;
  while (t->GetNextRecord(rec.data()) == 0) rest.push_back(NameIn(rec.data()));
  // From d the walk meets the new e, passes over the deleted f and ends with h; a lies behind the
  // cursor and is not visited. The count of 5 covers a, b, d, e and h.
  EXPECT_EQ(rest, (std::vector<std::string>{"e", "h"}));
  EXPECT_EQ(t->GetRecordCount(), 5);
  // At the end the cursor stays after the last record through a change.
  add("z");
  // The new z does not turn the end into a position before it: the next read still answers erEOF,
  // and stepping back finds z as the last record.
  EXPECT_EQ(t->GetNextRecord(rec.data()), erEOF);
  EXPECT_EQ(t->GetPriorRecord(rec.data()), 0);
  EXPECT_EQ(NameIn(rec.data()), "z");
}

}  // namespace
}  // namespace tbltest
