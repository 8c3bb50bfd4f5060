/*
 * Translates filter criteria into SQL conditions, merges them into a query's statement and reopens
 * the dataset. TvcSqlRewriter::Apply drives this: vcSqlConditionLines builds the text, using
 * ValueComparisons for value lists and Bound for ranges, and vcReplaceWhereClause puts it into the
 * statement. The rewriter keeps the statement it found on the first Apply and starts from it each
 * time, so successive searches replace each other until Restore puts it back. vcSqlQueryFields
 * works the other way, reading the table names out of a statement to list their fields. Both
 * directions share the splitter SqlWords.
 */
#include "controls/dialogs/vcsqlwhere.h"

#include "controls/base/vccommon.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/pde/pde.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

// Types whose values are written into the statement without quotes. A type that is neither here
// nor in IsDateType is handled as text.
bool IsValueType(TFieldType t) {
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBoolean:
    case ftAutoInc:
      return true;
    default:
      return false;
  }
}

bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// Changes only the letters a to z; other bytes pass through as they are.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Doubles inner quotes so that the text stays one SQL literal: O'Brien becomes 'O''Brien'.
std::string Quoted(const std::string& s) { return "'" + StringReplace(s, "'", "''", rfReplaceAll) + "'"; }

const TvcFieldOperators& Words(const TvcSqlWhereOptions& o) {
  static const TvcFieldOperators defaults;
  return o.Operators != nullptr ? *o.Operators : defaults;
}

// The tokens of a value list, and whether they are ORed.
std::vector<std::string> Tokens(const std::string& value, const TvcFieldOperators& words, bool& is_or) {
  bool is_and = false;
  std::string op;
  vcGetFilterOperator(value, &words, is_or, op, is_and);
  std::vector<std::string> out;
  int pos = 1;
  while (pos != -1) {
    // The call moves pos past the token and sets it to -1 after the last one, which ends the loop.
    // Empty tokens are dropped, so they never become a comparison.
    std::string token = vcGetFilterToken(value, op, pos);
    if (!token.empty()) out.push_back(token);
  }
  return out;
}

// Parts are written without leading zeros: 5 March 2024, 7:04:09 in month-day-year mode is
// "3/5/2024 7:4:9". The event runs last and may replace the whole text; the callers then quote
// whatever it leaves.
std::string DateText(TDateTime value, TFieldType type, const std::string& field, const TvcSqlWhereOptions& o) {
  Word y, m, d, h, mi, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, mi, s, ms);
  std::string date;
  switch (o.DateMode) {
    case qfdMonthDayYear:
      date = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
      break;
    case qfdDayMonthYear:
      date = std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y);
      break;
    case qfdYearMonthDay:
      date = std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d);
      break;
  }
  std::string time = std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s);
  std::string text = type == ftDate ? date : type == ftTime ? time : date + " " + time;
  if (o.OnEncodeDateTime) o.OnEncodeDateTime(value, type, field, text);
  return text;
}

// Reads the text as the user typed it, by the runtime's own date settings; DateMode matters only
// for what DateText writes. Text that does not parse raises a database error naming the field.
TDateTime ParseDate(const std::string& token, TFieldType type, const std::string& field) {
  TDateTime v;
  bool ok = type == ftDate ? TryStrToDate(token, v) : type == ftTime ? TryStrToTime(token, v) : TryStrToDateTime(token, v);
  if (!ok) DatabaseErrorFmt("'%s' is not a valid value for field '%s'", {token, field}, nullptr);
  return v;
}

// These values go into the statement unquoted and exactly as typed, so one that does not parse has
// to stop here with an error. A Boolean accepts only true, false, 1 or 0, so 1.5 is refused for
// it.
void CheckNumber(const std::string& token, TFieldType type, const std::string& field) {
  double d;
  if (type == ftBoolean) {
    if (SameText(token, "true") || SameText(token, "false") || token == "1" || token == "0") return;
  } else if (TryStrToFloat(token, d)) {
    return;
  }
  DatabaseErrorFmt("'%s' is not a valid value for field '%s'", {token, field}, nullptr);
}

// Builds one comparison per value and joins them with the list's operator. For Cust.Name, values
// ab and cd joined by OR, match at start and no case sensitivity, the result is: Upper(Cust.Name)
// like 'AB%' or Upper(Cust.Name) like 'CD%'. The match type affects text only; numbers and dates
// are compared with "=". A list without tokens gives an empty string, which the caller takes as no
// condition.
std::string ValueComparisons(const TvcSqlCriterion& c, const TvcSqlWhereOptions& o) {
  const TvcFieldInfo& info = c.Info;
  const TFieldType type = c.Field.FieldType;
  const std::string& name = info.FieldName;
  std::string column = vcSqlColumn(c.Field.TableName, c.Field.SQLFieldName);
  // Only text is folded. The column is wrapped in Upper and the value upper-cased below; both must
  // go together or the two sides would not match.
  bool fold = !info.CaseSensitive && !IsValueType(type) && !IsDateType(type);
  std::string compared = fold ? "Upper(" + column + ")" : column;
  bool is_or = false;
  const TvcFieldOperators& words = Words(o);
  std::vector<std::string> tokens = Tokens(info.FilterValue, words, is_or);
  std::string out;
  for (const std::string& raw : tokens) {
    std::string part;
    // Tested before the type branches, because the null word would fail the number and date
    // checks.
    if (AnsiCompareText(raw, words.NullChar()) == 0) {
      part = column + " is NULL";
    } else if (IsValueType(type)) {
      CheckNumber(raw, type, name);
      part = column + "=" + raw;
    } else if (IsDateType(type)) {
      std::string text = DateText(ParseDate(raw, type, name), type, name, o);
      part = (type == ftDate ? "" : "   ") + column + "=" + Quoted(text);
    } else {
      std::string token = raw;
      if (info.MatchType == fdMatchStart) token += "%";
      if (info.MatchType == fdMatchAny) token = "%" + token + "%";
      if (!info.CaseSensitive) token = AsciiUpper(token);
      part = compared + (info.MatchType == fdMatchExact ? "=" : " like ") + Quoted(token);
    }
    out += (out.empty() ? "" : is_or ? " or " : " and ") + part;
  }
  return out;
}

// Formats one end of a range by the same type rules as the list values, but takes the value whole:
// it is not split at operator words and the null word has no meaning here.
std::string Bound(const TvcSqlCriterion& c, const std::string& value, const TvcSqlWhereOptions& o) {
  const TFieldType type = c.Field.FieldType;
  const std::string& name = c.Info.FieldName;
  if (IsValueType(type)) {
    CheckNumber(value, type, name);
    return value;
  }
  if (IsDateType(type)) return Quoted(DateText(ParseDate(value, type, name), type, name, o));
  return Quoted(value);
}

// The words of a statement with their offsets: names and keywords, quoted
// texts whole, and every other character but blanks on its own.
struct SqlWord {
  std::string text;
  size_t start;
};
// The offsets point into the original text, so callers can cut it at a word without rebuilding it.
// For example, a.id="x y" gives the three words a.id, = and "x y".
std::vector<SqlWord> SqlWords(const std::string& text) {
  std::vector<SqlWord> out;
  auto word_char = [](char ch) {
    // The dot belongs to a word, so a column written T.Order stays one word and is not taken for
    // an ORDER clause.
    return ch == '$' || ch == '.' || ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
           (ch >= 'a' && ch <= 'z');
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    size_t start = i;
    if (c == '\'' || c == '"') {
      // A quoted text keeps its quotes, so 'where' inside a literal never equals the keyword. An
      // unclosed quote runs to the end of the text.
      size_t close = text.find(c, i + 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else if (word_char(c)) {
      while (i < text.size() && word_char(text[i])) ++i;
    } else {
      ++i;
    }
    out.push_back({text.substr(start, i - start), start});
  }
  return out;
}

}  // namespace

// Quotes the field name only if it has a space or a hyphen: Cust.Name, but Cust."First Name". The
// table name is used as given.
std::string vcSqlColumn(const std::string& TableName, const std::string& SQLFieldName) {
  bool quote = SQLFieldName.find(' ') != std::string::npos || SQLFieldName.find('-') != std::string::npos;
  return TableName + "." + (quote ? "\"" + SQLFieldName + "\"" : SQLFieldName);
}

std::vector<std::string> vcSqlConditionLines(const std::vector<TvcSqlCriterion>& Criteria,
                                             const TvcSqlWhereOptions& Options) {
  std::vector<std::string> lines;
  // Cleared only by a criterion that gave a condition. Skipped ones leave it alone, so the first
  // real condition never starts with a joining word.
  bool first = true;
  for (const TvcSqlCriterion& c : Criteria) {
    const TvcFieldInfo& info = c.Info;
    if (info.MatchType != fdMatchRange) {
      std::string body = ValueComparisons(c, Options);
      if (body.empty()) continue;
      if (first && info.NonMatching)
        lines.push_back("  not");
      else if (!first && info.NonMatching)
        lines.push_back("  and not");
      else if (!first)
        lines.push_back(" and");
      lines.push_back("   (" + body + ")");
    } else {
      if (info.MinValue.empty() && info.MaxValue.empty()) continue;
      if (!first) lines.push_back(" and");
      std::string column = vcSqlColumn(c.Field.TableName, c.Field.SQLFieldName);
      if (!info.MinValue.empty() && !info.MaxValue.empty()) {
        // The bracket opened here is closed two lines further on, so these three lines belong
        // together.
        lines.push_back("   (" + column + " >= " + Bound(c, info.MinValue, Options));
        lines.push_back(" and");
        lines.push_back("   " + column + " <= " + Bound(c, info.MaxValue, Options) + ")");
      } else if (!info.MinValue.empty()) {
        lines.push_back("   (" + column + " >= " + Bound(c, info.MinValue, Options) + ")");
      } else {
        lines.push_back("   (" + column + " <= " + Bound(c, info.MaxValue, Options) + ")");
      }
    }
    first = false;
  }
  return lines;
}

// Adds the conditions to the statement's own WHERE, or makes one. "select * from T where A=1 or
// B=2 order by C" with the condition (D=3) becomes: where (A=1 or B=2) And (D=3) order by C,
// spread over lines. The brackets round the old condition are needed because AND binds tighter
// than OR. With no lines or an empty statement nothing changes.
void vcReplaceWhereClause(TStrings* Statement, const std::vector<std::string>& Lines) {
  if (Statement == nullptr || Statement->Count() == 0 || Lines.empty()) return;
  std::string text;
  for (int i = 0; i < Statement->Count(); ++i) text += (i ? "\n" : "") + Statement->Get(i);
  static const char* const kClauses[] = {"GROUP", "HAVING", "UNION", "PLAN", "ORDER", "FOR"};
  size_t where_start = std::string::npos, where_end = 0, next_clause = std::string::npos;
  int depth = 0;
  for (const SqlWord& w : SqlWords(text)) {
    const std::string& word = w.text;
    size_t start = w.start;
    if (word == "(") ++depth;
    if (word == ")") --depth;
    // Words inside brackets are passed over, so the WHERE or ORDER of a subselect does not count
    // as the outer one.
    if (depth != 0) continue;
    std::string upper = UpperCase(word);
    // Only a WHERE ahead of the first following clause counts; one in the second half of a UNION
    // is left alone.
    if (upper == "WHERE" && where_start == std::string::npos && next_clause == std::string::npos) {
      where_start = start;
      where_end = start + word.size();
      continue;
    }
    bool clause = false;
    for (const char* k : kClauses) clause = clause || upper == k;
    if (clause && next_clause == std::string::npos) next_clause = start;
  }
  std::string body;
  for (const std::string& l : Lines) body += "\n" + l;
  std::string rest = next_clause == std::string::npos ? std::string() : text.substr(next_clause);
  std::string result;
  if (where_start == std::string::npos) {
    std::string head = text.substr(0, next_clause == std::string::npos ? text.size() : next_clause);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\n' || head.back() == '\t')) head.pop_back();
    result = head + "\nWhere" + body + (rest.empty() ? "" : "\n" + rest);
  } else {
    std::string head = text.substr(0, where_end);
    size_t cond_end = next_clause == std::string::npos ? text.size() : next_clause;
    // The old condition runs from just after WHERE to the next clause, or to the end of the text
    // if there is none.
    std::string condition = Trim(text.substr(where_end, cond_end - where_end));
    result = head + "\n   (" + condition + ")\nAnd" + body + (rest.empty() ? "" : "\n" + rest);
  }
  Statement->Clear();
  size_t start = 0;
  for (;;) {
    size_t at = result.find('\n', start);
    // The piece after the last line break is added before the loop ends, so the final line is
    // kept.
    Statement->Add(result.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
}

// Returns one entry per field of each table in the FROM list, or nothing if the dataset has no
// string-list property called SQL. From "from Cust c, "Order Items" o where" it takes Cust and
// Order Items.
std::vector<TvcDBFieldInfo> vcSqlQueryFields(TDBDataSet* Query) {
  std::vector<TvcDBFieldInfo> out;
  const TPropInfo* prop = GetPropInfo(Query, "SQL");
  if (prop == nullptr || prop->Kind != pkStringList) return out;
  TStrings* sql = prop->GetStrings(Query);
  std::string text;
  // The space keeps the last word of one line apart from the first word of the next.
  for (int i = 0; i < sql->Count(); ++i) text += " " + sql->Get(i);
  // Words up to FROM, then the table list: names (quoted or not), each with
  // an optional alias, up to the next clause or join.
  std::vector<SqlWord> words = SqlWords(text);
  size_t k = 0;
  while (k < words.size() && UpperCase(words[k].text) != "FROM") ++k;
  std::vector<std::string> tables;
  bool expect_name = true;
  // Steps over FROM itself. If there was no FROM, k is already at the end and no table is read.
  for (++k; k < words.size(); ++k) {
    std::string word = words[k].text;
    std::string upper = UpperCase(word);
    if (upper == "WHERE" || upper == "GROUP" || upper == "ORDER" || upper == "HAVING" || upper == "UNION" ||
        upper == "PLAN" || upper == "FOR" || upper == "JOIN" || upper == "LEFT" || upper == "INNER" || upper == ";")
      break;
    if (word == ",") {
      expect_name = true;
      continue;
    }
    if (!expect_name) continue;  // an alias
    if ((word.front() == '"' || word.front() == '\'') && word.size() >= 2) word = word.substr(1, word.size() - 2);
    tables.push_back(word);
    // The next word up to a comma is then taken as an alias and skipped.
    expect_name = false;
  }
  for (const std::string& table : tables) {
    TTable aux;
    // The same database and session as the query, so that the table name is looked up where the
    // query would find it.
    aux.SetDatabaseName(Query->DatabaseName());
    aux.SetSessionName(Query->SessionName());
    aux.SetTableName(table);
    aux.SetReadOnly(true);
    aux.FieldDefs().Update();
    for (int i = 0; i < aux.FieldDefs().Count(); ++i) {
      TFieldDef* def = aux.FieldDefs()[i];
      TvcDBFieldInfo d;
      d.FieldName = def->Name();
      for (;;) {
        bool clash = false;
        // Names must be unique across the tables, ignoring case. If three tables have ID, the
        // entries are ID, ID_1 and ID_1_1; SQLFieldName keeps the real name for use in the
        // statement.
        for (const auto& other : out) clash = clash || SameText(other.FieldName, d.FieldName);
        if (!clash) break;
        d.FieldName += "_1";
      }
      d.SQLFieldName = def->Name();
      d.TableName = table;
      d.FieldType = def->DataType();
      d.Size = def->Size();
      TField* own = Query->FindField(def->Name());
      d.DisplayLabel = own != nullptr ? own->DisplayLabel() : d.FieldName;
      out.push_back(d);
    }
  }
  return out;
}

bool TvcSqlRewriter::Apply(TDataSet* DataSet, const std::vector<TvcSqlCriterion>& Criteria) {
  const TPropInfo* prop = GetPropInfo(DataSet, "SQL");
  if (prop == nullptr || prop->Kind != pkStringList) return false;
  DataSet->Close();
  TStrings* sql = prop->GetStrings(DataSet);
  // Saved only on the first Apply after construction or a Restore; later calls would otherwise
  // save a statement that already holds search conditions.
  if (!has_saved_) {
    saved_.Assign(*sql);
    has_saved_ = true;
  }
  TStringList statement;
  statement.Assign(saved_);
  for (const TvcSqlCriterion& c : Criteria) {
    // An empty SQL name means the criterion has no column to compare. The dataset is closed by
    // now, but its SQL has not been changed.
    if (c.Field.SQLFieldName.empty()) {
      MessageDlg("TvcFilterDialog: Field not found (" + c.Info.FieldName + ")", mtWarning, {mbOK});
      return false;
    }
  }
  vcReplaceWhereClause(&statement, vcSqlConditionLines(Criteria, Options));
  auto* query = dynamic_cast<TQuery*>(DataSet);
  TParams params;
  // Setting the SQL of a TQuery can rebuild its parameter list, so the values are copied first and
  // put back afterwards.
  if (query != nullptr) params = query->Params();
  vcSetSQLProp(DataSet, &statement);
  if (query != nullptr) query->SetParams(params);
  // Runs with the new SQL and parameters in place and the dataset still closed, so a handler can
  // adjust them before the open.
  if (OnExecuteSQL && query != nullptr) OnExecuteSQL(DataSet);
  try {
    DataSet->Open();
  } catch (...) {
    std::string message = "Unable to Execute SQL:\r";
    for (int i = 0; i < statement.Count(); ++i) message += statement.Get(i) + "\r";
    MessageDlg(message, mtWarning, {mbOK});
    // The user is shown the statement, and the caller still gets the error. The changed SQL stays
    // in the dataset until Restore or another Apply.
    throw;
  }
  return true;
}

// Does nothing unless an Apply has saved a statement. The dataset is reopened only if it was open
// on entry.
void TvcSqlRewriter::Restore(TDataSet* DataSet) {
  if (!has_saved_) return;
  bool was_active = DataSet->Active();
  DataSet->Close();
  auto* query = dynamic_cast<TQuery*>(DataSet);
  TParams params;
  if (query != nullptr) params = query->Params();
  vcSetSQLProp(DataSet, &saved_);
  if (query != nullptr) query->SetParams(params);
  saved_.Clear();
  // With the flag cleared, the next Apply saves whatever statement the dataset has by then.
  has_saved_ = false;
  if (was_active) DataSet->Open();
}
