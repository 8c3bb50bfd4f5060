/*
 * Checks what expressions evaluate to by comparing rendered results with tables of expected texts.
 * The helpers of exprtestutil.h take a text through parsing, type checking and evaluation against
 * a test row, and EvaluateText does the whole path in one call. Other tests go below that: they
 * count field reads, pass a table language or their own callback, or build tokens by hand to reach
 * operators and compare settings directly. Trees are held in TokenPtr, and results come back in
 * TFilterToken values.
 */
#include "engine/expr/expreval.h"

#include <gtest/gtest.h>

#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;
using exprtest::EvaluateText;

namespace {

// The value is the rendered result with a mark for its type: 3.5f is a float, and bcd:1934/2 is
// 19.34 kept as 1934 with two decimals. The tables thus fix the type of a result as well as its
// amount.
struct Case {
  const char* text;
  const char* value;
};

// The test row: Name 'Smith', City 'Paris', Qty 7, Small -3, W 65535,
// Price 2.5, Amount 12.34 (2 decimals), Rate 0.5 (4 decimals), BirthDate
// 31 December 1999, Day2 45 days later, T 13:30, Stamp 15 March 2000 23:59,
// Paid true; the N columns and Empty are NULL.
const Case kArithmetic[] = {
    {"Qty + 1", "8"},
    {"Qty - 10", "-3"},
    {"Qty * Small", "-21"},
    {"10 - 4 - 3", "3"},
    {"2 * 3 + 4", "10"},
    {"100 / 10 / 5", "2f"},
    {"Qty / 2", "3.5f"},
    {"7 / 2", "3.5f"},
    {"Qty / 0", "NULL"},
    {"Price / 0.0", "NULL"},
    {"W - Small", "2"},  // a 16-bit unsigned difference keeps 16 bits
    {"Price * 2", "5f"},
    {"Price + Qty", "9.5f"},
    {"Qty - Price", "4.5f"},
    {"Amount + Qty", "bcd:1934/2"},
    {"Qty + Amount", "bcd:1934/2"},
    {"Qty - Amount", "bcd:-534/2"},
    {"Amount * 2", "bcd:2468/2"},
    {"Amount * Rate", "bcd:617/2"},
    {"Amount / 4", "bcd:309/2"},  // 3.085, half away from zero
    {"Amount / 8", "bcd:154/2"},  // 1.5425
    {"-Amount / 4", "bcd:-309/2"},
    {"Amount / Rate", "bcd:2468/2"},
    {"Qty / Rate", "bcd:140000/4"},
    {"Amount / 0", "NULL"},
    {"Amount - Amount", "bcd:0/2"},
    {"Amount / (Amount - Amount)", "NULL"},
    {"Amount - Price", "9.84f"},
    {"Price + Amount", "14.84f"},
    {"-Amount", "bcd:-1234/2"},
    {"-Qty", "-7"},
    {"-Small", "3"},
    {"+W", "65535"},
    {"-Price", "-2.5f"},
    {"BirthDate + 30", "date:730149"},
    {"30 + BirthDate", "date:730149"},
    {"BirthDate - 1", "date:730118"},
    {"Day2 - BirthDate", "45"},
    {"Stamp + 1", "ts:63088934340000"},  // the next day, same time of day
    {"1 + Stamp", "ts:63088934340000"},
    {"Stamp - 1", "ts:63088761540000"},
    {"Stamp - BirthDate", "75"},
    {"Stamp - T", "37740000"},
    {"Stamp - Stamp", "0f"},
    {"T + 1000", "time:48601000"},
    {"T - T", "0"},
    {"-T", "time:-48600000"},
    {"NQty + 1", "NULL"},
    {"1 - NQty", "NULL"},
    {"NDate + 1", "NULL"},
    {"-NQty", "NULL"},
    {"NPrice * 2", "NULL"},
    {"NStamp - Stamp", "NULL"},
    {"Name || ' ' || City", "'Smith Paris'"},
    {"Name + City", "'SmithParis'"},
    {"Name || NName", "'Smith'"},
    {"NName || NName", "NULL"},
};

// Some rows are clearer with their numbers. W - Small is 65538, which leaves 2 in 16 bits. Amount
// * Rate is 6.17 with Amount's two decimals, while Qty / Rate is 14 with Rate's four. Stamp - T
// uses only the time of day of Stamp: 86340000 - 48600000 gives 37740000 milliseconds.
TEST(ExprEval, Arithmetic) {
  for (const Case& c : kArithmetic) EXPECT_EQ(EvaluateText(c.text), c.value) << c.text;
}

// Conditions have two outcomes, with no third unknown one. NULL equals NULL, an ordering
// comparison with NULL is false, and NOT simply turns the result round: NQty < 5 is FALSE, so NOT
// (NQty < 5) is TRUE. The bounds of BETWEEN are inclusive and are not swapped: 7 lies between 7
// and 7, but not between 7 and 5.
const Case kConditions[] = {
    {"Name = 'Smith'", "TRUE"},
    {"Name <> 'x'", "TRUE"},
    {"Name < 'Smitha'", "TRUE"},
    {"'Smit' < Name", "TRUE"},
    {"Name > 'smith'", "FALSE"},  // bytes: upper case sorts first
    {"Name >= 'Smith'", "TRUE"},
    {"Name <= 'Smit'", "FALSE"},
    {"Qty = 7.0", "TRUE"},
    {"Qty > Small", "TRUE"},
    {"Small < W", "TRUE"},
    {"Price >= 2.5", "TRUE"},
    {"Price < Qty", "TRUE"},
    {"Amount = 12.34", "TRUE"},
    {"Amount > 12", "TRUE"},
    {"13 > Amount", "TRUE"},
    {"Amount < Rate", "FALSE"},
    {"Rate = 0.5", "TRUE"},
    {"Rate * 2 = 1", "TRUE"},
    {"BirthDate < Stamp", "TRUE"},
    {"Stamp > BirthDate", "TRUE"},
    {"BirthDate = '12/31/1999'", "TRUE"},
    {"Stamp > '3/15/2000'", "TRUE"},
    {"Stamp < '3/16/2000'", "TRUE"},
    {"T = '13:30'", "TRUE"},
    {"T < '9:00'", "FALSE"},
    {"Paid = TRUE", "TRUE"},
    {"Paid <> FALSE", "TRUE"},
    {"Paid", "TRUE"},
    {"NOT Paid", "FALSE"},
    {"Paid AND Qty = 7", "TRUE"},
    {"Qty = 1 OR Qty = 7", "TRUE"},
    {"Qty = 7 OR Qty = 1 AND Qty = 2", "TRUE"},
    {"(Qty = 7 OR Qty = 1) AND Qty = 2", "FALSE"},
    {"NOT Qty = 7", "FALSE"},
    {"NOT NOT Qty = 7", "TRUE"},
    // NULL
    {"NQty = NULL", "TRUE"},
    {"NQty IS NULL", "TRUE"},
    {"Qty IS NULL", "FALSE"},
    {"Qty IS NOT NULL", "TRUE"},
    {"NQty <> NULL", "FALSE"},
    {"Qty <> NULL", "TRUE"},
    {"NQty = Qty", "FALSE"},
    {"NQty <> Qty", "TRUE"},
    {"NName = Empty", "TRUE"},
    {"Empty = ''", "TRUE"},
    {"NPaid = FALSE", "FALSE"},
    {"NQty < 5", "FALSE"},
    {"NQty >= 0", "FALSE"},
    {"5 > NQty", "FALSE"},
    {"NOT (NQty < 5)", "TRUE"},
    {"NDate < BirthDate", "FALSE"},
    {"NName < 'a'", "FALSE"},
    {"NQty BETWEEN -1 AND 1", "FALSE"},
    {"NQty NOT BETWEEN -1 AND 1", "TRUE"},
    {"NQty + 1 > 0", "FALSE"},
    // LIKE
    {"Name LIKE 'S%'", "TRUE"},
    {"Name LIKE 's%'", "FALSE"},
    {"Name LIKE 'Sm_th'", "TRUE"},
    {"Name LIKE 'Sm_h'", "FALSE"},
    {"Name LIKE '%'", "TRUE"},
    {"Name NOT LIKE 'S%'", "FALSE"},
    {"NName LIKE '%'", "FALSE"},
    {"NName NOT LIKE 'a%'", "TRUE"},
    {"'abc' LIKE 'a%'", "TRUE"},
    {"Name LIKE ''", "FALSE"},
    // IN
    {"Qty IN (1, 7, 9)", "TRUE"},
    {"Qty IN (1, 2)", "FALSE"},
    {"Qty NOT IN (1, 2)", "TRUE"},
    {"Qty IN (-7, +7)", "TRUE"},
    {"Small IN (-3)", "TRUE"},
    {"Price IN (2.5)", "TRUE"},
    {"Amount IN (12.34)", "TRUE"},
    {"Name IN ('a', 'Smith')", "TRUE"},
    {"BirthDate IN ('1/1/2000', '12/31/1999')", "TRUE"},
    {"NQty IN (1)", "FALSE"},
    {"NQty NOT IN (1)", "TRUE"},
    {"NQty IN (NULL)", "TRUE"},
    // BETWEEN
    {"Qty BETWEEN 5 AND 7", "TRUE"},
    {"Qty BETWEEN 7 AND 7", "TRUE"},
    {"Qty BETWEEN 7 AND 5", "FALSE"},
    {"Qty NOT BETWEEN 8 AND 9", "TRUE"},
    {"Name BETWEEN 'A' AND 'Z'", "TRUE"},
    {"Price BETWEEN 2 AND 3", "TRUE"},
    {"BirthDate BETWEEN '12/1/1999' AND '12/31/1999'", "TRUE"},
};

TEST(ExprEval, ConditionsWithTheirNullRules) {
  for (const Case& c : kConditions) EXPECT_EQ(EvaluateText(c.text), c.value) << c.text;
}

// SUBSTRING counts from 1, and a start beyond the end gives an empty string, not NULL: of abcdef,
// position 6 gives f and position 7 nothing. A length that reaches too far is cut, so 10
// characters from position 4 of Smith are th. SUM and MAX, evaluated on one row, give back their
// argument.
const Case kFunctions[] = {
    {"UPPER(Name)", "'SMITH'"},
    {"LOWER(Name)", "'smith'"},
    {"UPPER(NName)", "NULL"},
    {"UPPER('\xE9t\xE9')", "'\xE9T\xE9'"},  // no language: only ASCII letters change
    {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
    {"SUBSTRING('abcdef' FROM 7)", "''"},
    {"SUBSTRING('abcdef' FROM 6)", "'f'"},
    {"SUBSTRING(Name FROM 2)", "'mith'"},
    {"SUBSTRING(Name FROM 4 FOR 10)", "'th'"},
    {"SUBSTRING(Name FROM 250 FOR 250)", "''"},
    {"TRIM(BOTH '*' FROM '**ab**')", "'ab'"},
    {"TRIM(LEADING '*' FROM '**ab**')", "'ab**'"},
    {"TRIM(TRAILING '*' FROM '**ab**')", "'**ab'"},
    {"TRIM(BOTH ' ' FROM '  a b  ')", "'a b'"},
    {"EXTRACT(YEAR FROM Stamp)", "2000"},
    {"EXTRACT(MONTH FROM Stamp)", "3"},
    {"EXTRACT(DAY FROM Stamp)", "15"},
    {"EXTRACT(DAY FROM BirthDate)", "31"},
    {"EXTRACT(MONTH FROM Day2)", "2"},
    {"EXTRACT(YEAR FROM NDate)", "NULL"},
    {"SUM(Qty)", "7"},
    {"MAX(Amount)", "bcd:1234/2"},
};

TEST(ExprEval, Functions) {
  for (const Case& c : kFunctions) EXPECT_EQ(EvaluateText(c.text), c.value) << c.text;
}

TEST(ExprEval, StringResultsStayWithinTheValueBuffer) {
  std::string ls(254, 'L');
  // Long holds 200 characters, and a string value ends at 254. The concatenation already makes the
  // cut: SUBSTRING from 190 returns 254 - 189 = 65 characters, not the 211 that a full 400 would
  // leave.
  EXPECT_EQ(EvaluateText("Long || Long"), "'" + ls + "'");
  EXPECT_EQ(EvaluateText("UPPER(Long || 'x' || Long)"), "'" + std::string(200, 'L') + "X" + std::string(53, 'L') + "'");
  EXPECT_EQ(EvaluateText("SUBSTRING(Long || Long FROM 190)"), "'" + std::string(65, 'L') + "'");
}

// AND and OR evaluate their right side first: a false one settles AND, a true one settles OR, and
// the left side is then not read. A count of 1 means that one side was enough.
TEST(ExprEval, ConditionsStopOnceDecided) {
  struct {
    const char* text;
    int calls;
  } cases[] = {
      {"Qty = 7 AND Qty = 1", 1},  // the right side is false: the left is not read
      {"Qty = 1 AND Qty = 7", 2},
      {"Qty = 1 OR Qty = 7", 1},
      {"Qty = 7 OR Qty = 1", 2},
  };
  for (const auto& c : cases) {
    TokenPtr t = exprtest::Verified(c.text);
    int calls = 0;
    exprtest::Evaluate(t.get(), exprtest::DefaultRow(), &calls);
    EXPECT_EQ(calls, c.calls) << c.text;
  }
  // IN stops comparing at the first match (the list holds columns here to
  // count the reads; type checking would demand constants).
  TokenPtr in = exprtest::Parse("Qty IN (1, 7, Price, City)");
  // This tree comes from Parse alone, so its fields have to be looked up by hand. The first loop
  // visits the IN node and its left operand; the second follows the list, whose values are chained
  // through Right.
  for (TFilterToken* v = in.get(); v; v = v == in.get() ? v->Left : nullptr) exprtest::TestLookup(nullptr, v);
  for (TFilterToken* v = in->Right; v; v = v->Right) exprtest::TestLookup(nullptr, v);
  in->Left->DataType = fldInteger;
  int calls = 0;
  TFilterToken r = exprtest::Evaluate(in.get(), exprtest::DefaultRow(), &calls);
  EXPECT_TRUE(r.AsBool());
  EXPECT_EQ(calls, 1);
}

TEST(ExprEval, ValueTokensAreConstantsWithoutChildren) {
  TokenPtr t = exprtest::Verified("Qty + 1 > 2");
  TFilterToken r = exprtest::Evaluate(t.get());
  EXPECT_EQ(r.NodeClass, fnCONST);
  EXPECT_EQ(r.Left, nullptr);
  EXPECT_EQ(r.Right, nullptr);
  EXPECT_EQ(r.DataType, fldBoolean);
  EXPECT_EQ(r.AsWord(), kTrueWord);
  // Without a callback a field keeps the value it carries.
  TokenPtr f = exprtest::Verified("Qty");
  f->Put<Integer>(41);
  TFilterToken out;
  // With no callback nothing fills the field, so the 41 put into the token comes out, and not the
  // 7 of the test row.
  EvaluateExpressionToken(f.get(), nullptr, nullptr, nullptr, &out, 0, 0);
  EXPECT_EQ(out.AsInteger(), 41);
}

TEST(ExprEval, CompareNodesHonourCaseAndPartialLength) {
  // partial is the number of leading characters to compare, with 0 for the whole strings. Smith
  // and Smyth are equal at 2 (Sm) and differ at 3 (Smi, Smy).
  auto compare = [](TFilterOperator op, Byte partial, bool ci, const char* l, const char* r) {
    TFilterToken a, b, out;
    a.DataType = b.DataType = fldString;
    a.PutString(l);
    b.PutString(r);
    a.IsNull = !*l;
    b.IsNull = !*r;
    EvaluateCompare(op, partial, ci, a, b, out, 0, 0);
    return out.AsBool();
  };
  EXPECT_TRUE(compare(foEQ, 0, true, "smith", "SMITH"));
  EXPECT_FALSE(compare(foEQ, 0, false, "smith", "SMITH"));
  EXPECT_TRUE(compare(foEQ, 2, false, "Smith", "Smyth"));
  EXPECT_FALSE(compare(foEQ, 3, false, "Smith", "Smyth"));
  EXPECT_TRUE(compare(foNE, 0, false, "a", "b"));
  EXPECT_FALSE(compare(foEQ, 0, false, "", "a"));
  EXPECT_TRUE(compare(foEQ, 0, false, "", ""));
  EXPECT_TRUE(compare(foNE, 0, true, "a", ""));
}

}  // namespace

namespace {

// Evaluates under a table language instead of language 0.
std::string EvaluateUnder(Word language, const std::string& text) {
  TokenPtr t = exprtest::Verified(text);
  TFilterToken result;
  // The callback is handed a field token, fills it with the value from the default row and returns
  // true. The language follows the result in the arguments.
  EvaluateExpressionToken(
      t.get(), nullptr, nullptr,
      [](void*, const Byte*, TFilterToken* v) {
        exprtest::DefaultRow().Fill(v);
        return true;
      },
      &result, language, 0);
  return exprtest::ValueText(result);
}

TEST(ExprEval, StringsFollowTheTableLanguage) {
  // Language 0 works on bytes: S is 0x53 and a is 0x61, so Smith sorts before a, and the byte 0xE9
  // sorts after a plain e. Under 0x0409, the Windows identifier of US English, Smith follows a and
  // accented letters have capitals.
  const Word english = 0x0409;
  struct {
    const char* text;
    const char* bytes;   // language 0
    const char* locale;  // English
  } cases[] = {
      {"UPPER('\xE9t\xE9')", "'\xE9T\xE9'", "'\xC9T\xC9'"},
      {"LOWER('\xC9T\xC9')", "'\xC9t\xC9'", "'\xE9t\xE9'"},
      {"Name < 'a'", "TRUE", "FALSE"},  // bytes put capitals first, the locale does not
      {"'r\xE9sum\xE9' < 'resumes'", "FALSE", "TRUE"},
      {"Name BETWEEN 'a' AND 'z'", "FALSE", "TRUE"},
      {"Name IN ('smith', 'Smith')", "TRUE", "TRUE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvaluateUnder(0, c.text), c.bytes) << c.text;
    EXPECT_EQ(EvaluateUnder(english, c.text), c.locale) << c.text;
  }
  // Case mapping under a language covers the whole value, not only what the
  // mapping routine takes at once.
  std::string expected = std::string(200, 'L') + "X" + std::string(53, 'L');
  // LOWER first turns 200 capitals into small letters, so UPPER has real work along the first 201
  // characters, the x included. The cut to 254 leaves 53 of the second Long.
  EXPECT_EQ(EvaluateUnder(english, "UPPER(LOWER(Long) || 'x' || Long)"), "'" + expected + "'");
}

}  // namespace

namespace {

TEST(ExprEval, MoneyBeyondItsRangeStopsAtTheEndInsteadOfWrapping) {
  exprtest::TestRow row = exprtest::DefaultRow();
  row.Set("Amount", Int64(9000000000000000));  // 900,000,000,000,000 with no decimals
  struct {
    const char* text;
    int sign;
  } cases[] = {{"Amount * 2000000000", 1}, {"-Amount * 2000000000", -1}, {"Amount + Amount", 1},
               {"Amount * Amount", 1},     {"2000000000 - Amount - Amount", -1}, {"Amount / 0.0000001", 1}};
  for (const auto& c : cases) {
    TokenPtr t = exprtest::Verified(c.text);
    // The check is on the sign, which a number that wrapped round 64 bits could bring back
    // reversed. An expression on money can give money or a float, as Amount - Price does in the
    // first table, so the result type decides which accessor is read.
    TFilterToken r = exprtest::Evaluate(t.get(), row);
    EXPECT_FALSE(r.IsNull) << c.text;
    if (r.DataType == fldBCD)
      EXPECT_EQ(r.AsInt64() > 0 ? 1 : -1, c.sign) << c.text;
    else
      EXPECT_EQ(r.AsDouble() > 0 ? 1 : -1, c.sign) << c.text;
  }
}

}  // namespace

namespace {

TEST(ExprEval, BlankTestsFromFiltersLookOnlyAtTheNullFlag) {
  struct {
    TFilterOperator op;
    bool null;
    bool expected;
  } cases[] = {{foISBLANK, true, true}, {foISBLANK, false, false}, {foNOTBLANK, true, false},
               {foNOTBLANK, false, true}};
  for (const auto& c : cases) {
    // IS NULL in a text parses into an EQ node, so these unary blank tests are built by hand. The
    // field still gets its lookup before it is evaluated.
    TokenPtr t = NewFilterToken();
    t->NodeClass = fnUNARY;
    t->Operator = c.op;
    TokenPtr field = NewFilterToken();
    field->NodeClass = fnFIELD;
    field->FieldName = c.null ? "NQty" : "Qty";
    ASSERT_TRUE(exprtest::TestLookup(nullptr, field.get()));
    // release gives the field up to the tree; left in its TokenPtr, it would be freed at the end
    // of the scope while t still pointed at it.
    t->Left = field.release();
    TFilterToken r = exprtest::Evaluate(t.get());
    EXPECT_EQ(r.AsBool(), c.expected) << c.op << " " << c.null;
    EXPECT_EQ(r.AsWord(), c.expected ? kTrueWord : 0);
  }
}

}  // namespace
