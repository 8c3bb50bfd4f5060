/*
 * Exercises the helpers that work on expression token trees: copying and freeing them, finding
 * their first field, recognising UPPER over a field, and turning aggregate names into operators.
 * Expression texts are parsed into trees, and the copy test keeps a textual picture of each tree
 * so that the copy can be judged after the original is gone. The last test pins the numbers behind
 * some enumerators.
 */
#include "engine/expr/exprtoken.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;
using exprtest::Parse;
using exprtest::Render;

namespace {

// Every field of every node, so that a copy can be compared whole.
std::string Dump(const TFilterToken* t) {
  // A missing child prints as "-", so a node with just a left child and one with just a right
  // child give different texts.
  if (!t) return "-";
  std::string s = t->Text + "|" + std::to_string(t->NodeClass) + "|" + std::to_string(t->Operator) + "|" +
                  t->FieldName + "|" + t->TableName + "|" + std::to_string(t->DataType) + "|" +
                  std::to_string(t->Size) + "|" + std::to_string(t->IsNull) + "|" +
                  std::string(reinterpret_cast<const char*>(t->Value.Bytes), sizeof t->Value);
  return "(" + s + " " + Dump(t->Left) + " " + Dump(t->Right) + ")";
}

TEST(ExprToken, CopiesAreWholeAndOutliveTheOriginal) {
  for (const char* text : {"X IN (1, 2, 3)", "X BETWEEN 1 AND 5", "SUBSTRING(N FROM 2 FOR 3) = 'abc'",
                           "t.a = 1.5 OR NOT (b IS NULL)"}) {
    // release() hands the tree to the test, which frees it by hand below; both pictures must be
    // taken before that.
    TFilterToken* original = Parse(text).release();
    std::string before = Dump(original);
    std::string shape = Render(original);
    TokenPtr copy(CopyExpressionTokens(original));
    // Freed before the comparison, so that a copy still pointing into the original would be caught
    // reading freed nodes.
    FreeExpressionTokens(original);
    EXPECT_EQ(Dump(copy.get()), before) << text;
    EXPECT_EQ(Render(copy.get()), shape) << text;
  }
  EXPECT_EQ(CopyExpressionTokens(nullptr), nullptr);
  FreeExpressionTokens(nullptr);
}

// A long IN list is copied and freed on a thread with a small stack: neither
// may go as deep as the list is long.
TEST(ExprToken, CopiesAndFreesLongValueChainsInABoundedDepth) {
  std::string text = "X IN (0";
  for (int i = 1; i < 20000; ++i) text += "," + std::to_string(i);
  TokenPtr t = Parse(text + ")");
  ASSERT_NE(t->Right, nullptr);
  struct Work {
    const TFilterToken* original;
    std::string render;
  } work{t.get(), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB spread over 20000 values is about 13 bytes for each, less than a call frame takes, so
  // one nested call per value would overflow this stack.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  // The thread leaves its count in Work and the test compares it after the join;
                  // work lives on the test's stack, so the join must come before the return.
                  auto* w = static_cast<Work*>(p);
                  TFilterToken* copy = CopyExpressionTokens(w->original);
                  size_t length = 0;
                  for (const TFilterToken* v = copy; v; v = v->Right) ++length;
                  w->render = std::to_string(length);
                  FreeExpressionTokens(copy);
                  return nullptr;
                },
                &work),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  size_t length = 0;
  for (const TFilterToken* v = t.get(); v; v = v->Right) ++length;
  EXPECT_EQ(work.render, std::to_string(length));
}

TEST(ExprToken, FindsTheFirstFieldOfATree) {
  struct {
    const char* text;
    const char* field;
  } cases[] = {{"1 + Name", "Name"}, {"UPPER(Name) = 'X'", "Name"}, {"'x'", ""}, {"1 + 2 = Qty", "Qty"},
               {"A = B", "A"},      {"X IN (1)", "X"},              {"-Qty", "Qty"}};
  for (const auto& c : cases) {
    TokenPtr t = Parse(c.text);
    TFilterToken* f = GetFieldToken(t.get());
    // An empty expected name stands for a null result, as for 'x', which holds no field.
    EXPECT_EQ(f ? f->FieldName : "", c.field) << c.text;
  }
  // Compare nodes are not searched.
  TokenPtr compare = Parse("Name = 'x'");
  // "A = B" above shows that a binary node is searched, so the null below comes from the changed
  // class alone.
  compare->NodeClass = fnCOMPARE;
  EXPECT_EQ(GetFieldToken(compare.get()), nullptr);
  EXPECT_EQ(GetFieldToken(nullptr), nullptr);
}

TEST(ExprToken, UpperFieldsAndAggregateNames) {
  EXPECT_TRUE(IsUpperField(Parse("UPPER(Name)").get()));
  EXPECT_FALSE(IsUpperField(Parse("UPPER('x')").get()));
  EXPECT_FALSE(IsUpperField(Parse("LOWER(Name)").get()));
  EXPECT_FALSE(IsUpperField(Parse("Name").get()));

  EXPECT_EQ(GetOperatorForAggregate("count"), foCOUNT);
  EXPECT_EQ(GetOperatorForAggregate("Sum"), foSUM);
  EXPECT_EQ(GetOperatorForAggregate("AVG"), foAVG);
  EXPECT_EQ(GetOperatorForAggregate("min"), foMIN);
  EXPECT_EQ(GetOperatorForAggregate("MAX"), foMAX);
  EXPECT_EQ(GetOperatorForAggregate("TOTAL"), foNOTDEFINED);
  EXPECT_EQ(GetOperatorForAggregate(""), foNOTDEFINED);
  EXPECT_EQ(GetOperatorForAggregate("SUMS"), foNOTDEFINED);
  EXPECT_EQ(GetOperatorForAggregate("MI"), foNOTDEFINED);
  // A name ends at a zero byte, as it always has.
  EXPECT_EQ(GetOperatorForAggregate(std::string("max\0x", 5)), foMAX);
}

TEST(ExprToken, EnumerationsKeepTheirStoredValues) {
  EXPECT_EQ(fnEXTBINARY, 12);
  EXPECT_EQ(foAND, 10);
  EXPECT_EQ(foDIV, 20);
  EXPECT_EQ(foCONTINUE, 30);
  EXPECT_EQ(foNOTBETWEEN, 40);
  EXPECT_EQ(foEXTRACTDAY, 50);
  // 0x09 is 1 + 8, so these two options together set bits 0 and 3.
  EXPECT_EQ(TParseOptions({pmAllowAggregates, pmAllowParameters}).bits, 0x09);
}

}  // namespace
