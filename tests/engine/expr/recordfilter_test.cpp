// Record filters: generated tables and filters against a brute-force
// evaluation (index walks, complement walks and record scans alike), the
// upkeep of the bitmaps as records change, the filter list's handles and
// limits, restarts, and the callbacks' errors.
#include "engine/expr/recordfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/expr/expreval.h"
#include "engine/expr/exprparser.h"
#include "engine/expr/exprverify.h"
#include "engine/expr/filterbuffer.h"
#include "platform/rtl/formatsettings.h"
#include "tests/engine/expr/filtertable.h"

using namespace vdb;
using filtertest::MemTable;
using filtertest::Value;

namespace {

// Each test compares two lists of record numbers: Expected evaluates the condition trees record by
// record, and Visible reads the combined bitmap the filters built. Buffer and Sql turn text into
// two of the forms AddFilter accepts, a filter buffer and a token tree.
class RecordFilters : public idxtest::EngineTest {
 protected:
  void SetUp() override {
    idxtest::EngineTest::SetUp();
    ds = filtertest::FilterDataSet();
  }
  void TearDown() override {
    // Released before the base class tears down, so the data set goes away while the environment
    // it was created in still stands, the reverse of the order in SetUp.
    ds.reset();
    idxtest::EngineTest::TearDown();
  }

  // The buffer of a filter text.
  std::vector<Byte> Buffer(const std::string& text, TFilterOptions options = {}) {
    // The scope pins how dates and decimals in the text are read and has to stay open until
    // FilterData returns. Under it '1/5/2024' is the fifth of January and 3.5 uses a point.
    TFormatSettingsScope settings(UsEnglishFormatSettings());
    TExprParser parser(ds.get(), text, options);
    return parser.FilterData();
  }

  // A checked tree from a SQL condition over the table's fields.
  static TokenPtr Sql(MemTable& t, const std::string& text) {
    // Returns a new tree on each call, owned by the caller. A test that hands one tree to
    // AddFilter therefore calls this again for the tree it evaluates itself.
    TFormatSettingsScope settings(UsEnglishFormatSettings());
    TExpressionParser parser;
    parser.SetExpression(text);
    parser.NextToken();
    TokenPtr tree(parser.ParseExpression1(
        TParseOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowParameters}, "test"));
    // The parser knows names only, so this callback binds each field token to the table. Passes
    // later looks fields up by the FieldNumber stored here, and an unknown name makes the callback
    // answer false.
    VerifyExpressionToken(erSQLCode, "test", tree.get(), nullptr, [&t](void*, TFilterToken* token) {
      const TFieldDefinition* f = t.FindFilterFieldByName(token->FieldName);
      if (!f) return false;
      token->FieldNumber = f->FieldNumber;
      token->DataType = f->FieldType;
      token->Size = f->StorageSize;
      token->Decimals = f->StorageDecimals;
      return true;
    });
    return tree;
  }

  // Whether a live record passes a tree, by evaluating it directly.
  static bool Passes(MemTable& t, const TFilterToken* tree, Integer n) {
    // Evaluates the whole tree against one record, without index or bitmap, which is what makes it
    // usable as the reference. The caller checks deletion and range; neither is looked at here.
    TFilterToken result;
    EvaluateExpressionToken(
        tree, t.Record(n).data(), nullptr,
        [&t](void*, const Byte* record, TFilterToken* v) {
          // The buffer is cleared before the field is fetched, so a NULL or a value shorter than
          // the buffer leaves zeros behind it and not leftover bytes. A field that reports nothing
          // counts as NULL, because isNull starts out true.
          std::memset(v->Value, 0, sizeof v->Value);
          bool isNull = true;
          t.GetFilterField(v->FieldNumber, record, v->Value, isNull);
          v->IsNull = isNull;
          return true;
        },
        &result, 0, 0);
    return result.AsWord() != 0;
  }

  // The records that should be visible: live, in the range, passing every tree.
  static std::vector<Integer> Expected(MemTable& t, const std::vector<const TFilterToken*>& trees) {
    // Built in ascending record number, the same order Visible produces, so the two vectors can be
    // compared directly. With no trees the result is simply the live records in the range.
    std::vector<Integer> out;
    for (Integer n = 1; n <= t.GetPhysicalRecordsUsed(); ++n) {
      if (!t.Live(n) || !t.InRange(n)) continue;
      bool pass = true;
      for (const TFilterToken* tree : trees) pass = pass && Passes(t, tree, n);
      if (pass) out.push_back(n);
    }
    return out;
  }

  // The visible records walked forward through the combined bitmap, after
  // checking that walking it backward meets the same records.
  static std::vector<Integer> Visible(MemTable& t) {
    const std::vector<Byte>& b = t.filters->FilterBitmap();
    const Integer used = t.GetPhysicalRecordsUsed();
    std::vector<Integer> forward, backward;
    // Record numbers start at 1 and the search looks beyond n, so starting at 0 lets record 1 be
    // found. The call moves n to the record it found and ends the loop when there is none.
    for (Integer n = 0; GetNextRecordBitTurnedOn(b.data(), Integer(b.size()), used, n);) forward.push_back(n);
    // Mirrors the forward walk: starting one past the last used record lets that record itself be
    // found, and the n > 1 test stops where nothing can precede record 1. With 5 records used the
    // search begins at 6. Inserting at the front restores ascending order for the comparison.
    for (Integer n = used + 1; n > 1 && GetPreviousRecordBitTurnedOn(b.data(), Integer(b.size()), n);)
      backward.insert(backward.begin(), n);
    EXPECT_EQ(forward, backward) << "backward navigation meets other records";
    return forward;
  }

  // Supplies the field definitions that Buffer parses against. The records themselves live in the
  // MemTable each test creates.
  std::unique_ptr<dbtest::TMemDataSet> ds;
};

// ---- generated tables and filters ------------------------------------------------

const char* const kNames[] = {"Ann", "ann", "Bob", "bobby", "Carl", "Cy", "Zed", "B"};
// Rome and rome differ in case alone, so a case-insensitive filter can accept more records than an
// exact one. AddIndexes puts no key on this field, which leaves its conditions to the record scan
// in the generated tests.
const char* const kCities[] = {"Rome", "rome", "Oslo", "Lima"};

// Source of random rows and conditions, drawn from one engine. The order of the calls is part of
// the outcome: an extra draw anywhere shifts everything generated after it for that seed.
struct Generator {
  explicit Generator(unsigned seed) : rng(seed) {}
  // Both ends are included, and lo must not exceed hi, as the standard distribution requires.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // Draws from 1 to 100, so Chance(15) is true for the 15 values 1 to 15, Chance(0) would be false
  // and Chance(100) true on any draw.
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    // Int includes its upper end, hence N - 1: a list of eight names is indexed 0 to 7.
    return list[Int(0, int(N) - 1)];
  }
  const char* Op() {
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    return Pick(ops);
  }

  // Values stand in field order: ID, Name, Qty, Paid, Small, Day, Price, City are fields 1 to 8,
  // the numbers AddIndexes refers to. The ID is the one value that cannot become NULL.
  std::vector<Value> Row(int id) {
    // About 15 in 100 values turn into NULL. The value is drawn before this call decides, so a
    // NULL uses up the same draws as the value it replaces.
    auto maybe = [&](Value v) { return Chance(15) ? Value::Null() : v; };
    return {Value::N(id),
            maybe(Value::S(Pick(kNames))),
            maybe(Value::N(Int(-2, 8))),
            maybe(Value::N(Chance(60) ? 1 : 0)),
            maybe(Value::N(Int(-3, 3))),
            maybe(Value::N(738886 + Int(1, 10))),  // days of January 2024
            maybe(Value::N(Int(0, 6) + 0.5)),
            maybe(Value::S(Pick(kCities)))};
  }

  // A condition of the filter-text language.
  std::string TextAtom() {
    // Constants for Qty and Small reach one step past both ends of what Row stores. Qty holds -2
    // to 8 and is compared with -3 to 9, so conditions such as Qty < -3 that accept no record come
    // up as well.
    switch (Int(0, 11)) {
      case 0:
        return std::string("Name ") + Op() + " '" + Pick(kNames) + "'";
      case 1:
        // One letter followed by an asterisk, such as 'B*', asks for a comparison of the beginning
        // of the name. Both cases of the letters occur, so the result depends on the case option
        // drawn with the filter.
        return std::string("Name ") + (Chance(50) ? "=" : "<>") + " '" + std::string(1, "ABCabcZ"[Int(0, 6)]) + "*'";
      case 2:
        return std::string("Qty ") + Op() + " " + std::to_string(Int(-3, 9));
      case 3:
        // The number is written as a string here, so the constant does not have the field's type
        // and has to be converted before it can be compared.
        return std::string("Qty ") + Op() + " '" + std::to_string(Int(-1, 7)) + "'";
      case 4: {
        // Bare field, negation, string and literal forms are mixed on purpose of coverage, since
        // they do not all treat NULL alike: not Paid accepts a NULL, while Paid = false does not.
        static const char* const b[] = {"Paid", "not Paid", "Paid = 'true'", "Paid <> 'false'", "Paid = True",
                                        "Paid = NULL", "Paid <> 'true'", "Paid = false"};
        return Pick(b);
      }
      case 5:
        return std::string("Small ") + Op() + " " + std::to_string(Int(-4, 4));
      case 6:
        return std::string("Day ") + Op() + " '1/" + std::to_string(Int(1, 12)) + "/2024'";
      case 7:
        return std::string("Price ") + Op() + " " + std::to_string(Int(0, 7)) + ".5";
      case 8:
        return std::string("City ") + (Chance(50) ? "=" : "<>") + " '" + Pick(kCities) + "'";
      case 9: {
        static const char* const f[] = {"Name", "Qty", "Small", "Day", "Price", "City"};
        return std::string(Pick(f)) + (Chance(50) ? " = NULL" : " <> NULL");
      }
      case 10:
        // Compares two fields, so there is no constant an index could be searched for.
        return "Name = City";
      default:
        return std::string("ID ") + Op() + " " + std::to_string(Int(0, 60));
    }
  }
  std::string Text(int depth) {
    // Depth bounds the recursion: Text(3) combines at most eight atoms, and about a third of the
    // calls stop sooner. Operands are put in parentheses, so the tree has the shape drawn here
    // whatever the precedence of the operators.
    if (depth == 0 || Chance(35)) return TextAtom();
    switch (Int(0, 2)) {
      case 0:
        return "(" + Text(depth - 1) + ") and (" + Text(depth - 1) + ")";
      case 1:
        return "(" + Text(depth - 1) + ") or (" + Text(depth - 1) + ")";
      default:
        return "not (" + Text(depth - 1) + ")";
    }
  }

  // A condition of the SQL language (IN, BETWEEN, UPPER).
  std::string SqlAtom() {
    // The two BETWEEN bounds are drawn separately and may come out reversed, as in BETWEEN 5 AND
    // 0. Likewise an IN list may hold the same value twice, and the 9 in it lies outside the -3 to
    // 3 that Small can hold.
    switch (Int(0, 6)) {
      case 0:
        return "Qty BETWEEN " + std::to_string(Int(-2, 5)) + " AND " + std::to_string(Int(0, 8));
      case 1:
        return "Qty NOT BETWEEN " + std::to_string(Int(-2, 5)) + " AND " + std::to_string(Int(0, 8));
      case 2:
        return "Small IN (" + std::to_string(Int(-3, 3)) + ", " + std::to_string(Int(-3, 3)) + ", 9)";
      case 3:
        return "Small NOT IN (" + std::to_string(Int(-3, 3)) + ", " + std::to_string(Int(-3, 3)) + ")";
      case 4:
        // 'Bob' keeps its lower-case letters, so no upper-cased name can equal it. That covers a
        // constant which a key of upper-case values cannot be searched with.
        return std::string("UPPER(Name) ") + (Chance(50) ? "= '" : "> '") + (Chance(50) ? "ANN" : "Bob") + "'";
      case 5:
        return std::string("Paid = ") + (Chance(50) ? "TRUE" : "FALSE");
      default:
        return std::string("Qty ") + Op() + " " + std::to_string(Int(-1, 8));
    }
  }
  // Same scheme as Text, in SQL syntax; Sql(2) combines at most four atoms.
  std::string Sql(int depth) {
    if (depth == 0 || Chance(40)) return SqlAtom();
    switch (Int(0, 2)) {
      case 0:
        return "(" + Sql(depth - 1) + ") AND (" + Sql(depth - 1) + ")";
      case 1:
        return "(" + Sql(depth - 1) + ") OR (" + Sql(depth - 1) + ")";
      default:
        return "NOT (" + Sql(depth - 1) + ")";
    }
  }

  std::mt19937 rng;
};

// The indexes of a generated table; key numbers follow the order.
void AddIndexes(MemTable& t, Generator& g) {
  // Makes four random draws before any row is generated. Rows of the indexed shape therefore
  // differ from those of the other shapes for the same seed.
  t.AddKey({"ByName", {2}, g.Chance(30), false, false});
  // Name is keyed twice, differing in the fourth value, so that exact conditions and those that
  // ignore case can both be served.
  t.AddKey({"ByNameCI", {2}, false, true, false});
  t.AddKey({"ByQty", {3}, g.Chance(50), false, false});
  t.AddKey({"ByPaid", {4}, false, false, false});
  // A key of two fields led by Small. Conditions on Small can use it through its first field,
  // although Qty follows in the key.
  t.AddKey({"BySmall", {5, 3}, g.Chance(50), false, false});
  t.AddKey({"ByDay", {6}, false, false, false});
  t.AddKey({"ByPrice", {7}, g.Chance(30), false, false});
}

struct Shape {
  const char* what;
  bool primaryKey;
  bool indexes;
};

// Runs 40 seeds over three table shapes with 12 rounds of random filters each, and in every round
// compares visible records and count with the direct evaluation. The shapes lead the same kinds of
// conditions through different paths: secondary keys, primary key alone, and no key at all.
TEST_F(RecordFilters, GeneratedFiltersShowExactlyTheRecordsThatPass) {
  const Shape shapes[] = {{"indexed", true, true}, {"primary key only", true, false}, {"no primary key", false, false}};
  int complementWalks = 0, directWalks = 0, compared = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    for (const Shape& shape : shapes) {
      Generator g(seed);
      MemTable t(shape.primaryKey);
      if (shape.indexes) AddIndexes(t, g);
      const int rows = g.Int(30, 160);
      for (int i = 1; i <= rows; ++i) t.Append(g.Row(i));
      // Deletion starts once all rows are appended, so record numbers run from 1 to rows without a
      // gap and i names both the row and its record.
      for (int i = 1; i <= rows; ++i)
        if (g.Chance(15)) t.Delete(i);
      // The order and range the filters are combined with.
      if (shape.primaryKey) {
        // The upper end is included: 0 is a valid choice besides the numbers of the added keys, so
        // filters are combined with any of the table's orders.
        const Byte key = static_cast<Byte>(g.Int(0, t.index->GetKeyCount()));
        t.index->SetKeyIndex(key);
        if (g.Chance(50)) {
          // The bounds are keys of two random records, which may be deleted or the same one and
          // may come in either order. Empty and single-key ranges thus occur along with ordinary
          // ones.
          Integer a = g.Int(1, rows), b = g.Int(1, rows);
          std::vector<Byte> begin = t.KeyOf(t.Record(a), key), end = t.KeyOf(t.Record(b), key);
          if (g.Chance(50)) std::swap(begin, end);
          t.SetRange(begin, end);
        }
      } else {
        t.index->SetKeyIndex(0);
      }
      // Has to follow the choice of order, because whether bitmaps are needed without an active
      // filter depends on it: a table read in physical order needs them to skip deleted records.
      t.filters->CheckForActiveFilters();
      for (int round = 0; round < 12; ++round) {
        std::vector<TokenPtr> trees;
        std::vector<TFilter*> handles;
        std::string described;
        // One round in four has two filters active together, and a record must then pass both
        // trees.
        const int count = g.Chance(25) ? 2 : 1;
        for (int i = 0; i < count; ++i) {
          TFilter* h = nullptr;
          if (g.Chance(70)) {
            TFilterOptions options;
            if (g.Chance(30)) options.Include(TFilterOption::foCaseInsensitive);
            if (g.Chance(20)) options.Include(TFilterOption::foNoPartialCompare);
            const std::string text = g.Text(3);
            described += "[" + text + "] ";
            std::vector<Byte> b = Buffer(text, options);
            // The reference tree is converted from the very buffer the filter receives. Parsing is
            // thus common to both sides, and what the comparison tests is which records get
            // selected.
            trees.push_back(ConvertFilterToTokens(b.data(), b.size(), [&t](const std::string& name) {
              return t.FindFilterFieldByName(name);
            }));
            ASSERT_EQ(t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
          } else {
            const std::string text = g.Sql(2);
            described += "{" + text + "} ";
            trees.push_back(Sql(t, text));
            // Two trees from one text: the released one belongs to the filter from here on, the
            // other stays in trees for Expected.
            ASSERT_EQ(t.filters->AddFilter(nullptr, nullptr, 0, Sql(t, text).release(), true, nullptr, false, h), 0);
          }
          handles.push_back(h);
          t.filters->ActivateFilter(h);
        }
        // The order matters: the filters' own bitmaps are brought up to date first, then merged
        // into the combined one that Visible and the count rely on.
        t.filters->UpdateAllFilters();
        t.filters->RebuildFilterBitmap();
        std::vector<const TFilterToken*> raw;
        for (auto& tree : trees) raw.push_back(tree.get());
        const std::vector<Integer> expected = Expected(t, raw);
        const std::string context = std::string(shape.what) + " seed " + std::to_string(seed) + " key " +
                                    std::to_string(t.index->KeyIndex()) + (t.range ? " range " : " ") + described;
        EXPECT_EQ(Visible(t), expected) << context;
        EXPECT_EQ(t.filters->FilteredRecordCount(), Integer(expected.size())) << context;
        ++compared;
        // The table is reused for the next round, so the filters have to go; one left behind would
        // go on restricting what later rounds see.
        for (TFilter* h : handles) EXPECT_EQ(t.filters->DropFilter(h), 0);
      }
      // The counters belong to this table, which is gone after the loop body, so they are added up
      // here.
      complementWalks += t.filters->complementWalks;
      directWalks += t.filters->directWalks;
    }
  }
  EXPECT_EQ(compared, 40 * 3 * 12);
  // Guards the test itself. Equal results alone would not show that the index was used, since a
  // record scan gives the same answer.
  EXPECT_GT(complementWalks, 100) << "sets of more than half the records are walked as their complement";
  EXPECT_GT(directWalks, 100);
}

// ---- the bitmaps follow the records ------------------------------------------------

TEST_F(RecordFilters, WrittenAndDeletedRecordsKeepTheBitmapsAsAFullRebuildWould) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Generator g(seed);
    MemTable t;
    AddIndexes(t, g);
    for (int i = 1; i <= 60; ++i) t.Append(g.Row(i));
    const Byte key = static_cast<Byte>(g.Int(0, t.index->GetKeyCount()));
    t.index->SetKeyIndex(key);
    // Even seeds add a range, so changed records can also move into or out of it through their
    // key.
    if (seed % 2 == 0) t.SetRange(t.KeyOf(t.Record(5), key), t.KeyOf(t.Record(40), key));
    // Qty and Paid have keys and City has none, so upkeep covers a condition that joins indexed
    // and unindexed parts.
    const std::string text = "(Qty >= 3 or Paid) and City <> 'Oslo'";
    std::vector<Byte> b = Buffer(text);
    TokenPtr tree = ConvertFilterToTokens(b.data(), b.size(),
                                          [&t](const std::string& n) { return t.FindFilterFieldByName(n); });
    TFilter* h = nullptr;
    t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
    t.filters->ActivateFilter(h);
    t.filters->UpdateAllFilters();
    t.filters->RebuildFilterBitmap();
    // IDs 1 to 60 are taken by the initial rows; appended rows continue after them.
    int id = 61;
    for (int step = 0; step < 60; ++step) {
      const int what = g.Int(0, 2);
      Integer n = g.Int(1, t.GetPhysicalRecordsUsed());
      if (what == 0) {
        n = t.Append(g.Row(id++));
        // The table is written first, then the bitmaps are told, with the record's new contents.
        // The same order holds for a modified record below.
        t.filters->UpdateRecordInBitmap(n, t.Record(n).data());
        t.filters->RebuildFilterBitmap();
      } else if (what == 1 && t.Live(n)) {
        std::vector<Value> row = g.Row(int(n));
        t.Modify(n, row);
        t.filters->UpdateRecordInBitmap(n, t.Record(n).data());
        t.filters->RebuildFilterBitmap();
      } else if (t.Live(n)) {
        // Unlike the two branches above, no RebuildFilterBitmap follows: DeleteRecordInBitmap must
        // by itself correct the combined bitmap and the count. A step that picks a deleted record
        // changes nothing but is still compared.
        t.Delete(n);
        t.filters->DeleteRecordInBitmap(n);
      }
      const std::vector<Integer> expected = Expected(t, {tree.get()});
      // Stops at the first difference, as later steps build on this state and would only repeat
      // it.
      ASSERT_EQ(Visible(t), expected) << "seed " << seed << " step " << step;
      ASSERT_EQ(t.filters->FilteredRecordCount(), Integer(expected.size())) << "seed " << seed << " step " << step;
    }
  }
}

TEST_F(RecordFilters, DeletingAnInvisibleRecordLeavesTheCountAlone) {
  MemTable t;
  t.AddKey({"ByQty", {3}, false, false, false});
  // Qty is 1 for odd IDs, which makes records 1, 3, 5, 7 and 9 visible, five in all.
  for (int i = 1; i <= 10; ++i) t.Append({Value::N(i), Value::Null(), Value::N(i % 2)});
  TFilter* h = nullptr;
  std::vector<Byte> b = Buffer("Qty = 1");
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
  t.filters->ActivateFilter(h);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  ASSERT_EQ(t.filters->FilteredRecordCount(), 5);
  t.Delete(2);  // Qty 0: not visible
  t.filters->DeleteRecordInBitmap(2);
  EXPECT_EQ(t.filters->FilteredRecordCount(), 5);
  // Record 3 was visible, so this time the count has to drop, from 5 to 4.
  t.Delete(3);
  t.filters->DeleteRecordInBitmap(3);
  EXPECT_EQ(t.filters->FilteredRecordCount(), 4);
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 5, 7, 9}));
}

// ---- conditions served by an index --------------------------------------------------

TEST_F(RecordFilters, BooleanConditionsFindStoredTrueRecordsThroughAnIndex) {
  MemTable t;
  t.AddKey({"ByPaid", {4}, false, false, false});
  // Paid is false for 3, 6, 9 and 12 and true for the other eight.
  for (int i = 1; i <= 12; ++i) t.Append({Value::N(i), Value::Null(), Value::Null(), i % 3 ? Value::N(1) : Value::N(0)});
  t.Append({Value::N(13)});  // Paid NULL
  // The NULL in record 13 separates the negative forms: not Paid and Paid <> 'true' count it and
  // give 4 + 1 = 5, while Paid = false gives 4.
  struct Case {
    const char* text;
    Integer count;
  } cases[] = {{"Paid", 8}, {"Paid = True", 8}, {"Paid = 'true'", 8}, {"not Paid", 5}, {"Paid = false", 4},
               {"Paid <> 'true'", 5}};
  for (const Case& c : cases) {
    std::vector<Byte> b = Buffer(c.text);
    TFilter* h = nullptr;
    t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
    t.filters->ActivateFilter(h);
    t.filters->UpdateAllFilters();
    t.filters->RebuildFilterBitmap();
    EXPECT_EQ(t.filters->FilteredRecordCount(), c.count) << c.text;
    // Index 0 is this case's filter, because the previous one was dropped. Full optimization means
    // no part of the condition is left to a record scan.
    EXPECT_EQ(t.filters->GetFilter(0)->OptimizeLevel, olFull) << c.text;
    t.filters->DropFilter(h);
  }
  EXPECT_GT(t.filters->directWalks + t.filters->complementWalks, 0);
}

TEST_F(RecordFilters, MostRecordsMatchingIsWalkedAsTheComplement) {
  MemTable t;
  t.AddKey({"ByName", {2}, false, false, false});
  // Eight of ten names are A. Walking the two B records, 3 and 7, and inverting the result is the
  // shorter way.
  for (int i = 1; i <= 10; ++i) t.Append({Value::N(i), Value::S(i == 3 || i == 7 ? "B" : "A")});
  std::vector<Byte> b = Buffer("Name = 'A'");
  TFilter* h = nullptr;
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
  t.filters->ActivateFilter(h);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 2, 4, 5, 6, 8, 9, 10}));
  EXPECT_GT(t.filters->complementWalks, 0);
  EXPECT_EQ(t.reads, 0) << "no record is read";
}

TEST_F(RecordFilters, OrIsIndexedOnlyWhenBothSidesAre) {
  MemTable t;
  t.AddKey({"ByQty", {3}, false, false, false});
  // Qty and Small hold the same number, so the two filters below select the same records and
  // differ only in how they are served.
  for (int i = 1; i <= 10; ++i) t.Append({Value::N(i), Value::Null(), Value::N(i), Value::Null(), Value::N(i)});
  TFilter* h = nullptr;
  std::vector<Byte> both = Buffer("Qty = 2 or Qty > 8");
  t.filters->AddFilter(nullptr, both.data(), both.size(), nullptr, false, nullptr, false, h);
  EXPECT_EQ(h->OptimizeLevel, olFull);
  TFilter* h2 = nullptr;
  std::vector<Byte> mixed = Buffer("Qty = 2 or Small > 8");
  t.filters->AddFilter(nullptr, mixed.data(), mixed.size(), nullptr, false, nullptr, false, h2);
  // Small has no key. In an OR, a record may match through that side alone, so an index walk over
  // Qty could not rule any record out.
  EXPECT_EQ(h2->OptimizeLevel, olNone);
  // Covers the whole list, one filter at full and one at none, although neither is active yet.
  EXPECT_EQ(t.filters->GetFilterOptimizeLevel(), olPartial);
  t.filters->ActivateFilter(h);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{2, 9, 10}));
  EXPECT_EQ(t.reads, 0);
  t.filters->DeactivateFilter(h);
  t.filters->ActivateFilter(h2);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{2, 9, 10}));
  // The counter was still 0 after the indexed filter, so all ten reads belong to this one.
  EXPECT_EQ(t.reads, 10) << "every record is read once";
}

TEST_F(RecordFilters, NullsAreOutsideOrderingComparisonsWithAndWithoutAnIndex) {
  // Both passes must give the same lists. Ordering comparisons, BETWEEN and IN reject a NULL,
  // whereas <>, NOT BETWEEN and NOT IN accept it.
  for (bool indexed : {true, false}) {
    MemTable t;
    if (indexed) t.AddKey({"ByQty", {3}, false, false, false});
    for (int i = 1; i <= 10; ++i) t.Append({Value::N(i), Value::Null(), i <= 3 ? Value::Null() : Value::N(i - 5)});
    // Qty: NULL NULL NULL -1 0 1 2 3 4 5
    struct Case {
      const char* sql;
      // Record numbers, not quantities: from record 4 on, Qty is the number minus 5. Qty < 2
      // therefore means records 4, 5 and 6, holding -1, 0 and 1.
      std::vector<Integer> visible;
    } cases[] = {{"Qty < 2", {4, 5, 6}},
                 {"Qty <= 0", {4, 5}},
                 {"Qty BETWEEN -1 AND 1", {4, 5, 6}},
                 {"Qty NOT BETWEEN 1 AND 5", {1, 2, 3, 4, 5}},
                 {"Qty <> 0", {1, 2, 3, 4, 6, 7, 8, 9, 10}},
                 {"Qty IN (0, 5)", {5, 10}},
                 {"Qty NOT IN (0, 5)", {1, 2, 3, 4, 6, 7, 8, 9}}};
    for (const Case& c : cases) {
      TFilter* h = nullptr;
      t.filters->AddFilter(nullptr, nullptr, 0, Sql(t, c.sql).release(), true, nullptr, false, h);
      t.filters->ActivateFilter(h);
      t.filters->UpdateAllFilters();
      t.filters->RebuildFilterBitmap();
      EXPECT_EQ(Visible(t), c.visible) << c.sql << (indexed ? " indexed" : " scanned");
      t.filters->DropFilter(h);
    }
  }
}

// ---- the filter list ---------------------------------------------------------------

TEST_F(RecordFilters, HandlesAndLimitsAnswerWithTheirCodes) {
  MemTable t;
  TFilter* h = nullptr;
  // With neither buffer, tree nor callback there is nothing to filter by.
  EXPECT_EQ(t.filters->AddFilter(nullptr, nullptr, 0, nullptr, false, nullptr, false, h), erInvalidFilter);
  std::vector<Byte> b = Buffer("Qty = 1");
  ASSERT_EQ(t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
  EXPECT_EQ(t.filters->ResetFilter(b.data(), b.size(), nullptr, h), erInvalidFilterHandle) << "inactive";
  // The filter is still inactive here, yet the answer concerns the missing buffer: the argument is
  // checked before the handle's state.
  EXPECT_EQ(t.filters->ResetFilter(nullptr, 0, nullptr, h), erInvalidFilter);
  t.filters->ActivateFilter(h);
  EXPECT_EQ(t.filters->ResetFilter(b.data(), b.size(), nullptr, h), 0);
  // Constructed with the same owner but not added to its list, so a handle is judged by membership
  // in the list and not by the owner it names.
  TFilter stranger(t.filters.get());
  EXPECT_EQ(t.filters->DropFilter(&stranger), erInvalidFilterHandle);
  EXPECT_EQ(t.filters->ActivateFilter(&stranger), erInvalidFilterHandle);
  EXPECT_EQ(t.filters->DeactivateFilter(&stranger), erInvalidFilterHandle);
  EXPECT_EQ(t.filters->UpdateFilter(&stranger), erInvalidFilterHandle);
  // Starts at 1 because h already takes one place; afterwards the list is exactly full.
  for (int i = 1; i < kMaxFilters; ++i) {
    TFilter* more = nullptr;
    ASSERT_EQ(t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, more), 0);
  }
  // Going over the limit raises an error, where the other misuses in this test return a code. The
  // count checked next shows that the failed call added nothing.
  EXPECT_EQ(idxtest::EngineErrorOf([&] {
              TFilter* one = nullptr;
              t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, one);
            }),
            erTooManyFilters);
  EXPECT_EQ(t.filters->GetFilterCount(), kMaxFilters);
  // A null handle drops the whole list.
  EXPECT_EQ(t.filters->DropFilter(nullptr), 0);
  EXPECT_EQ(t.filters->GetFilterCount(), 0);
}

TEST_F(RecordFilters, WithoutActiveFiltersOnlyPhysicalOrderKeepsItsBitmaps) {
  MemTable t;
  for (int i = 1; i <= 5; ++i) t.Append({Value::N(i)});
  t.Delete(2);
  TFilter* h = nullptr;
  std::vector<Byte> b = Buffer("ID > 1");
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
  t.filters->ActivateFilter(h);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_TRUE(t.filters->FiltersInEffect());
  // With the last active filter gone, and an index order that does not contain deleted records, no
  // bitmap is needed and both are emptied.
  t.filters->DeactivateFilter(h);
  EXPECT_FALSE(t.filters->FiltersInEffect());
  EXPECT_TRUE(t.filters->FilterBitmap().empty());
  EXPECT_TRUE(t.filters->DeletedBitmap().empty());
  // Physical order passes over deleted records too, so it needs bitmaps even without filters.
  // Record 1 is visible again at the end because the filter ID > 1 is still in the list but
  // inactive.
  t.index->SetKeyIndex(PhysicalOrderKey);
  t.filters->CheckForActiveFilters();
  EXPECT_TRUE(t.filters->FiltersInEffect());
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 3, 4, 5})) << "deleted records are skipped";
}

TEST_F(RecordFilters, DeletedRecordsOfATableWithoutPrimaryKeyStayHidden) {
  MemTable t(false);
  for (int i = 1; i <= 6; ++i) t.Append({Value::N(i), Value::S("A")});
  t.Delete(4);
  // No filter exists yet; this call is what puts the bitmaps into effect for a table without a
  // primary key.
  t.filters->CheckForActiveFilters();
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 2, 3, 5, 6}));
  TFilter* h = nullptr;
  std::vector<Byte> b = Buffer("Name = 'A' and ID < 6");
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
  t.filters->ActivateFilter(h);
  // Refreshing just the new filter is enough, and record 4 has to stay hidden although its name
  // and ID meet the condition.
  t.filters->UpdateFilter(h);
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 2, 3, 5}));
  EXPECT_EQ(t.filters->FilteredRecordCount(), 4);
}

TEST_F(RecordFilters, ALaterFilterCanBeRestrictedToWhatEarlierOnesLetThrough) {
  MemTable t;
  for (int i = 1; i <= 8; ++i) t.Append({Value::N(i)});
  std::vector<Byte> b = Buffer("ID <= 4");
  TFilter* first = nullptr;
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, first);
  t.filters->ActivateFilter(first);
  // The first filter's bitmap must be complete before the second is updated, since the second is
  // offered just the records found in it.
  t.filters->UpdateAllFilters();
  std::vector<Integer> seen;
  TFilter* second = nullptr;
  // Neither buffer nor tree, just a callback that notes the records it is asked about and accepts
  // odd numbers. The true after it asks for the restriction; the other tests pass false there.
  t.filters->AddFilter(nullptr, nullptr, 0, nullptr, false,
                       [&seen](void*, const Byte*, Integer n) -> Word {
                         seen.push_back(n);
                         return n % 2;
                       },
                       true, second);
  t.filters->ActivateFilter(second);
  t.filters->UpdateFilter(second);
  t.filters->RebuildFilterBitmap();
  // Records 5 to 8 did not reach the callback. Of the four that did, 1 and 3 are accepted.
  EXPECT_EQ(seen, (std::vector<Integer>{1, 2, 3, 4}));
  EXPECT_EQ(Visible(t), (std::vector<Integer>{1, 3}));
}

// ---- restarts and callbacks ------------------------------------------------------------

TEST_F(RecordFilters, ARebuildStartsAgainWhenARecordOrPageIsNotDelivered) {
  MemTable t;
  t.AddKey({"ByQty", {3}, false, false, false});
  for (int i = 1; i <= 400; ++i) t.Append({Value::N(i), Value::S(i % 3 ? "A" : "B"), Value::N(i % 7)});
  // Qty has a key and Name does not, so one rebuild reads index pages as well as records, and both
  // kinds of interruption can be provoked.
  std::vector<Byte> b = Buffer("Qty > 2 and Name = 'B'");
  TokenPtr tree = ConvertFilterToTokens(b.data(), b.size(), [&t](const std::string& n) { return t.FindFilterFieldByName(n); });
  TFilter* h = nullptr;
  t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h);
  t.filters->ActivateFilter(h);
  t.failReads = 1;
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  // Back at 0, which proves that the failing read really took place and the result is that of a
  // restarted rebuild.
  EXPECT_EQ(t.failReads, 0);
  EXPECT_EQ(Visible(t), Expected(t, {tree.get()}));
  // Another process changed the table: the next page read from the file says so.
  t.index->FlushPageBuffers();
  // Pages are written out before they are discarded, so nothing is lost, and the empty cache
  // forces the next index access to go to the file.
  t.index->FreePageBuffers();
  t.owner.changedOnNextMiss = true;
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_FALSE(t.owner.changedOnNextMiss);
  EXPECT_EQ(Visible(t), Expected(t, {tree.get()}));
}

TEST_F(RecordFilters, ACallbackThatRaisesIsShownOncePerRebuild) {
  MemTable t;
  for (int i = 1; i <= 20; ++i) t.Append({Value::N(i)});
  int calls = 0;
  TFilter* h = nullptr;
  t.filters->AddFilter(nullptr, nullptr, 0, nullptr, false,
                       [&calls](void*, const Byte*, Integer n) -> Word {
                         ++calls;
                         // Records 6 to 20 raise, 15 in all. The scan must go on after each, which
                         // the 20 calls below confirm, and just one of the errors is shown.
                         if (n > 5) throw EDatabaseError("handler failed");
                         return n % 2;
                       },
                       false, h);
  t.filters->ActivateFilter(h);
  t.filters->UpdateAllFilters();
  t.filters->RebuildFilterBitmap();
  EXPECT_EQ(calls, 20);
  ASSERT_EQ(t.shown.size(), 1u);
  try {
    std::rethrow_exception(t.shown[0]);
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "handler failed");
  }
  // Records whose handler failed stay visible.
  EXPECT_EQ(t.filters->FilteredRecordCount(), 3 + 15);
  t.filters->UpdateAllFilters();
  EXPECT_EQ(t.shown.size(), 2u);
  // One record written: one message.
  Integer n = t.Append({Value::N(21)});
  t.filters->UpdateRecordInBitmap(n, t.Record(n).data());
  EXPECT_EQ(t.shown.size(), 3u);
}

}  // namespace

namespace {

// ---- counting through the index --------------------------------------------------

// The rating weighs a condition by the number of records it selects through
// the index: for every condition an index can serve, that number is the
// number of live records the condition accepts.
TEST_F(RecordFilters, OptimizationCountsAreTheRecordsAConditionSelects) {
  // Single conditions with edge cases among them: a repeated IN value that may count once only,
  // reversed BETWEEN bounds that select nothing, and constants at the ends of the range Row
  // generates.
  const char* const sql[] = {
      "Qty = 3",          "Qty <> 3",          "Qty < 2",           "Qty <= 0",          "Qty > 5",
      "Qty >= 8",         "Qty > 8",           "Qty < 0",           "Qty IN (1, 1, 4)",  "Qty NOT IN (0, 7)",
      "Qty BETWEEN 2 AND 5", "Qty BETWEEN 5 AND 2", "Qty NOT BETWEEN 0 AND 3", "Name = 'Bob'",
      "Name <> 'Ann'",    "Name >= 'C'",       "Name < 'ann'",      "UPPER(Name) = 'ANN'", "UPPER(Name) < 'C'",
      "Paid = TRUE",      "Paid = FALSE",      "Paid <> TRUE",      "Price > 3.5",       "Price <= 0.5",
      "Day = '1/5/2024'", "Day > '1/8/2024'",  "Qty IS NULL",       "Qty IS NOT NULL",
  };
  // Constants the index cannot be walked with: another type than the
  // field's, a sign applied to a number, lower case against a key of upper
  // case, more characters than the field holds. The filter reads the
  // records for these, so the index selects nothing of them: every record.
  const char* const unusable[] = {"Qty = 7.0", "Qty > -2", "Small IN (-1, 2)", "Small > 0", "UPPER(Name) = 'Ann'",
                                  "Name = 'a name too long'"};
  // Forms taken from the filter language: partial comparisons, tests for NULL and a bare boolean.
  const char* const texts[] = {"Name = 'B*'", "Name <> 'bo*'", "Name = 'ann'", "City = 'rome*'", "Qty = NULL",
                               "Small <> NULL", "Paid", "Day <= '1/3/2024'"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Generator g(seed);
    MemTable t;
    AddIndexes(t, g);
    t.AddKey({"ByCity", {8}, false, true, false});
    const int rows = g.Int(20, 120);
    for (int i = 1; i <= rows; ++i) t.Append(g.Row(i));
    for (int i = 1; i <= rows; ++i)
      if (g.Chance(15)) t.Delete(i);
    auto check = [&](TFilterToken* tree, const std::string& what) {
      // A unary node, such as a test for NULL, has no constant on its right, so a null pointer is
      // passed for it.
      const bool blank = tree->NodeClass == fnUNARY;
      TFilterToken* field = tree->Left;
      const TFilterToken* constant = blank ? nullptr : tree->Right;
      const bool ci = IsUpperField(field) || tree->CaseInsensitive;
      // For UPPER(field) the field token sits one level deeper, and its number is the one a key is
      // looked up by.
      const Word number = (IsUpperField(field) ? field->Left : field)->FieldNumber;
      // Also switches the index to the key found, which GetOptimizationCount then counts in, so it
      // has to come first. Conditions without a suitable key are skipped.
      if (!t.filters->ChangeToIndexForField(number, ci, blank)) return;
      Integer expected = 0;
      for (Integer n = 1; n <= t.GetPhysicalRecordsUsed(); ++n)
        if (t.Live(n) && Passes(t, tree, n)) ++expected;
      EXPECT_EQ(t.filters->GetOptimizationCount(tree->Operator, field, constant, tree->PartialLength), expected)
          << what << " seed " << seed << " key " << int(t.index->KeyIndex());
    };
    for (const char* text : sql) check(Sql(t, text).get(), text);
    for (const char* text : unusable) {
      TokenPtr tree = Sql(t, text);
      const bool upper = IsUpperField(tree->Left);
      // A key for the field does exist here, so the full count expected next is due to the
      // constant and not to a missing index.
      ASSERT_TRUE(t.filters->ChangeToIndexForField((upper ? tree->Left->Left : tree->Left)->FieldNumber, upper, false));
      EXPECT_EQ(t.filters->GetOptimizationCount(tree->Operator, tree->Left, tree->Right, 0),
                Integer(t.index->GetHeaderRecordCount()))
          << text;
    }
    for (const char* text : texts)
      for (bool ci : {false, true}) {
        TFilterOptions options;
        if (ci) options.Include(TFilterOption::foCaseInsensitive);
        std::vector<Byte> b = Buffer(text, options);
        TokenPtr tree = ConvertFilterToTokens(b.data(), b.size(), [&t](const std::string& name) {
          return t.FindFilterFieldByName(name);
        });
        check(tree.get(), std::string(text) + (ci ? " (any case)" : ""));
      }
  }
}

// Weighed against a real index: inside an AND, a condition that selects
// more than nine records in ten is left to the record scan.
TEST_F(RecordFilters, WeighingCountsThroughTheTablesIndex) {
  MemTable t;
  t.AddKey({"ByQty", {3}, false, false, false});
  t.AddKey({"ByName", {2}, false, false, false});
  for (int i = 1; i <= 40; ++i)
    t.Append({Value::N(i), Value::S(i <= 2 ? "Ann" : "Bob"), Value::N(i % 20)});
  // Qty 0..19 twice each; Name 'Ann' twice, 'Bob' 38 times.
  struct Case {
    const char* sql;
    TOptimizeLevel level;
  } cases[] = {
      {"Qty > 0 AND Name = 'Ann'", olPartial},   // 38 of 40 records: not worth the index
      {"Qty > 1 AND Name = 'Ann'", olFull},      // 36 of 40, nine in ten exactly
      {"Name <> 'Ann' AND Qty = 1", olPartial},  // 38
      {"Name <> 'Bob' AND Qty = 1", olFull},     // 2
      {"Qty NOT IN (5) AND Qty = 1", olPartial}, // 38
      {"Qty NOT BETWEEN 0 AND 2 AND Qty = 1", olFull},  // 34
      {"Qty > 0", olFull},  // alone at the top it is always served
  };
  for (const Case& c : cases) {
    TokenPtr tree = Sql(t, c.sql);
    // Weighing may switch keys to count in them, but the caller's current order has to be the same
    // afterwards.
    const Byte before = t.index->KeyIndex();
    EXPECT_EQ(GetOptimizeLevel(*t.filters, foNOTDEFINED, tree.get(), true), c.level) << c.sql;
    EXPECT_EQ(t.index->KeyIndex(), before) << c.sql;
  }
}

}  // namespace

namespace {

// No records at all, or none left alive: every path shows nothing and
// counts 0, and the first record written afterwards is found.
TEST_F(RecordFilters, EmptyTablesAndTablesOfDeletedRecordsShowNothing) {
  const char* const texts[] = {"Qty = 1", "Qty <> 1", "Qty > 0", "Qty = NULL", "not (Qty < 3)", "Name = 'A*'",
                               "Small = 1", "Qty >= 0 or Name = 'B'"};
  for (bool deleted : {false, true})
    for (bool primaryKey : {true, false})
      for (const char* text : texts) {
        MemTable t(primaryKey);
        if (primaryKey) {
          t.AddKey({"ByQty", {3}, false, false, false});
          t.AddKey({"ByName", {2}, true, false, false});
        }
        if (deleted) {
          // These rows would meet several of the conditions, Qty = 1 for one, so any failure to
          // leave out deleted records would show.
          for (int i = 1; i <= 9; ++i) t.Append({Value::N(i), Value::S("A"), Value::N(1)});
          for (int i = 1; i <= 9; ++i) t.Delete(i);
        }
        t.index->SetKeyIndex(0);
        std::vector<Byte> b = Buffer(text);
        TFilter* h = nullptr;
        ASSERT_EQ(t.filters->AddFilter(nullptr, b.data(), b.size(), nullptr, false, nullptr, false, h), 0);
        t.filters->ActivateFilter(h);
        t.filters->UpdateAllFilters();
        t.filters->RebuildFilterBitmap();
        const std::string context = std::string(text) + (deleted ? " deleted" : " empty") + (primaryKey ? "" : " no key");
        EXPECT_TRUE(Visible(t).empty()) << context;
        EXPECT_EQ(t.filters->FilteredRecordCount(), 0) << context;
        // The new row meets conditions such as Qty = 1 and fails others such as Qty <> 1, so both
        // outcomes of a first write are covered.
        const Integer n = t.Append({Value::N(10), Value::S("A"), Value::N(1), Value::Null(), Value::N(1)});
        t.filters->UpdateRecordInBitmap(n, t.Record(n).data());
        t.filters->RebuildFilterBitmap();
        TokenPtr tree = ConvertFilterToTokens(b.data(), b.size(),
                                              [&t](const std::string& name) { return t.FindFilterFieldByName(name); });
        EXPECT_EQ(Visible(t), Expected(t, {tree.get()})) << context;
        // A complete update must agree with what the single-record update produced just before.
        t.filters->UpdateAllFilters();
        t.filters->RebuildFilterBitmap();
        EXPECT_EQ(Visible(t), Expected(t, {tree.get()})) << context << " rebuilt";
      }
}

}  // namespace
