// Moving along a key and in physical order, sequence numbers, ranges, finds
// and key maintenance of the index file, checked against a sorted model.
#include <optional>
#include <random>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

// The value is stored high byte first, so comparing keys byte by byte gives numeric order: 258
// becomes 00 00 01 02, which sorts after 255 as 00 00 00 FF. The rest of the key is zero. The
// length must be at least 4.
Bytes KeyOf(Cardinal value, Word length) {
  Bytes key(length, 0);
  for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<Byte>(value >> (24 - 8 * i));
  return key;
}

Cardinal ValueOf(const Byte* key) {
  return (Cardinal{key[0]} << 24) | (Cardinal{key[1]} << 16) | (Cardinal{key[2]} << 8) | key[3];
}

// A primary key over values; record numbers are given by the test.
class IdxNav : public EngineTest {
 protected:
  // The in-memory file goes before the engine stops.
  void TearDown() override {
    file.reset();
    EngineTest::TearDown();
  }
  // Must run before any other helper, since it creates the file and sets the length that Add and
  // Remove use to make keys. The key is unique and becomes the current one.
  void Build(Word keyLength, bool descending = false) {
    // The field is one byte shorter than the key, 59 for a key of 60, and is capped at 250 so that
    // the cast to Byte cannot wrap.
    table.AddField(1, etBytes, static_cast<Byte>(std::min<int>(keyLength - 1, 250)));
    file = NewMemoryIndex(table);
    TKeyDefinition k = KeyDef("", keyLength, icNone, true);
    k.Descending = descending ? 1 : 0;
    file->AddPrimaryKey(k);
    file->SetKeyIndex(0);
    length = keyLength;
  }
  // The tree, the header's record count and the model have to change together, because CheckWalks
  // compares all three. The value must be new: a repeated one would replace its model entry while
  // the header count still rose.
  void Add(Cardinal value, Cardinal record) {
    Bytes key = KeyOf(value, length);
    file->AddIndexKey(key.data(), record);
    file->IncHeaderRecordCount();
    model[value] = record;
  }
  void Remove(Cardinal value) {
    Bytes key = KeyOf(value, length);
    file->RemoveIndexKey(key.data());
    file->DecHeaderRecordCount();
    model.erase(value);
  }
  // Zero stands for no current entry, which is unambiguous because no test stores the value 0.
  Cardinal CurrentValue() {
    const Byte* key = file->GetKeyEntryPtr();
    return key ? ValueOf(key) : 0;
  }
  // The values visible in key order.
  std::vector<Cardinal> Visible(const std::function<bool(Cardinal value, Cardinal record)>& keep) const {
    // The model is sorted by value, so this is the expected order for an ascending key only.
    std::vector<Cardinal> out;
    for (auto& [v, r] : model)
      if (keep(v, r)) out.push_back(v);
    return out;
  }
  // Walks forward from the first and back from the last, checking values,
  // record numbers and sequence numbers against the expected order.
  void CheckWalks(const std::vector<Cardinal>& expected, const std::string& what) {
    SCOPED_TRACE(what);
    // A wrong count ends the check here, before the walks index into the expected values.
    ASSERT_EQ(file->GetRecordCount(), expected.size());
    file->GotoFirstRecord();
    // With nothing visible the cursor is at both ends at once and the record number is 0.
    if (expected.empty()) {
      EXPECT_TRUE(file->GetBOF());
      EXPECT_TRUE(file->GetEOF());
      EXPECT_EQ(file->GetRecordNumber(), 0u);
      return;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_FALSE(file->GetEOF()) << i;
      ASSERT_EQ(CurrentValue(), expected[i]) << i;
      ASSERT_EQ(file->GetRecordNumber(), model.at(expected[i])) << i;
      ASSERT_EQ(file->GetSequenceNumber(), i + 1) << i;
      file->SkipIndexKeys(1);
    }
    // The last skip had no entry to move to: it raises the end flag and leaves the cursor on the
    // last entry.
    EXPECT_TRUE(file->GetEOF());
    EXPECT_EQ(CurrentValue(), expected.back());
    file->GotoLastRecord();
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
    // without wrapping.
    for (size_t i = expected.size(); i-- > 0;) {
      ASSERT_FALSE(file->GetBOF()) << i;
      ASSERT_EQ(CurrentValue(), expected[i]) << i;
      ASSERT_EQ(file->GetSequenceNumber(), i + 1) << i;
      file->SkipIndexKeys(-1);
    }
    EXPECT_TRUE(file->GetBOF());
    EXPECT_EQ(CurrentValue(), expected.front());
    // Every sequence number positions on its record, and reads back.
    for (size_t i = 0; i < expected.size(); i += 1 + expected.size() / 97) {
      file->GotoSequenceNumber(static_cast<Integer>(i + 1));
      ASSERT_EQ(CurrentValue(), expected[i]) << i;
      ASSERT_EQ(file->GetSequenceNumber(), i + 1) << i;
    }
    // Jumps of several entries.
    file->GotoFirstRecord();
    file->SkipIndexKeys(static_cast<Integer>(expected.size() / 2));
    EXPECT_EQ(CurrentValue(), expected[expected.size() / 2]);
    // Going back by the full size from the middle overshoots the start, so the move must stop at
    // the first entry and raise the beginning flag.
    file->SkipIndexKeys(-static_cast<Integer>(expected.size()));
    EXPECT_TRUE(file->GetBOF());
    EXPECT_EQ(CurrentValue(), expected.front());
  }

  FakeTable table;
  std::unique_ptr<TIndexFile> file;
  Word length = 0;
  // Value to record number. Its sorted order is what the index is compared with.
  std::map<Cardinal, Cardinal> model;
};

TEST_F(IdxNav, WalksRangesFiltersAndFindsAgreeWithTheModelOnADeepTree) {
  Build(60);
  // The fixed seed gives the same keys, removals and filter on every run, so a failure can be
  // repeated.
  std::mt19937 rng(1234);
  Cardinal record = 0;
  while (model.size() < 2500) {
    // Values run from 10 to 200008 and are even, so v + 1 is never stored, 0 lies below every key
    // and 0xFFFFFFF0 above them.
    Cardinal v = 10 + static_cast<Cardinal>(rng() % 100000) * 2;  // even values only
    if (!model.count(v)) Add(v, ++record);
  }
  // Picking from the model means that each removal hits a stored key. 2100 keys remain, while
  // record numbers still reach 2500.
  for (int i = 0; i < 400; ++i) Remove(std::next(model.begin(), static_cast<long>(rng() % model.size()))->first);
  table.physicalRecords = record;
  auto all = [](Cardinal, Cardinal) { return true; };
  CheckWalks(Visible(all), "whole tree");

  // Finds: equal keys, missing keys with and without nearest.
  auto values = Visible(all);
  for (int i = 0; i < 200; ++i) {
    Cardinal v = values[rng() % values.size()];
    Bytes key = KeyOf(v, length);
    ASSERT_TRUE(file->Find(key.data(), false, false));
    ASSERT_EQ(CurrentValue(), v);
    ASSERT_EQ(file->GetSequenceNumber(), static_cast<Cardinal>(std::distance(model.begin(), model.find(v)) + 1));
    Bytes odd = KeyOf(v + 1, length);
    ASSERT_FALSE(file->Find(odd.data(), false, false));
    // This relies on the successful find just before, which left the cursor on v.
    ASSERT_EQ(CurrentValue(), v) << "a failed find without nearest stays";
    // Nearest still returns false for a missing key, but moves to the next one above it. If there
    // is none, the cursor rests on the last key with the end flag raised.
    bool found = file->Find(odd.data(), true, false);
    ASSERT_FALSE(found);
    auto above = model.upper_bound(v);
    if (above == model.end()) {
      ASSERT_TRUE(file->GetEOF());
      ASSERT_EQ(CurrentValue(), model.rbegin()->first);
    } else {
      ASSERT_EQ(CurrentValue(), above->first);
    }
    // A prefix of the first three bytes finds the first key sharing them.
    Bytes prefix = KeyOf(v & 0xFFFFFF00u, length);
    // For v = 1000 the prefix is 768, shared by 768 to 1023. The lower bound always exists,
    // because v itself is at or above it.
    auto first = model.lower_bound(v & 0xFFFFFF00u);
    ASSERT_TRUE(file->ExactFind(prefix.data(), 3));
    ASSERT_EQ(CurrentValue(), first->first);
  }
  Bytes top = KeyOf(0xFFFFFFF0u, length);
  EXPECT_FALSE(file->Find(top.data(), true, false));
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(CurrentValue(), model.rbegin()->first);

  // Ranges: closed, open at either end, and empty between two keys.
  struct RangeCase {
    const char* name;
    std::optional<Cardinal> begin, end;
  };
  Cardinal lowV = values[values.size() / 5], highV = values[values.size() * 3 / 5];
  // With 2100 keys the bounds are entries 420 and 1260. On stored keys both ends count, giving 841
  // entries; one higher, the range starts at the next key and still ends on highV, giving 840.
  // Equal odd bounds enclose nothing.
  std::vector<RangeCase> ranges = {
      {"closed on stored keys", lowV, highV},
      {"closed between keys", lowV + 1, highV + 1},
      {"no end key", lowV, std::nullopt},
      {"no begin key", std::nullopt, highV},
      {"neither", std::nullopt, std::nullopt},
      {"between two neighbours", lowV + 1, lowV + 1},
      {"past the last key", 0xFFFFFF00u, std::nullopt},
  };
  for (auto& rc : ranges) {
    Bytes b = rc.begin ? KeyOf(*rc.begin, length) : Bytes();
    Bytes e = rc.end ? KeyOf(*rc.end, length) : Bytes();
    // A null pointer means that side is open. It is passed explicitly each time, so a bound from
    // the previous case does not stay in force.
    file->SetBeginRange(rc.begin ? b.data() : nullptr);
    file->SetEndRange(rc.end ? e.data() : nullptr);
    file->ActivateRange();
    file->UpdateRange();
    auto inside = [&](Cardinal v, Cardinal) {
      return (!rc.begin || v >= *rc.begin) && (!rc.end || v <= *rc.end);
    };
    auto expected = Visible(inside);
    // Inside a range the count and the sequence numbers are relative to it: the first visible
    // entry is number 1, wherever it lies in the tree.
    CheckWalks(expected, rc.name);
    // A find outside the range lands inside it.
    Bytes zero = KeyOf(0, length);
    file->Find(zero.data(), true, false);
    if (!expected.empty()) {
      EXPECT_EQ(CurrentValue(), expected.front()) << rc.name;
      EXPECT_EQ(file->GetSequenceNumber(), 1u) << rc.name;
    }
    // A key stored outside the range is not found.
    if (rc.begin && !values.empty() && values.front() < *rc.begin) {
      Bytes outside = KeyOf(values.front(), length);
      EXPECT_FALSE(file->Find(outside.data(), false, false)) << rc.name;
    }
  }
  file->CancelRange();
  EXPECT_EQ(file->GetRecordCount(), model.size());

  // Filters: only records whose bit is on are visited and counted.
  std::vector<Byte> bitmap(record / 8 + 1, 0);
  Cardinal on = 0;
  for (auto& [v, r] : model)
    if (rng() % 3 == 0) {
      bitmap[(r - 1) / 8] |= static_cast<Byte>(1u << ((r - 1) % 8));
      ++on;
    }
  file->FilterBitmap = bitmap;
  // The count is supplied alongside the bitmap and must equal its set bits, or the count check in
  // CheckWalks fails.
  file->FilteredRecordCount = on;
  file->FiltersInEffect = true;
  auto filtered = [&](Cardinal, Cardinal r) { return (bitmap[(r - 1) / 8] >> ((r - 1) % 8) & 1) != 0; };
  auto expected = Visible(filtered);
  CheckWalks(expected, "filtered");
  // A stored key whose record is filtered out is not found; nearest moves on
  // to the next visible one.
  for (auto& [v, r] : model) {
    // Skips to the first key whose record is filtered out. One such key is enough, so the loop
    // ends after it.
    if (filtered(v, r)) continue;
    Bytes key = KeyOf(v, length);
    EXPECT_FALSE(file->Find(key.data(), true, false));
    auto next = std::find_if(expected.begin(), expected.end(), [&](Cardinal x) { return x > v; });
    if (next != expected.end()) {
      EXPECT_EQ(CurrentValue(), *next);
    }
    break;
  }
  file->FiltersInEffect = false;
}

TEST_F(IdxNav, SequenceNumbersFollowDeletionsAndEndsKeepTheirEntry) {
  Build(8);
  Add(10, 1);
  Add(20, 2);
  Add(30, 3);
  file->GotoLastRecord();
  EXPECT_EQ(file->GetSequenceNumber(), 3u);
  // The cursor is on 30 and must stay there, but with a key gone before it its sequence number
  // drops from 3 to 2.
  Remove(20);
  EXPECT_EQ(file->GetSequenceNumber(), 2u);
  EXPECT_EQ(file->GetRecordNumber(), 3u);
  file->SkipIndexKeys(1);
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(CurrentValue(), 30u);
  EXPECT_EQ(file->GetRecordNumber(), 3u);
  // The current key removed: the position moves on to the key after it.
  file->GotoFirstRecord();
  Remove(10);
  EXPECT_EQ(CurrentValue(), 30u);
  EXPECT_EQ(file->GetSequenceNumber(), 1u);
  // No key is left to move on to, so the record number becomes 0.
  Remove(30);
  EXPECT_EQ(file->GetRecordNumber(), 0u);
  EXPECT_EQ(file->GetRecordCount(), 0u);
  file->GotoFirstRecord();
  EXPECT_TRUE(file->GetBOF() && file->GetEOF());
}

TEST_F(IdxNav, ARangeWhoseBeginIsAboveItsEndIsEmpty) {
  Build(8);
  for (Cardinal v = 1; v <= 9; ++v) Add(v * 10, v);
  // The bounds are neither swapped nor refused: no key is both at least 70 and at most 30, so the
  // range is simply empty.
  Bytes b = KeyOf(70, 8), e = KeyOf(30, 8);
  file->SetBeginRange(b.data());
  file->SetEndRange(e.data());
  file->ActivateRange();
  file->UpdateRange();
  EXPECT_EQ(file->GetRecordCount(), 0u);
  file->GotoFirstRecord();
  EXPECT_TRUE(file->GetBOF());
  EXPECT_TRUE(file->GetEOF());
  // An empty range has no current entry at all, unlike the end of a walk, where the last entry
  // stays current.
  EXPECT_EQ(file->GetKeyEntryPtr(), nullptr);
  file->CancelRange();
  EXPECT_EQ(file->GetRecordCount(), 9u);
}

TEST_F(IdxNav, AnOpenEndedRangeOnADescendingKeyReachesTheEnd) {
  // Bounds follow the order of the key, so on a descending key the begin bound is the larger
  // value.
  Build(8, true);
  for (Cardinal v = 1; v <= 9; ++v) Add(v * 10, v);
  // Descending: 90, 80, ... 10. From 60 on, with no end key.
  Bytes b = KeyOf(60, 8);
  file->SetBeginRange(b.data());
  file->SetEndRange(nullptr);
  file->ActivateRange();
  file->UpdateRange();
  // 60, 50, 40, 30, 20 and 10. An open end has to reach the smallest value here.
  EXPECT_EQ(file->GetRecordCount(), 6u);
  file->GotoFirstRecord();
  EXPECT_EQ(CurrentValue(), 60u);
  file->GotoLastRecord();
  EXPECT_EQ(CurrentValue(), 10u);
  EXPECT_EQ(file->GetSequenceNumber(), 6u);
  // And with no begin key, up to 40.
  Bytes e = KeyOf(40, 8);
  file->SetBeginRange(nullptr);
  file->SetEndRange(e.data());
  file->ActivateRange();
  file->UpdateRange();
  // 90, 80, 70, 60, 50 and 40, with the end key included.
  EXPECT_EQ(file->GetRecordCount(), 6u);
  file->GotoFirstRecord();
  EXPECT_EQ(CurrentValue(), 90u);
}

TEST_F(IdxNav, FindCanKeepTheCursorBeforeTheFirstOrAfterTheLastRecord) {
  Build(8);
  for (Cardinal v = 1; v <= 5; ++v) Add(v * 10, v);
  Bytes key = KeyOf(30, 8);
  file->GotoFirstRecord();
  file->SkipIndexKeys(-1);
  ASSERT_TRUE(file->GetBOF());
  // With the last argument true, the find reports that 30 exists but leaves the cursor before the
  // first record, with 10 as the current key.
  EXPECT_TRUE(file->Find(key.data(), true, true));
  EXPECT_TRUE(file->GetBOF());
  EXPECT_EQ(CurrentValue(), 10u);
  file->GotoLastRecord();
  file->SkipIndexKeys(1);
  ASSERT_TRUE(file->GetEOF());
  EXPECT_TRUE(file->Find(key.data(), true, true));
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(CurrentValue(), 50u);
  // With the last argument false the same find clears the end flag and moves to 30.
  EXPECT_TRUE(file->Find(key.data(), true, false));
  EXPECT_FALSE(file->GetBOF() || file->GetEOF());
  EXPECT_EQ(CurrentValue(), 30u);
}

TEST_F(IdxNav, KeyMaintenanceErrorsNameTheIndexAndTheIndexFile) {
  Build(8);
  // Add writes to the current key only, which is still the primary, so this secondary key stays
  // empty until the loop puts an entry in it.
  file->AddSecondaryKey(KeyDef("ByCode", 8, icNone, true));
  Add(10, 1);
  Bytes present = KeyOf(10, 8), absent = KeyOf(11, 8);
  struct Case {
    const char* name;
    Byte key;
    std::function<void()> call;
    Word code;
    const char* index;
  };
  // The calls are stored here and run in the loop, after the key each one needs has been selected.
  std::vector<Case> cases = {
      {"violation of the primary key", 0, [&] { file->CheckForKeyViolation(present.data()); }, erKeyViolation, "Primary"},
      {"violation of a unique secondary key", 1, [&] { file->CheckForKeyViolation(present.data()); }, erKeyViolation, "ByCode"},
      {"removing an absent key", 0, [&] { file->RemoveIndexKey(absent.data()); }, erKeyNotFound, "Primary"},
      {"removing from an empty tree", 1, [&] { file->RemoveIndexKey(absent.data()); }, erKeyNotFound, "ByCode"},
      {"changing an absent key", 0, [&] { file->UpdateIndexKey(absent.data(), present.data(), 1); }, erKeyNotFound, "Primary"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    file->SetKeyIndex(c.key);
    // The secondary key needs an entry of its own before it can be violated. The case is
    // recognised by the word "violation" in its name, so renaming it would change what is set up.
    if (c.key == 1 && std::string(c.name).find("violation") != std::string::npos) file->AddIndexKey(present.data(), 1);
    EXPECT_EQ(EngineErrorOf(c.call), c.code);
    // The primary key was created with an empty name and is reported as "Primary", while a
    // secondary key is reported under its own name.
    EXPECT_EQ(GetErrorContext(2), c.index);
    EXPECT_EQ(GetErrorContext(1), "T.IDX");
  }
  // The loop leaves whichever key its last case used, and the Add below has to go to the primary.
  file->SetKeyIndex(0);
  EXPECT_NO_THROW(file->CheckForKeyViolation(absent.data()));
  // A key changed in place moves in the order.
  Add(20, 2);
  Bytes moved = KeyOf(30, 8);
  // Key 10 becomes 30 for record 1, so the order is now 20, 30 and record 1 is second. The model
  // is not updated, so the checks below read the file alone.
  file->UpdateIndexKey(present.data(), moved.data(), 1);
  file->GotoLastRecord();
  EXPECT_EQ(CurrentValue(), 30u);
  EXPECT_EQ(file->GetRecordNumber(), 1u);
  EXPECT_EQ(file->GetSequenceNumber(), 2u);
}

TEST_F(IdxNav, PhysicalOrderVisitsLiveRecordsAndItsNumbersPositionAgain) {
  Build(8);
  // Value and record number are the same here, which lets Remove take a record number below.
  for (Cardinal v = 1; v <= 10; ++v) Add(v, v);
  table.physicalRecords = 10;
  // A deletion is entered both in the table and, through Remove, in the index and its header
  // count, so that both describe the same 7 live records.
  table.deleted = {3, 4, 10};
  for (Cardinal r : table.deleted) Remove(r);
  file->SetKeyIndex(PhysicalOrderKey);
  ASSERT_TRUE(file->IsPhysicalOrder());
  const std::vector<Cardinal> live = {1, 2, 5, 6, 7, 8, 9};
  EXPECT_EQ(file->GetRecordCount(), live.size());

  file->GotoFirstRecord();
  for (size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(file->GetRecordNumber(), live[i]);
    ASSERT_EQ(file->GetSequenceNumber(), i + 1);
    file->SkipIndexKeys(1);
  }
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(file->GetRecordNumber(), 9u);
  // Far more than there are records, so the move stops at the first live one and raises the
  // beginning flag.
  file->SkipIndexKeys(-100);
  EXPECT_TRUE(file->GetBOF());
  EXPECT_EQ(file->GetRecordNumber(), 1u);

  // A deleted record gives way to the next live one, else the one before.
  file->GotoRecordNumber(3);
  EXPECT_EQ(file->GetRecordNumber(), 5u);
  // The live records begin 1, 2, 5, so record 5 is the third although its slot is the fifth.
  EXPECT_EQ(file->GetSequenceNumber(), 3u);
  // No live record follows slot 10, so the position falls back to 9.
  file->GotoRecordNumber(10);
  EXPECT_EQ(file->GetRecordNumber(), 9u);
  // A sequence number read positions on the same record.
  for (Cardinal r : live) {
    file->GotoRecordNumber(r);
    Cardinal n = file->GetSequenceNumber();
    // Moving away first makes the sequence number do the positioning; otherwise the cursor would
    // already be on the record.
    file->GotoFirstRecord();
    file->GotoSequenceNumber(static_cast<Integer>(n));
    EXPECT_EQ(file->GetRecordNumber(), r);
  }
  // Read-ahead stops at a deleted record and at the last slot used.
  file->GotoRecordNumber(5);
  // With 1 the count runs upward: 5 to 9 gives five, and 10 is deleted. With 2 it runs downward:
  // from 5 it stops at once because 4 is deleted, and from 2 it takes 2 and 1. The current record
  // is counted.
  EXPECT_EQ(file->GetNumReadAheadRecords(10, 1), 5);
  EXPECT_EQ(file->GetNumReadAheadRecords(10, 2), 1);
  file->GotoRecordNumber(2);
  EXPECT_EQ(file->GetNumReadAheadRecords(10, 2), 2);
  // Ranges do nothing here; a filter bitmap decides what is visible.
  Bytes key = KeyOf(5, 8);
  file->SetBeginRange(key.data());
  file->ActivateRange();
  EXPECT_FALSE(file->RangeInEffect());
  EXPECT_FALSE(file->Find(key.data(), true, false));
  file->FilterBitmap = {0b01000010, 0};  // records 2 and 7
  file->FilteredRecordCount = 2;
  file->FiltersInEffect = true;
  EXPECT_EQ(file->GetRecordCount(), 2u);
  file->GotoLastRecord();
  EXPECT_EQ(file->GetRecordNumber(), 7u);
  EXPECT_EQ(file->GetSequenceNumber(), 2u);
  file->SkipIndexKeys(-1);
  EXPECT_EQ(file->GetRecordNumber(), 2u);
  // Only two records are visible, so number 3 is past the end: the cursor rests on the last
  // visible record with the end flag raised.
  file->GotoSequenceNumber(3);
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(file->GetRecordNumber(), 7u);
}

TEST_F(IdxNav, AChangeSeenByAnotherProcessMidWalkGivesTheSameAnswer) {
  Build(200);
  // Values, record numbers and sequence numbers are all the same from 1 to 600, so one expected
  // number serves for each check.
  for (Cardinal v = 1; v <= 600; ++v) Add(v, v);
  file->GotoFirstRecord();
  // 599 steps lead from 1 to 600 without passing the end: step i lands on i + 2.
  for (int i = 0; i < 599; ++i) {
    // The flag is set again every 50 steps, twelve times in all, so the change falls at different
    // points of the walk.
    if (i % 50 == 0) table.changedOnNextMiss = true;
    file->SkipIndexKeys(1);
    ASSERT_EQ(CurrentValue(), static_cast<Cardinal>(i + 2));
    ASSERT_EQ(file->GetSequenceNumber(), static_cast<Cardinal>(i + 2));
  }
  // Set once more so that a direct jump by sequence number is tried as well as single steps.
  table.changedOnNextMiss = true;
  file->GotoSequenceNumber(321);
  EXPECT_EQ(CurrentValue(), 321u);
}

}  // namespace
}  // namespace idxtest
