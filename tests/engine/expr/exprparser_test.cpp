/*
 * Tests the parser from single tokens up to whole trees, with further runs on random and very deep
 * texts. A text goes in through SetExpression; NextToken must then be called once, because the
 * ParseExpression levels start at the current token, and they leave the first one they can't use
 * as current for the caller. Trees are rendered as text to compare their shape, and errors are
 * compared as messages through SqlErrorOf. The last two tests also take the trees through
 * VerifyExpressionToken and then evaluation.
 */
#include "engine/expr/exprparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/rtl/exceptions.h"
#include "tests/engine/expr/exprtestutil.h"

using namespace vdb;
using exprtest::Parse;
using exprtest::Render;
using exprtest::SqlErrorOf;

namespace {

// The tree is written operator first, with its operands after it, so grouping and operand order
// both show: 10 - 4 - 3 gives (SUB (SUB 10 4) 3), which is 3, where grouping to the right would
// mean 9.
struct ShapeCase {
  const char* text;
  const char* tree;
};

// Operators group to the left, AND binds tighter than OR, and NOT takes a
// whole comparison, as in SQL.
const ShapeCase kShapes[] = {
    {"10 - 4 - 3", "(SUB (SUB 10 4) 3)"},
    {"a / b / c", "(DIV (DIV a b) c)"},
    {"2 * 3 + 4", "(ADD (MUL 2 3) 4)"},
    {"2 + 3 * 4", "(ADD 2 (MUL 3 4))"},
    {"-A * B", "(MUL (MINUS A) B)"},
    {"A = 1 AND B = 2 OR C = 3", "(OR (AND (EQ A 1) (EQ B 2)) (EQ C 3))"},
    {"A = 1 OR B = 2 AND C = 3", "(OR (EQ A 1) (AND (EQ B 2) (EQ C 3)))"},
    {"a AND b AND c", "(AND (AND a b) c)"},
    {"NOT A = 1 AND B", "(AND (NOT (EQ A 1)) B)"},
    {"NOT NOT A", "(NOT (NOT A))"},
    {"NOT X LIKE 'A%'", "(NOT (LIKE X 'A%'))"},
    {"X NOT LIKE 'A%'", "(NOTLIKE X 'A%')"},
    {"A = NOT B", "(EQ A (NOT B))"},
    {"(A OR B) AND C", "(AND (OR A B) C)"},
    {"A <> 1", "(NE A 1)"},
    {"A < > 1", "(NE A 1)"},
    {"A <= 1", "(LE A 1)"},
    {"A >= 1", "(GE A 1)"},
    {"A < 1", "(LT A 1)"},
    {"A > 1", "(GT A 1)"},
    {"a = b = c", "(EQ (EQ a b) c)"},
    {"'abc' || 'def'", "(ADD 'abc' 'def')"},
    {"'abc' | | 'def'", "(ADD 'abc' 'def')"},
    {"'abc' + 'def'", "(ADD 'abc' 'def')"},
    {"X IS NULL", "(EQ X NULL)"},
    {"X IS NOT NULL", "(NE X NULL)"},
    {"X IN (1, 2, 3)", "(IN X 1 2 3)"},
    {"X NOT IN (1)", "(NOTIN X 1)"},
    {"X IN (-1, +2)", "(IN X (MINUS 1) (PLUS 2))"},
    {"X BETWEEN 1 AND 5", "(BETWEEN X 1 5)"},
    {"X NOT BETWEEN 1 AND 5 AND Y", "(AND (NOTBETWEEN X 1 5) Y)"},
    {"X + 1 BETWEEN -1 AND B + 1", "(BETWEEN (ADD X 1) (MINUS 1) (ADD B 1))"},
    {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name 2 3)"},
    {"SUBSTRING(Name FROM 2)", "(SUBSTRING Name 2)"},
    {"TRIM(LEADING ' ' FROM Name)", "(TRIMLEADING Name ' ')"},
    {"TRIM(TRAILING '*' FROM Name)", "(TRIMTRAILING Name '*')"},
    {"TRIM(BOTH 'x' FROM Name || 'y')", "(TRIMBOTH (ADD Name 'y') 'x')"},
    {"EXTRACT(YEAR FROM D)", "(EXTRACTYEAR D)"},
    {"extract(month from D)", "(EXTRACTMONTH D)"},
    {"EXTRACT(DAY FROM D)", "(EXTRACTDAY D)"},
    {"UPPER(Name) = 'X'", "(EQ (UPPER Name) 'X')"},
    {"lower(Name)", "(LOWER Name)"},
    {"COUNT(*)", "(COUNT *)"},
    {"sum(Qty * 2)", "(SUM (MUL Qty 2))"},
    {"t.c", "t.c"},
    {"\"t\".c", "t.c"},
    {"'t'.\"c\"", "t.c"},
    {"t.\"c d\"", "t.c d"},
    {"[a b] = 1", "(EQ a b 1)"},
    {"[t].[c]", "t.c"},
    {"[t].c", "t.c"},
    {"[COUNT]", "COUNT"},
    {"[DATE] = 1", "(EQ DATE 1)"},
    {"TRUE AND 'false'", "(AND TRUE FALSE)"},
    {"1.5E-3", "0.0015f"},
    {"2-1", "(SUB 2 1)"},
    {"'it''s'", "'it's'"},
    {"\"say \"\"hi\"\"\"", "'say \"hi\"'"},
    {"A = ?", "(EQ A ?)"},
    {"/* a * comment */ A /* b */ /* c */ = 1", "(EQ A 1)"},
    {"A\r\n=\t1", "(EQ A 1)"},
};

// A few shapes are easy to break. In X NOT BETWEEN 1 AND 5 AND Y the first AND belongs to BETWEEN
// and the second joins the conditions. TRIM puts the source before the characters to trim, the
// reverse of the text. A blank inside <> or || changes nothing, because the parser joins two
// separate tokens. The quoted word false beside TRUE is read as a boolean.
TEST(ExprParser, BuildsTheTreeEachTextDescribes) {
  for (const ShapeCase& c : kShapes) {
    TokenPtr tree = Parse(c.text);
    EXPECT_EQ(Render(tree.get()), c.tree) << c.text;
  }
}

TEST(ExprParser, QualifiedColumnsKeepTheBareTableName) {
  TExpressionParser p;
  // A quoted table name may be a path: TableName loses the directory and the extension, while Text
  // keeps the path without its quotes.
  p.SetExpression("'/data/GUESTS.DAT'.Name");
  p.NextToken();
  TokenPtr t(p.ParseExpression1(exprtest::kAllowAll, "test"));
  EXPECT_EQ(t->NodeClass, fnFIELD);
  EXPECT_EQ(t->TableName, "GUESTS");
  EXPECT_EQ(t->FieldName, "Name");
  EXPECT_EQ(t->Text, "/data/GUESTS.DAT.Name");
}

TEST(ExprParser, NodesCarryTheirOperatorTextsAndTypes) {
  TokenPtr t = Parse("X IS NOT NULL");
  // Text holds the operator as rebuilt from its tokens: those of <= are joined by a blank, and
  // words keep the case they were typed in, as not in does below. Code that matches on this text
  // must allow for both.
  EXPECT_EQ(t->Text, "IS NOT NULL");
  EXPECT_EQ(t->NodeClass, fnBINARY);
  EXPECT_EQ(t->DataType, fldBoolean);
  // IS NOT NULL has no operator of its own: it is NE with a NULL constant on the right, and that
  // constant has no type.
  EXPECT_TRUE(t->Right->IsNull);
  EXPECT_EQ(t->Right->DataType, fldNone);

  EXPECT_EQ(Parse("a <= b")->Text, "< =");
  EXPECT_EQ(Parse("a <> b")->Text, "< >");
  EXPECT_EQ(Parse("a || b")->Text, "||");
  EXPECT_EQ(Parse("a NOT LIKE b")->Text, "NOT LIKE");
  EXPECT_EQ(Parse("a not in (1)")->Text, "not in");

  TokenPtr s = Parse("'abc'");
  EXPECT_EQ(s->DataType, fldString);
  EXPECT_EQ(s->Size, 4);
  EXPECT_FALSE(s->IsNull);
  TokenPtr empty = Parse("''");
  EXPECT_TRUE(empty->IsNull);
  EXPECT_EQ(empty->Size, 1);

  TokenPtr i = Parse("123");
  EXPECT_EQ(i->DataType, fldInteger);
  EXPECT_EQ(i->Size, 4);
  TokenPtr f = Parse("1.25");
  EXPECT_EQ(f->DataType, fldFloat);
  EXPECT_EQ(f->Size, 8);
  EXPECT_DOUBLE_EQ(f->AsDouble(), 1.25);

  TokenPtr b = Parse("true");
  EXPECT_EQ(b->DataType, fldBoolean);
  EXPECT_EQ(b->AsWord(), kTrueWord);

  EXPECT_EQ(Parse("DATE")->DataType, fldDate);
  EXPECT_EQ(Parse("NOW")->DataType, fldTimeStamp);
  EXPECT_EQ(Parse("Qty - 1")->DataType, fldNone);  // the left operand's, unknown until verified
}

TEST(ExprParser, NowCarriesTheTimeOfDayAndDateIsToday) {
  TokenPtr date = Parse("DATE");
  TokenPtr now = Parse("NOW");
  // A timestamp counts milliseconds from the same origin from which a date counts days, so
  // dividing by the milliseconds of a day gives a day number that compares with DATE.
  double day = std::floor(now->AsDouble() / kMSecsPerDay);
  // Both are read within a moment; they fall on one day except across midnight.
  EXPECT_LE(std::abs(day - date->AsInteger()), 1);
  EXPECT_GE(now->AsDouble(), date->AsInteger() * kMSecsPerDay);
}

TEST(ExprParser, LongStringLiteralsAreCutToTheValueBuffer) {
  std::string text(300, 'x');
  // The literal is cut without an error: 254 characters stay, the other 46 are dropped, and Size
  // is one more than the length, as for shorter strings.
  TokenPtr t = Parse("'" + text + "'");
  EXPECT_EQ(t->Size, 255);
  EXPECT_EQ(t->AsString(), std::string(254, 'x'));
}

TEST(ExprParser, TokenizerKinds) {
  // The kind is a tk constant or, for a single symbol, the character itself. The tokenizer splits
  // without judging: 1.2.3 is one decimal token, and a doubled quote stays doubled until the
  // parser halves it. A sign belongs to a number only right after its e, so 1e+5+1 is 1e+5, + and
  // 1.
  struct Case {
    const char* text;
    std::vector<std::pair<Byte, std::string>> tokens;
  } cases[] = {
      {"1.5E-3", {{tkDecimal, "1.5E-3"}}},
      {"2-1", {{tkInteger, "2"}, {'-', "-"}, {tkInteger, "1"}}},
      {"1.2.3", {{tkDecimal, "1.2.3"}}},
      {"1e+5+1", {{tkDecimal, "1e+5"}, {'+', "+"}, {tkInteger, "1"}}},
      {"'it''s'", {{tkString, "it''s"}}},
      {"[a b]x", {{tkName, "a b"}, {tkWord, "x"}}},
      {"_a1 b", {{tkWord, "_a1"}, {tkWord, "b"}}},
      {"/* x * y */ a", {{tkWord, "a"}}},
      {"/**/ /**/a/**/", {{tkWord, "a"}}},
      {"a|b", {{tkWord, "a"}, {'|', "|"}, {tkWord, "b"}}},
      {"\xE9t\xE9", {{tkWord, "\xE9t\xE9"}}},
  };
  for (const Case& c : cases) {
    TExpressionParser p;
    p.SetExpression(c.text);
    for (const auto& [kind, text] : c.tokens) {
      EXPECT_EQ(p.NextToken(), kind) << c.text;
      EXPECT_EQ(p.TokenAsString(), text) << c.text;
    }
    EXPECT_EQ(p.NextToken(), tkEnd) << c.text;
    EXPECT_EQ(p.NextToken(), tkEnd) << c.text;
  }
}

TEST(ExprParser, KeywordChecksIgnoreCaseAndAcceptBrackets) {
  TExpressionParser p;
  // A symbol is a bare or bracketed word, a string is a quoted one, and neither check accepts the
  // other kind. So [FROM] matches as a symbol, while the quoted Where matches only as a string.
  p.SetExpression("select [FROM] 'Where'");
  p.NextToken();
  EXPECT_TRUE(p.CheckTokenSymbol("SELECT"));
  EXPECT_FALSE(p.CheckTokenString("SELECT"));
  p.NextToken();
  EXPECT_TRUE(p.CheckTokenSymbol("from"));
  p.NextToken();
  EXPECT_TRUE(p.CheckTokenString("WHERE"));
  EXPECT_FALSE(p.CheckTokenSymbol("WHERE"));
}

TEST(ExprParser, ExpressionAsStringReturnsTheConsumedTextUpTo255Characters) {
  auto literal = [](const std::string& text) {
    TExpressionParser p;
    p.SetExpression(text + " FROM t");
    p.NextToken();
    // The mark is set once the first token is current, and the text runs from there up to the
    // token that stopped the parser, so FROM t is not part of it. A line break with its blank
    // comes back as one blank.
    p.MarkExpressionLiteral();
    TokenPtr t(p.ParseExpression1(exprtest::kAllowAll, "test"));
    EXPECT_TRUE(p.CheckTokenSymbol("FROM"));
    return p.ExpressionAsString();
  };
  EXPECT_EQ(literal("a +\r\n b"), "a + b");
  // Four characters and 251 more make exactly 255, the longest text allowed; one more b gives 256
  // and raises the error.
  std::string exact = "a + " + std::string(251, 'b');
  ASSERT_EQ(exact.size(), 255u);
  EXPECT_EQ(literal(exact), exact);
  EXPECT_EQ(SqlErrorOf([&] { literal(exact + "b"); }),
            "Source column expression exceeds maximum expression length of 255 characters");
}

// The options are part of the case because some texts are errors only while a feature is off: a =
// ? is refused under kNone, though it parses in the shapes above.
struct ErrorCase {
  const char* text;
  TParseOptions options;
  const char* message;
};

const TParseOptions kAll = exprtest::kAllowAll;
const TParseOptions kNone{};

const ErrorCase kErrors[] = {
    {"/* open", kAll, "Missing ending comment slash and asterisk in SQL statement"},
    {"a = 'abc", kAll, "Missing single quote after 'abc' in SQL statement"},
    {"a = \"abc", kAll, "Missing double quote after 'abc' in SQL statement"},
    {"[abc", kAll, "Missing right bracket after 'abc' in SQL statement"},
    {"a LIKE 'x'", kNone, "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in test"},
    {"a IS NULL", kNone, "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in test"},
    {"a BETWEEN 1 OR 2", kAll, "Expected AND operator in BETWEEN operator, instead found 'OR' in test"},
    {"a IN 1", kAll, "Expected left parentheses after IN operator, instead found '1' in test"},
    {"a NOT IN 1", kAll, "Expected left parentheses for IN operator, instead found '1' in test"},
    {"a IN (1, 2", kAll, "Expected right parentheses after IN operator, instead found '' in test"},
    {"a IN ()", kAll, "You must provide at least one value as an operand of the IN operator  in test"},
    {"a IN (1, b + 1)", kAll, "Constant expression expected after IN operator, instead found '+' in test"},
    {"a NOT = 1", kAll, "Unknown or unexpected symbol '=' in test"},
    {"a IS 1", kAll, "Unknown or unexpected symbol '1' found in test"},
    {"a IS NOT 1", kAll, "Unknown or unexpected symbol '1' found in test"},
    {"'a' | 'b'", kAll,
     "Second concatenation symbol '|' expected after first concatentation symbol, instead found 'b' in test"},
    {"SUM(a)", kNone, "Aggregate functions are not allowed in test"},
    {"SUM a", kAll, "Left parentheses expectedafter aggregate function 'SUM', instead found 'a' in test"},
    {"count(a", kAll, "Right parentheses expected after aggregate count function argument, instead found '' in test"},
    {"LOWER a", kAll, "Left parentheses expectedafter LOWER keyword, instead found 'a' in test"},
    {"UPPER(a", kAll, "Right parentheses expected after UPPER function argument, instead found '' in test"},
    {"SUBSTRING a", kAll, "Left parentheses expected after SUBSTRING keyword, instead found 'a' in test"},
    {"SUBSTRING(a, 1)", kAll, "FROM keyword expected after first SUBSTRING function argument, instead found ',' in test"},
    {"SUBSTRING(a FROM 1 FOR 2", kAll, "Right parentheses expected after SUBSTRING function arguments, instead found '' in test"},
    {"SUBSTRING(a FROM (1+2))", kAll, "FROM argument of SUBSTRING function must be an integer constant in test"},
    {"TRIM a", kAll, "Left parentheses expected after TRIM keyword, instead found 'a' in test"},
    {"TRIM(' ' FROM a)", kAll, "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found ' ' in test"},
    {"TRIM(BOTH ' ' IN a)", kAll, "FROM keyword expected after second TRIM function argument, instead found 'IN' in test"},
    {"TRIM(BOTH ' ' FROM a", kAll, "Right parentheses expected after TRIM function arguments, instead found '' in test"},
    {"EXTRACT a", kAll, "Left parentheses expected after EXTRACT keyword, instead found 'a' in test"},
    {"EXTRACT(WEEK FROM a)", kAll, "YEAR, MONTH, or DAY keyword expected after EXTRACT keyword, instead found 'WEEK' in test"},
    {"EXTRACT(YEAR OF a)", kAll, "FROM keyword expected after second EXTRACT function argument, instead found 'OF' in test"},
    {"EXTRACT(YEAR FROM a", kAll, "Right parentheses expected after EXTRACT function arguments, instead found '' in test"},
    {"FOO(1)", kAll, "Unknown or unexpected function 'FOO' found in test"},
    {"t.1", kAll, "Symbol or string expression expected after table correlation name separator '.', instead found '1' in test"},
    {"t.[c]", kAll, "Symbol or string expression expected after table correlation name separator '.', instead found 'c' in test"},
    {"'t'.[c]", kAll, "Symbol or string expression expected after table correlation name separator '.', instead found 'c' in test"},
    {"t.*", kNone, "* (all columns) symbol is not allowed in test"},
    {"*", kNone, "* (all columns) symbol is not allowed in test"},
    {"a = ?", kNone, "Parameters are not allowed in test"},
    {"(a = 1", kAll, "Right parentheses expected, instead found '' in test"},
    {"a = ", kAll, "Unknown or unexpected symbol '' found in test"},
    {"a = )", kAll, "Unknown or unexpected symbol ')' found in test"},
    {"a = /", kAll, "Unknown or unexpected symbol '/' found in test"},
};

TEST(ExprParser, SyntaxErrorsRaiseTheirMessages) {
  for (const ErrorCase& c : kErrors) {
    // Messages are compared whole. Empty quotes after "found" mean that the text ended there. The
    // word test is the context name given to ParseExpression1; errors from the tokenizer, such as
    // a missing quote, come without it and speak of the SQL statement.
    std::string message = SqlErrorOf([&] {
      TExpressionParser p;
      p.SetExpression(c.text);
      p.NextToken();
      TokenPtr t(p.ParseExpression1(c.options, "test"));
    });
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(ExprParser, NumbersOutsideTheirRangeRaiseConversionErrors) {
  TExpressionParser p;
  // This is 2 to the power of 32, one beyond the largest unsigned 32-bit number. Like 1E, which
  // lacks the digits of its exponent, it is read as a number and fails in conversion. Callers have
  // to handle EConvertError as well as the engine's error, as the random test below does.
  p.SetExpression("4294967296");
  p.NextToken();
  EXPECT_THROW(TokenPtr(p.ParseExpression1(exprtest::kAllowAll, "test")), EConvertError);
  p.SetExpression("1E");
  p.NextToken();
  EXPECT_THROW(TokenPtr(p.ParseExpression1(exprtest::kAllowAll, "test")), EConvertError);
}

TEST(ExprParser, KeepsItsPositionBetweenLevelsAndAcceptsANewText) {
  TExpressionParser p;
  p.SetExpression("a + 1, b = 2");
  p.NextToken();
  // Level 6 takes just the operand a here and leaves + current, while level 1 below reads on
  // through all operators and stops at the comma.
  TokenPtr first(p.ParseExpression6(exprtest::kAllowAll, "test"));
  EXPECT_EQ(Render(first.get()), "a");
  EXPECT_TRUE(p.CheckToken('+'));
  // The caller steps over the operator itself; a level called with + still current would read it
  // as the sign of 1.
  p.NextToken();
  TokenPtr second(p.ParseExpression1(exprtest::kAllowAll, "test"));
  EXPECT_EQ(Render(second.get()), "1");
  EXPECT_TRUE(p.CheckToken(','));
  p.NextToken();
  // Level 6 leaves "=" for the caller.
  TokenPtr third(p.ParseExpression6(exprtest::kAllowAll, "test"));
  EXPECT_TRUE(p.CheckToken('='));

  // A bracketed name is a column even before "(", which is left to the caller.
  p.SetExpression("[FOO](1)");
  p.NextToken();
  TokenPtr bracketed(p.ParseExpression6(exprtest::kAllowAll, "test"));
  EXPECT_EQ(Render(bracketed.get()), "FOO");
  EXPECT_TRUE(p.CheckToken('('));

  // The error leaves an unfinished literal behind. A new SetExpression starts afresh, so one
  // parser can serve further texts even after a failure.
  EXPECT_EQ(SqlErrorOf([&] { p.SetExpression("'x"); p.NextToken(); }),
            "Missing single quote after 'x' in SQL statement");
  p.SetExpression("ok");
  EXPECT_EQ(p.NextToken(), tkWord);
  EXPECT_EQ(p.TokenAsString(), "ok");
}

}  // namespace

namespace {

// Random texts of the language's own pieces either parse, type and evaluate,
// or stop with an engine or conversion error; nothing else gets out and
// nothing is read or written out of bounds.
TEST(ExprParser, RandomTextsParseOrFailCleanly) {
  static const char* const kPieces[] = {
      "Name", "Qty", "Price", "Amount", "BirthDate", "Stamp", "T", "Paid", "NQty", "t.", "[Qty]", "'Smith'",
      "'12/31/1999'", "''", "\"x\"", "7", "0", "2.5", "1E", "(", ")", ",", "+", "-", "*", "/", "||", "|", "=",
      "<", ">", "<>", "<=", "AND", "OR", "NOT", "LIKE", "IN", "BETWEEN", "IS", "NULL", "TRUE", "UPPER(",
      "LOWER(", "SUBSTRING(", "FROM", "FOR", "TRIM(", "BOTH", "LEADING", "EXTRACT(", "YEAR", "SUM(", "COUNT(",
      "*", "?", "/*", "*/", "DATE", "NOW", "'", "[",
  };
  std::mt19937 rng(8);
  int parsed = 0;
  exprtest::SqlErrorOf([&] {
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      int n = 1 + int(rng() % 12);
      for (int k = 0; k < n; ++k) text += std::string(kPieces[rng() % std::size(kPieces)]) + " ";
      try {
        // Date constants such as 12/31/1999 are read by the format settings in force; fixing them
        // here keeps the machine's own settings from changing the outcome.
        TFormatSettingsScope settings(UsEnglishFormatSettings());
        TExpressionParser p;
        p.SetExpression(text);
        p.NextToken();
        TokenPtr t(p.ParseExpression1(exprtest::kAllowAll, "test"));
        VerifyExpressionToken(erSQLCode, "test", t.get(), nullptr, exprtest::TestLookup);
        exprtest::Evaluate(t.get());
        // Reached only if parsing, checking and evaluating all went through. The bound after the
        // loop keeps the test from passing on texts that all fail early.
        ++parsed;
      } catch (const EVDBEngineError&) {
      } catch (const EConvertError&) {
      }
    }
  });
  EXPECT_GT(parsed, 100);
}

}  // namespace

namespace {

// Brackets, signs and NOTs nested far deeper than any statement needs parse
// or stop with an engine error; they never exhaust the stack, and a tree
// that parses is checked and evaluated without running out of it either.
TEST(ExprParserNesting, DeepNestingParsesOrStopsWithAnEngineError) {
  // A text is open repeated depth times, then middle, then close as many times: the first case at
  // depth 3 is (((1))).
  struct Case {
    const char* open;
    const char* middle;
    const char* close;
  };
  // The last three have no nesting in their text, but operators group to the left, so a chain of
  // 100000 would build a tree just as deep. A limit on brackets alone would not be enough.
  const Case cases[] = {
      {"(", "1", ")"}, {"-", "1", ""}, {"NOT ", "A = 1", ""}, {"UPPER(", "'a'", ")"}, {"(", "", ""},
      {"A + (", "1", ")"}, {"A IN (", "1", ")"}, {"1 + ", "1", ""}, {"A = 1 OR ", "A = 2", ""},
      {"'a' || ", "'b'", ""},
  };
  for (const Case& c : cases) {
    for (int depth : {40, 100000}) {
      SCOPED_TRACE(std::string(c.open) + " x " + std::to_string(depth));
      std::string text;
      for (int i = 0; i < depth; ++i) text += c.open;
      text += c.middle;
      for (int i = 0; i < depth; ++i) text += c.close;
      const std::string error = exprtest::SqlErrorOf([&] {
        TFormatSettingsScope settings(UsEnglishFormatSettings());
        TExpressionParser p;
        p.SetExpression(text);
        p.NextToken();
        TokenPtr t(p.ParseExpression1(exprtest::kAllowAll, "test"));
        VerifyExpressionToken(erSQLCode, "test", t.get(), nullptr, exprtest::TestLookup);
        exprtest::Evaluate(t.get());
      });
      // At depth 40 the outcome is left open, since some texts are wrong at any depth, such as
      // brackets that are never closed. At 100000 an error is required.
      if (depth > 1000) {
        EXPECT_NE(error, "<no error>");
      }
    }
  }
  // Nesting and lengths well within the bounds still read and evaluate.
  std::string nested = "1";
  for (int i = 0; i < 200; ++i) nested = "(" + nested + ")";
  std::string sum = "0";
  for (int i = 0; i < 500; ++i) sum += " + 1";
  // The list holds 0 to 19999 and the value looked for is the last one, so all 20000 are compared.
  // A long list must not fall under the limit that stops deep trees.
  std::string in = "19999 IN (0";
  for (int i = 1; i < 20000; ++i) in += ", " + std::to_string(i);
  in += ")";
  EXPECT_EQ(exprtest::SqlErrorOf([&] {
              TFormatSettingsScope settings(UsEnglishFormatSettings());
              EXPECT_EQ(exprtest::EvaluateText(nested), "1");
              EXPECT_EQ(exprtest::EvaluateText(sum), "500");
              EXPECT_EQ(exprtest::EvaluateText(in), "TRUE");
            }),
            "<no error>");
}

}  // namespace
