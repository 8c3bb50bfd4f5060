/*
 * Checks how expressions are typed, from the single rules up to whole trees. The first tests run
 * the operand and result type functions over type codes 0 to 15 and compare them with tables
 * written out here. The next ones verify parsed texts and compare the rendered tree, the type and
 * size of its root, or the complete error message. The last part converts constants from one type
 * to another and looks at the stored values.
 */
#include "engine/expr/exprverify.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <set>
#include <sstream>

#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;
using exprtest::Parse;
using exprtest::Render;
using exprtest::SqlErrorOf;

namespace {

using exprtest::Verified;

// ---- The operand and result type tables ----

std::set<int> Types(const std::string& list) {
  // Reads type codes separated by spaces. An empty list gives an empty set, which a table row uses
  // to say that no type is accepted.
  std::set<int> s;
  std::istringstream in(list);
  for (int v; in >> v;) s.insert(v);
  return s;
}

// Also joined with other codes, as in "0 " + kNumeric, so it has to stay a plain list and be
// defined above the tables that copy it.
const std::string kNumeric = "5 6 7 8 12";

// One row stands for every combination of its operators and left types, each taking the whole
// right list. The order of the operands matters: foADD takes 2 with 6 and 6 with 2, yet 2 with 7
// is refused.
struct Accepts {
  std::vector<TFilterOperator> ops;
  std::string left;
  std::string right;
};

// Which right operand types each operator takes after a left one.
const std::vector<Accepts> kAccepts = {
    {{foEQ, foNE}, "1", "0 1"},
    {{foEQ, foNE}, "2 11", "0 2 11"},
    {{foEQ, foNE}, "4", "0 4"},
    {{foEQ, foNE}, kNumeric, "0 " + kNumeric},
    {{foEQ, foNE}, "10", "0 10"},
    {{foGT, foLT, foGE, foLE}, "1", "1"},
    {{foGT, foLT, foGE, foLE}, "2 11", "2 11"},
    {{foGT, foLT, foGE, foLE}, kNumeric, kNumeric},
    {{foGT, foLT, foGE, foLE}, "10", "10"},
    {{foAND, foOR}, "4", "4"},
    {{foADD}, "1", "1"},
    {{foADD}, "2 10 11", "5 6 12"},
    {{foADD}, "5 6 12", "2 5 6 7 8 10 11 12"},
    {{foADD}, "7 8", kNumeric},
    {{foSUB}, "2", "2 5 6 12"},
    {{foSUB}, "10", "5 6 10 12"},
    {{foSUB}, "11", "2 5 6 10 11 12"},
    {{foSUB}, kNumeric, kNumeric},
    {{foMUL, foDIV}, kNumeric, kNumeric},
};

TEST(ExprTypes, BinaryOperatorsAcceptExactlyTheirTypePairs) {
  // Operators without a row keep an empty expected set, so all 256 type pairs must be refused for
  // them. A new operator that accepts anything therefore needs a row in kAccepts.
  for (int op = foNOTDEFINED; op <= foEXTRACTDAY; ++op)
    for (int l = 0; l < 16; ++l) {
      std::set<int> expected;
      // A matching row replaces the set instead of adding to it, so an operator and left type may
      // appear together in one row only. Type 0 stands in right lists alone, which is why Name IS
      // NULL passes below and NULL = Name is an error.
      for (const Accepts& a : kAccepts)
        if (std::count(a.ops.begin(), a.ops.end(), op) && Types(a.left).count(l)) expected = Types(a.right);
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(CheckBinaryTypes(TFilterOperator(op), Byte(l), Byte(r)), expected.count(r) == 1)
            << "op " << op << " left " << l << " right " << r;
    }
}

// One row gives the result type for each pair from its left and right lists. The sides are not
// interchangeable: foSUB gives 6 for 5 minus 12, but 12 for 12 minus 5, which "Small - W" and "W -
// Small" show again on whole expressions.
struct Result {
  TFilterOperator op;
  std::string left;
  std::string right;
  int result;
};

const std::vector<Result> kResults = {
    {foADD, "1", "1", 1},        {foADD, "2", "5 6 12", 2},      {foADD, "10", "5 6 12", 10},
    {foADD, "11", "5 6 12", 11}, {foADD, "5 6 12", "2", 2},      {foADD, "5 6 12", "5 6 12", 6},
    {foADD, "5 6 12", "7", 7},   {foADD, "5 6 12", "8", 8},      {foADD, "5 6 12", "10", 10},
    {foADD, "5 6 12", "11", 11}, {foADD, "7", kNumeric, 7},      {foADD, "8", "5 6 8 12", 8},
    {foADD, "8", "7", 7},        {foSUB, "7", kNumeric, 7},      {foSUB, "8", "5 6 8 12", 8},
    {foSUB, "8", "7", 7},        {foSUB, "2", "2", 6},           {foSUB, "2", "5 6 12", 2},
    {foSUB, "10", "10", 6},      {foSUB, "10", "5 6 12", 10},    {foSUB, "11", "2 10", 6},
    {foSUB, "11", "5 6 12", 11}, {foSUB, "11", "11", 7},         {foSUB, "5 6", "5 6 12", 6},
    {foSUB, "5 6", "7", 7},      {foSUB, "5 6", "8", 8},         {foSUB, "12", "5 6 12", 12},
    {foSUB, "12", "7", 7},       {foSUB, "12", "8", 8},          {foMUL, "7", kNumeric, 7},
    {foMUL, "8", "5 6 8 12", 8}, {foMUL, "8", "7", 7},           {foMUL, "5 6 12", "5 6 12", 6},
    {foMUL, "5 6 12", "7", 7},   {foMUL, "5 6 12", "8", 8},      {foDIV, "7", kNumeric, 7},
    {foDIV, "8", "5 6 8 12", 8}, {foDIV, "8", "7", 7},           {foDIV, "5 6 12", "5 6 7 12", 7},
    {foDIV, "5 6 12", "8", 8},
};

TEST(ExprTypes, BinaryResultTypes) {
  for (int op = foNOTDEFINED; op <= foEXTRACTDAY; ++op)
    for (int l = 0; l < 16; ++l)
      for (int r = 0; r < 16; ++r) {
        // Pairs that no row covers must give 0.
        int expected = 0;
        // Comparisons, AND and OR give 4 whatever the operands are, even for pairs that
        // CheckBinaryTypes refuses, such as 15 and 15. The result function does not check its
        // operands, so the two functions are tested apart. The range test relies on the comparison
        // operators being numbered consecutively from foEQ to foLE.
        if ((op >= foEQ && op <= foLE) || op == foAND || op == foOR) expected = 4;
        for (const Result& x : kResults)
          if (x.op == op && Types(x.left).count(l) && Types(x.right).count(r)) expected = x.result;
        EXPECT_EQ(GetBinaryResultDataType(TFilterOperator(op), Byte(l), Byte(r)), expected)
            << "op " << op << " left " << l << " right " << r;
      }
}

TEST(ExprTypes, MoneySubtypes) {
  // (op, left type, left subtype, right subtype, right type) -> subtype
  struct {
    // The subtypes sit side by side between the two types, in the order of the function's
    // parameters; as all four are bytes, a swapped pair would still compile.
    TFilterOperator op;
    int lt, ls, rs, rt, expected;
  } cases[] = {
      {foADD, 8, 21, 0, 6, 21}, {foADD, 6, 0, 21, 8, 21}, {foMUL, 8, 21, 0, 7, 21}, {foMUL, 6, 0, 21, 8, 21},
      {foSUB, 8, 21, 0, 6, 21}, {foSUB, 6, 0, 21, 8, 0},  {foDIV, 8, 21, 21, 8, 21}, {foDIV, 6, 0, 21, 8, 0},
      {foADD, 8, 21, 0, 1, 0},  {foADD, 8, 3, 21, 8, 0},  {foEQ, 8, 21, 21, 8, 0},
  };
  // foADD and foMUL take subtype 21 from either side, while foSUB and foDIV take it from the left
  // only: 8 with 21 minus 6 keeps 21, but 6 minus 8 with 21 gives 0. A left operand of type 8 with
  // another subtype, here 3, does not pick up 21 from the right.
  for (const auto& c : cases)
    EXPECT_EQ(GetBinaryResultSubType(c.op, Byte(c.lt), Byte(c.ls), Byte(c.rs), Byte(c.rt)), c.expected)
        << c.op << " " << c.lt << " " << c.ls << " " << c.rs << " " << c.rt;
}

TEST(ExprTypes, UnaryOperators) {
  struct {
    TFilterOperator op;
    std::string accepted;
    int result;  // -1: the operand's own type
  } cases[] = {{foISBLANK, "4", 4}, {foNOTBLANK, "4", 4}, {foNOT, "4", 4},
               {foMINUS, "2 5 6 7 8 10 11", -1}, {foPLUS, "2 5 6 7 8 10 11 12", -1}, {foUPPER, "", 0}};
  // The result type is asked for refused operands too: foNOT gives 4 even for type 1, and foMINUS
  // hands back 12 although it does not accept it. foUPPER stands for operators that are not unary,
  // with nothing accepted and result 0.
  for (const auto& c : cases)
    for (int t = 0; t < 16; ++t) {
      EXPECT_EQ(CheckUnaryTypes(c.op, Byte(t)), Types(c.accepted).count(t) == 1) << c.op << " " << t;
      EXPECT_EQ(GetUnaryResultDataType(c.op, Byte(t)), c.result < 0 ? t : c.result) << c.op << " " << t;
    }
  // A sign keeps the subtype of its operand; NOT drops it, since its result is a truth value.
  EXPECT_EQ(GetUnaryResultSubType(foMINUS, 21), 21);
  EXPECT_EQ(GetUnaryResultSubType(foNOT, 21), 0);
}

// ---- Verification ----

struct TypedCase {
  // The tree is the rendering after verification, so it shows nodes that were added and constants
  // that became columns. Type and size are those of the root.
  const char* text;
  const char* tree;
  int type;
  int size;
};

// String sizes include one byte for the terminator: Name has 31 and City 21, so joining them gives
// 30 + 20 + 1 = 51. SUBSTRING with FOR takes its size from the count, 3 + 1 = 4, even where fewer
// characters remain, as with FROM 28 FOR 10, which gives 11. A boolean column on its own stays as
// it is, but under AND, OR or NOT it becomes a comparison with TRUE. Values of an IN list stay
// text even if they name a column, as 'City' does.
const TypedCase kTyped[] = {
    // String constants that name columns become columns, unless both sides
    // would then be columns: the right one, else the left one, stays text.
    {"Name = 'Smith'", "(EQ Name 'Smith')", 4, 2},
    {"Name = 'Nobody'", "(EQ Name 'Nobody')", 4, 2},
    {"Name = 'Name'", "(EQ Name 'Name')", 4, 2},
    {"'City' = 'Name'", "(EQ City 'Name')", 4, 2},
    {"UPPER('Name')", "(UPPER Name)", 1, 31},
    {"t.Qty * 2", "(MUL t.Qty 2)", 6, 4},
    {"Qty / 2", "(DIV Qty 2)", 7, 8},
    {"7 / 2", "(DIV 7 2)", 7, 8},
    {"Small - W", "(SUB Small W)", 6, 4},
    {"W - Small", "(SUB W Small)", 12, 2},
    {"BirthDate + 1", "(ADD BirthDate 1)", 2, 4},
    {"BirthDate - BirthDate", "(SUB BirthDate BirthDate)", 6, 4},
    {"Stamp - Stamp", "(SUB Stamp Stamp)", 7, 8},
    {"Amount + Qty", "(ADD Amount Qty)", 8, 8},
    {"Name || City", "(ADD Name City)", 1, 51},
    {"Long || Long", "(ADD Long Long)", 1, 255},
    {"Name IS NULL", "(EQ Name NULL)", 4, 2},
    {"Paid", "Paid", 4, 2},
    {"Paid AND Qty = 1", "(AND (EQ Paid TRUE) (EQ Qty 1))", 4, 2},
    {"NOT Paid", "(NOT (EQ Paid TRUE))", 4, 2},
    {"Paid OR NOT Paid", "(OR (EQ Paid TRUE) (NOT (EQ Paid TRUE)))", 4, 2},
    {"-Qty", "(MINUS Qty)", 6, 4},
    {"SUBSTRING(Name FROM 1)", "(SUBSTRING Name 1)", 1, 31},
    {"SUBSTRING(Name FROM 5 FOR 3)", "(SUBSTRING Name 5 3)", 1, 4},
    {"SUBSTRING(Name FROM 28 FOR 10)", "(SUBSTRING Name 28 10)", 1, 11},
    {"SUBSTRING(Name FROM 40)", "(SUBSTRING Name 40)", 1, 1},  // past the end: empty, never wrapped
    {"SUBSTRING(Name FROM 250)", "(SUBSTRING Name 250)", 1, 1},
    {"TRIM(BOTH 'a' FROM Name)", "(TRIMBOTH Name 'a')", 1, 31},
    {"EXTRACT(YEAR FROM Stamp)", "(EXTRACTYEAR Stamp)", 6, 4},
    {"COUNT(Notes)", "(COUNT Notes)", 6, 4},
    {"SUM(Amount)", "(SUM Amount)", 8, 8},
    {"MAX(BirthDate)", "(MAX BirthDate)", 2, 4},
    {"Name LIKE 'Sm%'", "(LIKE Name 'Sm%')", 4, 2},
    {"Name LIKE 'Smith'", "(LIKE Name 'Smith')", 4, 2},
    {"Qty IN (1, -2, +3)", "(IN Qty 1 (MINUS 2) (PLUS 3))", 4, 2},
    {"Name IN ('Smith', 'City')", "(IN Name 'Smith' 'City')", 4, 2},
    {"Qty NOT BETWEEN 1 AND 5.5", "(NOTBETWEEN Qty 1 5.5f)", 4, 2},
    {"COUNT(*)", "(COUNT *)", 6, 4},
};

TEST(ExprVerify, TypesEveryNode) {
  // The text is attached to each check because the loop goes on after a failure, and one run can
  // then report several broken rows.
  for (const TypedCase& c : kTyped) {
    TokenPtr t = Verified(c.text);
    EXPECT_EQ(Render(t.get()), c.tree) << c.text;
    EXPECT_EQ(t->DataType, c.type) << c.text;
    EXPECT_EQ(t->Size, c.size) << c.text;
  }
}

TEST(ExprVerify, ResolvedColumnsCarryTheirDefinitions) {
  // The column brings its number, decimals and subtype from its definition, and the multiplication
  // passes decimals and subtype up to the root.
  TokenPtr t = Verified("Amount * 2");
  EXPECT_EQ(t->Left->FieldNumber, 9);
  EXPECT_EQ(t->Left->Decimals, 2);
  EXPECT_EQ(t->SubType, fldstMoney);
  EXPECT_EQ(t->Decimals, 2);

  TokenPtr c = Verified("'A' = 'Name'");  // 'A' names no column: text against the column Name
  EXPECT_EQ(c->Left->NodeClass, fnCONST);
  ASSERT_EQ(c->Right->NodeClass, fnFIELD);
  // The node remembers that it was written as text, with its old type and size: 'Name' has 4
  // characters and a terminator, hence 5.
  EXPECT_TRUE(c->Right->WasConstant);
  EXPECT_EQ(c->Right->ConstDataType, fldString);
  EXPECT_EQ(c->Right->ConstSize, 5);

  // A constant that names no column must come out with no trace of the lookup: still a constant,
  // no field name, WasConstant unset. Its size is 5 characters plus the terminator.
  TokenPtr back = Verified("Name = 'Smith'");
  EXPECT_EQ(back->Right->NodeClass, fnCONST);
  EXPECT_EQ(back->Right->DataType, fldString);
  EXPECT_EQ(back->Right->Size, 6);
  EXPECT_FALSE(back->Right->WasConstant);
  EXPECT_EQ(back->Right->FieldName, "");
}

TEST(ExprVerify, DateAndTimeLiteralsTakeTheColumnsType) {
  TokenPtr d = Verified("BirthDate = '12/31/1999'");
  EXPECT_EQ(d->Right->DataType, fldDate);
  // Day 1 is 1 January of year 1. The 1999 years up to this date have 1999 * 365 = 729635 days
  // plus 484 leap days, which makes 730119.
  EXPECT_EQ(d->Right->AsInteger(), 730119);  // 31 December 1999 counted from 1 January of year 1
  // The literal may also stand on the left; it takes its type from the column on the other side.
  TokenPtr rev = Verified("'1/1/2000' < BirthDate");
  EXPECT_EQ(rev->Left->DataType, fldDate);
  EXPECT_EQ(rev->Left->AsInteger(), 730120);
  TokenPtr t = Verified("T > '13:30:00'");
  // Times count milliseconds since midnight: 13:30 is 810 minutes, or 48600000.
  EXPECT_EQ(t->Right->AsInteger(), (13 * 60 + 30) * 60 * 1000);
  TokenPtr s = Verified("Stamp BETWEEN '1/1/2000' AND '1/2/2000 12:00:00'");
  EXPECT_DOUBLE_EQ(s->Right->AsDouble(), 730120 * kMSecsPerDay);
  // The upper bound of BETWEEN hangs on the Right of the lower one. The month comes first, so
  // 1/2/2000 is 2 January, day 730121, and noon adds half a day.
  EXPECT_DOUBLE_EQ(s->Right->Right->AsDouble(), 730121.5 * kMSecsPerDay);
  TokenPtr in = Verified("BirthDate IN ('1/1/2000')");
  EXPECT_EQ(in->Right->DataType, fldDate);
}

struct ErrorCase {
  // The message is compared in full, including the closing "in test", where "test" is the context
  // name handed to the verifier.
  const char* text;
  const char* message;
};

// Messages name each operand by what it is after its own verification: in "Qty AND Paid" the right
// side is already Paid = TRUE and is therefore called expression '='. The SUBSTRING limits are
// tested just outside both ends, at 0 and 251; kTyped holds the accepted 1 and 250. A parameter
// without a value is refused as a FROM argument, and the test after this one shows the bound case.
const ErrorCase kErrors[] = {
    {"BirthDate = 'soon'", "Date, time, or timestamp expression expected, instead found 'soon' in test"},
    {"BirthDate IN ('soon')", "Date, time, or timestamp expression expected, instead found 'soon' in test"},
    {"BirthDate = ''", "Date, time, or timestamp expression expected, instead found '' in test"},
    {"SUBSTRING(Name FROM ?)", "FROM argument of SUBSTRING function must be an integer constant in test"},
    {"NULL = Name", "Type mismatch between constant 'NULL' and column 'Name' in test"},
    {"Notes IS NULL", "Type mismatch between column 'Notes' and constant 'NULL' in test"},
    {"Raw = Raw", "Type mismatch between column 'Raw' and column 'Raw' in test"},
    {"'a' + 1", "Type mismatch between constant 'a' and constant '1' in test"},
    {"Name = 1 + Qty", "Type mismatch between column 'Name' and expression '+' in test"},
    {"UPPER(Name) = 1", "Type mismatch between function 'UPPER' and constant '1' in test"},
    {"Qty AND Paid", "Type mismatch between column 'Qty' and expression '=' in test"},
    {"NOT Qty", "Type mismatch between 'NOT' operator and 'Qty' in test"},
    {"-Name", "Type mismatch between '-' operator and 'Name' in test"},
    {"Nobody = 1", "Invalid column name 'Nobody' or table correlation name '' specified in test"},
    {"x.Qty = 1", "Invalid column name 'Qty' or table correlation name 'x' specified in test"},
    {"SUM(Name)", "SUM aggregate function must contain a numeric, date, time, or timestamp expression in test"},
    {"AVG(Paid)", "AVG aggregate function must contain a numeric, date, time, or timestamp expression in test"},
    {"UPPER(Qty)", "Type mismatch between UPPER function and function argument in test"},
    {"LOWER(Qty)", "Type mismatch between LOWER function and function argument in test"},
    {"SUBSTRING(Qty FROM 1)", "Expression argument of SUBSTRING function must be a string in test"},
    {"SUBSTRING(Name FROM 0)", "FROM argument of SUBSTRING function must be an integer constant between 1 and 250 in test"},
    {"SUBSTRING(Name FROM 251)", "FROM argument of SUBSTRING function must be an integer constant between 1 and 250 in test"},
    {"SUBSTRING(Name FROM 1.5)", "FROM argument of SUBSTRING function must be an integer constant in test"},
    {"SUBSTRING(Name FROM Qty)", "FROM argument of SUBSTRING function must be an integer constant in test"},
    {"SUBSTRING(Name FROM 1 FOR 'a')", "FOR argument of SUBSTRING function must be an integer constant in test"},
    {"SUBSTRING(Name FROM 1 FOR 251)", "FOR argument of SUBSTRING function must be an integer constant between 1 and 250 in test"},
    {"TRIM(BOTH 'a' FROM Qty)", "FROM argument of TRIM function must be a string in test"},
    {"TRIM(BOTH 'ab' FROM Name)", "Trim character argument of TRIM function must be a single character constant in test"},
    {"TRIM(LEADING Name FROM Name)", "Trim character argument of TRIM function must be a single character constant in test"},
    {"EXTRACT(DAY FROM T)", "FROM argument of EXTRACT function must be a date or date and time in test"},
    {"Qty LIKE 'a'", "Type mismatch between LIKE operator and expression 'Qty' in test"},
    {"Name NOT LIKE City", "Constant expression expected after NOT LIKE operator, instead found 'City' in test"},
    {"Name LIKE 1", "Type mismatch between LIKE operator and expression '1' in test"},
    {"Qty IN (1, Qty)", "Constant expression expected after IN operator, instead found 'Qty' in test"},
    {"Qty NOT IN (1, 'a')", "Type mismatch between NOT IN operator and expression 'a' in test"},
    {"Qty BETWEEN 1 AND Price", "Constant expression expected after BETWEEN operator, instead found 'Price' in test"},
    {"Name NOT BETWEEN 'a' AND 2", "Type mismatch between NOT BETWEEN operator and expression '2' in test"},
};

TEST(ExprVerify, RejectsWhatItCannotType) {
  for (const ErrorCase& c : kErrors)
    EXPECT_EQ(SqlErrorOf([&] { Verified(c.text); }), c.message) << c.text;
}

TEST(ExprVerify, BoundParametersServeAsConstantArguments) {
  // A parameter is typed once its value is bound; then it is a constant like
  // any other.
  TokenPtr t = exprtest::Parse("SUBSTRING(Name FROM ? FOR ?) || TRIM(LEADING ? FROM Name)");
  // Arguments after the first are chained through Right: FROM hangs on the SUBSTRING node, FOR on
  // the FROM argument, and the trim character on the TRIM node.
  TFilterToken* from = t->Left->Right;
  TFilterToken* count = from->Right;
  TFilterToken* trim = t->Right->Right;
  for (TFilterToken* p : {from, count}) {
    // Type and size have to be set before VerifyExpressionToken runs, because it judges the
    // argument by them.
    p->DataType = fldInteger;
    p->Size = 4;
  }
  from->Put<Integer>(2);
  count->Put<Integer>(3);
  trim->DataType = fldString;
  trim->Size = 2;
  trim->PutString("S");
  VerifyExpressionToken(erSQLCode, "test", t.get(), nullptr, exprtest::TestLookup);
  // Three characters and a terminator. With Name holding Smith, the substring from 2 for 3 is
  // "mit" and trimming the leading S leaves "mith", which joined give "mitmith".
  EXPECT_EQ(t->Left->Size, 4);
  EXPECT_EQ(exprtest::ValueText(exprtest::Evaluate(t.get())), "'mitmith'");
}

TEST(ExprVerify, TransformBooleanExpressionComparesWithTrue) {
  // The raw pointer goes into the new comparison as its left child and is freed together with eq,
  // so it must not be kept in a TokenPtr as well.
  TFilterToken* x = NewFilterToken().release();
  x->NodeClass = fnFIELD;
  x->FieldName = "Paid";
  TokenPtr eq(TransformBooleanExpression(x));
  EXPECT_EQ(eq->NodeClass, fnBINARY);
  EXPECT_EQ(eq->Operator, foEQ);
  EXPECT_EQ(eq->Text, "=");
  EXPECT_EQ(eq->DataType, fldBoolean);
  EXPECT_EQ(eq->Left, x);
  EXPECT_EQ(eq->Right->Text, "True");
  EXPECT_EQ(eq->Right->Size, 2);
  // The constant for true has all 16 bits set, not just the lowest.
  EXPECT_EQ(eq->Right->AsWord(), 0xFFFF);
}

TEST(ExprConvert, ConvertsConstantsBetweenNumericAndDateTypes) {
  // Put stores the value with the C++ type of the argument, so callers cast it to the type that
  // matches `from`, such as SmallInt for fldSmallInt.
  auto convert = [](Byte from, auto value, Byte to, Byte decimals = 0) {
    TFilterToken f, t;
    f.DataType = from;
    t.DataType = to;
    t.Decimals = decimals;
    f.Put(value);
    // The target is filled with 0xAB first, so that a pair which writes nothing can be told from
    // one that writes zero.
    std::memset(t.Value, 0xAB, sizeof t.Value);
    ConvertConstant(f, f.Value, t, t.Value);
    return t;
  };
  // Only the low 16 bits are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(convert(fldInteger, Integer(70000), fldSmallInt).AsSmallInt(), 4464);
  EXPECT_EQ(convert(fldSmallInt, SmallInt(-2), fldInteger).AsInteger(), -2);
  EXPECT_EQ(convert(fldWord, Word(65535), fldInteger).AsInteger(), 65535);
  // Fractions are cut off towards zero; rounding down would give -3.
  EXPECT_EQ(convert(fldFloat, -2.9, fldInteger).AsInteger(), -2);
  EXPECT_EQ(convert(fldFloat, 2.9, fldWord).AsWord(), 2);
  // The last decimal digit of the stored number is the count of decimals: 3571 is 357 with one
  // decimal, 35.7, and 502 is 50 with two, 0.50.
  EXPECT_EQ(convert(fldBCD, Int64(-3571), fldInteger).AsInteger(), -35);  // -35.7
  EXPECT_EQ(convert(fldBCD, Int64(3571), fldSmallInt).AsSmallInt(), 35);
  EXPECT_DOUBLE_EQ(convert(fldBCD, Int64(502), fldFloat).AsDouble(), 0.5);
  EXPECT_DOUBLE_EQ(convert(fldInteger, Integer(-7), fldFloat).AsDouble(), -7.0);
  // The target's Decimals set the scale: 12 becomes 1200 with a 2 behind it, 12002.
  EXPECT_EQ(convert(fldInteger, Integer(12), fldBCD, 2).AsInt64(), 12002);
  EXPECT_EQ(convert(fldFloat, 0.5, fldBCD, 2).AsInt64(), 502);
  // The day is the whole part of the milliseconds divided by a day's length; the .75 is dropped.
  EXPECT_EQ(convert(fldTimeStamp, 730120.75 * kMSecsPerDay, fldDate).AsInteger(), 730120);
  EXPECT_DOUBLE_EQ(convert(fldDate, Integer(2), fldTimeStamp).AsDouble(), 2 * kMSecsPerDay);
  EXPECT_EQ(convert(fldFloat, 1e300, fldInteger).AsInteger(), -1);  // saturated, low bits kept
  // Pairs without a rule leave the target alone.
  EXPECT_EQ(convert(fldDate, Integer(5), fldInteger).AsInteger(), Integer(0xABABABAB));
  EXPECT_EQ(convert(fldString, Integer(5), fldFloat).Value[0], 0xAB);
}

}  // namespace
