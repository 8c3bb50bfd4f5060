#include "engine/expr/exprrating.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;
using exprtest::Render;
using exprtest::Verified;

namespace {

// An index file with an index on Qty (case-sensitive), one on Name
// (case-insensitive only) and one on Paid; 100 records. A condition with >
// or >= selects 95 of them, any other 10.
class FakeIndexFile : public TIndexProbe {
 public:
  Byte current = 7;
  int changes = 0;
  bool failCounts = false;
  std::vector<Word> constants;  // first value word of each counted constant

  Byte CurrentIndex() override { return current; }
  void RestoreIndex(Byte index) override { current = index; }
  bool ChangeToIndexForField(Word field, bool caseInsensitive, bool anyCase) override {
    ++changes;
    struct Index {
      Word field;
      bool ci;
      Byte number;
    } indexes[] = {{Number("Qty"), false, 1}, {Number("Name"), true, 2}, {Number("Paid"), false, 3}};
    for (const Index& i : indexes)
      if (i.field == field && (anyCase || i.ci == caseInsensitive)) {
        current = i.number;
        return true;
      }
    return false;
  }
  Integer GetOptimizationCount(TFilterOperator op, const TFilterToken*, const TFilterToken* constant,
                               Byte) override {
    if (failCounts) throw std::runtime_error("probe failed");
    if (constant) constants.push_back(constant->AsWord());
    return op == foGT || op == foGE ? 95 : 10;
  }
  Integer GetRecordCount() override { return 100; }

  static Word Number(const char* name) { return Word(exprtest::TestRow::Number(name)); }
};

struct Case {
  const char* text;
  bool weigh;
  TOptimizeLevel level;
  const char* tree;  // after rating: AND puts its better-served side first
};

const Case kCases[] = {
    {"Qty = 1", false, olFull, "(EQ Qty 1)"},
    {"Price = 1", false, olNone, "(EQ Price 1)"},
    {"1 = Qty", false, olNone, "(EQ 1 Qty)"},
    {"Qty = W", false, olNone, "(EQ Qty W)"},
    {"Price = 1 AND Qty = 1", false, olPartial, "(AND (EQ Qty 1) (EQ Price 1))"},
    {"Qty = 1 AND Price = 1", false, olPartial, "(AND (EQ Qty 1) (EQ Price 1))"},
    {"Qty = 1 AND Qty < 5", false, olFull, "(AND (EQ Qty 1) (LT Qty 5))"},
    {"Price = 1 AND Price = 2", false, olNone, "(AND (EQ Price 1) (EQ Price 2))"},
    {"(Price = 1 AND Qty = 2) AND Qty = 3", false, olPartial,
     "(AND (EQ Qty 3) (AND (EQ Qty 2) (EQ Price 1)))"},
    {"Qty = 1 OR Price = 2", false, olNone, "(OR (EQ Qty 1) (EQ Price 2))"},
    {"Qty = 1 OR Qty = 2", false, olFull, "(OR (EQ Qty 1) (EQ Qty 2))"},
    {"NOT Qty = 1", false, olFull, "(NOT (EQ Qty 1))"},
    {"UPPER(Name) = 'X'", false, olFull, "(EQ (UPPER Name) 'X')"},
    {"Name = 'x'", false, olNone, "(EQ Name 'x')"},
    {"Qty IN (1, 2)", false, olFull, "(IN Qty 1 2)"},
    {"Qty NOT BETWEEN 1 AND 2", false, olFull, "(NOTBETWEEN Qty 1 2)"},
    {"UPPER(Name) IN ('A')", false, olFull, "(IN (UPPER Name) 'A')"},
    {"Name LIKE 'a%'", false, olNone, "(LIKE Name 'a%')"},
    {"Qty + 1 = 2", false, olNone, "(EQ (ADD Qty 1) 2)"},
    // Weighed: a condition inside AND, OR or NOT that would select more
    // than 90 of the 100 records is not worth the index.
    {"Qty > 0", true, olFull, "(GT Qty 0)"},
    {"Qty > 0 AND Qty = 1", true, olPartial, "(AND (EQ Qty 1) (GT Qty 0))"},
    {"Qty = 0 AND Qty = 1", true, olFull, "(AND (EQ Qty 0) (EQ Qty 1))"},
    {"NOT Qty >= 0", true, olNone, "(NOT (GE Qty 0))"},
    {"Qty = 1 OR Qty > 0", true, olNone, "(OR (EQ Qty 1) (GT Qty 0))"},
};

TEST(ExprRating, RatesWhatAnIndexCanServe) {
  for (const Case& c : kCases) {
    TokenPtr t = Verified(c.text);
    FakeIndexFile ix;
    EXPECT_EQ(GetOptimizeLevel(ix, foNOTDEFINED, t.get(), c.weigh), c.level) << c.text;
    EXPECT_EQ(t->OptimizeLevel, c.level) << c.text;
    EXPECT_EQ(Render(t.get()), c.tree) << c.text;
    EXPECT_EQ(ix.current, 7) << c.text;  // the index in use is back
  }
}

TEST(ExprRating, BlankTestsTakeAnIndexOfEitherCase) {
  // Built by hand: blank tests come from dataset filters, not from SQL.
  TokenPtr t = NewFilterToken();
  t->NodeClass = fnUNARY;
  t->Operator = foISBLANK;
  TokenPtr name = NewFilterToken();
  name->NodeClass = fnFIELD;
  name->FieldNumber = FakeIndexFile::Number("Name");
  t->Left = name.release();
  FakeIndexFile ix;
  EXPECT_EQ(GetOptimizeLevel(ix, foNOTDEFINED, t.get(), true), olFull);
  t->Left->FieldNumber = FakeIndexFile::Number("Price");
  EXPECT_EQ(GetOptimizeLevel(ix, foNOTDEFINED, t.get(), true), olNone);
}

TEST(ExprRating, BooleanConstantsReachTheIndexInTheirStoredForm) {
  TokenPtr t = Verified("Paid AND Qty = 1");
  FakeIndexFile ix;
  EXPECT_EQ(GetOptimizeLevel(ix, foNOTDEFINED, t.get(), true), olFull);
  ASSERT_EQ(ix.constants.size(), 2u);
  EXPECT_EQ(ix.constants[0], 1);  // Paid = TRUE counted with true as 1
  // The tree itself keeps the engine's true.
  EXPECT_EQ(Render(t.get()), "(AND (EQ Paid TRUE) (EQ Qty 1))");
  EXPECT_EQ(t->Left->Right->AsWord(), kTrueWord);
}

TEST(ExprRating, RestoresTheIndexWhenAProbeFails) {
  TokenPtr t = Verified("Qty = 1 AND Qty = 2");
  FakeIndexFile ix;
  ix.failCounts = true;
  EXPECT_THROW(GetOptimizeLevel(ix, foNOTDEFINED, t.get(), true), std::runtime_error);
  EXPECT_GT(ix.changes, 0);
  EXPECT_EQ(ix.current, 7);
}

}  // namespace
