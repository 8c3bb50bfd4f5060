// The statement parser: reads SELECT, INSERT, UPDATE and DELETE word by word
// with the expression tokenizer and fills the query's statement model. It
// checks syntax only; names are resolved by the preparation.
//
// A "name" is a word, a quoted string or a bracketed name. Every syntax
// error is erSQL with a message naming the token found.
#include <strings.h>

#include <string_view>

#include "engine/expr/exprruntime.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/language.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {


// Top-level test on a column's root operator. ParseSelectColumnExpression pairs it with the fnFUNC
// node class, so both have to match before a column counts as an aggregate.
bool IsAggregate(TFilterOperator op) {
  return op == foSUM || op == foCOUNT || op == foMIN || op == foMAX || op == foAVG;
}

// Must cover the same five operators as IsAggregate. An operator added there but not here would
// give rcNone, and the column would be recorded as having no calculation.
TResultCalculation CalculationOf(TFilterOperator op) {
  switch (op) {
    case foSUM: return rcSum;
    case foMIN: return rcMin;
    case foMAX: return rcMax;
    case foAVG: return rcAvg;
    case foCOUNT: return rcCount;
    default: return rcNone;
  }
}

}  // namespace

// The result name follows the field name only while it is still empty, so a name set earlier
// survives. "*" stands for a set of columns and therefore never becomes a result name.
void TResultDataField::SetFieldName(const std::string& name) {
  FieldName = name;
  if (ResultName.empty() && name != "*") ResultName = name;
}

// The parse methods rely on this not returning: after a failed check they go straight on to use
// the token or tree that was just rejected. It is also called from lambdas that capture nothing,
// so it has to stay callable without an object.
void TDataQuery::Fail(const std::string& message) { RaiseError(erSQL, "", "", "", message); }

// Describes the parser's current token, so it has to be called before the parser moves on, or the
// message names the wrong word.
std::string TDataQuery::Found() const { return "instead found '" + Parser.TokenAsString() + "'"; }

// Keywords are plain words to the tokenizer and pass this test too. Where a keyword may legally
// stand in the same place, the caller has to test for it separately, as the alias checks do with
// FROM, INTO or ON.
bool IsNameToken(const TExpressionParser& p) {
  return p.CheckToken(tkWord) || p.CheckToken(tkString) || p.CheckToken(tkName);
}

// Resets the statement's flags, parses and then prepares. A query that is already executed is
// turned away with a returned code, while syntax errors are raised through Fail, so a caller has
// to handle both ways of failing.
Word TDataQuery::PrepareQuery(const std::string& text) {
  if (Executed) return erUnknownOSError;
  Parser.SetExpression(text);
  // These are plain pointers into the expression trees, gathered again by CheckForParameters
  // during the parse. Entries from an earlier text must not stay among them.
  Parameters.clear();
  parametersSet_ = false;
  StatementKind = skNone;
  // The parse methods only turn these flags on and never off, so a flag left from the previous
  // text would stick to the new statement.
  Distinct = MultipleTables = HasCondition = HasOrderBy = HasGroupBy = HasAvg = HasExpressions = false;
  OrderByNoCase = IntoMemory = WithLocks = Encrypted = false;
  IntoName.clear();
  EncryptedPassword.clear();
  RowsAffected = 0;
  // The statement is read and prepared under the default settings (its
  // literals, the checks of its expressions): installed once for both.
  TLanguageSettingsScope defaults(0, 0);
  CheckUserLanguage();
  ParseStatement();
  PrepareStatement();
  return 0;
}

void TDataQuery::ParseSQL() {
  CheckUserLanguage();
  // Literals read the same whatever the user's format settings are.
  TLanguageSettingsScope defaults(0, 0);
  ParseStatement();
}

// Loads the first token and hands over by keyword. The convention throughout is that a statement's
// parser starts with its own keyword as the current token and steps past it, and each helper
// leaves the first token it did not consume as the current one.
void TDataQuery::ParseStatement() {
  Parser.NextToken();
  if (IsWord("SELECT")) {
    StatementKind = skSelect;
    ParseSelect();
  } else if (IsWord("INSERT")) {
    StatementKind = skInsert;
    RequestLive = true;
    ParseInsert();
  } else if (IsWord("UPDATE")) {
    StatementKind = skUpdate;
    RequestLive = true;
    ParseUpdate();
  } else if (IsWord("DELETE")) {
    StatementKind = skDelete;
    RequestLive = true;
    ParseDelete();
  } else {
    Fail("SELECT, INSERT, UPDATE, or DELETE keyword expected, " + Found());
  }
}

// An expression of one item; an item that is not there at all gets its own
// message instead of the expression parser's.
TFilterToken* TDataQuery::ParseItem(int level, TParseOptions modifiers, const std::string& context,
                                    const char* emptyMessage) {
  // Words that can follow an item but not start one. In "SELECT FROM t" the current token is FROM,
  // so the item is reported as empty instead of FROM being read as a column.
  static constexpr std::string_view kEnders[] = {"FROM",  "INTO",  "WHERE", "ORDER", "GROUP", "WITH", "ENCRYPTED",
                                                 "LEFT",  "RIGHT", "INNER", "JOIN",  "FULL",  "SET",  "VALUES"};
  bool empty = Parser.CheckToken(tkEnd) || Parser.CheckToken(',') || Parser.CheckToken(')') ||
               Parser.CheckToken(';') || Parser.CheckToken('=');
  // Limited to plain words, so a quoted 'FROM' still begins an expression.
  if (!empty && Parser.CheckToken(tkWord)) empty = Parser.CheckTokenSymbolIn(kEnders);
  if (empty) Fail(emptyMessage);
  // Marks where the item's text begins. ExpressionAsString, called by some callers after the
  // parse, depends on this mark, so it has to be set before the expression is read.
  Parser.MarkExpressionLiteral();
  // Level 6 reads a primary item and stops before any operator, as the column left of "=" in
  // UPDATE needs; any other level reads a full expression. The returned tree belongs to the
  // caller.
  return level == 6 ? Parser.ParseExpression6(modifiers, context) : Parser.ParseExpression1(modifiers, context);
}

// Sorts a column into one of three kinds by its root node: a lone field, an aggregate over a lone
// field, or an expression. SUM(a) gives rcSum with IsExpression false; SUM(a * b) gives rcSum and
// falls through to the end, so IsExpression is true as well.
void TDataQuery::ParseSelectColumnExpression(TResultDataField& field) {
  field.Expression.reset(
      ParseItem(1, {pmAllowAggregates, pmAllowAllFields}, "source columns", "Source column expression is empty"));
  // Has to be read before the next ParseItem call, which moves the mark to another item.
  field.ExpressionText = Parser.ExpressionAsString();
  TFilterToken* t = field.Expression.get();
  if (t->NodeClass == fnFIELD) {
    field.SetFieldName(t->FieldName);
    field.TableName = t->TableName;
    field.IsExpression = false;
    return;
  }
  if (t->NodeClass == fnFUNC && IsAggregate(t->Operator)) {
    field.Calculation = CalculationOf(t->Operator);
    // Set before the argument is looked at, so AVG over an expression raises the flag too.
    if (field.Calculation == rcAvg) HasAvg = true;
    if (t->Left && t->Left->NodeClass == fnFIELD) {
      field.SetFieldName(t->Left->FieldName);
      field.TableName = t->Left->TableName;
      // SetFieldName has just copied the argument's name. It is dropped so that SUM(Amount) does
      // not pass for the column Amount; an alias read afterwards by ParseSelect can still fill it.
      field.ResultName.clear();
      field.IsExpression = false;
      return;
    }
  }
  field.IsExpression = true;
  HasExpressions = true;
}

// Appends parameters in the order node, left subtree, then right chain. Successive calls add to
// the same list, so in an UPDATE the parameters of the SET values come before those of WHERE. The
// list does not own the tokens, which must outlive it.
void TDataQuery::CheckForParameters(TFilterToken* tree) {
  // Left operands recursively, Right chains (IN lists, bounds) in a loop.
  for (TFilterToken* t = tree; t; t = t->Right) {
    if (t->NodeClass == fnCONST && t->IsParameter) Parameters.push_back(t);
    CheckForParameters(t->Left);
  }
}

// Compares correlation names through SameName, leaving out the source passed as table. A null
// table leaves out none, which suits a new source that is not in the list yet.
void TDataQuery::CheckForDuplicateSourceDataFile(const std::string& name, const TSourceDataFile* table) const {
  for (const auto& s : Sources)
    if (s.get() != table && SameName(s->CorrelationName, name))
      Fail("Duplicate table correlation name '" + name + "'" + " found in source tables");
}

// Takes a condition from the current token and files it by join type. For "a JOIN b ON x WHERE y",
// x goes into WhereTree first and y is then combined with it. The tree is a raw pointer, so every
// way out has to store it or free it.
void TDataQuery::ParseWhereExpressions(TDataLinkType joinType, TSourceDataFile* joined) {
  TFilterToken* tree = ParseItem(1, {pmAllowExtPredicates, pmAllowParameters}, "WHERE or JOIN clause",
                                 "WHERE or JOIN clause is empty");
  CheckForParameters(tree);
  // A lone column may still turn out to be boolean; anything else shows its
  // type now.
  if (tree->NodeClass != fnFIELD && tree->DataType != fldBoolean &&
      !(tree->NodeClass == fnCONST && tree->IsParameter)) {
    FreeExpressionTokens(tree);
    Fail("WHERE or JOIN clause must be a boolean expression");
  }
  HasCondition = true;
  if (joinType == ltLeftOuter || joinType == ltRightOuter) {
    // Outer join conditions stay out of WhereTree. Merged into it, they would filter out the very
    // rows that an outer join keeps when no match is found.
    OuterJoins.push_back({joinType, joined, tree});
    return;
  }
  // Inner joins only: it gets the ON condition while that is still a separate tree, before the
  // next line merges it with the rest.
  if (joinType != ltNone) PrepareNextJoinExpression(joinType, tree);
  WhereTree = JoinConditions(WhereTree, tree);
}

// MEMORY, the table name and its correlation name. The new source is not yet
// in the list.
TSourceDataFile* TDataQuery::ParseTableReference(bool afterJoin, const char* nameMessage) {
  bool inMemory = false;
  if (IsWord("MEMORY")) {
    inMemory = true;
    Parser.NextToken();
  }
  if (!IsNameToken(Parser)) Fail(std::string(nameMessage) + Found());
  auto source = std::make_unique<TSourceDataFile>(this);
  source->InMemory = inMemory;
  // Numbers the sources from 1 in the order they are written. It is fixed here because a right
  // join later puts its table at the front of Sources, after which the list position no longer
  // shows the written order.
  source->OutputOrder = static_cast<Word>(Sources.size() + 1);
  source->SetTableName(Parser.TokenAsString());
  Parser.NextToken();
  if (IsWord("AS")) {
    Parser.NextToken();
    if (!IsNameToken(Parser)) Fail("Symbol or string expected after AS keyword, " + Found());
    source->SetAliasName(Parser.TokenAsString());
    Parser.NextToken();
  } else if (afterJoin) {
    // After JOIN the next clause has to be ON, so it is the one word that cannot be an alias here.
    // A quoted or bracketed alias needs AS in this position.
    if (Parser.CheckToken(tkWord) && !IsWord("ON")) {
      source->SetAliasName(Parser.TokenAsString());
      Parser.NextToken();
    }
  } else if (Parser.CheckToken(tkWord) || Parser.CheckToken(tkName)) {
    // OUTER is no alias either: "a OUTER JOIN b" is an error, not an
    // inner join with a table called OUTER.
    static constexpr std::string_view kNotAliases[] = {"LEFT",  "RIGHT", "INNER",  "FULL", "JOIN",      "WHERE",
                                                       "ORDER", "GROUP", "HAVING", "WITH", "ENCRYPTED", "OUTER"};
    // Without AS, a word that begins a later clause must be left for the caller. In "FROM t WHERE
    // x = 1", taking WHERE as an alias would leave x where a clause is expected.
    if (!Parser.CheckTokenSymbolIn(kNotAliases)) {
      source->SetAliasName(Parser.TokenAsString());
      Parser.NextToken();
    }
  }
  CheckForDuplicateSourceDataFile(source->CorrelationName, nullptr);
  // Ownership passes to the caller, which has to wrap the pointer at once; both calls in
  // ParseSelect do.
  return source.release();
}

// Accepts one optional semicolon and then requires the end of the text, so a second statement
// after it is an error. Clauses out of order are caught here too: after ORDER BY has been read, a
// WHERE is simply an unexpected token.
void TDataQuery::ParseStatementEnd(const char* statement) {
  if (Parser.CheckToken(';')) Parser.NextToken();
  if (!Parser.CheckToken(tkEnd)) Fail(std::string("End of ") + statement + " statement expected, " + Found());
}

// Reads the clauses in one fixed order: columns, INTO, FROM with its joins, WHERE, GROUP BY, ORDER
// BY, WITH LOCKS, ENCRYPTED WITH. Each optional clause is tested once, in its place.
void TDataQuery::ParseSelect() {
  Parser.NextToken();
  if (IsWord("ALL")) Parser.NextToken();
  if (IsWord("DISTINCT")) {
    Distinct = true;
    Parser.NextToken();
  }
  while (true) {
    ResultFields.push_back(std::make_unique<TResultDataField>());
    TResultDataField& field = *ResultFields.back();
    ParseSelectColumnExpression(field);
    if (IsWord("AS")) {
      Parser.NextToken();
      if (!IsNameToken(Parser)) Fail("Symbol or string expected after AS keyword, " + Found());
      field.ResultName = Parser.TokenAsString();
      Parser.NextToken();
    } else if (IsNameToken(Parser) && !IsWord("INTO") && !IsWord("FROM")) {
      field.ResultName = Parser.TokenAsString();
      Parser.NextToken();
    } else {
      goto next_item;
    }
    // Of a two-part result name the last part is kept: "AS t.Total" gives Total. The jump above
    // skips this when there was no alias at all.
    if (Parser.CheckToken('.')) {
      Parser.NextToken();
      if (!IsNameToken(Parser)) Fail("Symbol or string expected after table correlation name, " + Found());
      field.ResultName = Parser.TokenAsString();
      Parser.NextToken();
    }
  next_item:
    if (!Parser.CheckToken(',')) break;
    Parser.NextToken();
  }
  if (IsWord("INTO")) {
    Parser.NextToken();
    if (IsWord("MEMORY")) {
      Parser.NextToken();
      if (!IsNameToken(Parser)) Fail("Result table name expected in INTO MEMORY clause, " + Found());
      IntoMemory = true;
    } else if (!IsNameToken(Parser)) {
      Fail("Result table name expected in INTO clause, " + Found());
    }
    // Both forms of the clause arrive here with the table name as the current token. The request
    // for a live result is dropped, whatever was set before.
    IntoName = Parser.TokenAsString();
    RequestLive = false;
    Parser.NextToken();
  }
  if (!IsWord("FROM")) Fail("FROM keyword expected, " + Found());
  Parser.NextToken();
  while (true) {
    Sources.emplace_back(ParseTableReference(false, "Table name expected after FROM keyword, "));
    // Joins are read until a token is no join word, so "FROM a JOIN b ON x LEFT JOIN c ON y, d"
    // yields four sources, with the comma handled by the outer loop.
    while (true) {
      TDataLinkType type;
      if (IsWord("JOIN")) {
        type = ltInner;
      } else if (IsWord("INNER")) {
        Parser.NextToken();
        if (!IsWord("JOIN")) Fail("JOIN keyword expected after INNER keyword, " + Found());
        type = ltInner;
      } else if (IsWord("LEFT") || IsWord("RIGHT")) {
        const bool left = IsWord("LEFT");
        Parser.NextToken();
        if (IsWord("OUTER")) Parser.NextToken();
        if (!IsWord("JOIN"))
          Fail(std::string("JOIN keyword expected after ") + (left ? "LEFT" : "RIGHT") + " or OUTER keyword, " +
               Found());
        type = left ? ltLeftOuter : ltRightOuter;
      } else if (IsWord("FULL")) {
        // Recognised just to give a clear message. FULL is also among the words refused as
        // aliases, otherwise it would be taken as the table's name and never get here.
        Fail("Full outer joins are currently not supported in VDB SQL SELECT statements");
      } else {
        break;
      }
      Parser.NextToken();
      std::unique_ptr<TSourceDataFile> joined(
          ParseTableReference(true, "Table name expected after JOIN keyword, "));
      // Taken before the move below empties joined. The object itself stays put when the list
      // shifts its pointers, so OuterJoins can keep this address.
      TSourceDataFile* table = joined.get();
      MultipleTables = true;
      // The table whose rows are all kept goes first. "a LEFT JOIN b" gives a, b, while "a RIGHT
      // JOIN b" gives b, a, with b still carrying OutputOrder 2.
      if (type == ltRightOuter)
        Sources.insert(Sources.begin(), std::move(joined));
      else
        Sources.push_back(std::move(joined));
      if (!IsWord("ON")) Fail("ON keyword expected in JOIN clause, " + Found());
      Parser.NextToken();
      ParseWhereExpressions(type, table);
    }
    if (!Parser.CheckToken(',')) break;
    MultipleTables = true;
    Parser.NextToken();
  }
  if (IsWord("WHERE")) {
    Parser.NextToken();
    ParseWhereExpressions(ltNone, nullptr);
  }
  // Shared by GROUP BY and ORDER BY. Each entry has either a name or a number: "2" is passed to
  // add as ("", "", 2) and "t.Name" as ("Name", "t", 0). The column's tokens are consumed before
  // add is called, so add may read words that follow the column.
  auto parseColumnList = [this](const char* clause, auto&& add) {
    const std::string expected = std::string("Column name or column number expected in ") + clause + " clause, ";
    while (true) {
      if (Parser.CheckToken(tkInteger)) {
        Integer n = 0;
        // A number that cannot be converted, such as one too large, becomes the clause's ordinary
        // syntax error instead of escaping as a conversion exception.
        try {
          n = exprrt::ParseInteger(Parser.TokenAsString());
        } catch (const std::exception&) {
          Fail(expected + Found());
        }
        Parser.NextToken();
        add(std::string(), std::string(), n);
      } else if (IsNameToken(Parser)) {
        std::string name = Parser.TokenAsString();
        std::string table;
        Parser.NextToken();
        if (Parser.CheckToken('.')) {
          Parser.NextToken();
          if (!IsNameToken(Parser)) Fail("Symbol or string expected after table correlation name, " + Found());
          // What was read first turns out to be the table once a dot follows, so the two are
          // swapped over here.
          table = name;
          name = Parser.TokenAsString();
          Parser.NextToken();
        }
        add(name, table, 0);
      } else {
        Fail(expected + Found());
      }
      if (!Parser.CheckToken(',')) break;
      Parser.NextToken();
    }
  };
  if (IsWord("GROUP")) {
    Parser.NextToken();
    if (!IsWord("BY")) Fail("BY keyword expected after GROUP keyword, " + Found());
    Parser.NextToken();
    HasGroupBy = true;
    parseColumnList("GROUP BY", [this](const std::string& name, const std::string& table, Integer n) {
      GroupBy.push_back({name, table, n});
    });
  }
  if (IsWord("ORDER")) {
    Parser.NextToken();
    if (!IsWord("BY")) Fail("BY keyword expected after ORDER keyword, " + Found());
    Parser.NextToken();
    HasOrderBy = true;
    parseColumnList("ORDER BY", [this](const std::string& name, const std::string& table, Integer n) {
      TOrderByDataField item{name, table, n, false};
      // Runs with the token after the column as the current one, so the direction belongs to that
      // column alone: in "a DESC, b" the column b stays ascending.
      if (IsWord("ASC") || IsWord("ASCENDING")) {
        Parser.NextToken();
      } else if (IsWord("DESC") || IsWord("DESCENDING")) {
        item.Descending = true;
        Parser.NextToken();
      }
      OrderBy.push_back(item);
    });
    // Stands once after the whole list and applies to the entire ordering, unlike the direction
    // words.
    if (IsWord("NOCASE")) {
      OrderByNoCase = true;
      Parser.NextToken();
    }
  }
  if (IsWord("WITH")) {
    Parser.NextToken();
    if (!IsWord("LOCKS")) Fail("LOCKS keyword expected after WITH keyword, " + Found());
    WithLocks = true;
    Parser.NextToken();
  }
  if (IsWord("ENCRYPTED")) {
    Parser.NextToken();
    if (!IsWord("WITH")) Fail("WITH keyword expected after ENCRYPTED keyword, " + Found());
    Parser.NextToken();
    Encrypted = true;
    EncryptedPassword = Parser.TokenAsString();
    Parser.NextToken();
  }
  ParseStatementEnd("SELECT");
}

namespace {

// INSERT and UPDATE columns are lone columns; a quoted name counts as one.
void CheckLoneColumn(TFilterToken* t, auto&& fail) {
  const bool column = t->NodeClass == fnFIELD && !t->Right && t->FieldName != "*";
  const bool quoted = t->NodeClass == fnCONST && t->DataType == fldString && !t->IsParameter && !t->Right;
  if (!column && !quoted) fail();
  // Turns the string constant into a field node in place, so 'Name' becomes the column Name. The
  // text has to be copied out first, because the value it is read from is cleared below. Callers
  // copy FieldName from the node afterwards and so must run this check first.
  if (quoted) {
    t->FieldName = t->AsString();
    t->NodeClass = fnFIELD;
    t->DataType = fldNone;
    std::memset(t->Value, 0, sizeof t->Value);
  }
}

}  // namespace

// Collects columns and values into two separate lists, matched by position. In "(a, b) VALUES (1,
// 2)" the value 2 belongs to b.
void TDataQuery::ParseInsert() {
  Parser.NextToken();
  if (!IsWord("INTO")) Fail("INTO keyword expected, " + Found());
  Parser.NextToken();
  bool inMemory = false;
  if (IsWord("MEMORY")) {
    Parser.NextToken();
    inMemory = true;
    if (!IsNameToken(Parser)) Fail("Table name expected after INTO keyword, " + Found());
  } else if (!IsNameToken(Parser)) {
    Fail("Table name expected after INTO clause, " + Found());
  }
  // VALUES may follow the table name directly, so it is the word that is not taken as an alias. An
  // opening parenthesis is no word and needs no such exception.
  AddChangedSource(inMemory, "VALUES", false);
  if (Parser.CheckToken('(')) {
    Parser.NextToken();
    while (true) {
      auto column = std::make_unique<TUpdateDataField>();
      column->Expression.reset(ParseItem(1, {}, "table columns", "Table column name is empty"));
      CheckLoneColumn(column->Expression.get(), [] { Fail("Table columns cannot contain expressions"); });
      column->SetFieldName(column->Expression->FieldName);
      column->TableName = column->Expression->TableName;
      UpdateFields.push_back(std::move(column));
      if (!Parser.CheckToken(',')) break;
      Parser.NextToken();
    }
    if (!Parser.CheckToken(')')) Fail("Right parentheses expected after list of table columns, " + Found());
    Parser.NextToken();
  } else {
    // Without a column list a single "*" entry stands for all columns. "INSERT INTO t VALUES (1,
    // 2)" thus leaves one update field beside two values, so the list lengths cannot be compared
    // until the "*" is expanded.
    auto all = std::make_unique<TUpdateDataField>();
    all->SetFieldName("*");
    UpdateFields.push_back(std::move(all));
  }
  if (!IsWord("VALUES")) Fail("VALUES keyword expected, " + Found());
  Parser.NextToken();
  if (!Parser.CheckToken('(')) Fail("Left parentheses expected after VALUES keyword, " + Found());
  Parser.NextToken();
  while (true) {
    auto value = std::make_unique<TUpdateDataValue>();
    // Parameters are allowed in values but not in the column list above, which passes no options.
    value->Expression.reset(ParseItem(1, {pmAllowParameters}, "values", "Value expression is empty"));
    value->ExpressionText = Parser.ExpressionAsString();
    CheckForParameters(value->Expression.get());
    UpdateValues.push_back(std::move(value));
    if (!Parser.CheckToken(',')) break;
    Parser.NextToken();
  }
  if (!Parser.CheckToken(')')) Fail("Right parentheses expected after list of values, " + Found());
  Parser.NextToken();
  ParseStatementEnd("INSERT");
}

// The table of UPDATE and DELETE: optional MEMORY, its name, and a
// correlation name (after AS, or a word other than `next`, or a quoted one).
void TDataQuery::ParseChangedTable(const char* next) {
  bool inMemory = false;
  if (IsWord("MEMORY")) {
    inMemory = true;
    Parser.NextToken();
  }
  if (!IsNameToken(Parser)) Fail("Table name expected, " + Found());
  AddChangedSource(inMemory, next, true);
}

// The changed table's source, from its name at the parser, and its
// correlation name: after AS, or a word other than `next`, or where
// `quotedAlias` says so a quoted one.
void TDataQuery::AddChangedSource(bool inMemory, const char* next, bool quotedAlias) {
  auto source = std::make_unique<TSourceDataFile>(this);
  source->InMemory = inMemory;
  source->OutputOrder = 1;
  source->SetTableName(Parser.TokenAsString());
  Parser.NextToken();
  if (IsWord("AS")) {
    Parser.NextToken();
    if (!IsNameToken(Parser)) Fail("Symbol or string expected after AS keyword, " + Found());
    source->SetAliasName(Parser.TokenAsString());
    Parser.NextToken();
  } else if ((Parser.CheckToken(tkWord) && !IsWord(next)) || (quotedAlias && Parser.CheckToken(tkString))) {
    source->SetAliasName(Parser.TokenAsString());
    Parser.NextToken();
  }
  Sources.push_back(std::move(source));
}

// Reads "column = value" pairs and adds one entry to each list per turn, so the same index in
// UpdateFields and UpdateValues belongs together: "SET a = 1, b = a + 2" gives a with 1 and b with
// a + 2.
void TDataQuery::ParseUpdate() {
  Parser.NextToken();
  ParseChangedTable("SET");
  if (!IsWord("SET")) Fail("SET keyword expected, " + Found());
  Parser.NextToken();
  while (true) {
    auto column = std::make_unique<TUpdateDataField>();
    // The primary level, so that the "=" after the column is not read as a
    // comparison.
    column->Expression.reset(ParseItem(6, {}, "table columns", "Table column name is empty"));
    CheckLoneColumn(column->Expression.get(), [] { Fail("Table columns cannot contain expressions"); });
    column->SetFieldName(column->Expression->FieldName);
    column->TableName = column->Expression->TableName;
    UpdateFields.push_back(std::move(column));
    if (!Parser.CheckToken('=')) Fail("Assignment (=) operator expected after column name, " + Found());
    Parser.NextToken();
    auto value = std::make_unique<TUpdateDataValue>();
    value->Expression.reset(ParseItem(1, {pmAllowParameters}, "values", "Value expression is empty"));
    value->ExpressionText = Parser.ExpressionAsString();
    CheckForParameters(value->Expression.get());
    UpdateValues.push_back(std::move(value));
    if (!Parser.CheckToken(',')) break;
    Parser.NextToken();
  }
  if (IsWord("WHERE")) {
    Parser.NextToken();
    ParseWhereExpressions(ltNone, nullptr);
  }
  ParseStatementEnd("UPDATE");
}

// FROM is required here. The condition goes through the same path as that of SELECT, with ltNone,
// so it lands in WhereTree; without a WHERE clause none is added.
void TDataQuery::ParseDelete() {
  Parser.NextToken();
  if (!IsWord("FROM")) Fail("FROM keyword expected, " + Found());
  Parser.NextToken();
  ParseChangedTable("WHERE");
  if (IsWord("WHERE")) {
    Parser.NextToken();
    ParseWhereExpressions(ltNone, nullptr);
  }
  ParseStatementEnd("DELETE");
}

}  // namespace vdb
