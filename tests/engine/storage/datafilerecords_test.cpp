// Appending, modifying and deleting records: slots and the free chain, the
// index keys and the system key, refusals that leave the table unchanged, and
// two processes changing one table at once.

#include <sstream>
#include <functional>
#include <random>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

// Checks how a table handle, a TDataFile, carries out appends, modifications and deletes by
// looking at what the caller then sees and at what the files hold. Most tests create a guest table
// through the fixture, change it, close it and have ExpectIndexesAgreeWithRecords compare the
// indexes with the records. Refusals are checked with Snapshot, which captures the files so that
// bytes before and after can be compared. Several tests run the same steps on two tables, one of
// them in a transaction, and require equal answers; OpenTwins, Text and Where serve these. Others
// damage the table on purpose, use child processes or follow a model held in memory.
class RecordsTest : public GuestTableTest {
 protected:
  // Twin tables of `count` guests, open: "Plain", and "Held" with a
  // transaction started.
  std::pair<std::unique_ptr<TDataFile>, std::unique_ptr<TDataFile>> OpenTwins(int count) {
    for (const char* name : {"Plain", "Held"}) {
      CreateGuests(Base(name));
      auto t = OpenTable(Base(name));
      AppendGuests(*t, count);
      t->CloseFile();
    }
    // Both tables are closed after the appends and opened again, so the two handles start from the
    // same stored state and differ only in the transaction. A difference seen later then comes
    // from the transaction and not from how the table was filled.
    auto plain = OpenTable(Base("Plain")), held = OpenTable(Base("Held"));
    held->StartTransaction();
    return {std::move(plain), std::move(held)};
  }
  static std::string Text(Word result, const std::vector<Byte>& rec) {
    // The guest's name begins at byte 10 of the record buffer and is printed up to its terminating
    // zero. Callers pass a zero-filled buffer, so a call that fails and writes nothing gives its
    // code followed by an empty name, as in "0:guest 3" against a code and a bare colon.
    return std::to_string(result) + ":" + reinterpret_cast<const char*>(rec.data() + 10);
  }
  // Where the cursor stands: its ends, the record, its number, the bookmark.
  static std::string Where(TDataFile& t) {
    std::vector<Byte> rec(t.RecordBufferSize());
    std::ostringstream out;
    // The record is asked for before the ends, the number and the bookmark are read. Cases that
    // must see one of those without a record read first call GetBOF, GetRecordNumber or
    // GetBookmark directly instead of using Where.
    const Word result = t.GetCurrentRecord(rec.data(), false);
    out << t.GetBOF() << t.GetEOF() << ' ' << Text(result, rec) << ' ' << t.GetRecordNumber() << ' ';
    for (Byte b : t.GetBookmark()) out << int(b) << '.';
    return out.str();
  }
};

TEST_F(RecordsTest, AppendedRecordsGetTheirSlotsIDsAndKeys) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 3);
  ASSERT_NE(t->CurrentRecord(), nullptr);
  EXPECT_EQ(t->CurrentRecord()->RecordNumber(), 3) << "the appended record is current";
  EXPECT_EQ(t->CurrentRecord()->GetRecordID(), 3u);
  EXPECT_EQ(t->Header().LastRecordID, 3u);
  t->CloseFile();
  // The check runs after the close, so it judges what reached the files. In the result, live
  // counts the records still present while slots also counts deleted ones: the next test expects 3
  // live in 4 slots once a deleted slot is not taken again.
  TableCheck c = ExpectIndexesAgreeWithRecords(Base());
  EXPECT_EQ(c.live, 3u);
  EXPECT_EQ(c.slots, 3u);
}

// Both tables hold slots 1 to 3 and lose record 2 before one more append. With a primary key the
// new record lands in slot 2 and the file stays at 3 slots; without one it becomes slot 4. The
// record ID is 4 either way, because IDs count appends and not slots.
TEST_F(RecordsTest, AnAppendReusesTheLastDeletedSlotOnlyWithAPrimaryKey) {
  for (bool primaryKey : {true, false}) {
    std::string name = primaryKey ? "Keyed" : "Plain";
    CreateGuests(Base(name), false, primaryKey);
    auto t = OpenTable(Base(name));
    AppendGuests(*t, 3);
    GoTo(*t, 2);
    t->DeleteRecord(true);
    AppendGuests(*t, 1, 10);
    EXPECT_EQ(t->CurrentRecord()->RecordNumber(), primaryKey ? 2 : 4) << name;
    EXPECT_EQ(t->CurrentRecord()->GetRecordID(), 4u) << "record IDs are never reused";
    t->CloseFile();
    TableCheck c = ExpectIndexesAgreeWithRecords(Base(name));
    EXPECT_EQ(c.live, 3u);
    EXPECT_EQ(c.slots, primaryKey ? 3u : 4u) << name;
  }
}

TEST_F(RecordsTest, KeyViolationsAndValidityFailuresLeaveTheFilesByteForByte) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 5);
  Files before = Snapshot();
  // The order of the cases matters. The third one goes in and leaves a record whose primary key is
  // null; the fourth, a name of three blanks, is then refused, which shows that blanks count as
  // null and that two null keys collide. The e-mail case has a new name, so only the later unique
  // index can refuse it.
  struct Case {
    const char* what;
    std::vector<Byte> record;
    int code;
  } cases[] = {
      {"the primary key", Guest(*t, "guest 2", 1, "new@x", 1), erKeyViolation},
      {"the last unique index", Guest(*t, "new", 1, "g4@x", 1), erKeyViolation},
      {"a null primary key twice", Guest(*t, "", 1, "n1@x", 1), 0},
      {"a null primary key", Guest(*t, "   ", 1, "n2@x", 1), erKeyViolation},
  };
  for (Case& c : cases) {
    EXPECT_EQ(EngineErrorOf([&] { t->AppendRecord(c.record.data()); }), c.code) << c.what;
    // The accepted case changes the files, so the baseline is taken again after it. Without this
    // the refused case that follows would be compared with a state that lacks the null-key record.
    if (c.code == 0) before = Snapshot();
    EXPECT_TRUE(Snapshot() == before) << c.what;
  }
  // Entry 2 of the error context names the index that refused the change. The last refusal in the
  // loop came from the null name, hence "Primary"; the modification below collides on guest 1's
  // address and must name "ByEmail" instead.
  EXPECT_EQ(GetErrorContext(2), "Primary");

  // A modification into another record's key changes nothing either.
  GoTo(*t, 3);
  auto clash = Guest(*t, "guest 3", 9, "g1@x", 7);
  EXPECT_EQ(EngineErrorOf([&] { t->ModifyRecord(clash.data(), false, true); }), erKeyViolation);
  EXPECT_EQ(GetErrorContext(2), "ByEmail");
  EXPECT_TRUE(Snapshot() == before);
  t->CloseFile();
  // Five guests and the one accepted record with a null name make six; the refused modification
  // adds and removes nothing.
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 6u);
}

TEST_F(RecordsTest, ARequiredFieldOfBlanksIsRefusedBeforeAnyLock) {
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldNumber = 1;
  fields[0].Name = "Name";
  fields[0].FieldType = etString;
  fields[0].DeclaredSize = 10;
  fields[0].Required = 1;
  fields[1].FieldNumber = 2;
  fields[1].Name = "Seats";
  fields[1].FieldType = etInt16;
  fields[1].MinValue = "1";
  std::vector<TKeyDefinition> keys(1);
  keys[0].FieldNumbers[0] = 1;
  {
    // The creating handle is exclusive, so it lives in its own block and is destroyed before the
    // table is opened again below.
    TDataFile c;
    c.SetFileName(Base());
    c.SetExclusive(true);
    c.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
  }
  auto t = OpenTable(Base());
  Files before = Snapshot();
  std::vector<Byte> rec(t->RecordBufferSize());
  t->InitRecord(rec.data());
  // The same buffer is refused twice for different reasons. Four blanks fail the required Name
  // first; once Name is "Ann" the check goes on to Seats, which was never set, and its 0 is under
  // the minimum of 1.
  t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>("    "));
  EXPECT_EQ(EngineErrorOf([&] { t->AppendRecord(rec.data()); }), erValueRequired);
  t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>("Ann"));
  EXPECT_EQ(EngineErrorOf([&] { t->AppendRecord(rec.data()); }), erBelowMinimum) << "a null number holds 0";
  EXPECT_TRUE(Snapshot() == before);
  // A refusal for validity must leave no lock behind, neither the table's write lock nor a record
  // lock, or other handles would be held up by a change that never took place.
  EXPECT_FALSE(t->DataWriteLockHeld());
  EXPECT_TRUE(t->RecordLocks().empty());
  t->CloseFile();

  auto ro = std::make_unique<TDataFile>();
  ro->SetFileName(Base());
  ro->SetReadOnly(true);
  ro->OpenFile();
  // The record still has a Seats value under the minimum, yet the error is erAccessDenied: the
  // read-only test comes before the validity checks.
  EXPECT_EQ(EngineErrorOf([&] { ro->AppendRecord(rec.data()); }), erAccessDenied);
  EXPECT_FALSE(ro->DataWriteLockHeld());
}

// Everything here is seen in e-mail order. Deleting guest 2 from g1, g2, g3, g4 leaves the cursor
// on guest 3; giving that guest a3@x moves it to the front, and g0@x then goes in second. The
// order ends as a3, g0, g1, g4, so the step after the append reaches guest 1.
TEST_F(RecordsTest, TheCursorFollowsEachChange) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 4);
  auto name = [&] { return std::string(reinterpret_cast<const char*>(t->CurrentRecord()->GetRecordBufferPtr() + 10)); };
  t->SetKeyName("ByEmail");
  GoTo(*t, 2);
  ASSERT_EQ(name(), "guest 2");
  t->DeleteRecord(true);
  ASSERT_NE(t->CurrentRecord(), nullptr);
  EXPECT_EQ(name(), "guest 3") << "the next record in the current index";
  auto moved = Guest(*t, "guest 3", 3, "a3@x", 0);
  t->ModifyRecord(moved.data(), true, true);
  EXPECT_EQ(name(), "guest 3") << "the same record, at its new place";
  // A null buffer makes the step move the cursor without handing the record back. The erBOF answer
  // proves that the modified record is now first in the index, since nothing lies before it.
  ASSERT_EQ(t->GetPriorRecord(nullptr), erBOF) << "now first by e-mail";
  auto added = Guest(*t, "guest 9", 9, "g0@x", 0);
  t->AppendRecord(added.data());
  EXPECT_EQ(name(), "guest 9");
  EXPECT_EQ(t->GetKeyName(), "ByEmail") << "the caller's index stays selected";
  EXPECT_EQ(t->GetNextRecord(nullptr), 0);
  EXPECT_EQ(name(), "guest 1");
}

// A loop deleting records found by key moves on with a find: the record
// the cursor comes to after a delete is read only when it is asked for, and
// it is the one next in the current index however it is asked for.
TEST_F(RecordsTest, TheRecordAfterADeleteIsReadOnlyWhenAskedFor) {
  // Each case starts with guest 2 just deleted in e-mail order, so the cursor is due on guest 3
  // although nothing has been read. "next" must therefore give guest 4 and not guest 3, and
  // "prior" guest 1: the steps count from the place the delete moved to.
  struct Case {
    const char* ask;
    std::function<Word(TDataFile&, Byte*)> call;
    Word result;
    const char* name;  // the current record's name afterwards; empty: none
  } cases[] = {
      {"current", [](TDataFile& t, Byte* b) { return t.GetCurrentRecord(b, false); }, 0, "guest 3"},
      {"current, locked", [](TDataFile& t, Byte* b) { return t.GetCurrentRecord(b, true); }, 0, "guest 3"},
      {"next", [](TDataFile& t, Byte* b) { return t.GetNextRecord(b); }, 0, "guest 4"},
      {"prior", [](TDataFile& t, Byte* b) { return t.GetPriorRecord(b); }, 0, "guest 1"},
      {"the last one's next", [](TDataFile& t, Byte* b) {
         // Guest 2 is already gone when this runs. These two deletes take guests 3 and 4, each
         // becoming current without having been asked for, and with nothing after guest 4 the
         // answer is erEOF.
         t.DeleteRecord(true);
         t.DeleteRecord(true);
         return t.GetCurrentRecord(b, false);
       },
       erEOF, ""},
  };
  for (const Case& c : cases) {
    // The position of the case in the array gives each one a table of its own, so the deletes of
    // one case cannot change the next. The loop variable must stay a reference for this
    // subtraction to work.
    const std::string base = Base(std::string("After") + std::to_string(&c - cases));
    CreateGuests(base);
    auto t = OpenTable(base);
    AppendGuests(*t, 4);
    t->SetKeyName("ByEmail");
    GoTo(*t, 2);
    // Hits and misses of the cache together count the records fetched, wherever they came from.
    // The sum is taken after GoTo so that the read which found the record is left out, and any
    // growth afterwards belongs to the delete.
    const Cardinal fetched = t->CacheHits + t->CacheMissReads;
    t->DeleteRecord(true);
    EXPECT_EQ(t->CacheHits + t->CacheMissReads, fetched) << c.ask << ": no record read by the delete";
    std::vector<Byte> rec(t->RecordBufferSize());
    EXPECT_EQ(c.call(*t, rec.data()), c.result) << c.ask;
    // An empty name marks the case that ends with no current record, so there is neither a buffer
    // nor a current record to compare.
    if (*c.name) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 10)), c.name) << c.ask;
      ASSERT_NE(t->CurrentRecord(), nullptr) << c.ask;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->CurrentRecord()->GetRecordBufferPtr() + 10)), c.name)
          << c.ask;
    }
    t->CloseFile();
  }
  // Deleting every other record found by key, in a transaction, reads each
  // record once, when it is found.
  CreateGuests(Base("Loop"));
  auto t = OpenTable(Base("Loop"));
  AppendGuests(*t, 20);
  t->SetKeyIndex(0);
  t->StartTransaction();
  for (int i = 2; i <= 20; i += 2) {
    GoTo(*t, i);
    const Cardinal fetched = t->CacheHits + t->CacheMissReads;
    t->DeleteRecord(true);
    EXPECT_EQ(t->CacheHits + t->CacheMissReads, fetched) << i;
  }
  t->CommitTransaction();
  EXPECT_EQ(t->GetRecordCount(), 10);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("Loop")).live, 10u);
}

// Deleting by key takes the path the search found and starts the cursor's
// way back at the removed entry: the files come out as deletes made from
// record order (every key searched afresh) make them, and after each delete
// the cursor stands on the next key with its place in key order, through
// runs of neighbouring keys that empty whole leaves.
TEST_F(RecordsTest, DeletesByKeyMatchDeletesFromRecordOrderByteForByte) {
  constexpr int Count = 1500;
  auto nameOf = [](int i) { return "guest " + std::to_string(i); };
  auto emailOf = [](int i) { return "g" + std::to_string(i) + "@x"; };
  for (Byte key : {Byte{0}, Byte{1}}) {
    SCOPED_TRACE("key " + std::to_string(key));
    // Record i's key text, in key order (byte order: the table has no language).
    std::map<std::string, int> order;
    // Records are appended in the order 1 to Count, so the number stored beside each key text is
    // also the record number, which the twin table later uses to reach the same record. The map
    // sorts by bytes, as the index does: "guest 10" comes before "guest 2".
    for (int i = 1; i <= Count; ++i) order[key == 0 ? nameOf(i) : emailOf(i)] = i;
    std::vector<int> victims;
    int place = 0;
    for (auto& [text, i] : order) {
      ++place;
      // Each tenth key gives scattered deletes, and places 301 to 700 form the run that empties
      // neighbouring leaves. That is 150 scattered places and 400 in the run, 40 of them shared:
      // 510 victims, with 990 records left.
      if (place % 10 == 0 || (place > 300 && place <= 700)) victims.push_back(i);
    }
    const std::string fast = "Fast" + std::to_string(key), twin = "Twin" + std::to_string(key);
    for (const std::string& name : {fast, twin}) {
      CreateGuests(Base(name));
      auto t = OpenTable(Base(name));
      AppendGuests(*t, Count);
      t->CloseFile();
    }
    auto t = OpenTable(Base(fast));
    t->SetKeyIndex(key);
    t->StartTransaction();
    std::vector<Byte> rec(t->RecordBufferSize());
    for (int i : victims) {
      // The probe carries both the name and the e-mail address, so the same search works whichever
      // of the two keys is selected.
      auto probe = Guest(*t, nameOf(i), 0, emailOf(i), 0);
      ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr)) << i;
      t->DeleteRecord(true);
      const std::string text = key == 0 ? nameOf(i) : emailOf(i);
      // The map loses the key in step with the table, and erase returns the key that follows,
      // which is the record the cursor must now be on. Its distance from the beginning plus one is
      // the expected record number, counted from 1 in key order.
      auto next = order.erase(order.find(text));
      // Place 1,500 is a multiple of ten, so the very last key is among the victims. After its
      // delete there is no following record to compare with.
      if (next == order.end()) continue;
      ASSERT_EQ(t->GetCurrentRecord(rec.data(), false), 0) << i;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 10)), nameOf(next->second)) << i;
      EXPECT_EQ(t->GetRecordNumber(), std::distance(order.begin(), next) + 1) << i;
    }
    t->CommitTransaction();
    t->CloseFile();
    auto other = OpenTable(Base(twin));
    // In physical order the current position says nothing about where a key sits in the index, so
    // each delete has to search for its keys. The victims are taken in the same sequence as above,
    // because the layout of the index pages depends on the order in which keys leave.
    other->SetKeyIndex(PhysicalOrderKey);
    other->StartTransaction();
    for (int i : victims) {
      GoTo(*other, i);
      other->DeleteRecord(true);
    }
    other->CommitTransaction();
    other->CloseFile();
    EXPECT_TRUE(Snapshot(fast).index == Snapshot(twin).index) << "the index files differ";
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(fast)).live, static_cast<Cardinal>(Count - victims.size()));
  }
}

// A search without a result buffer, where no other process can change the
// table (a transaction holds it), reads the record it lands on only when it
// is asked for: the caller sees what a search outside a transaction shows,
// and a change after it goes to that record.
TEST_F(RecordsTest, WhatASearchInATransactionLandsOnIsWhatTheCallerSees) {
  auto [plain, held] = OpenTwins(40);
  // OpenTwins has only started the transaction. This call makes it hold the table right away,
  // before any change, which is the condition under which a search may put off reading its record.
  held->LockTransaction();
  // What the cursor shows: the search's answer, the record, its number and
  // the bookmark.
  auto seen = [](TDataFile& t, const std::string& key, bool nearest) {
    auto probe = Guest(t, key, 0, "", 0);
    std::ostringstream out;
    // The operands of a chain of << are evaluated from left to right since C++17, so the search
    // has finished before the ends are read. Asking for the ends before the record also shows that
    // they are right while the record is still unread.
    out << t.Find(false, probe.data(), 0, nearest, 0, nullptr) << ' ' << t.GetBOF() << t.GetEOF() << ' ';
    std::vector<Byte> rec(t.RecordBufferSize());
    out << t.GetCurrentRecord(rec.data(), false) << ' ' << reinterpret_cast<const char*>(rec.data() + 10) << ' '
        << t.GetRecordNumber() << ' ';
    for (Byte b : t.GetBookmark()) out << int(b) << '.';
    return out.str();
  };
  struct Case {
    std::string key;
    // With 40 guests the searches cover an exact hit, a near one such as "guest 17a", which falls
    // between "guest 17" and "guest 18", a miss that may not settle for a neighbour, and a key
    // beyond the last one. "guest 9" is an exact hit on the last key in byte order.
    bool nearest;
  } cases[] = {{"guest 17", false}, {"guest 17a", true}, {"guest 3", false}, {"guest 3a", false},
               {"zz", true},        {"", true},          {"guest 9", true}};
  for (const Case& c : cases)
    EXPECT_EQ(seen(*held, c.key, c.nearest), seen(*plain, c.key, c.nearest)) << c.key << ' ' << c.nearest;

  // A change after a search changes the record found.
  for (TDataFile* t : {plain.get(), held.get()}) {
    auto probe = Guest(*t, "guest 23", 0, "", 0);
    ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr));
    auto changed = Guest(*t, "guest 23", 99, "changed@x", 1);
    // No record has been asked for since the search, so the modification must first settle which
    // record is current. If it took the one from before the search, the wrong guest would be
    // changed; the same holds for the delete below.
    t->ModifyRecord(changed.data(), true, true);
    probe = Guest(*t, "guest 30", 0, "", 0);
    ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr));
    t->DeleteRecord(true);
  }
  EXPECT_EQ(seen(*held, "guest 23", false), seen(*plain, "guest 23", false));
  EXPECT_EQ(seen(*held, "guest 30", true), seen(*plain, "guest 30", true));
  held->CommitTransaction();
  held->CloseFile();
  plain->CloseFile();
  // Of the 40 guests only guest 30 was deleted; guest 23 was modified in place.
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("Held")).live, 39u);
  auto reopened = OpenTable(Base("Held"));
  std::vector<Byte> rec(reopened->RecordBufferSize());
  auto probe = Guest(*reopened, "guest 23", 0, "", 0);
  ASSERT_TRUE(reopened->Find(false, probe.data(), 0, false, 0, rec.data()));
  // The e-mail text starts at byte 35: 10 bytes to the name's text, 21 for that text and 4 more up
  // to the address. A new handle reads it, so the changed address must have come from the
  // committed files.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 10 + 21 + 4)), "changed@x");
}

// After a delete in a transaction on a shared table the cursor's way to the
// nearest record waits until something asks where it stands: whatever is
// asked next (the record, its number, a bookmark, a step, another key, a
// search that misses, a change, a range, a filter, the end of the
// transaction) shows what a delete outside a transaction shows.
TEST_F(RecordsTest, AfterADeleteInATransactionTheCursorShowsWhatItShowsOutsideOne) {
  auto [plain, held] = OpenTwins(60);
  auto text = Text;
  auto where = Where;
  using Step = std::function<std::string(TDataFile&)>;
  // The victims are chosen for their place in byte order. Guest 1 has the smallest key and guest 9
  // the largest of the 60, so deleting them tries both ends of the index, while guest 27 has
  // neighbours on both sides.
  struct Case {
    const char* victim;
    const char* step;
    Step run;
  } cases[] = {
      {"guest 27", "record", where},
      {"guest 1", "first", where},
      {"guest 9", "last", where},
      {"guest 8", "number only", [](TDataFile& t) { return std::to_string(t.GetRecordNumber()); }},
      {"guest 50", "bookmark only",
       [](TDataFile& t) {
         std::string b;
         for (Byte x : t.GetBookmark()) b += std::to_string(x) + ".";
         return b;
       }},
      {"guest 31", "ends only", [](TDataFile& t) { return std::to_string(t.GetBOF()) + std::to_string(t.GetEOF()); }},
      {"guest 33", "next",
       [&](TDataFile& t) {
         std::vector<Byte> rec(t.RecordBufferSize());
         const Word result = t.GetNextRecord(rec.data());
         return text(result, rec) + " " + where(t);
       }},
      {"guest 9", "prior after the last",
       [&](TDataFile& t) {
         std::vector<Byte> rec(t.RecordBufferSize());
         const Word result = t.GetPriorRecord(rec.data());
         return text(result, rec) + " " + where(t);
       }},
      {"guest 35", "another key",
       [&](TDataFile& t) {
         t.SetKeyIndex(1);
         std::string seen = where(t);
         t.SetKeyIndex(0);
         return seen + " " + where(t);
       }},
      {"guest 37", "a search that misses",
       [&](TDataFile& t) {
         auto probe = Guest(t, "guest 37a", 0, "", 0);
         return std::to_string(t.Find(false, probe.data(), 0, false, 0, nullptr)) + " " + where(t);
       }},
      {"guest 39", "an append",
       [&](TDataFile& t) {
         // The name and the record just deleted are free again, so the append uses the victim's
         // own key. The cursor must end on the new record and not on the neighbour it was still
         // due to move to.
         auto rec = Guest(t, "guest 39", 1, "again@x", 2);
         t.AppendRecord(rec.data());
         return where(t);
       }},
      {"guest 41", "a change",
       [&](TDataFile& t) {
         // After guest 41 is deleted the cursor is due on guest 42, and this modification is the
         // first thing to ask for it. The new name "guest 42b" sorts between "guest 42" and "guest
         // 43".
         auto rec = Guest(t, "guest 42b", 1, "changed@x", 2);
         t.ModifyRecord(rec.data(), true, true);
         return where(t);
       }},
      {"guest 44", "another delete",
       [&](TDataFile& t) {
         // Guest 44 is gone already, so this delete falls on guest 45, reached only through the
         // move that was still waiting.
         t.DeleteRecord(true);
         return where(t);
       }},
      {"guest 46", "a range",
       [&](TDataFile& t) {
         auto low = Guest(t, "guest 40", 0, "", 0), high = Guest(t, "guest 49", 0, "", 0);
         t.SetRange(false, low.data(), 1, high.data(), 1);
         std::string seen = where(t);
         // The same two handles serve all the cases, so each step puts back what it changed. A
         // range left in place here would limit the searches of the cases after it.
         t.ResetRange();
         return seen + " " + where(t);
       }},
      {"guest 48", "physical order",
       [&](TDataFile& t) {
         t.SetKeyIndex(PhysicalOrderKey);
         std::string seen = where(t);
         t.SetKeyIndex(0);
         return seen;
       }},
  };
  // The cases build on one another: each starts from the table the earlier ones left. Both handles
  // go through the same steps in the same order, so their tables should stay alike and the two
  // texts can be compared directly.
  for (const Case& c : cases) {
    std::string seen[2];
    int side = 0;
    for (TDataFile* t : {plain.get(), held.get()}) {
      auto probe = Guest(*t, c.victim, 0, "", 0);
      if (!t->Find(false, probe.data(), 0, false, 0, nullptr)) continue;
      t->DeleteRecord(true);
      seen[side++] = c.run(*t);
    }
    EXPECT_EQ(seen[1], seen[0]) << c.victim << ", then " << c.step;
  }
  // The end of the transaction, with a delete's way still to go.
  for (TDataFile* t : {plain.get(), held.get()}) {
    auto probe = Guest(*t, "guest 52", 0, "", 0);
    ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr));
    t->DeleteRecord(true);
  }
  held->CommitTransaction();
  EXPECT_EQ(where(*held), where(*plain));
  held->CloseFile();
  plain->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("Held")).live, ExpectIndexesAgreeWithRecords(Base("Plain")).live);
}

// After an append in a transaction on a shared table the cursor's place in
// the current key waits until something asks where it stands: whatever is
// asked next shows what an append outside a transaction shows, in each key
// (ByGroup is not unique: the place is the first of the equal keys), under a
// range, after an append refused as a key violation, and after the end of
// the transaction.
TEST_F(RecordsTest, AfterAnAppendInATransactionTheCursorShowsWhatItShowsOutsideOne) {
  auto [plain, held] = OpenTwins(60);
  using Step = std::function<std::string(TDataFile&)>;
  auto next = [](TDataFile& t) {
    std::vector<Byte> rec(t.RecordBufferSize());
    const Word result = t.GetNextRecord(rec.data());
    return Text(result, rec) + " " + Where(t);
  };
  auto prior = [](TDataFile& t) {
    std::vector<Byte> rec(t.RecordBufferSize());
    const Word result = t.GetPriorRecord(rec.data());
    return Text(result, rec) + " " + Where(t);
  };
  // The key is the index selected while the record is appended, and the step is the first thing
  // asked afterwards. Most names add a letter to an existing guest, so "guest 30a" lands between
  // "guest 30" and "guest 31"; "a first" and "zz last" go before and after all the guests.
  struct Case {
    Byte key;
    const char* name;
    Integer group;
    const char* step;
    Step run;
  } cases[] = {
      {0, "guest 27a", 1, "record", Where},
      {0, "a first", 1, "next", next},
      {0, "zz last", 1, "prior", prior},
      {0, "guest 28a", 1, "number only", [](TDataFile& t) { return std::to_string(t.GetRecordNumber()); }},
      {0, "guest 29a", 1, "bookmark only",
       [](TDataFile& t) {
         std::string b;
         for (Byte x : t.GetBookmark()) b += std::to_string(x) + ".";
         return b;
       }},
      {0, "zz ends", 1, "ends only", [](TDataFile& t) { return std::to_string(t.GetBOF()) + std::to_string(t.GetEOF()); }},
      {0, "guest 30a", 1, "another key",
       [](TDataFile& t) {
         t.SetKeyIndex(1);
         std::string seen = Where(t);
         t.SetKeyIndex(0);
         return seen + " " + Where(t);
       }},
      {0, "guest 31a", 1, "a search that misses",
       [](TDataFile& t) {
         auto probe = Guest(t, "guest 31b", 0, "", 0);
         return std::to_string(t.Find(false, probe.data(), 0, false, 0, nullptr)) + " " + Where(t);
       }},
      {0, "guest 32a", 1, "another append before it",
       [](TDataFile& t) {
         // The plus sign sorts before the letter a, so this second key goes in just ahead of
         // "guest 32a", whose own place has not been looked up yet. A place worked out too early
         // would now be one short.
         auto rec = Guest(t, "guest 32+", 1, "g32b@x", 2);
         t.AppendRecord(rec.data());
         return Where(t);
       }},
      {0, "guest 33a", 1, "an append refused",
       [](TDataFile& t) {
         auto rec = Guest(t, "guest 34", 1, "g34a@x", 2);
         // The name "guest 34" is already in the table, so the append is refused while the
         // previous append's place is still open. Where then shows what is current after the
         // refusal, and both tables must agree on it.
         EXPECT_THROW(t.AppendRecord(rec.data()), EVDBEngineError);
         return Where(t);
       }},
      {0, "guest 35a", 1, "a change",
       [](TDataFile& t) {
         auto rec = Guest(t, "guest 35b", 1, "changed35@x", 2);
         t.ModifyRecord(rec.data(), true, true);
         return Where(t);
       }},
      {0, "guest 35c", 1, "a change that leaves the filters",
       [](TDataFile& t) {
         auto rec = Guest(t, "guest 35d", 1, "changed35d@x", 2);
         t.ModifyRecord(rec.data(), true, false);
         return Where(t);
       }},
      {0, "guest 35e", 1, "another record made current",
       [](TDataFile& t) {
         // Record 4 is one of the original guests. Moving to it must drop the place still owed to
         // the appended record, or the number and the bookmark would be those of the wrong one.
         GoTo(t, 4);
         return Where(t);
       }},
      {0, "guest 36a", 1, "a delete",
       [](TDataFile& t) {
         t.DeleteRecord(true);
         return Where(t);
       }},
      {0, "guest 37a", 1, "a range",
       [](TDataFile& t) {
         auto low = Guest(t, "guest 40", 0, "", 0), high = Guest(t, "guest 49", 0, "", 0);
         t.SetRange(false, low.data(), 1, high.data(), 1);
         std::string seen = Where(t);
         t.ResetRange();
         return seen + " " + Where(t);
       }},
      {0, "guest 38a", 1, "physical order",
       [](TDataFile& t) {
         t.SetKeyIndex(PhysicalOrderKey);
         std::string seen = Where(t);
         t.SetKeyIndex(0);
         return seen;
       }},
      {1, "guest 39a", 1, "record in ByEmail", Where},
      {2, "guest 40a", 1, "record in ByGroup", Where},
      {2, "guest 41a", 2, "next in ByGroup", next},
      {2, "guest 42a", 0, "prior in ByGroup", prior},
      {PhysicalOrderKey, "guest 43a", 1, "record in physical order", Where},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string seen[2];
    for (int side = 0; side < 2; ++side) {
      TDataFile& t = side == 0 ? *plain : *held;
      t.SetKeyIndex(c.key);
      // The counter puts a different number into each case's address, because ByEmail takes no
      // duplicates. It is raised only after both sides have run, so the twins receive the same
      // record.
      auto rec = Guest(t, c.name, 1, "appended" + std::to_string(n) + "@x", c.group);
      t.AppendRecord(rec.data());
      seen[side] = c.run(t);
      // The steps expect to start from key 0 and some change the index themselves, so it is put
      // back after each side. The next case then selects its own key before it appends.
      t.SetKeyIndex(0);
    }
    ++n;
    EXPECT_EQ(seen[1], seen[0]) << c.name << " in key " << int(c.key) << ", then " << c.step;
  }
  // Under a range the place is the range's to give.
  std::string seen[2];
  for (int side = 0; side < 2; ++side) {
    TDataFile& t = side == 0 ? *plain : *held;
    auto low = Guest(t, "guest 50", 0, "", 0), high = Guest(t, "guest 59", 0, "", 0);
    t.SetRange(false, low.data(), 1, high.data(), 1);
    // "guest 44a" sorts below the range from "guest 50" to "guest 59", so the record just appended
    // is not one that the range contains.
    auto rec = Guest(t, "guest 44a", 1, "ranged@x", 1);
    t.AppendRecord(rec.data());
    seen[side] = Where(t);
    t.ResetRange();
  }
  EXPECT_EQ(seen[1], seen[0]) << "an append outside the range";
  // The end of the transaction, with an append's place still to find.
  for (TDataFile* t : {plain.get(), held.get()}) {
    auto rec = Guest(*t, "guest 45a", 1, "last@x", 1);
    t->AppendRecord(rec.data());
  }
  held->CommitTransaction();
  EXPECT_EQ(Where(*held), Where(*plain));
  held->CloseFile();
  plain->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base("Held")).live, ExpectIndexesAgreeWithRecords(Base("Plain")).live);
}

// A key that another handle puts right after the one found, between the search
// and the delete, changes the tree: the delete searches afresh, and the
// cursor goes on to the new key.
TEST_F(RecordsTest, AKeyAddedBetweenTheSearchAndTheDeleteIsTheNextRecord) {
  // Two shared handles on one table stand in for two users. Each of the 40 rounds adds one record
  // and deletes one, so the 400 records at the start are 400 again at the end.
  CreateGuests(Base());
  auto t = OpenTable(Base());
  auto other = OpenTable(Base());
  AppendGuests(*t, 400);
  t->SetKeyIndex(0);
  std::vector<Byte> rec(t->RecordBufferSize());
  for (int i = 10; i <= 400; i += 10) {
    const std::string name = "guest " + std::to_string(i);
    auto probe = Guest(*t, name, 0, "", 0);
    ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr)) << i;
    // The exclamation mark sorts before the digits, so "guest 10!" lies directly after "guest 10"
    // and ahead of "guest 100". The new key is therefore the one that must follow the deleted
    // record.
    auto added = Guest(*other, name + "!", 0, name + "!@x", 0);
    other->AppendRecord(added.data());
    t->DeleteRecord(true);
    ASSERT_EQ(t->GetCurrentRecord(rec.data(), false), 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 10)), name + "!") << i;
  }
  t->CloseFile();
  other->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 400u);
}

TEST_F(RecordsTest, ModifyAndDeleteWithoutACurrentRecordAreRefused) {
  CreateGuests(Base());
  auto t = OpenTable(Base(), true);
  AppendGuests(*t, 2);
  // Standing before the first record means that there is no current one, although the table has
  // two. Both changes then have nothing to work on and answer erRecordNotFound.
  t->SetToBegin();
  Files before = Snapshot();
  auto rec = Guest(*t, "x", 1, "x@x", 1);
  EXPECT_EQ(EngineErrorOf([&] { t->ModifyRecord(rec.data(), false, true); }), erRecordNotFound);
  EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), erRecordNotFound);
  EXPECT_TRUE(Snapshot() == before);
  GoTo(*t, 1);
  t->DeleteRecord(true);
  GoTo(*t, 1, false);
  EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), erRecordNotFound) << "a deleted record";
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 1u);
}

TEST_F(RecordsTest, ModifyingNonKeyFieldsLeavesTheIndexFileAlone) {
  CreateGuests(Base());
  auto t = OpenTable(Base());
  AppendGuests(*t, 4);
  Files before = Snapshot();
  GoTo(*t, 2);
  // The name, the address and the group stay as they were and only the number changes, so no index
  // needs touching. The first four bytes of the data file are a little-endian counter, and it must
  // rise by exactly one for the one modification.
  auto rec = Guest(*t, "guest 2", 42, "g2@x", 2);
  t->ModifyRecord(rec.data(), true, true);
  Files after = Snapshot();
  EXPECT_EQ(after.index, before.index) << "not even the change counter moves";
  EXPECT_EQ(le::GetU32(reinterpret_cast<const Byte*>(after.data.data())),
            le::GetU32(reinterpret_cast<const Byte*>(before.data.data())) + 1);

  // Changing a key moves the record in that index only.
  auto moved = Guest(*t, "guest 2", 42, "zz@x", 2);
  t->ModifyRecord(moved.data(), true, true);
  EXPECT_EQ(t->CurrentRecord()->GetRecordID(), 2u) << "a modification keeps the record ID";
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 4u);
}

// Deleting record 2 first leaves a free slot that the failing append tries to take, and flushing
// writes this state out before the snapshot. The comparison at the end then shows whether the
// failed append left anything in the data file.
TEST_F(RecordsTest, AnAppendThatFailsAfterTheKeysWentInTakesThemOutAgain) {
  CreateGuests(Base());
  auto t = OpenTable(Base(), true);
  AppendGuests(*t, 3);
  GoTo(*t, 2);
  t->DeleteRecord(true);
  t->FlushBuffers(false, true, true);
  Files before = Snapshot();
  // A free chain pointing past the end: the slot cannot be read, which is
  // found only after the keys were added.
  t->MutableHeader().FreeRecordHead = 900;
  auto rec = Guest(*t, "late", 1, "late@x", 1);
  EXPECT_NE(EngineErrorOf([&] { t->AppendRecord(rec.data()); }), 0);
  // The test changed the header itself, so it also puts back the value the delete had left, slot
  // 2. The append through a new handle then takes that slot, which shows that the free chain still
  // works after the failure.
  t->MutableHeader().FreeRecordHead = 2;
  t->FlushBuffers(false, false, true);
  Files after = Snapshot();
  EXPECT_EQ(after.data, before.data);
  t->CloseFile();
  TableCheck c = ExpectIndexesAgreeWithRecords(Base());
  EXPECT_EQ(c.live, 2u);

  auto again = OpenTable(Base(), true);
  again->AppendRecord(rec.data());
  EXPECT_EQ(again->CurrentRecord()->RecordNumber(), 2);
  again->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 3u);
}

TEST_F(RecordsTest, AModifyOrADeleteThatFailsPartWayPutsTheEarlierKeysBack) {
  // The record's entry is missing from the last index (ByGroup), so both
  // changes fail there, after the primary key and ByEmail were changed.
  struct Case {
    const char* what;
    bool modify;
  } cases[] = {{"modify", true}, {"delete", false}};
  for (const Case& c : cases) {
    std::string name = std::string("Damaged") + (c.modify ? "M" : "D");
    CreateGuests(Base(name));
    auto t = OpenTable(Base(name), true);
    AppendGuests(*t, 4);
    GoTo(*t, 3);
    // The record is copied because the current record's buffer belongs to the handle. The copy
    // serves twice: it yields the ByGroup key to remove, and at the end it shows that the current
    // record's contents are unchanged.
    std::vector<Byte> stored(t->CurrentRecord()->GetRecordBufferPtr(),
                             t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
    TIndexFile& index = t->IndexFile();
    // The ByGroup index is selected before the key is built and removed, so both calls work on it.
    // Removing the entry straight from the index leaves the record and its other keys in place,
    // which makes the damage that stops the change part way.
    index.SetKeyIndex(2);
    std::vector<Byte> key(MaxKeyLength);
    t->GetKeyValues(stored.data(), key.data());
    index.RemoveIndexKey(key.data());
    index.SetKeyIndex(0);

    std::map<Byte, KeyEntries> before;
    // The trees are recorded after the damage, with the system key among them. The failed change
    // has to bring back exactly this state, including the missing ByGroup entry.
    for (Byte k : {Byte{0}, Byte{1}, Byte{2}, SystemKeyNumber}) before[k] = TreeEntries(index, k);
    index.SetKeyIndex(0);
    const Cardinal count = index.GetHeaderRecordCount();
    auto changed = Guest(*t, "renamed", 5, "renamed@x", 2);
    GoTo(*t, 3);
    EXPECT_EQ(EngineErrorOf([&] {
                if (c.modify) t->ModifyRecord(changed.data(), false, true);
                else t->DeleteRecord(true);
              }),
              erKeyNotFound)
        << c.what;
    for (auto& [k, entries] : before) EXPECT_TRUE(TreeEntries(index, k) == entries) << c.what << ": index " << int(k);
    EXPECT_EQ(index.GetHeaderRecordCount(), count) << c.what;
    // A zero head means that no slot is free, so the failed delete did not put slot 3 on the
    // chain.
    EXPECT_EQ(t->Header().FreeRecordHead, 0u) << c.what;
    ASSERT_NE(t->CurrentRecord(), nullptr);
    EXPECT_EQ(t->CurrentRecord()->RecordNumber(), 3) << c.what;
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), t->CurrentRecord()->GetRecordBufferPtr())) << c.what;
    t->CloseFile();
  }
}

// Guests 1 and 2, each with 1,500 bytes of notes (two BLOB blocks).
void AppendTwoGuestsWithNotes(TDataFile& t) {
  // The BLOB is opened for the record buffer and written before the record is appended, and its
  // handle is freed only afterwards, so that the append can store the reference. The fatal
  // assertions leave this function alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  for (int i = 1; i <= 2; ++i) {
    auto rec = Guest(t, "guest " + std::to_string(i), 1, "g" + std::to_string(i) + "@x", 1);
    ASSERT_EQ(t.OpenBlob(false, 5, rec.data(), 2), 0);
    std::string notes(1500, static_cast<char>('a' + i));
    ASSERT_EQ(t.PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()), 1500), 0);
    t.AppendRecord(rec.data());
    t.FreeBlobs();
  }
}

TEST_F(RecordsTest, DeletingARecordFreesItsBlobAndItsSlotTakesTheNextOne) {
  CreateGuests(Base(), true);
  auto t = OpenTable(Base());
  ASSERT_NO_FATAL_FAILURE(AppendTwoGuestsWithNotes(*t));
  Cardinal fileSize = t->BlobFile().GetFileSize();
  // The two notes alone are 3,000 bytes, more than the 2,560 asked for here, so both must have
  // been written to the BLOB file.
  EXPECT_GT(fileSize, 512u + 2 * 1024);
  GoTo(*t, 1);
  // The reference to the BLOB's first block is four bytes, stored one byte after the start of the
  // field. Zero would mean that no block was ever assigned.
  Cardinal first = le::GetU32(t->CurrentRecord()->GetRecordBufferPtr() + t->PhysicalField(5)->Offset + 1);
  EXPECT_NE(first, 0u);
  t->DeleteRecord(true);
  EXPECT_NE(t->BlobFile().GetNextFreeBlockPtr(), 0u) << "the blocks went to the free chain";

  auto rec = Guest(*t, "guest 3", 1, "g3@x", 1);
  ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
  ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>("short"), 5), 0);
  t->AppendRecord(rec.data());
  t->FreeBlobs();
  // Five bytes need no more than one block, and the delete has just freed guest 1's blocks. An
  // unchanged file size proves that the new BLOB took from the free chain and did not extend the
  // file.
  EXPECT_EQ(t->BlobFile().GetFileSize(), fileSize) << "the freed blocks are used again";
  Byte back[8] = {};
  Integer got = 0;
  auto current = std::vector<Byte>(t->CurrentRecord()->GetRecordBufferPtr(),
                                   t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
  ASSERT_EQ(t->OpenBlob(false, 5, current.data(), 1), 0);
  EXPECT_EQ(t->GetBlob(false, 5, current.data(), 0, back, 5, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "short");
  t->FreeBlobs();
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 2u);
}

// The first block of a record's BLOB damaged on disk (block header: 4 next
// block, 10 owning record, 14 BLOB length): a chain that cannot be read
// refuses the delete with the files untouched; a chain that belongs to
// another record is left alone and the record goes.
TEST_F(RecordsTest, ADeleteRefusesABlobItCannotReadAndLeavesAnotherRecordsChain) {
  struct Case {
    const char* name;
    size_t at;
    // A length of 0x7FFFFFF0 asks for more than the file holds. A next block of 0 ends the chain
    // after one block although 1,500 bytes need two. Record 99 does not exist here, so with that
    // owner the chain is not this record's to free.
    Cardinal value;
    Word error;  // 0: the record is deleted
  } cases[] = {
      {"length beyond the file", 14, 0x7FFFFFF0u, erEndOfBlob},
      {"chain cut after the first block", 4, 0, erEndOfBlob},
      {"first block another record's", 10, 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Guests" + std::to_string(&c - cases);
    const std::string base = Base(name);
    CreateGuests(base, true);
    Cardinal first = 0;
    {
      auto t = OpenTable(base);
      ASSERT_NO_FATAL_FAILURE(AppendTwoGuestsWithNotes(*t));
      GoTo(*t, 1);
      first = le::GetU32(t->CurrentRecord()->GetRecordBufferPtr() + t->PhysicalField(5)->Offset + 1);
      t->CloseFile();
    }
    ASSERT_NE(first, 0u);
    // The reference read from the record is a byte position in the BLOB file, so adding the header
    // offset gives the place to patch. The table was closed before this, and the snapshot follows
    // it, so the damage itself is part of the baseline.
    PatchBytes(base + ".BLB", first + c.at, U32(c.value));
    const Files before = Snapshot(name);
    auto t = OpenTable(base);
    GoTo(*t, 1);
    EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), c.error);
    // This holds in all three cases. Even when the delete succeeds, the blocks of the chain owned
    // by record 99 stay in use.
    EXPECT_EQ(t->BlobFile().GetNextFreeBlockPtr(), 0u) << "no block went to the free chain";
    t->CloseFile();
    if (c.error != 0) {
      EXPECT_TRUE(Snapshot(name) == before);
    }
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(base).live, c.error != 0 ? 2u : 1u);
  }
}

TEST_F(RecordsTest, AnAutoIncrementPrimaryKeyOrdersRecordsByTheirIDs) {
  // The planner's tables: "RecordID" auto-increment as the primary key and a
  // secondary index on a text field.
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldNumber = 1;
  fields[0].Name = "RecordID";
  fields[0].FieldType = etInt32;
  fields[0].SubType = stAutoInc;
  fields[1].FieldNumber = 2;
  fields[1].Name = "Group";
  fields[1].FieldType = etString;
  fields[1].DeclaredSize = 24;
  std::vector<TKeyDefinition> keys(2);
  keys[0].FieldNumbers[0] = 1;
  keys[0].Unique = 1;
  keys[1].Name = "Group";
  keys[1].FieldNumbers[0] = 2;
  {
    TDataFile c;
    c.SetFileName(Base());
    c.SetExclusive(true);
    c.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
    EXPECT_EQ(fields[0].Offset, 5);
    EXPECT_EQ(keys[0].KeyLength, 5);
  }
  auto t = OpenTable(Base());
  // RecordID starts at byte 5 and its four bytes end at 9. The 26 bytes after that are Group's, 2
  // more than its declared 24, so the auto-increment field adds nothing of its own to the record.
  EXPECT_EQ(t->PhysicalRecordSize(), 9 + 26);
  for (const char* group : {" No Group", "Bride's coworkers", "Groom's coworkers", "Friends"}) {
    std::vector<Byte> rec(t->RecordBufferSize());
    t->InitRecord(rec.data());
    t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(group));
    // RecordID is never put into the buffer; the append supplies it. The field read back must
    // equal the header's last record ID, so the field and the record's ID are one number.
    t->AppendRecord(rec.data());
    Byte id[4];
    bool isNull = true;
    t->GetField(false, 1, t->CurrentRecord()->GetRecordBufferPtr(), id, isNull);
    EXPECT_EQ(le::GetU32(id), t->Header().LastRecordID);
  }
  GoTo(*t, 2);
  t->DeleteRecord(true);
  std::vector<Byte> rec(t->RecordBufferSize());
  t->InitRecord(rec.data());
  t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>("Neighbours"));
  t->AppendRecord(rec.data());
  EXPECT_EQ(t->CurrentRecord()->RecordNumber(), 2) << "the slot is reused";
  EXPECT_EQ(t->CurrentRecord()->GetRecordID(), 5u) << "the ID is new";
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 4u);
  auto again = OpenTable(Base(), true);
  std::vector<Cardinal> order;
  for (auto& entry : TreeEntries(again->IndexFile(), 0)) order.push_back(entry.second);
  // Slot 2 was refilled by the fifth append. The IDs in slots 1, 3, 4 and 2 are 1, 3, 4 and 5, so
  // the order of the IDs is not the order of the slots.
  EXPECT_EQ(order, (std::vector<Cardinal>{1, 3, 4, 2})) << "record numbers in record ID order";
}

TEST_F(RecordsTest, ModifyingABlobAndClearingTheCurrentRecordsBlobs) {
  CreateGuests(Base(), true);
  auto t = OpenTable(Base(), true);
  auto rec = Guest(*t, "Ann", 1, "ann@x", 1);
  ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
  std::string first(2000, 'a');
  ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(first.data()), 2000), 0);
  t->AppendRecord(rec.data());
  t->FreeBlobs();
  Cardinal size = t->BlobFile().GetFileSize();

  std::vector<Byte> edit(t->CurrentRecord()->GetRecordBufferPtr(),
                         t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
  ASSERT_EQ(t->OpenBlob(false, 5, edit.data(), 2), 0);
  ASSERT_EQ(t->TruncateBlob(false, 5, edit.data(), 10), 0);
  // The modification runs while the shortened BLOB is still open, and the handles are freed after
  // it. Reading the length back through a new copy of the record shows that the 10 bytes were
  // stored with the record.
  t->ModifyRecord(edit.data(), true, true);
  t->FreeBlobs();
  EXPECT_EQ(t->BlobFile().GetFileSize(), size) << "the shorter BLOB stays within its blocks";
  std::vector<Byte> read(t->CurrentRecord()->GetRecordBufferPtr(),
                         t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
  Integer length = 0;
  ASSERT_EQ(t->OpenBlob(false, 5, read.data(), 1), 0);
  EXPECT_EQ(t->GetBlobSize(false, 5, read.data(), length), 0);
  EXPECT_EQ(length, 10);
  t->FreeBlobs();

  t->ClearBlobs();
  // The copy is taken after ClearBlobs because the handle left open is found through the current
  // record's buffer. A copy made earlier would not carry it.
  std::vector<Byte> cleared(t->CurrentRecord()->GetRecordBufferPtr(),
                            t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
  EXPECT_TRUE(t->ValidBlobHandle(false, 5, cleared.data())) << "left open, empty, for the record being edited";
  EXPECT_EQ(t->GetBlobSize(false, 5, cleared.data(), length), 0);
  EXPECT_EQ(length, 0);
  t->ModifyRecord(cleared.data(), true, true);
  t->FreeBlobs();
  bool isNull = false;
  // No buffer is passed because only the null state matters. Storing a BLOB of length 0 has turned
  // the field back into a null one.
  t->GetField(false, 5, t->CurrentRecord()->GetRecordBufferPtr(), nullptr, isNull);
  EXPECT_TRUE(isNull);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 1u);
}

TEST_F(RecordsTest, AFieldMadeRequiredIsCheckedFromThenOn) {
  CreateGuests(Base());
  auto t = OpenTable(Base(), true);
  TFieldDefinition d;
  t->GetFieldDefinition(false, 2, d);
  d.Name = "Party";
  d.Required = 1;
  t->UpdateFieldDefinition(2, d);
  // The field was renamed to "Party" and is looked up as "party", so the new name is already in
  // force and field names are matched without regard to case.
  t->Layout().GetFieldDefinitionByName(false, "party", d);
  EXPECT_EQ(d.FieldNumber, 2);
  auto rec = Guest(*t, "Ann", 1, "ann@x", 1);
  t->PutField(false, 2, rec.data(), nullptr);
  EXPECT_EQ(EngineErrorOf([&] { t->AppendRecord(rec.data()); }), erValueRequired);
  EXPECT_EQ(GetErrorContext(0), "Party");
  EXPECT_EQ(EngineErrorOf([&] { t->UpdateFieldDefinition(9, d); }), erInvalidField);
}

TEST_F(RecordsTest, ARecordLockedByAnotherProcessIsNotDeleted) {
  CreateGuests(Base());
  {
    auto t = OpenTable(Base());
    AppendGuests(*t, 3);
  }
  ChildProcess child;
  child.Start([this](ChildProcess& self) {
    auto other = OpenTable(Base());
    // The child keeps this lock until the parent signals, so the parent's first delete is certain
    // to meet it.
    other->UserWriteLockRecord(2);
    self.SignalReady();
    self.WaitGo();
    return 0;
  });
  child.WaitReady();
  auto t = OpenTable(Base());
  // A single retry with a short wait makes the refusal come quickly; the lock is held on purpose,
  // so waiting longer would not help.
  t->LockRetryCount = 1;
  t->LockWaitTime = 5;
  GoTo(*t, 2);
  Files before = Snapshot();
  EXPECT_EQ(EngineErrorOf([&] { t->DeleteRecord(true); }), erRecordLocked);
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_FALSE(t->DataWriteLockHeld());
  child.SignalGo();
  // The child has ended once Finish returns, and its lock has gone with it. The second delete
  // therefore succeeds without any further waiting.
  EXPECT_EQ(child.Finish(), 0);
  GoTo(*t, 2);
  t->DeleteRecord(true);
  t->CloseFile();
  EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base()).live, 2u);
}

// Two processes append, modify and delete on one table at once; the table
// they leave has indexes that agree with its records.
TEST_F(RecordsTest, RandomChangesRefusalsAndRollbacksKeepTheTableLikeItsModel) {
  // A fixed run of appends, modifications and deletions drawn from small
  // pools of names and e-mail addresses, so that key violations are common,
  // some inside transactions that are committed or rolled back.
  struct GuestRow {
    std::string email;
    Integer group;
  };
  using Model = std::map<std::string, GuestRow>;
  // Shared, every change reaches the files at once; exclusive, only at the
  // transactions' edges and at the close.
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string table = exclusive ? "Alone" : "Shared";
    CreateGuests(Base(table));
    auto t = OpenTable(Base(table), exclusive);
    // A fixed seed repeats the same run each time. The standard defines the numbers mt19937 gives,
    // and plain remainders are used where a library distribution could differ between platforms.
    std::mt19937 rng(20261212);
    auto pick = [&](const char* prefix, unsigned pool) { return prefix + std::to_string(rng() % pool); };
    auto emailInUse = [](const Model& m, const std::string& email) {
      for (auto& [name, g] : m)
        if (g.email == email) return true;
      return false;
    };
    auto goToName = [&](const std::string& name) {
      auto probe = Guest(*t, name, 0, "", 0);
      // The probe has only a name filled in, so the search must go through the primary key
      // whatever index was used before.
      t->SetKeyIndex(0);
      ASSERT_TRUE(t->Find(false, probe.data(), 0, false, 0, nullptr)) << name;
    };
    auto fieldText = [&](const Byte* rec, Word field) {
      char text[64] = {};
      bool isNull = true;
      t->GetField(false, field, rec, reinterpret_cast<Byte*>(text), isNull);
      return std::string(text);
    };
    // Every index order holds exactly the model's guests in the model's order.
    auto checkOrders = [&](const Model& m, int step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<Byte> rec(t->RecordBufferSize());
      for (Byte key : {Byte{0}, Byte{1}, Byte{2}}) {
        t->SetKeyIndex(key);
        EXPECT_EQ(t->GetRecordCount(), static_cast<Integer>(m.size()));
        t->SetToBegin();
        std::vector<std::string> names;
        std::vector<std::string> emails;
        std::vector<Integer> seen;
        while (t->GetNextRecord(rec.data()) == 0) {
          names.push_back(fieldText(rec.data(), 1));
          emails.push_back(fieldText(rec.data(), 3));
          Integer group = 0;
          bool isNull = true;
          t->GetField(false, 4, rec.data(), reinterpret_cast<Byte*>(&group), isNull);
          seen.push_back(group);
          auto it = m.find(names.back());
          ASSERT_NE(it, m.end()) << names.back();
          EXPECT_EQ(it->second.email, emails.back());
          EXPECT_EQ(it->second.group, group);
        }
        const bool sorted = key == 0   ? std::is_sorted(names.begin(), names.end())
                            : key == 1 ? std::is_sorted(emails.begin(), emails.end())
                                       : std::is_sorted(seen.begin(), seen.end());
        EXPECT_TRUE(sorted) << "index " << int(key);
        // A walk that stops early would still pass the checks made on each record, so the number
        // of records visited is compared as well.
        EXPECT_EQ(names.size(), m.size()) << "index " << int(key);
      }
      t->SetKeyIndex(0);
    };

    Model model, saved;
    Files atStart;
    bool inTransaction = false;
    int refused = 0, rolledBack = 0;
    for (int step = 0; step < 2000; ++step) {
      const unsigned roll = rng() % 10;
      // Four rolls in ten append, two modify and two delete. An empty model always appends,
      // because the other branches pick a row with a remainder by the model's size, which must not
      // be zero.
      if (roll <= 3 || model.empty()) {
        std::string name = pick("n", 30), email = pick("e", 30);
        Integer group = static_cast<Integer>(rng() % 5);
        bool clash = model.count(name) > 0 || emailInUse(model, email);
        auto rec = Guest(*t, name, 1, email, group);
        ASSERT_EQ(EngineErrorOf([&] { t->AppendRecord(rec.data()); }), clash ? erKeyViolation : 0) << step;
        if (clash) ++refused;
        else model[name] = {email, group};
      } else if (roll <= 5) {
        auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        const std::string oldName = it->first, oldEmail = it->second.email;
        std::string name = rng() % 2 ? oldName : pick("n", 30);
        std::string email = rng() % 2 ? oldEmail : pick("e", 30);
        Integer group = static_cast<Integer>(rng() % 5);
        // Keeping one's own name or address is no violation, so each is looked up only when it
        // differs from the old one. The answer is worked out from the model before the table is
        // asked.
        bool clash = (name != oldName && model.count(name) > 0) || (email != oldEmail && emailInUse(model, email));
        goToName(oldName);
        auto rec = Guest(*t, name, 2, email, group);
        ASSERT_EQ(EngineErrorOf([&] { t->ModifyRecord(rec.data(), true, true); }), clash ? erKeyViolation : 0) << step;
        if (clash) {
          ++refused;
        } else {
          // The old row goes before the new one is stored. The other way round, a modification
          // that keeps the name would remove the row it had just written.
          model.erase(oldName);
          model[name] = {email, group};
        }
      } else if (roll <= 7) {
        auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        goToName(it->first);
        t->DeleteRecord(true);
        model.erase(it);
      } else if (roll == 8 && !inTransaction) {
        // The files and the model are saved together before the transaction starts, so that after
        // a rollback both can be held against the same moment.
        atStart = Snapshot(table);
        saved = model;
        t->StartTransaction();
        inTransaction = true;
      } else if (roll == 9 && inTransaction) {
        inTransaction = false;
        if (rng() % 2) {
          t->CommitTransaction();
        } else {
          t->RollbackTransaction();
          ++rolledBack;
          model = saved;
          EXPECT_TRUE(exclusive || Snapshot(table) == atStart) << "step " << step << ": the rollback left other bytes";
        }
      }
      if (step % 50 == 49) checkOrders(model, step);
    }
    // The run can end inside a transaction. Committing it keeps the table equal to the model,
    // which already contains those changes.
    if (inTransaction) t->CommitTransaction();
    checkOrders(model, 2000);
    // These two limits make sure that the run really met key violations and rollbacks; a run
    // without them would prove little.
    EXPECT_GT(refused, 20);
    EXPECT_GT(rolledBack, 2);
    t->CloseFile();
    EXPECT_EQ(ExpectIndexesAgreeWithRecords(Base(table)).live, model.size());
  }
}

// Each process works only on records it appended itself, under names such as "p0-5" and "p1-5", so
// no key violation is expected. What the two share is the table's locks, its index pages and its
// free slots.
TEST_F(RecordsTest, TwoProcessesChangingOneTableLeaveItsIndexesInAgreement) {
  CreateGuests(Base());
  constexpr int Appends = 120;
  ChildProcess children[2];
  for (int p = 0; p < 2; ++p) {
    // The process number is captured by value because it is a loop variable that changes while the
    // children are being started.
    children[p].Start([&, p](ChildProcess& self) {
      auto t = OpenTable(Base());
      std::mt19937 rng(1234 + p);
      self.SignalReady();
      self.WaitGo();
      int deleted = 0;
      for (int i = 0; i < Appends; ++i) {
        std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        auto rec = Guest(*t, name, static_cast<SmallInt>(i), name + "@x", static_cast<Integer>(rng() % 5));
        t->AppendRecord(rec.data());
        Integer n = t->CurrentRecord()->RecordNumber();
        unsigned roll = rng() % 4;
        if (roll == 0) {
          // Another process's change may have dropped the current record:
          // find it again by number.
          for (;;) {
            GoTo(*t, n);
            try {
              t->DeleteRecord(true);
              break;
            } catch (const EVDBEngineError& e) {
              // Only a vanished current record leads to another attempt; other errors are passed
              // on and fail the child. The loop ends because no one else deletes record n, so
              // going to it by number finds it again.
              if (e.Errors(0).ErrorCode() != erRecordNotFound) throw;
            }
          }
          ++deleted;
        } else if (roll == 1) {
          auto changed = Guest(*t, name, 99, name + ".new@x", 7);
          for (;;) {
            GoTo(*t, n);
            try {
              t->ModifyRecord(changed.data(), true, true);
              break;
            } catch (const EVDBEngineError& e) {
              if (e.Errors(0).ErrorCode() != erRecordNotFound) throw;
            }
          }
        }
      }
      t->CloseFile();
      // The number of deletes is handed to the parent as the child's status. About one append in
      // four is followed by a delete, some 30 of 120, which stays well under the 99 from which the
      // parent sees a failure.
      return deleted;
    });
  }
  // Both children must be ready before either is released, so that their changes overlap instead
  // of one finishing before the other has opened the table.
  for (auto& c : children) c.WaitReady();
  for (auto& c : children) c.SignalGo();
  int deleted = 0;
  for (auto& c : children) {
    int status = c.Finish();
    ASSERT_LT(status, 99) << "a child failed with " << status;
    deleted += status;
  }
  TableCheck check = ExpectIndexesAgreeWithRecords(Base());
  EXPECT_EQ(check.live, static_cast<Cardinal>(2 * Appends - deleted));
  // 240 appends can use at most 240 slots. The number may be lower, because an append can take a
  // slot that a delete has freed.
  EXPECT_LE(check.slots, static_cast<Cardinal>(2 * Appends));
}

}  // namespace
}  // namespace tbltest
