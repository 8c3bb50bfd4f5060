// Record filters on real tables: filter texts applied through the table,
// navigation forward and backward along an index or in physical order, and
// the counts, as records are appended, changed and deleted and a range is
// set; all against reading every record.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <random>

#include "engine/dataset/filtertext.h"
#include "engine/expr/expreval.h"
#include "engine/expr/exprparser.h"
#include "engine/expr/exprverify.h"
#include "engine/expr/filterbuffer.h"
#include "engine/expr/filterhost.h"
#include "engine/expr/recordfilter.h"
#include "engine/storage/valueconv.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "tests/engine/storage/records_fixture.h"
#include "tests/platform/db/memdataset.h"

namespace tbltest {
namespace {

// The gtest ASSERT macros return void and so cannot stand in a function with a result. This one
// records a failure and returns the enclosing function's local named out, so a function that uses
// it must declare out first.
#define ASSERT_TRUE_OR(c) \
  if (!(c)) {             \
    ADD_FAILURE() << #c;  \
    return out;           \
  }

// Each test compiles a condition once for the table, which applies it through AddFilter and
// ActivateFilter, and once into a token tree that Expected evaluates by hand. Navigated then walks
// the filtered table and the two lists of record numbers are compared. The dataset ds serves the
// filter parser; the records under test are in t.
class TableFilters : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The handler receives exceptions from the record filters; here it just counts them, so a test
    // can check how often an error was reported.
    InstallRecordFilters([this](std::exception_ptr) { ++shown; });
    // Field names and types mirror those CreateTable gives the table. The parser resolves a filter
    // text against this dataset, and TreeOf later looks the same names up in the table, so a field
    // added to one must be added to the other.
    ds = std::make_unique<dbtest::TMemDataSet>(std::vector<dbtest::FieldSpec>{
        {"Name", ftString, 20}, {"Seats", ftSmallint}, {"Email", ftString, 30}, {"Group", ftInteger}, {"Paid", ftBoolean}});
    ds->Open();
    CreateTable(dir.file("Guests"));
    t = OpenTable(dir.file("Guests"));
  }
  void TearDown() override {
    // The table goes first, while the filter factory it was opened under is still installed, and
    // the fixture's own teardown comes last.
    t.reset();
    SetTableFiltersFactory(nullptr);
    EngineTest::TearDown();
  }

  // Guests: Name (string 20, the primary key), Seats (int16), Email (string
  // 30, unique key 1), Group (int32, key 2, descending), Paid (Boolean, key
  // 3), and key 4 on Name without regard to case.
  static void CreateTable(const std::string& base, Word languageID = 0) {
    std::vector<TFieldDefinition> fields;
    // Field numbers start at 1, and the key definitions below refer to fields by these numbers,
    // not by position in the vector.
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
    add(5, "Paid", etBoolean);
    // The position in this vector is the number later passed to SetKeyIndex: 0 is the primary key,
    // 2 the descending group key. Seats has no key, so conditions on it have to be answered by
    // reading records.
    std::vector<TKeyDefinition> keys(5);
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
    keys[1].Name = "ByEmail";
    keys[1].Unique = 1;
    keys[1].FieldNumbers[0] = 3;
    keys[2].Name = "ByGroup";
    keys[2].Descending = 1;
    keys[2].FieldNumbers[0] = 4;
    keys[3].Name = "ByPaid";
    keys[3].FieldNumbers[0] = 5;
    keys[4].Name = "ByNameCI";
    keys[4].CaseInsensitive = 1;
    keys[4].FieldNumbers[0] = 1;
    // This local object is used just to create the file, exclusively; it is gone when the function
    // returns, before the tests open the table through OpenTable.
    TDataFile t;
    t.SetFileName(base);
    t.SetExclusive(true);
    t.CreateDataFile(languageID, 0, 0, 0, false, "", "", 512, fields, keys, false);
  }

  std::vector<Byte> Buffer(const std::string& text, TFilterOptions options = {}) {
    // Dates, times and decimals in a filter text are read by the current format settings, so they
    // are pinned to US English while the text is parsed, whatever the machine's locale.
    TFormatSettingsScope settings(UsEnglishFormatSettings());
    return TExprParser(ds.get(), text, options).FilterData();
  }

  // A guest; a negative seat count or group stands for NULL.
  void Append(int i, int seats, int group) {
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    Fill(rec, i, seats, group);
    t->AppendRecord(rec.data());
  }
  // Everything but seats and group follows from i, so filling again with the same i gives the same
  // name, e-mail and paid value. Both unique keys come from i as well, so two live records must
  // not share it.
  void Fill(std::vector<Byte>& rec, int i, int seats, int group) {
    t->InitRecord(rec.data());
    // Multiples of 3 get a capital letter: 3 gives "Guest 3", 4 gives "guest 4". This makes the
    // case-sensitive and case-insensitive keys and conditions differ.
    std::string name = (i % 3 ? "guest " : "Guest ") + std::to_string(i), email = "g" + std::to_string(i) + "@x";
    SmallInt s = static_cast<SmallInt>(seats);
    Integer g = group;
    // Guest 4 has not paid and guest 5 has. Multiples of 7 are written as NULL below, which also
    // wins for 28, a multiple of both. A null data pointer is how PutField is told to store NULL.
    Word paid = i % 4 == 0 ? 0 : 1;
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
    t->PutField(false, 2, rec.data(), seats < 0 ? nullptr : reinterpret_cast<const Byte*>(&s));
    t->PutField(false, 3, rec.data(), reinterpret_cast<const Byte*>(email.c_str()));
    t->PutField(false, 4, rec.data(), group < 0 ? nullptr : reinterpret_cast<const Byte*>(&g));
    t->PutField(false, 5, rec.data(), i % 7 == 0 ? nullptr : reinterpret_cast<const Byte*>(&paid));
  }

  // The records the filters, the range and the deletions leave, read one by one.
  std::vector<Cardinal> Expected(const std::vector<const TFilterToken*>& trees, std::pair<int, int> range) {
    // The name out is required by ASSERT_TRUE_OR.
    std::vector<Cardinal> out;
    // Physical record numbers start at 1 and NextRecordNumber is the first unused one, so the
    // result comes out in ascending record order.
    for (Integer n = 1; n < Integer(t->Header().NextRecordNumber); ++n) {
      TRecord* r = nullptr;
      ASSERT_TRUE_OR(t->GetRecord(n, false, false, ReadForward, r) && r);
      // The bytes are copied before PutRecord hands the record back, since the pointer belongs to
      // that record. The read lock left by GetRecord is released after that, once for each record
      // read.
      std::vector<Byte> rec(r->GetRecordBufferPtr(), r->GetRecordBufferPtr() + t->RecordBufferSize());
      t->PutRecord(r);
      t->ReadUnlockDataFile();
      // A nonzero first byte marks a deleted record.
      if (rec[0] != 0) continue;
      // A pair whose first number exceeds its second, such as {1, 0}, means no range. Within a
      // range such as {1, 3}, a NULL group is outside, as it is for the index range.
      if (range.first <= range.second) {
        Integer g = 0;
        bool isNull = true;
        t->GetField(false, 4, rec.data(), reinterpret_cast<Byte*>(&g), isNull);
        if (isNull || g < range.first || g > range.second) continue;
      }
      // The trees are joined by "and". With no trees each live record in the range passes, which
      // the tests use to list the live records.
      bool pass = true;
      for (const TFilterToken* tree : trees) {
        TFilterToken result;
        EvaluateExpressionToken(
            tree, rec.data(), nullptr,
            [this](void*, const Byte* record, TFilterToken* v) {
              // The value buffer is cleared first because a short field fills only its leading
              // bytes, and what an earlier field left behind must not be compared.
              std::memset(v->Value, 0, sizeof v->Value);
              bool isNull = true;
              t->GetField(false, v->FieldNumber, record, v->Value, isNull);
              v->IsNull = isNull;
              return true;
            },
            &result, t->GetLanguageID(), t->GetSortID());
        pass = pass && result.AsWord() != 0;
      }
      if (pass) out.push_back(static_cast<Cardinal>(n));
    }
    return out;
  }
  // The records navigation meets forward, after checking that it meets the
  // same ones backward.
  std::vector<Cardinal> Navigated() {
    // Four walks are made: forward and backward through the index file, then forward and backward
    // through the table's cursor. They must agree in order as well as content before a result is
    // returned.
    TIndexFile& ix = t->IndexFile();
    std::vector<Cardinal> forward, backward;
    ix.GotoFirstRecord();
    // BOF and EOF together mean that nothing is in view; without this test the current record
    // number of an empty view would be taken for a match.
    if (!(ix.GetBOF() && ix.GetEOF())) {
      // EOF is set when a skip runs past the last record, not on reaching it, so the last record
      // is still collected. The guard ends the loop if navigation never gets there, turning a hang
      // into a failed comparison.
      for (int guard = 0; !ix.GetEOF() && guard < 10000; ++guard) {
        forward.push_back(ix.GetRecordNumber());
        ix.SkipIndexKeys(1);
      }
    }
    ix.GotoLastRecord();
    if (!(ix.GetBOF() && ix.GetEOF())) {
      for (int guard = 0; !ix.GetBOF() && guard < 10000; ++guard) {
        // Inserting at the front turns the backward walk into forward order, so it can be compared
        // directly.
        backward.insert(backward.begin(), ix.GetRecordNumber());
        ix.SkipIndexKeys(-1);
      }
    }
    EXPECT_EQ(forward, backward) << "backward navigation meets other records";
    // The table's cursor meets the same records, each way.
    std::vector<Byte> buffer(t->RecordBufferSize());
    std::vector<Cardinal> cursorForward, cursorBackward;
    // SetToBegin stands before the first record and SetToEnd after the last, so the first fetch in
    // each direction returns the outermost record.
    t->SetToBegin();
    while (t->GetNextRecord(buffer.data()) == 0 && cursorForward.size() < 10000)
      cursorForward.push_back(static_cast<Cardinal>(t->GetPhysicalRecordNumber()));
    t->SetToEnd();
    while (t->GetPriorRecord(buffer.data()) == 0 && cursorBackward.size() < 10000)
      cursorBackward.insert(cursorBackward.begin(), static_cast<Cardinal>(t->GetPhysicalRecordNumber()));
    EXPECT_EQ(cursorForward, forward) << "the cursor walks other records";
    EXPECT_EQ(cursorBackward, forward) << "the cursor walks other records backward";
    // Physical order already ascends by record number and is returned as walked, so a wrong order
    // shows up in the caller. Key order is sorted to match the order of Expected; there the
    // callers check which records are met, not their key sequence.
    if (ix.IsPhysicalOrder()) return forward;
    std::sort(forward.begin(), forward.end());
    return forward;
  }

  // A range over the groups lo..hi on the group index (key 2).
  void SetGroupRange(int lo, int hi) {
    // The group index must already be current, because the key values and the key length below are
    // taken from the current index.
    TIndexFile& ix = t->IndexFile();
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    std::vector<Byte> begin(MaxKeyLength, 0), end(MaxKeyLength, 0);
    // The key runs from high groups to low ones.
    Fill(rec, 0, 0, hi);
    t->GetKeyValues(rec.data(), begin.data());
    Fill(rec, 0, 0, lo);
    t->GetKeyValues(rec.data(), end.data());
    const Word length = ix.CurrentKeyLength();
    // The last four bytes of each key are forced to their extremes, so that what the made-up
    // record put there cannot cut off entries of the outer groups. In a descending key the high
    // bytes come first: for groups 1 to 3 the range begins at 3 followed by FF bytes and ends at 1
    // followed by zeros.
    std::fill(begin.begin() + length - 4, begin.begin() + length, 0xFF);
    std::fill(end.begin() + length - 4, end.begin() + length, 0x00);
    ix.SetBeginRange(begin.data());
    ix.SetEndRange(end.data());
    // Both bounds must be in place before the range is activated, and the view is refreshed last
    // so that it is worked out under the new range.
    ix.ActivateRange();
    t->RefreshRangeAndFilters();
  }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the table
  // whose files it holds.
  testsupport::TempDir dir;
  std::unique_ptr<dbtest::TMemDataSet> ds;
  std::unique_ptr<TDataFile> t;
  int shown = 0;
};

// Turns the same filter bytes that AddFilter receives into a tree for Expected, so both sides
// start from one parse. Names are matched without regard to case, and a name the table lacks
// yields null.
TokenPtr TreeOf(TDataFile& t, const std::vector<Byte>& b) {
  return ConvertFilterToTokens(b.data(), b.size(), [&t](const std::string& name) -> const TFieldDefinition* {
    for (const TFieldDefinition& f : t.PhysicalFields())
      if (SameText(f.Name, name)) return &f;
    return nullptr;
  });
}

// Builds a random condition by recursion. A leaf is chosen at depth 0, and one time in three above
// that, so depth 2 gives at most four comparisons. The text is built from fields of the Guests
// table.
std::string GeneratedText(std::mt19937& rng, int depth) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
  if (depth == 0 || pick(0, 2) == 0) {
    // Case 5 has no label and falls to the default, a plain comparison on Name.
    switch (pick(0, 6)) {
      case 0:
        // Stored groups run from 0 to 4 or are NULL, so -1 tests a constant below each stored
        // value.
        return std::string("Group ") + ops[pick(0, 5)] + " " + std::to_string(pick(-1, 4));
      case 1:
        return std::string("Seats ") + ops[pick(0, 5)] + " '" + std::to_string(pick(-1, 5)) + "'";
      case 2:
        // The trailing asterisk asks for a partial compare: 'guest 1*' takes in guest 1, guest 10
        // and guest 11, but Guest 12 just when case is ignored.
        return std::string("Name ") + (pick(0, 1) ? "=" : "<>") + " 'guest " + std::to_string(pick(1, 9)) + "*'";
      case 3:
        return std::string("Email ") + ops[pick(0, 5)] + " 'g" + std::to_string(pick(1, 60)) + "@x'";
      case 4:
        // Comparisons with NULL are generated separately, since Seats and Group really hold NULLs
        // and an index must find or skip them as reading does.
        return std::string(pick(0, 1) ? "Group" : "Seats") + (pick(0, 1) ? " = NULL" : " <> NULL");
      case 6: {
        static const char* const b[] = {"Paid", "not Paid", "Paid = 'false'", "Paid <> 'true'", "Paid = NULL"};
        return b[pick(0, 4)];
      }
      default:
        return std::string("Name ") + ops[pick(0, 5)] + " 'guest " + std::to_string(pick(1, 60)) + "'";
    }
  }
  // A connective uses up one level of depth, which is what ends the recursion.
  switch (pick(0, 2)) {
    case 0:
      return "(" + GeneratedText(rng, depth - 1) + ") and (" + GeneratedText(rng, depth - 1) + ")";
    case 1:
      return "(" + GeneratedText(rng, depth - 1) + ") or (" + GeneratedText(rng, depth - 1) + ")";
    default:
      return "not (" + GeneratedText(rng, depth - 1) + ")";
  }
}

// Each round picks an order and perhaps a range, adds a random filter and compares navigation and
// count with Expected. It then appends, changes and deletes a record while the filter is active
// and compares again. The table lives through all rounds, so later rounds run on what earlier ones
// left.
TEST_F(TableFilters, NavigationAndCountsFollowTheFiltersAsTheTableChanges) {
  // The seed is fixed so that a run can be repeated. The distribution's results depend on the
  // standard library, which is why the generated text is put in the failure message.
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int next = 1;
  for (; next <= 80; ++next) Append(next, pick(-1, 5), pick(-1, 4));
  for (int round = 0; round < 60; ++round) {
    // The order: name, e-mail, group (with or without a range), paid, name in
    // any case, or physical.
    const int order = round % 6;
    // A range left by an earlier round was built from group keys, so it is cancelled before
    // another index becomes current.
    t->IndexFile().CancelRange();
    t->IndexFile().SetKeyIndex(order == 5 ? PhysicalOrderKey : static_cast<Byte>(order));
    // Starts as "no range", since 1 is above 0, and stays so unless the group order draws one.
    std::pair<int, int> range{1, 0};
    if (order == 2 && pick(0, 1)) {
      const int lo = pick(0, 2);
      // The upper bound is drawn from lo upward, so the pair is never reversed and cannot be
      // mistaken for "no range".
      range = {lo, pick(lo, 4)};
      SetGroupRange(range.first, range.second);
    }
    t->RefreshRangeAndFilters();
    const std::string text = GeneratedText(rng, 2);
    TFilterOptions options;
    if (pick(0, 2) == 0) options.Include(TFilterOption::foCaseInsensitive);
    std::vector<Byte> b = Buffer(text, options);
    // The tree comes from the very bytes given to AddFilter, options included, so a difference in
    // results cannot come from parsing the text twice.
    TokenPtr tree = TreeOf(*t, b);
    TFilter* h = nullptr;
    ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
    ASSERT_EQ(t->ActivateFilter(h), 0);
    const std::string context = "round " + std::to_string(round) + " order " + std::to_string(order) + ": " + text;
    std::vector<Cardinal> expected = Expected({tree.get()}, range);
    EXPECT_EQ(Navigated(), expected) << context;
    // The count is checked apart from the walk because the index file reports it without being
    // walked.
    EXPECT_EQ(t->IndexFile().GetRecordCount(), expected.size()) << context;
    // Changes: one append, one change, one delete.
    Append(next++, pick(-1, 5), pick(-1, 4));
    // Live records are listed without filter or range, so the record changed next may be hidden by
    // the filter. This covers records that enter the view as well as those that leave it.
    std::vector<Cardinal> live = Expected({}, {1, 0});
    GoTo(*t, static_cast<Integer>(live[static_cast<size_t>(pick(0, int(live.size()) - 1))]), false);
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    // Numbers from 1000 to 1059 cannot collide with the appended guests, which reach 140, so the
    // unique keys on name and e-mail accept the change.
    Fill(rec, 1000 + round, pick(-1, 5), pick(-1, 4));
    t->ModifyRecord(rec.data(), false, true);
    // The list is read again after the change; the record deleted may be the one just modified.
    // One append and one deletion a round keep the table at 80 live records.
    live = Expected({}, {1, 0});
    GoTo(*t, static_cast<Integer>(live[static_cast<size_t>(pick(0, int(live.size()) - 1))]), false);
    t->DeleteRecord(true);
    expected = Expected({tree.get()}, range);
    EXPECT_EQ(Navigated(), expected) << context << " after changes";
    EXPECT_EQ(t->IndexFile().GetRecordCount(), expected.size()) << context << " after changes";
    // The next round must start unfiltered, because filters active together would all restrict the
    // view.
    ASSERT_EQ(t->DropFilter(h), 0);
  }
}

// A filter no index serves reads the records in runs from the file; inside
// a transaction the changed and deleted records are still only cached, and
// the filter sees them as the table does.
TEST_F(TableFilters, AScanningFilterSeesTheChangesOfATransaction) {
  for (int i = 1; i <= 40; ++i) Append(i, i % 4, i % 3);
  // In physical order the record numbers below are also the order of the walk.
  t->IndexFile().SetKeyIndex(PhysicalOrderKey);
  t->StartTransaction();
  std::vector<Byte> rec(t->RecordBufferSize(), 0);
  GoTo(*t, 5, false);
  Fill(rec, 5, 3, 0);  // seats 1 -> 3
  t->ModifyRecord(rec.data(), false, true);
  // Takes record number 41, as 40 records exist and none has been deleted yet.
  Append(41, 3, 0);
  GoTo(*t, 7, false);  // seats 3, deleted
  t->DeleteRecord(true);
  std::vector<Byte> b = Buffer("Seats = 3");
  TFilter* h = nullptr;
  ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
  ASSERT_EQ(t->ActivateFilter(h), 0);
  // Seats has no key, so no index can help. This check makes sure that the scanning path is the
  // one under test.
  EXPECT_EQ(h->OptimizeLevel, olNone);
  // Seats is i % 4, so 3, 7, 11 and so on to 39 match at first. Record 5 joins by its change and
  // 41 by the append, and 7 drops out by its deletion.
  const std::vector<Cardinal> expected = {3, 5, 11, 15, 19, 23, 27, 31, 35, 39, 41};
  EXPECT_EQ(Navigated(), expected);
  t->CommitTransaction();
  // After the commit the filter is worked out again, and the same records must come back.
  t->RefreshRangeAndFilters();
  EXPECT_EQ(Navigated(), expected);
}

// Once the table's file is mapped, a scan tests the records in place there;
// a record this process changed and has not written yet (cached, inside a
// transaction or in a table open exclusively) is still tested as the table
// sees it.
TEST_F(TableFilters, AFilterReadingTheMappedFileSeesCachedChanges) {
  for (int i = 1; i <= 400; ++i) Append(i, i % 4, i % 3);
  t.reset();
  // The first handle was closed above because this one opens the table exclusively, which is what
  // leaves changes unwritten outside a transaction too.
  t = OpenTable(dir.file("Guests"), true);
  t->IndexFile().SetKeyIndex(PhysicalOrderKey);
  std::vector<Byte> b = Buffer("Seats = 3");
  TokenPtr tree = TreeOf(*t, b);
  TFilter* h = nullptr;
  ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
  // Enough scans that the file is mapped from here on.
  ASSERT_EQ(t->ActivateFilter(h), 0);
  // Setting the same condition again on an active filter makes it scan anew, while the handle
  // stays valid.
  for (int i = 0; i < 150; ++i) ASSERT_EQ(t->ResetFilter(b.data(), b.size(), nullptr, h), 0);
  // The filter is off while records change, so switching it on below starts a new scan with the
  // changes already cached.
  ASSERT_EQ(t->DeactivateFilter(h), 0);
  for (const bool transaction : {true, false}) {
    SCOPED_TRACE(transaction ? "in a transaction" : "outside a transaction");
    if (transaction) t->StartTransaction();
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    // Each pass uses records of its own, since the first pass's changes are committed. 201 and 205
    // leave remainder 1 when divided by 4, and 203 and 207 leave 3, so one record enters "Seats =
    // 3" and one leaves.
    const int changed = transaction ? 201 : 205;  // seats 1 -> 3
    GoTo(*t, changed, false);
    Fill(rec, changed, 3, 0);
    t->ModifyRecord(rec.data(), false, true);
    GoTo(*t, transaction ? 203 : 207, false);  // seats 3, deleted
    t->DeleteRecord(true);
    ASSERT_EQ(t->ActivateFilter(h), 0);
    // The walk is taken before the commit, while the changes are still cached; comparing it
    // afterwards does not weaken the check.
    const std::vector<Cardinal> seen = Navigated();
    if (transaction) t->CommitTransaction();
    EXPECT_EQ(seen, Expected({tree.get()}, {1, 0}));
    // The changed record is looked for by number too, in case reading by hand missed the change in
    // the same way as the filter.
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), Cardinal(changed)) != seen.end());
    ASSERT_EQ(t->DeactivateFilter(h), 0);
  }
}

// A filtered walk through the table's cursor returns, record for record and
// byte for byte, what a walk without the filter returns once the filter is
// applied to it by hand: in key and physical order, each way, over more
// records than one read ahead takes (so that records of the last walk are
// still cached when the filter is switched on again), and after another
// handle changed records this one has cached. Each case runs two rounds of
// switching the filter off and on and walking.
TEST_F(TableFilters, AFilteredWalkReturnsWhatAPlainWalkFilteredByHandReturns) {
  constexpr int Guests = 700;
  // Seats i % 4, except the last guest's 5.
  for (int i = 1; i <= Guests; ++i) Append(i, i == Guests ? 5 : i % 4, i % 3);
  const std::string base = dir.file("Guests");
  // The table is reopened so that t and other are two handles on the same files, each with records
  // cached on its own.
  t.reset();
  t = OpenTable(base);
  auto other = OpenTable(base);

  struct Step {
    Cardinal record;
    std::vector<Byte> bytes;
    // Steps are equal when both the record number and the whole record buffer agree.
    bool operator==(const Step&) const = default;
  };
  auto walk = [&](bool forward) {
    std::vector<Step> out;
    std::vector<Byte> buffer(t->RecordBufferSize());
    if (forward) t->SetToBegin();
    else t->SetToEnd();
    // The cursor must not leave a read lock behind, neither after positioning nor between fetches
    // nor at the end; it would keep the other handle from writing.
    EXPECT_FALSE(t->ReadLocked());
    // Stops after one step more than there are guests, so a walk that repeats records ends and
    // shows up as too long.
    while ((forward ? t->GetNextRecord(buffer.data()) : t->GetPriorRecord(buffer.data())) == 0 && out.size() <= Guests) {
      EXPECT_FALSE(t->ReadLocked());
      out.push_back({static_cast<Cardinal>(t->GetPhysicalRecordNumber()), buffer});
    }
    EXPECT_FALSE(t->ReadLocked());
    return out;
  };
  auto records = [](const std::vector<Step>& steps) {
    std::vector<Cardinal> out;
    for (const Step& s : steps) out.push_back(s.record);
    return out;
  };
  // Judges the bytes a plain walk returned rather than reading the record again, so the comparison
  // by hand rests on what the cursor delivered.
  auto passes = [&](const TFilterToken* tree, const std::vector<Byte>& record) {
    TFilterToken result;
    EvaluateExpressionToken(
        tree, record.data(), nullptr,
        [&](void*, const Byte* rec, TFilterToken* v) {
          std::memset(v->Value, 0, sizeof v->Value);
          bool isNull = true;
          t->GetField(false, v->FieldNumber, rec, v->Value, isNull);
          v->IsNull = isNull;
          return true;
        },
        &result, t->GetLanguageID(), t->GetSortID());
    return result.AsWord() != 0;
  };
  // Another handle moves a record of the last walk (cached here) out of
  // "Seats = 3" and a record before it in, keeping their keys.
  auto changeElsewhere = [&](const std::vector<Step>& filtered) {
    ASSERT_FALSE(filtered.empty());
    // The last record of the filtered walk was read most recently, so it is the one most likely
    // still cached in t.
    const Integer leaving = static_cast<Integer>(filtered.back().record);
    // The neighbour is the record before, or the one after when the leaving record is number 1.
    // For example, 399 leaves with one seat and 398 enters with three.
    const Integer entering = leaving > 1 ? leaving - 1 : leaving + 1;
    for (auto [n, seats] : {std::pair{leaving, 1}, std::pair{entering, 3}}) {
      GoTo(*other, n, false);
      std::vector<Byte> rec(t->RecordBufferSize(), 0);
      // Name, e-mail, paid and group come out as first appended, so Seats alone differs and no
      // index entry moves. A cached copy in t therefore cannot be noticed as stale from its key.
      Fill(rec, n, seats, n % 3);
      other->ModifyRecord(rec.data(), false, true);
    }
  };

  // States how many records a case should select, so that a condition which no longer fits the
  // data fails the test instead of passing on two equal but meaningless lists.
  enum class Matches { Some, None, All, LastOnly };
  struct Case {
    const char* what;
    const char* filter;
    Byte key;
    bool forward;
    Matches matches;
    bool changedElsewhere;
  };
  // The columns are the description, the filter, the key number, the direction, the expected share
  // of matches, and whether another handle changes records between the two rounds.
  const Case cases[] = {
      {"primary key, forward", "Seats = 3", 0, true, Matches::Some, false},
      {"primary key, backward", "Seats = 3", 0, false, Matches::Some, false},
      {"secondary key, forward", "Seats = 3", 2, true, Matches::Some, false},
      {"physical order, backward", "Seats = 3", PhysicalOrderKey, false, Matches::Some, false},
      {"changed elsewhere, primary key, forward", "Seats = 3", 0, true, Matches::Some, true},
      {"changed elsewhere, secondary key, backward", "Seats = 3", 2, false, Matches::Some, true},
      {"none", "Seats = 9", 0, true, Matches::None, false},
      {"all", "Seats >= 0", 2, false, Matches::All, false},
      {"the last record only, forward", "Seats = 5", PhysicalOrderKey, true, Matches::LastOnly, false},
      {"the last record only, backward", "Seats = 5", PhysicalOrderKey, false, Matches::LastOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t->SetKeyIndex(c.key);
    std::vector<Byte> b = Buffer(c.filter);
    TokenPtr tree = TreeOf(*t, b);
    TFilter* h = nullptr;
    ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
    // The second round finds records of the first still cached, and in the cases marked so it runs
    // after the change made through the other handle.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // The filter is off here, so this is the plain walk that the filtered one is measured
      // against. It is taken anew each round because the data may have changed.
      const std::vector<Step> plain = walk(c.forward);
      std::vector<Step> byHand;
      for (const Step& s : plain)
        if (passes(tree.get(), s.bytes)) byHand.push_back(s);
      switch (c.matches) {
        case Matches::Some:
          EXPECT_GT(byHand.size(), 1u);
          EXPECT_LT(byHand.size(), plain.size());
          break;
        case Matches::None: EXPECT_TRUE(byHand.empty()); break;
        case Matches::All: EXPECT_EQ(byHand.size(), plain.size()); break;
        case Matches::LastOnly:
          ASSERT_EQ(byHand.size(), 1u);
          // Guests were appended in order to an empty table, so the last one has the record number
          // 700.
          EXPECT_EQ(byHand[0].record, Cardinal(Guests));
          break;
      }
      ASSERT_EQ(t->ActivateFilter(h), 0);
      const std::vector<Step> filtered = walk(c.forward);
      // Record numbers are compared before the bytes, so a failure tells a wrong selection from
      // wrong contents.
      EXPECT_EQ(records(filtered), records(byHand));
      EXPECT_TRUE(filtered == byHand) << "a record's bytes differ";
      // The change comes while the filter is still on, and the second round must see it in both
      // the plain and the filtered walk.
      if (c.changedElsewhere && round == 1) changeElsewhere(filtered);
      ASSERT_EQ(t->DeactivateFilter(h), 0);
    }
    ASSERT_EQ(t->DropFilter(h), 0);
  }
}

// Follows one filter through its life: active, inactive, active again with a new condition, and
// dropped, with the record count telling at each stage whether the view was restored.
TEST_F(TableFilters, DroppingTheLastFilterShowsEveryRecordAgain) {
  for (int i = 1; i <= 10; ++i) Append(i, i % 4, i % 3);
  t->IndexFile().SetKeyIndex(2);
  std::vector<Byte> b = Buffer("Group = 1");
  TFilter* h = nullptr;
  ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
  ASSERT_EQ(t->ActivateFilter(h), 0);
  EXPECT_TRUE(t->GetFiltersInEffect());
  // Group is i % 3, so guests 1, 4, 7 and 10 match.
  EXPECT_EQ(t->IndexFile().GetRecordCount(), 4u);
  // The condition is one comparison on the field of key 2, so the index can answer it completely.
  EXPECT_EQ(t->GetFilterOptimizeLevel(), olFull);
  ASSERT_EQ(t->DeactivateFilter(h), 0);
  EXPECT_FALSE(t->GetFiltersInEffect());
  EXPECT_EQ(t->IndexFile().GetRecordCount(), 10u);
  ASSERT_EQ(t->ActivateFilter(h), 0);
  std::vector<Byte> other = Buffer("Group = 2");
  // Replaces the condition of an active filter in place; the view must follow without another
  // activation, now showing the groups with remainder 2.
  ASSERT_EQ(t->ResetFilter(other.data(), other.size(), nullptr, h), 0);
  EXPECT_EQ(Navigated(), (std::vector<Cardinal>{2, 5, 8}));
  // A null handle drops the filters as a whole, so the old handle must be refused afterwards.
  ASSERT_EQ(t->DropFilter(nullptr), 0);
  EXPECT_EQ(t->IndexFile().GetRecordCount(), 10u);
  EXPECT_EQ(t->DropFilter(h), erInvalidFilterHandle);
}

// A filter dropped, or switched off, without ever having been switched on
// leaves every record in view, in physical order as in key order.
TEST_F(TableFilters, AFilterNeverSwitchedOnLeavesEveryRecordInViewWhenItGoes) {
  for (int i = 1; i <= 8; ++i) Append(i, i % 4, i % 3);
  const std::vector<Cardinal> all = {1, 2, 3, 4, 5, 6, 7, 8};
  for (Byte order : {PhysicalOrderKey, Byte{2}}) {
    for (bool drop : {true, false}) {
      SCOPED_TRACE(std::string(order == PhysicalOrderKey ? "physical order" : "key order") +
                   (drop ? ", dropped" : ", switched off"));
      t->IndexFile().SetKeyIndex(order);
      std::vector<Byte> b = Buffer("Group = 1");
      TFilter* h = nullptr;
      ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
      // Both calls must succeed on a filter that was added but never activated.
      ASSERT_EQ(drop ? t->DropFilter(h) : t->DeactivateFilter(h), 0);
      std::vector<Cardinal> seen = Navigated();
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, all);
      EXPECT_EQ(t->IndexFile().GetRecordCount(), all.size());
      // Switching a filter off leaves it attached, so it is dropped here to keep it out of the
      // next combination.
      if (!drop) {
        ASSERT_EQ(t->DropFilter(h), 0);
      }
    }
  }
}

// The filter has no bytes and no tree, just a function called with the record's buffer; a nonzero
// result keeps the record.
TEST_F(TableFilters, ARecordCallbackFiltersThroughTheTable) {
  for (int i = 1; i <= 12; ++i) Append(i, i % 4, i % 3);
  t->IndexFile().SetKeyIndex(PhysicalOrderKey);
  TFilter* h = nullptr;
  ASSERT_EQ(t->AddFilter(nullptr, nullptr, 0, nullptr, false,
                         [this](void*, const Byte* record, Integer) -> Word {
                           SmallInt seats = 0;
                           bool isNull = true;
                           t->GetField(false, 2, record, reinterpret_cast<Byte*>(&seats), isNull);
                           // The exception is thrown into the engine on purpose, to see how a
                           // failing callback affects the record and the error report.
                           if (seats == 3) throw EDatabaseError("no threes");
                           return seats == 0;
                         },
                         false, h),
            0);
  ASSERT_EQ(t->ActivateFilter(h), 0);
  // Seats 0 at 4, 8, 12; the handler fails for 3, 7, 11, which stay visible.
  EXPECT_EQ(Navigated(), (std::vector<Cardinal>{3, 4, 7, 8, 11, 12}));
  // Three records fail, and Navigated makes several walks over them, yet the error is reported
  // once and not for each record.
  EXPECT_EQ(shown, 1);
}

// A checked tree of a SQL condition over the table's fields.
TokenPtr SqlTree(TDataFile& t, const std::string& text) {
  // NextToken loads the first token before parsing starts. The verify step then calls back for
  // each field name, so that the tree carries the table's field number, type and storage size,
  // which evaluation relies on; an unknown name returns false.
  TExpressionParser parser;
  parser.SetExpression(text);
  parser.NextToken();
  TokenPtr tree(parser.ParseExpression1(TParseOptions{pmAllowExtPredicates}, "test"));
  VerifyExpressionToken(erSQLCode, "test", tree.get(), nullptr, [&t](void*, TFilterToken* token) {
    for (const TFieldDefinition& f : t.PhysicalFields())
      if (SameText(f.Name, token->FieldName)) {
        token->FieldNumber = f.FieldNumber;
        token->DataType = f.FieldType;
        token->Size = static_cast<Byte>(f.StorageSize);
        return true;
      }
    return false;
  });
  return tree;
}

// Under a table language, upper case is the language's: UPPER(Name) never
// equals a text that still holds a small letter of that language, with or
// without the case-insensitive index on Name.
TEST_F(TableFilters, UpperOfAFieldFollowsTheTablesLanguageThroughTheIndex) {
  t.reset();
  CreateTable(dir.file("Accents"), 0x0409);
  t = OpenTable(dir.file("Accents"));
  // The bytes are single-byte e-acute letters, small E9 and capital C9. Records 1 and 2 differ in
  // case alone, 3 has no accents, and 4 has the same letters followed by " 2".
  const char* const names[] = {"\xE9t\xE9", "\xC9T\xC9", "ete", "\xC9t\xE9 2"};
  for (int i = 0; i < 4; ++i) {
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    t->InitRecord(rec.data());
    std::string email = "e" + std::to_string(i);
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(names[i]));
    // The e-mail has a unique key, so each record needs its own.
    t->PutField(false, 3, rec.data(), reinterpret_cast<const Byte*>(email.c_str()));
    t->AppendRecord(rec.data());
  }
  // Upper-casing makes records 1 and 2 equal and leaves 4 longer and therefore greater. A constant
  // with a small accented letter matches nothing, but in the IN list 'ETE' still finds record 3.
  struct Case {
    const char* sql;
    std::vector<Cardinal> visible;
  } cases[] = {{"UPPER(Name) = '\xC9T\xC9'", {1, 2}},
               {"UPPER(Name) = '\xE9T\xE9'", {}},
               {"UPPER(Name) IN ('\xE9T\xE9', 'ETE')", {3}},
               {"UPPER(Name) > '\xC9T\xC9'", {4}}};
  for (const Case& c : cases) {
    TokenPtr tree = SqlTree(*t, c.sql);
    // The evaluator is first held to a list written by hand, so a mistake in it cannot be taken
    // for the expected result of the filter.
    ASSERT_EQ(Expected({tree.get()}, {1, 0}), c.visible) << c.sql;
    TFilter* h = nullptr;
    // The condition is parsed a second time because release gives up ownership of that tree to the
    // filter, while the first tree stays with the test.
    ASSERT_EQ(t->AddFilter(nullptr, nullptr, 0, SqlTree(*t, c.sql).release(), true, nullptr, false, h), 0);
    ASSERT_EQ(t->ActivateFilter(h), 0);
    EXPECT_EQ(Navigated(), c.visible) << c.sql;
    ASSERT_EQ(t->DropFilter(h), 0);
  }
}

// Every key form a filter constant is prepared in: dates, times, time
// stamps, BCD, unsigned and signed 16-bit integers and floats, each with an
// index of its own (some descending), compared through the index and by
// reading alike, with NULLs, deleted records and every order.
TEST_F(TableFilters, EveryFieldTypeIsFoundThroughItsIndexAsByReading) {
  t.reset();
  {
    std::vector<TFieldDefinition> fields;
    auto add = [&](Word n, const char* name, Byte type, Byte decimals = 0) {
      TFieldDefinition f;
      f.FieldNumber = n;
      f.Name = name;
      f.FieldType = type;
      f.DeclaredDecimals = decimals;
      fields.push_back(f);
    };
    add(1, "ID", etInt32);
    add(2, "Day", etDate);
    add(3, "At", etTime);
    add(4, "Stamp", etTimeStamp);
    add(5, "Price", etBCD, 2);
    add(6, "W", etUInt16);
    add(7, "Amount", etFloat);
    add(8, "Small", etInt16);
    std::vector<TKeyDefinition> keys(8);
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
    const char* const names[] = {"", "ByDay", "ByAt", "ByStamp", "ByPrice", "ByW", "ByAmount", "BySmall"};
    for (Word k = 1; k < 8; ++k) {
      keys[k].Name = names[k];
      // Key k covers field k + 1, so key 1 is on Day and key 7 on Small.
      keys[k].FieldNumbers[0] = static_cast<Word>(k + 1);
      // True for 2 and 5, the keys on At and W; Price is set separately below. Both directions are
      // covered this way, as a constant has to be turned into key form differently for each.
      keys[k].Descending = k % 3 == 2 ? 1 : 0;  // At, W
    }
    keys[4].Descending = 1;  // Price
    TDataFile create;
    create.SetFileName(dir.file("Typed"));
    create.SetExclusive(true);
    create.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
  }
  t = OpenTable(dir.file("Typed"));
  // Gives the parser the field types, so that a quoted constant is read as a date, a time or a
  // number to suit its field.
  dbtest::TMemDataSet typed({{"ID", ftInteger}, {"Day", ftDate}, {"At", ftTime}, {"Stamp", ftDateTime},
                             {"Price", ftBCD, 2}, {"W", ftWord}, {"Amount", ftFloat}, {"Small", ftSmallint}});
  typed.Open();

  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Integer jan1 = DateTimeToTimeStamp(EncodeDate(2024, 1, 1)).Date;
  auto dayText = [](int d) { return "1/" + std::to_string(d) + "/2024"; };
  // Counts half hours from eight in the morning: 0 gives 8:00:00 AM, 9 gives 12:30:00 PM and 10
  // gives 1:00:00 PM.
  auto timeText = [](int halfHours) {
    const int h = 8 + halfHours / 2;
    return std::to_string(h > 12 ? h - 12 : h) + (halfHours % 2 ? ":30:00" : ":00:00") + (h >= 12 ? " PM" : " AM");
  };
  auto priceText = [](int quarters) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", quarters / 4.0);
    return std::string(buf);
  };
  // The value 65535 would turn into -1 if a 16-bit key were compared as signed, which would put it
  // before 0.
  const int words[] = {0, 1, 2, 5, 65535};
  for (int i = 1; i <= 90; ++i) {
    std::vector<Byte> rec(t->RecordBufferSize(), 0);
    t->InitRecord(rec.data());
    auto put = [&](Word field, const void* value) {
      // About 15 values in 100 become NULL. The ID is written without this, being the primary key.
      t->PutField(false, field, rec.data(), pick(1, 100) <= 15 ? nullptr : static_cast<const Byte*>(value));
    };
    // Times are milliseconds since midnight, on the same half-hour steps as timeText, so "=" can
    // really hit stored values.
    Integer id = i, day = jan1 + pick(0, 9), at = (8 * 60 + 30 * pick(0, 9)) * 60000;
    // A time stamp counts milliseconds, with 86400000 to the day. Half hours 16 to 26 are 8:00 AM
    // to 1:00 PM, the times the constants below can name.
    double stamp = double(jan1 + pick(0, 3)) * 86400000.0 + 1800000.0 * pick(16, 26);
    // Currency is held in ten-thousandths, so 2500 is a quarter: prices run from -2.50 to 3.00.
    // The constants go one step further at either end.
    Comp price = CurrToComp(Currency::FromRaw(Int64(pick(-10, 12)) * 2500), 2);
    Word w = static_cast<Word>(words[pick(0, 4)]);
    double amount = pick(-3, 6) / 2.0;
    SmallInt small = static_cast<SmallInt>(pick(-3, 3));
    t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(&id));
    put(2, &day);
    put(3, &at);
    put(4, &stamp);
    put(5, &price);
    put(6, &w);
    put(7, &amount);
    put(8, &small);
    t->AppendRecord(rec.data());
  }
  // Deleted records no longer count for the filter, whichever index is used; 78 of the 90 stay.
  for (int i = 0; i < 12; ++i) {
    std::vector<Cardinal> live = Expected({}, {1, 0});
    GoTo(*t, static_cast<Integer>(live[static_cast<size_t>(pick(0, int(live.size()) - 1))]), false);
    t->DeleteRecord(true);
  }

  static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
  auto atom = [&]() -> std::string {
    const std::string op = ops[pick(0, 5)];
    switch (pick(0, 7)) {
      case 0:
        return "Day " + op + " '" + dayText(pick(1, 11)) + "'";
      case 1:
        return "At " + op + " '" + timeText(pick(0, 9)) + "'";
      case 2:
        return "Stamp " + op + " '" + dayText(pick(1, 4)) + " " + timeText(pick(0, 10)) + "'";
      case 3:
        return "Price " + op + " '" + priceText(pick(-11, 13)) + "'";
      case 4:
        return "W " + op + " '" + std::to_string(words[pick(0, 4)]) + "'";
      case 5:
        // Division truncates toward zero, so -4 gives -2.5, -1 gives 0.5 and 7 gives 3.5. The
        // constants thus go beyond the stored amounts of -1.5 to 3.0.
        return "Amount " + op + " " + std::to_string(pick(-4, 7) / 2) + ".5";
      case 6:
        return "Small " + op + " " + std::to_string(pick(-4, 4));
      default: {
        static const char* const f[] = {"Day", "At", "Stamp", "Price", "W", "Amount", "Small"};
        return std::string(f[pick(0, 6)]) + (pick(0, 1) ? " = NULL" : " <> NULL");
      }
    }
  };
  // The order of navigation is drawn apart from the fields in the condition, so the index that
  // finds the records is often not the one being walked.
  for (int round = 0; round < 80; ++round) {
    std::string text = atom();
    if (pick(0, 2) == 0) text = "(" + text + ") " + (pick(0, 1) ? "and" : "or") + " (" + atom() + ")";
    if (pick(0, 4) == 0) text = "not (" + text + ")";
    const int order = pick(0, 8);
    t->IndexFile().SetKeyIndex(order == 8 ? PhysicalOrderKey : static_cast<Byte>(order));
    t->RefreshRangeAndFilters();
    std::vector<Byte> b;
    {
      TFormatSettingsScope settings(UsEnglishFormatSettings());
      b = TExprParser(&typed, text, {}).FilterData();
    }
    TokenPtr tree = TreeOf(*t, b);
    TFilter* h = nullptr;
    ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
    ASSERT_EQ(t->ActivateFilter(h), 0);
    const std::vector<Cardinal> expected = Expected({tree.get()}, {1, 0});
    EXPECT_EQ(Navigated(), expected) << "order " << order << ": " << text;
    EXPECT_EQ(t->IndexFile().GetRecordCount(), expected.size()) << "order " << order << ": " << text;
    ASSERT_EQ(t->DropFilter(h), 0);
  }
}

// Conditions on fields no index serves are tested record by record against
// the stored bytes; the records shown are those the evaluator selects, for
// every field type with NULLs, texts under the case-insensitive option,
// partial compares and trailing blanks, and a table language whose
// collation is not the bytes' order.
TEST_F(TableFilters, ConditionsReadFromTheRecordsMatchTheEvaluator) {
  // The names differ by case, trailing blanks, accents, hyphens or a cut-off end. "Riverton Hts N"
  // has 14 characters and fills the field completely. The literal with \xDF is split because the
  // following e would be read as another hex digit.
  const char* const cities[] = {"Riverton", "riverton", "River", "Riverton Hts", "Riverton  ", "\xC4pfel",
                                "\xE4pfel",  "Stra\xDF" "e", "Strasse",  "a-b",           "ab",          "Z",
                                "zz",       "", "Springfield", "Riverto", "Riverton Hts N"};
  // The sql flag sends a text through SqlTree instead of the filter parser; the two options after
  // it apply to the filter parser alone.
  struct Case {
    const char* text;
    bool sql = false;
    bool caseInsensitive = false;
    bool noPartial = false;
  } cases[] = {
      {"City = 'Riverton'"},  {"City <> 'Riverton'"},   {"City < 'Riverton'"},     {"City >= 'riverton'"},
      {"City > '\xE4pfel'"},  {"City <= 'Strasse'"},    {"City = 'Riverton  '"},   {"City = 'River*'"},
      {"City <> 'River*'"},   {"City = 'River*'", false, false, true},             {"City = 'riverton'", false, true},
      {"City = 'RIVER*'", false, true},                 {"City <> '\xC4PFEL'", false, true},
      {"City = NULL"},        {"City <> NULL"},         {"City = ''"},             {"City > ''"},
      {"Seats > 2"},          {"Seats = '3'"},          {"Seats <> -1"},           {"Rank <= 1"},
      {"W >= 2"},             {"W = 65535"},            {"Paid = 'true'"},         {"Paid <> 'false'"},
      {"Paid = NULL"},        {"Score > 0.5"},          {"Score = -1.5"},          {"Price >= '1.25'"},
      {"Price < '-0.50'"},    {"Day < '1/5/2024'"},     {"Day = '1/3/2024'"},      {"At > '10:00:00 AM'"},
      {"Stamp >= '1/2/2024 11:00:00 AM'"},              {"Seats = Rank"},          {"Seats < Rank"},
      {"City = 'Riverton' and Seats > 1"},              {"not (City = 'Z' or Rank = 2)"},
      {"(City >= 'R' and City < 'S') or Price > '2.00'"},
      {"City IN ('Riverton', 'ab', 'Strasse')", true},  {"City NOT IN ('Riverton', 'Z')", true},
      {"Rank IN (1, 3)", true},                         {"City BETWEEN 'River' AND 'Riverton Hts'", true},
      {"Seats NOT BETWEEN -1 AND 2", true},             {"City LIKE 'Riv%'", true},
      {"City NOT LIKE '%e'", true},                     {"City IS NULL OR Score IS NOT NULL", true},
      {"Seats BETWEEN 1 AND 3 AND NOT (Rank = 0)", true},
      {"City = 'Riverton Hts N'"},                      {"City > 'Riverton Hts N'"},
      {"'Riverton' = City", true},                      {"'Riverton' < City", true},
  };
  // The whole list runs once on a table without a language and once on one with a language, each
  // in a file of its own.
  for (Word language : {Word(0), Word(0x0407)}) {
    t.reset();
    const std::string base = dir.file("Plain" + std::to_string(language));
    {
      std::vector<TFieldDefinition> fields;
      auto add = [&](Word n, const char* name, Byte type, Byte size = 0, Byte decimals = 0) {
        TFieldDefinition f;
        f.FieldNumber = n;
        f.Name = name;
        f.FieldType = type;
        f.DeclaredSize = size;
        f.DeclaredDecimals = decimals;
        fields.push_back(f);
      };
      add(1, "ID", etInt32);
      add(2, "City", etString, 14);
      add(3, "Seats", etInt16);
      add(4, "Rank", etInt32);
      add(5, "W", etUInt16);
      add(6, "Paid", etBoolean);
      add(7, "Score", etFloat);
      add(8, "Price", etBCD, 0, 2);
      add(9, "Day", etDate);
      add(10, "At", etTime);
      add(11, "Stamp", etTimeStamp);
      // ID is the one indexed field, and no condition mentions it, so the conditions have to be
      // tested on the records.
      std::vector<TKeyDefinition> keys(1);
      keys[0].FieldNumbers[0] = 1;
      keys[0].Unique = 1;
      TDataFile create;
      create.SetFileName(base);
      create.SetExclusive(true);
      create.CreateDataFile(language, 0, 0, 0, false, "", "", 512, fields, keys, false);
    }
    t = OpenTable(base);
    dbtest::TMemDataSet typed({{"ID", ftInteger}, {"City", ftString, 14}, {"Seats", ftSmallint},
                               {"Rank", ftInteger}, {"W", ftWord}, {"Paid", ftBoolean}, {"Score", ftFloat},
                               {"Price", ftBCD, 2}, {"Day", ftDate}, {"At", ftTime}, {"Stamp", ftDateTime}});
    typed.Open();
    // Seeded again for each language, so both tables hold the same values and differ in their
    // language alone.
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Integer jan1 = DateTimeToTimeStamp(EncodeDate(2024, 1, 1)).Date;
    for (int i = 1; i <= 64; ++i) {
      std::vector<Byte> rec(t->RecordBufferSize(), 0);
      t->InitRecord(rec.data());
      auto put = [&](Word field, const void* value) {
        t->PutField(false, field, rec.data(), pick(1, 100) <= 15 ? nullptr : static_cast<const Byte*>(value));
      };
      Integer id = i, rank = pick(-1, 3), day = jan1 + pick(0, 7), at = (8 * 60 + 30 * pick(0, 9)) * 60000;
      SmallInt seats = static_cast<SmallInt>(pick(-1, 4));
      // One record in four gets 65535, so "W >= 2" goes wrong if the field is read as signed.
      Word w = static_cast<Word>(pick(0, 3) == 0 ? 65535 : pick(0, 3)), paid = static_cast<Word>(pick(0, 1));
      double score = pick(-3, 3) / 2.0, stamp = double(jan1 + pick(0, 3)) * 86400000.0 + 1800000.0 * pick(16, 26);
      Comp price = CurrToComp(Currency::FromRaw(Int64(pick(-4, 12)) * 2500), 2);
      t->PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(&id));
      // The 64 records go through the 17 names in turn, so each name comes up three or four times
      // and usually survives the random NULLs.
      put(2, cities[i % 17]);
      put(3, &seats);
      put(4, &rank);
      put(5, &w);
      put(6, &paid);
      put(7, &score);
      put(8, &price);
      put(9, &day);
      put(10, &at);
      put(11, &stamp);
      t->AppendRecord(rec.data());
    }
    for (const Case& c : cases) {
      const std::string context = "language " + std::to_string(language) + ": " + c.text;
      TokenPtr tree;
      TFilter* h = nullptr;
      if (c.sql) {
        tree = SqlTree(*t, c.text);
        // As the filter takes over the tree it is given, a separate one is parsed for it.
        ASSERT_EQ(t->AddFilter(nullptr, nullptr, 0, SqlTree(*t, c.text).release(), true, nullptr, false, h), 0);
      } else {
        TFilterOptions options;
        if (c.caseInsensitive) options.Include(TFilterOption::foCaseInsensitive);
        if (c.noPartial) options.Include(TFilterOption::foNoPartialCompare);
        std::vector<Byte> b;
        {
          TFormatSettingsScope settings(UsEnglishFormatSettings());
          // The options are part of the parsed bytes, so the tree made from them and the filter
          // follow the same rules for case and partial compares.
          b = TExprParser(&typed, c.text, options).FilterData();
        }
        tree = TreeOf(*t, b);
        ASSERT_EQ(t->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0) << context;
      }
      ASSERT_EQ(t->ActivateFilter(h), 0) << context;
      const std::vector<Cardinal> expected = Expected({tree.get()}, {1, 0});
      EXPECT_EQ(Navigated(), expected) << context;
      EXPECT_EQ(t->IndexFile().GetRecordCount(), expected.size()) << context;
      // The table is used for the whole list of cases, so each filter must be gone before the next
      // is added.
      ASSERT_EQ(t->DropFilter(h), 0);
    }
  }
}

}  // namespace
}  // namespace tbltest
