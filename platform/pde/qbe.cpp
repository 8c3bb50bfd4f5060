// QBE texts translated to SQL on SQLite.
//
// A text is "Query", an optional "ANSWER: name" line, then skeletons: a line
// naming a table and its fields between "|", and below it one line per row,
// whose first cell holds the row's operator (blank, "Insert", "Delete", or a
// check mark for every field) and whose further cells hold what is asked of
// each field; "EndQuery" ends
// it. A cell starts with a check mark ("Check", "CheckPlus",
// "CheckDescending") or not, followed by items separated by commas (all must
// hold) or by "or" (one must hold): an example element ("_name"), which joins
// the fields where it stands; a value or a comparison with one (=, <>, <, >,
// <=, >=), "blank", "not", "like", "today", wildcards ".." and "@";
// "calc count|sum|average|min|max"; "changeto value". Rows that share no
// example element are alternatives (OR across rows).
//
// The answer holds the checked fields (and the calculated ones) in skeleton
// order. "Check" and "CheckDescending" give distinct rows sorted by the
// checked fields (that one descending); "CheckPlus" keeps every row in table
// order. A calculation groups by the checked fields; COUNT counts distinct
// values unless "all" follows it, the others take every value unless
// "unique" follows.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "platform/db/dbconsts.h"
#include "platform/pde/pde.h"
#include "platform/rtl/strings.h"

namespace {

// Ends in an exception, so callers need no return after it. The message is the general QBE error
// text, a line break and then the detail, which is why What is written as a whole sentence.
[[noreturn]] void Refuse(const std::string& What) {
  throw EDBEngineError(PDEERR_QBE, PdeErrorText(PDEERR_QBE) + "\n" + What);
}

// What must read as the subject of the sentence completed here. It throws through Refuse, so an
// unsupported construct stops the translation before any SQL is run.
[[noreturn]] void Unsupported(const std::string& What) {
  Refuse(What + " is not supported in QBE queries on SQLite databases.");
}

// Names are pasted into the SQL text, so an inner double quote is doubled: a"b becomes "a""b".
// Without this a quote in a field name would end the identifier early.
std::string Ident(const std::string& name) {
  return "\"" + StringReplace(name, "\"", "\"\"", rfReplaceAll) + "\"";
}

// The same for values: O'Brien becomes 'O''Brien'. Text values reach the SQL only through this
// quoting, since no parameters are bound.
std::string StringLiteral(const std::string& s) { return "'" + StringReplace(s, "'", "''", rfReplaceAll) + "'"; }

// The cast matters: isalnum on a negative char, as accented letters may be, is undefined.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#'; }

// True only when the whole item is one example element. "_x" qualifies, "_" alone does not, and
// "_x+1" does not because it is an expression that only uses the element.
bool IsExample(const std::string& s) {
  if (s.size() < 2 || s[0] != '_') return false;
  return std::all_of(s.begin() + 1, s.end(), IsIdentChar);
}

// Splits at Sep outside double quotes and parentheses.
std::vector<std::string> SplitOutside(const std::string& s, char Sep) {
  // There is always at least one piece, and n separators give n + 1 pieces, empty ones included.
  // Quotes stay in the pieces, because Literal and Condition later look at them to tell quoted
  // text from plain text.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  int depth = 0;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == Sep) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

// Splits at the word "or" outside double quotes.
std::vector<std::string> SplitOr(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    // The word needs white space before it and white space or the end after it, so "orange" or
    // "for" does not split.
    if (!quoted && i + 2 < s.size() && std::isspace(static_cast<unsigned char>(s[i])) &&
        SameText(s.substr(i + 1, 2), "or") && (i + 3 == s.size() || std::isspace(static_cast<unsigned char>(s[i + 3])))) {
      out.push_back(cur);
      cur.clear();
      // Together with the loop's own step this moves past "or". In "5 or 7" the blank at 1 closes
      // the piece "5", i goes on at 4, and the next piece is " 7"; callers trim it.
      i += 2;
      continue;
    }
    cur += s[i];
  }
  out.push_back(cur);
  return out;
}

// The first word of s (lower-cased) and the rest after it.
std::string FirstWord(const std::string& s, std::string* Rest = nullptr) {
  size_t i = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (Rest != nullptr) *Rest = Trim(s.substr(i));
  return LowerCase(s.substr(0, i));
}

// Matches a keyword in any letter case, but only as a whole word: "check" does not match
// "checkplus" and "no" does not match "not". Thus the order in which keywords are tried is free.
// rest is written only on a match.
bool StartsWithWord(const std::string& s, const char* word, std::string& rest) {
  size_t n = std::strlen(word);
  if (s.size() < n || !SameText(s.substr(0, n), word)) return false;
  if (s.size() > n && std::isalnum(static_cast<unsigned char>(s[n]))) return false;
  rest = Trim(s.substr(n));
  return true;
}

// The coarse kinds that decide how a value is checked and written as SQL, how "blank" is tested
// and whether a sum or average is allowed.
enum TKind { kText, kNumber, kBoolean, kDate, kTime, kDateTime, kBlob };

// Maps the declared column type to a kind through the data set's own type rules, so queries and
// data sets agree on what a column is. Types not listed count as text.
TKind KindOf(const std::string& decl) {
  int size = 0;
  switch (TPDEDataSet::TypeFromDecl(decl, size)) {
    case ftDate:
      return kDate;
    case ftTime:
      return kTime;
    case ftDateTime:
      return kDateTime;
    case ftBoolean:
      return kBoolean;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftCurrency:
    case ftBCD:
    case ftFloat:
      return kNumber;
    case ftMemo:
    case ftBlob:
    case ftGraphic:
      return kBlob;
    default:
      return kText;
  }
}

struct Field {
  // decl is kept as the table declares it, because the answer table is created with the same
  // declared types.
  std::string name, decl;
  TKind kind = kText;
};

struct Cell {
  // The mark is split off when the cell is parsed, so text holds only the items after it.
  enum Mark { mNone, mCheck, mPlus, mDesc } mark = mNone;
  std::string text;
};

struct Row {
  // Index into the translator's skeletons_, not a pointer, since that vector grows while rows are
  // being read.
  int skeleton = 0;
  enum Op { opNone, opInsert, opDelete } op = opNone;
  // Parallel to the skeleton's fields: Parse fills in empty cells for a short row, so cells[k]
  // always belongs to fields[k].
  std::vector<Cell> cells;
};

struct Skeleton {
  std::string table;
  std::vector<Field> fields;
};

// Translates one text per object: Run parses into skeletons_ and rows_, which are never cleared,
// then builds either one SELECT or a list of actions. Bind must run before Where or Value, because
// both use the bindings and joins it leaves behind. All work is done in the Windows-1252 text of
// the caller; only the finished statements are turned into UTF-8.
class Translator {
 public:
  Translator(TDatabase* db, bool blank_as_zero) : db_(db), blank_as_zero_(blank_as_zero) {}

  TPdeQbe Run(const std::string& text);

 private:
  void Parse(const std::string& text);
  std::string ResolveTable(const std::string& written);
  std::vector<Field> ReadFields(const std::string& table);

  // ---- conditions and values of one row
  std::string Column(int row, size_t cell) const { return alias_(row) + "." + Ident(FieldOf(row, cell).name); }
  // A row reaches its field through its skeleton, so the cell index is also the field index.
  const Field& FieldOf(int row, size_t cell) const {
    return skeletons_[static_cast<size_t>(rows_[static_cast<size_t>(row)].skeleton)].fields[cell];
  }
  std::string Literal(const std::string& item, const Field& f);
  std::string Value(const std::string& item, const Field& f);
  std::string Condition(const std::string& column, const std::string& item, const Field& f);
  std::string Items(int row, size_t cell, const std::string& text);

  // Binds the example elements of the rows (their first plain occurrence)
  // and joins the further ones.
  void Bind(const std::vector<int>& rows);
  std::string Where(const std::vector<int>& rows);
  std::string From(const std::vector<int>& rows) const;

  std::string SelectOf(const std::vector<std::vector<int>>& components, TPdeQbe& out);
  std::string ActionOf(int row, const std::vector<int>& component);

  TDatabase* db_;
  bool blank_as_zero_;
  std::vector<Skeleton> skeletons_;
  std::vector<Row> rows_;
  std::string answer_name_;
  // Gives the table alias of a row, r0, r1 and so on. It is replaceable so that SelectOf can make
  // all alternative rows speak of one alias.
  std::function<std::string(int)> alias_ = [](int r) { return "r" + std::to_string(r); };
  // Rebuilt by Bind for each group of rows. Keys are upper-cased, so _id and _ID are the same
  // element.
  std::map<std::string, std::string> bindings_;  // upper-cased example -> column
  // Equalities between the first place of an element and each further one. Where starts its
  // conditions with them.
  std::vector<std::string> joins_;
};

std::vector<Field> Translator::ReadFields(const std::string& table) {
  std::vector<Field> out;
  sqlite3_stmt* stmt = nullptr;
  std::string sql = "PRAGMA table_info(" + Cp1252ToUtf8(Ident(table)) + ")";
  // sqlite3_finalize accepts a null statement, so the failure path needs no test before it.
  if (sqlite3_prepare_v2(db_->Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + Utf8ToCp1252(sqlite3_errmsg(db_->Handle())));
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Field f;
    // Result column 1 is the field name and column 2 the declared type. The name is converted here
    // because the query text it is compared with is Windows-1252.
    f.name = Utf8ToCp1252(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    const unsigned char* decl = sqlite3_column_text(stmt, 2);
    f.decl = decl != nullptr ? reinterpret_cast<const char*>(decl) : "";
    f.kind = KindOf(f.decl);
    out.push_back(f);
  }
  sqlite3_finalize(stmt);
  return out;
}

// Returns the name under which the table exists in this database, or throws. The name may be
// quoted, carry an alias and end in a file extension: with ":Sales:Orders.db" the alias is Sales,
// and if no table is called "Orders.db" the table Orders is used.
std::string Translator::ResolveTable(const std::string& written) {
  std::string name = Trim(written);
  if (name.size() > 1 && name[0] == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  // ":alias:table": the alias must name this database.
  if (!name.empty() && name[0] == ':') {
    size_t colon = name.find(':', 1);
    if (colon == std::string::npos) Refuse("The table name " + written + " is not complete.");
    std::string alias = name.substr(1, colon - 1);
    name = name.substr(colon + 1);
    std::string path = Session()->AliasPath(alias);
    // PRIV and WORK are accepted without comparing paths; any other alias must lead to the very
    // database the query runs on, since the SQL is run on a single connection.
    if (!SameText(alias, "PRIV") && !SameText(alias, "WORK") && path != db_->Path())
      Unsupported("A table of another database (" + written + ")");
  }
  // The full name is tried before an extension is cut off, so a table whose real name ends in
  // ".db" is still found.
  if (db_->TableExists(name)) return name;
  std::string lower = LowerCase(name);
  for (const char* ext : {".db", ".dbf"}) {
    size_t n = std::strlen(ext);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0 && db_->TableExists(name.substr(0, name.size() - n)))
      return name.substr(0, name.size() - n);
  }
  throw EDBEngineError(PDEERR_NOSUCHTABLE, PdeErrorText(PDEERR_NOSUCHTABLE) + "\nTable: " + written);
}

// Reads line by line with one piece of state, the current skeleton. While there is none, a line
// with bars is a heading; after a heading, such lines are its rows until a blank line. Text after
// EndQuery is not looked at.
void Translator::Parse(const std::string& text) {
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char c : text) {
      // Dropping carriage returns lets texts with either kind of line ending through. The last
      // line is added after the loop because it may lack a line break.
      if (c == '\r') continue;
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    lines.push_back(cur);
  }
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  if (i == lines.size() || !SameText(Trim(lines[i]), "query")) Refuse("A QBE text starts with the line Query.");
  ++i;
  bool ended = false;
  Skeleton* current = nullptr;
  for (; i < lines.size(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty()) {
      // A blank line closes the skeleton, so the next line with bars names a table again.
      current = nullptr;
      continue;
    }
    if (SameText(line, "endquery")) {
      ended = true;
      break;
    }
    if (line.find('|') == std::string::npos) {
      size_t colon = line.find(':');
      std::string word = colon == std::string::npos ? line : Trim(line.substr(0, colon));
      if (SameText(word, "answer") && colon != std::string::npos) {
        answer_name_ = Trim(line.substr(colon + 1));
        continue;
      }
      Unsupported("The line " + line);
    }
    // Splitting outside quotes lets a quoted value contain a bar.
    std::vector<std::string> cells = SplitOutside(lines[i], '|');
    // A closing bar leaves one empty piece at the end, which is not a cell. "Orders | Id | Qty |"
    // splits into four pieces and keeps three. If the last real cell is blank and has no closing
    // bar, it goes too and is filled in again below.
    if (!cells.empty() && Trim(cells.back()).empty()) cells.pop_back();
    for (auto& c : cells) c = Trim(c);
    if (current == nullptr) {
      // A skeleton: the table, then its fields.
      Skeleton s;
      s.table = ResolveTable(cells[0]);
      std::vector<Field> fields = ReadFields(s.table);
      for (size_t k = 1; k < cells.size(); ++k) {
        // The heading may list only some fields, in an order of its own. That order, not the
        // table's, becomes the order of the cells and of the answer.
        auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return SameText(f.name, cells[k]); });
        if (it == fields.end()) Refuse("Field " + cells[k] + " not found in table " + s.table + ".");
        s.fields.push_back(*it);
      }
      skeletons_.push_back(s);
      // The pointer is taken anew after each push_back, since growth of the vector may move the
      // skeletons. Nothing is added to skeletons_ while it is in use.
      current = &skeletons_.back();
      continue;
    }
    // The one extra cell is the first, which holds the operator.
    if (cells.size() > current->fields.size() + 1) Refuse("A row of " + current->table + " has more cells than fields.");
    Row r;
    r.skeleton = static_cast<int>(skeletons_.size() - 1);
    std::string op = cells.empty() ? std::string() : cells[0];
    // A check mark under the table's name checks every field of the row.
    Cell::Mark all = Cell::mNone;
    if (SameText(op, "insert"))
      r.op = Row::opInsert;
    else if (SameText(op, "delete"))
      r.op = Row::opDelete;
    else if (SameText(op, "check"))
      all = Cell::mCheck;
    else if (SameText(op, "checkplus"))
      all = Cell::mPlus;
    else if (SameText(op, "checkdescending"))
      all = Cell::mDesc;
    else if (!op.empty())
      Unsupported("The row operator " + op);
    // Runs over the fields rather than the cells written, so each row ends up with one cell per
    // field. Cell k + 1 of the line belongs to field k, as cell 0 is the operator.
    for (size_t k = 0; k < current->fields.size(); ++k) {
      Cell c;
      std::string t = k + 1 < cells.size() ? cells[k + 1] : std::string();
      std::string rest;
      if (StartsWithWord(t, "checkdescending", rest)) {
        c.mark = Cell::mDesc;
      } else if (StartsWithWord(t, "checkplus", rest)) {
        c.mark = Cell::mPlus;
      } else if (StartsWithWord(t, "checkgroup", rest)) {
        Unsupported("CheckGroup");
      } else if (StartsWithWord(t, "check", rest)) {
        c.mark = Cell::mCheck;
      } else {
        rest = t;
        // Without a mark of its own the cell takes the mark of the whole row; its own mark wins
        // over that.
        c.mark = all;
      }
      c.text = rest;
      r.cells.push_back(c);
    }
    rows_.push_back(r);
  }
  if (!ended) Refuse("A QBE text ends with the line EndQuery.");
  if (rows_.empty()) Refuse("The query has no rows.");
}

// Turns a written value into an SQL literal fit for the field's kind, or refuses it. Outer quotes
// are removed first, so "5" in quotes and plain 5 mean the same for a number field.
std::string Translator::Literal(const std::string& item, const Field& f) {
  std::string v = Trim(item);
  bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
  if (quoted) v = v.substr(1, v.size() - 2);
  // Never returns, since Refuse throws. The string return type only lets the cases below write
  // return invalid().
  auto invalid = [&]() -> std::string { Refuse("'" + v + "' is not a valid value for the field " + f.name + "."); };
  switch (f.kind) {
    case kText:
    case kBlob:
      return StringLiteral(v);
    case kBoolean:
      // Booleans are compared as the numbers 1 and 0, so every accepted spelling is reduced to
      // these.
      if (SameText(v, "true") || SameText(v, "yes") || SameText(v, "t") || v == "1") return "1";
      if (SameText(v, "false") || SameText(v, "no") || SameText(v, "f") || v == "0") return "0";
      return invalid();
    case kNumber: {
      char* end = nullptr;
      std::strtod(v.c_str(), &end);
      // The number goes into the SQL unquoted, so strtod must use up the whole text and only plain
      // number characters may occur. The second test shuts out forms strtod also takes, such as
      // "inf", "nan" and hexadecimal.
      if (v.empty() || end == nullptr || *end != 0 || v.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return invalid();
      return v;
    }
    case kDate:
    case kDateTime: {
      // "yyyy-mm-dd" or "m/d/yyyy", then a time for a date-time.
      std::string date = v, time;
      size_t blank = v.find(' ');
      if (blank != std::string::npos) {
        date = v.substr(0, blank);
        time = Trim(v.substr(blank + 1));
      }
      int y = 0, m = 0, d = 0;
      char tail = 0;
      // The tail character detects leftovers: with anything after the day sscanf returns 4 instead
      // of 3 and the form is refused. A failed first attempt does no harm, because the second sets
      // all three numbers again.
      if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3) {
      } else if (std::sscanf(date.c_str(), "%2d/%2d/%4d%c", &m, &d, &y, &tail) == 3) {
        // Two-digit years fall between 1950 and 2049: 3/7/49 becomes 2049-03-07 and 3/7/50 becomes
        // 1950-03-07.
        if (y < 100) y += y < 50 ? 2000 : 1900;
      } else {
        return invalid();
      }
      if (m < 1 || m > 12 || d < 1 || d > 31) return invalid();
      char buf[16];
      // Zero-padded year, month, day makes text comparison in SQLite agree with the order of the
      // dates, so < and > work on them.
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      if (!time.empty()) {
        if (f.kind == kDate) return invalid();
        return StringLiteral(std::string(buf) + " " + time);
      }
      return StringLiteral(buf);
    }
    case kTime:
      return StringLiteral(v);
  }
  return invalid();
}

// A value: an expression over example elements and "today", or a literal.
std::string Translator::Value(const std::string& item, const Field& f) {
  std::string v = Trim(item);
  std::string rest;
  // "today" is left to SQLite to work out when the statement runs, in local time. "today + 7"
  // becomes date('now','localtime','+7 days'). Only a whole number of days may be added or taken
  // off.
  if (StartsWithWord(v, "today", rest)) {
    if (rest.empty()) return "date('now','localtime')";
    char sign = rest[0];
    std::string n = Trim(rest.substr(1));
    if ((sign == '+' || sign == '-') && !n.empty() && std::all_of(n.begin(), n.end(), ::isdigit))
      return "date('now','localtime','" + std::string(1, sign) + n + " days')";
    Unsupported("The date expression " + v);
  }
  bool has_example = false;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] == '_' && (i == 0 || !IsIdentChar(v[i - 1])) && IsIdentChar(v[i + 1])) has_example = true;
  if (!has_example) return Literal(v, f);
  // An arithmetic expression: example elements, numbers, quoted strings,
  // operators and parentheses.
  std::string sql;
  for (size_t i = 0; i < v.size();) {
    char c = v[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '_') {
      size_t j = i + 1;
      while (j < v.size() && IsIdentChar(v[j])) ++j;
      // The element is replaced by the column bound to it. With _p bound to r0."Price", "_p * 2"
      // becomes (r0."Price" * 2). Bind must therefore have run for the rows at hand, or the
      // element is refused as undefined.
      std::string name = UpperCase(v.substr(i, j - i));
      auto it = bindings_.find(name);
      if (it == bindings_.end()) Refuse("The example element " + v.substr(i, j - i) + " is used but not defined.");
      sql += it->second;
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t j = i;
      while (j < v.size() && (std::isdigit(static_cast<unsigned char>(v[j])) || v[j] == '.')) ++j;
      sql += v.substr(i, j - i);
      i = j;
    } else if (c == '"') {
      size_t j = v.find('"', i + 1);
      if (j == std::string::npos) Refuse("A quote is not closed in " + v + ".");
      sql += StringLiteral(v.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (std::strchr("+-*/()", c) != nullptr) {
      // The blanks around the operator keep two minus signs in a row from joining into "--", which
      // begins a comment in SQL.
      sql += std::string(" ") + c + " ";
      ++i;
    } else {
      Unsupported("The expression " + v);
    }
  }
  // The parentheses keep the expression whole when the caller puts it after a comparison operator.
  return "(" + sql + ")";
}

// One condition on a column.
std::string Translator::Condition(const std::string& column, const std::string& item, const Field& f) {
  std::string v = Trim(item), rest;
  if (SameText(v, "blank"))
    return f.kind == kText ? "(" + column + " IS NULL OR " + column + " = '')" : column + " IS NULL";
  if (StartsWithWord(v, "not", rest)) {
    if (rest.empty()) Refuse("not needs a condition.");
    // IS NOT TRUE also accepts an unknown result. With "not 5", a row whose field is NULL is kept,
    // whereas NOT (x = 5) would be NULL and drop it.
    return "(" + Condition(column, rest, f) + ") IS NOT TRUE";
  }
  bool like = StartsWithWord(v, "like", rest);
  if (like) v = rest;
  // The two-character operators come first; otherwise "<=5" would be read as "<" with the value
  // "=5".
  static const char* const kOps[] = {"<=", ">=", "<>", "<", ">", "="};
  for (const char* op : kOps) {
    size_t n = std::strlen(op);
    if (v.compare(0, n, op) == 0) {
      if (like) Unsupported("like with a comparison");
      std::string operand = Trim(v.substr(n));
      if (operand.empty()) Refuse("The comparison " + v + " has no value.");
      return column + " " + op + " " + Value(operand, f);
    }
  }
  if (v.empty()) Refuse("An empty condition in the field " + f.name + ".");
  bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
  // Quotes turn the wildcards into ordinary characters, so a value with a real ".." or "@" can be
  // asked for by quoting it.
  bool wild = !quoted && (v.find("..") != std::string::npos || v.find('@') != std::string::npos);
  if (like || wild) {
    // The pattern: ".." any characters, "@" one; letter case ignored.
    std::string text = quoted ? v.substr(1, v.size() - 2) : v, pattern;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!quoted && text.compare(i, 2, "..") == 0) {
        pattern += '%';
        ++i;
      } else if (!quoted && text[i] == '@') {
        pattern += '_';
      } else {
        // Characters that LIKE itself treats specially are escaped, so they match only themselves.
        // "Sm..th@" becomes Sm%th_ while "10%.." becomes 10\%%.
        if (text[i] == '%' || text[i] == '_' || text[i] == '\\') pattern += '\\';
        pattern += text[i];
      }
    }
    return column + " LIKE " + StringLiteral(pattern) + " ESCAPE '\\'";
  }
  return column + " = " + Value(v, f);
}

// The conditions of a cell's items (the example elements, calculations and
// changes are dealt with elsewhere).
std::string Translator::Items(int row, size_t cell, const std::string& text) {
  const Field& f = FieldOf(row, cell);
  std::vector<std::string> alternatives;
  std::vector<std::string> ors = SplitOr(text);
  for (const std::string& alternative : ors) {
    std::vector<std::string> all;
    for (const std::string& raw : SplitOutside(alternative, ',')) {
      std::string item = Trim(raw), rest;
      if (item.empty()) continue;
      if (StartsWithWord(item, "calc", rest) || StartsWithWord(item, "changeto", rest)) {
        if (ors.size() > 1) Unsupported("calc or changeto beside or");
        continue;
      }
      // A bare example element sets no condition here; Bind has already made it a binding or a
      // join.
      if (IsExample(item)) continue;
      if (StartsWithWord(item, "as", rest) || StartsWithWord(item, "only", rest) || StartsWithWord(item, "every", rest) ||
          StartsWithWord(item, "exactly", rest) || StartsWithWord(item, "no", rest) || StartsWithWord(item, "set", rest) ||
          StartsWithWord(item, "groupby", rest))
        Unsupported("The operator " + FirstWord(item));
      if (item.back() == '!' && IsExample(item.substr(0, item.size() - 1))) Unsupported("An outer join (" + item + ")");
      all.push_back(Condition(Column(row, cell), item, f));
    }
    if (!all.empty()) {
      std::string s;
      for (const auto& c : all) s += (s.empty() ? "" : " AND ") + c;
      alternatives.push_back("(" + s + ")");
    }
  }
  std::string s;
  for (const auto& a : alternatives) s += (s.empty() ? "" : " OR ") + a;
  // With several alternatives the outer parentheses are needed because Where joins the cells with
  // AND, which binds tighter than OR.
  return alternatives.size() > 1 ? "(" + s + ")" : s;
}

// Starts afresh for the given rows. If _id stands in rows 0 and 1, the first place gives the
// binding r0."Id" and the second the join r0."Id" = r1."Id".
void Translator::Bind(const std::vector<int>& rows) {
  bindings_.clear();
  joins_.clear();
  // Defined where they stand as a plain item of a row that reads the table;
  // an insert row only uses them.
  for (int r : rows) {
    const Row& row = rows_[static_cast<size_t>(r)];
    if (row.op == Row::opInsert) continue;
    for (size_t k = 0; k < row.cells.size(); ++k) {
      for (const std::string& raw : SplitOutside(row.cells[k].text, ',')) {
        std::string item = Trim(raw);
        if (!IsExample(item)) continue;
        std::string key = UpperCase(item);
        auto it = bindings_.find(key);
        if (it == bindings_.end())
          bindings_[key] = Column(r, k);
        else
          joins_.push_back(it->second + " = " + Column(r, k));
      }
    }
  }
}

// Lists one table per reading row, so the same table appears twice when two linked rows use it,
// each under its own alias. Insert rows are left out because they read nothing.
std::string Translator::From(const std::vector<int>& rows) const {
  std::string from;
  std::set<std::string> seen;
  for (int r : rows) {
    if (rows_[static_cast<size_t>(r)].op == Row::opInsert) continue;
    std::string alias = alias_(r);
    // An alias may be listed once only; rows that share one through alias_ read the same table.
    if (!seen.insert(alias).second) continue;
    from += (from.empty() ? "" : ", ") +
            Ident(skeletons_[static_cast<size_t>(rows_[static_cast<size_t>(r)].skeleton)].table) + " AS " + alias;
  }
  return from;
}

// Relies on Bind having run for the same group. All conditions are joined with AND; an empty
// string means that no WHERE is needed.
std::string Translator::Where(const std::vector<int>& rows) {
  std::vector<std::string> conds = joins_;
  for (int r : rows) {
    const Row& row = rows_[static_cast<size_t>(r)];
    if (row.op == Row::opInsert) continue;
    for (size_t k = 0; k < row.cells.size(); ++k) {
      std::string c = Items(r, k, row.cells[k].text);
      if (!c.empty()) conds.push_back(c);
    }
  }
  std::string where;
  for (const auto& c : conds) where += (where.empty() ? "" : " AND ") + c;
  return where;
}

// The calculation of an item "calc ...", or "" for none.
std::string CalcOf(const std::string& text, std::string& op) {
  for (const std::string& raw : SplitOutside(text, ',')) {
    std::string rest;
    if (StartsWithWord(Trim(raw), "calc", rest)) {
      op = rest;
      return "calc";
    }
  }
  return {};
}

// Builds the SELECT and, alongside it, out.AnswerColumns. One component is an ordinary join;
// several are alternatives. The selected expressions and AnswerColumns are added in the same
// order, which the later insert into the answer table depends on.
std::string Translator::SelectOf(const std::vector<std::vector<int>>& components, TPdeQbe& out) {
  // Alternatives are rows of one table, each alone: one table read once,
  // their conditions joined by OR.
  std::vector<int> first = components[0];
  std::string where;
  if (components.size() > 1) {
    for (const auto& comp : components) {
      if (comp.size() != 1 || rows_[static_cast<size_t>(comp[0])].skeleton != rows_[static_cast<size_t>(first[0])].skeleton)
        Unsupported("Rows of several tables not linked by example elements");
      const Row& a = rows_[static_cast<size_t>(comp[0])];
      const Row& b = rows_[static_cast<size_t>(first[0])];
      for (size_t k = 0; k < a.cells.size(); ++k) {
        std::string op_a, op_b;
        // The select list is taken from the first component only, so each alternative must have
        // the same marks and calculations or its own would be lost.
        if (a.cells[k].mark != b.cells[k].mark || CalcOf(a.cells[k].text, op_a) != CalcOf(b.cells[k].text, op_b) ||
            LowerCase(op_a) != LowerCase(op_b))
          Refuse("Every row of an OR query must check and calculate the same fields.");
      }
    }
    int only = first[0];
    // Every alternative now uses the alias of the first row. Rows "< 5" and "> 9" thus become two
    // conditions on one r0 instead of a cross join of r0 and r1.
    alias_ = [only](int) { return "r" + std::to_string(only); };
    std::string ors;
    for (const auto& comp : components) {
      Bind(comp);
      std::string w = Where(comp);
      // A row without conditions accepts everything, so it adds "1", which is true. Leaving it out
      // would wrongly narrow the OR to the other rows.
      ors += (ors.empty() ? "" : " OR ") + (w.empty() ? std::string("1") : "(" + w + ")");
    }
    where = ors;
  } else {
    Bind(first);
    where = Where(first);
  }
  // The answer's fields in skeleton order.
  std::vector<std::string> select, group, order;
  bool plus = false, calc = false;
  std::vector<std::pair<int, size_t>> cells;
  // Rows were grouped by shared elements, so the fields are collected again by skeleton to give
  // the answer the order in which the tables are written.
  for (size_t s = 0; s < skeletons_.size(); ++s)
    for (int r : first)
      if (rows_[static_cast<size_t>(r)].skeleton == static_cast<int>(s))
        for (size_t k = 0; k < rows_[static_cast<size_t>(r)].cells.size(); ++k) cells.emplace_back(r, k);
  std::set<std::string> names;
  auto add_name = [&](std::string name, const std::string& decl) {
    std::string base = name;
    // Names are compared without regard to letter case. Two checked fields called Name come out as
    // Name and Name_1, a third as Name_2.
    for (int n = 1; !names.insert(UpperCase(name)).second; ++n) name = base + "_" + std::to_string(n);
    out.AnswerColumns.emplace_back(name, decl);
    return Ident(name);
  };
  for (auto [r, k] : cells) {
    const Cell& c = rows_[static_cast<size_t>(r)].cells[k];
    const Field& f = FieldOf(r, k);
    std::string op;
    if (!CalcOf(c.text, op).empty()) {
      if (c.mark != Cell::mNone) Unsupported("A check mark beside calc");
      std::string rest, word = FirstWord(op, &rest);
      std::string column = Column(r, k);
      // SQL aggregates skip NULL. Read as zero, a blank counts: 10 and blank average 5 instead of
      // 10.
      if (blank_as_zero_ && f.kind == kNumber) column = "coalesce(" + column + ", 0)";
      // The default differs by function: count takes distinct values, the others take every one.
      // "all" and "unique" override it either way.
      bool distinct = word == "count";
      if (SameText(rest, "all")) {
        distinct = false;
      } else if (SameText(rest, "unique")) {
        distinct = true;
      } else if (!rest.empty()) {
        Unsupported("calc " + op);
      }
      std::string fn, label, decl = f.decl;
      // A count is an integer and an average a floating-point number whatever the field is; sum,
      // min and max keep the declared type of the field.
      if (word == "count") {
        fn = "COUNT", label = "Count", decl = "INTEGER";
      } else if (word == "sum") {
        fn = "SUM", label = "Sum";
      } else if (word == "average" || word == "avg") {
        fn = "AVG", label = "Average", decl = "FLOAT";
      } else if (word == "min") {
        fn = "MIN", label = "Min";
      } else if (word == "max") {
        fn = "MAX", label = "Max";
      } else {
        Unsupported("calc " + op);
      }
      if ((word == "sum" || word == "average" || word == "avg") && f.kind != kNumber)
        Refuse("calc " + word + " needs a number field, and " + f.name + " is none.");
      calc = true;
      select.push_back(fn + "(" + (distinct ? "DISTINCT " : "") + column + ") AS " + add_name(label + " of " + f.name, decl));
      continue;
    }
    if (c.mark == Cell::mNone) continue;
    std::string column = Column(r, k);
    select.push_back(column + " AS " + add_name(f.name, f.decl));
    group.push_back(column);
    order.push_back(column + (c.mark == Cell::mDesc ? " DESC" : ""));
    plus = plus || c.mark == Cell::mPlus;
  }
  if (select.empty()) Refuse("The query checks no field.");
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
  };
  // DISTINCT applies only if no field has a CheckPlus mark; a single one keeps the duplicates for
  // the whole answer. With a calculation GROUP BY already gives one row per group.
  std::string sql = std::string("SELECT ") + (!calc && !plus ? "DISTINCT " : "") + join(select) + " FROM " +
                    From(components.size() > 1 ? std::vector<int>{first[0]} : first);
  if (!where.empty()) sql += " WHERE " + where;
  // A calculation without checked fields has no GROUP BY and yields a single row over everything
  // selected.
  if (calc && !group.empty()) sql += " GROUP BY " + join(group);
  if (plus && !calc)
    sql += " ORDER BY " + alias_(first[0]) + ".rowid";
  else if (!order.empty())
    sql += " ORDER BY " + join(order);
  return sql;
}

// Builds one statement for one acting row. The component must hold the target and the rows linked
// to it; those that are not inserts are read to find the values or the rows to change.
std::string Translator::ActionOf(int target, const std::vector<int>& component) {
  alias_ = [](int r) { return "r" + std::to_string(r); };
  Bind(component);
  const Row& row = rows_[static_cast<size_t>(target)];
  const std::string table = Ident(skeletons_[static_cast<size_t>(row.skeleton)].table);
  std::vector<int> readers;
  for (int r : component)
    if (rows_[static_cast<size_t>(r)].op != Row::opInsert) readers.push_back(r);
  std::string where = Where(readers);
  if (row.op == Row::opInsert) {
    std::string cols, values;
    for (size_t k = 0; k < row.cells.size(); ++k) {
      // An empty cell leaves its column out of the list, so the table's default applies.
      std::string v = Trim(row.cells[k].text);
      if (v.empty()) continue;
      if (SplitOutside(v, ',').size() > 1 || v[0] == '<' || v[0] == '>' || v[0] == '=')
        Unsupported("A condition in an insert row");
      cols += (cols.empty() ? "" : ", ") + Ident(FieldOf(target, k).name);
      values += (values.empty() ? "" : ", ") + Value(v, FieldOf(target, k));
    }
    if (cols.empty()) Refuse("The insert row gives no value.");
    std::string sql = "INSERT INTO " + table + " (" + cols + ") ";
    // With no rows to read, the values are constants and one row is inserted. Otherwise one row is
    // inserted for each row the linked tables yield.
    if (readers.empty()) return sql + "VALUES (" + values + ")";
    return sql + "SELECT " + values + " FROM " + From(readers) + (where.empty() ? "" : " WHERE " + where);
  }
  // Selecting row ids lets the condition span several joined tables. A row matched more than once
  // by the join is still changed or deleted once, since IN only tests membership.
  std::string chosen = "SELECT " + alias_(target) + ".rowid FROM " + From(readers) + (where.empty() ? "" : " WHERE " + where);
  if (row.op == Row::opDelete) return "DELETE FROM " + table + " WHERE rowid IN (" + chosen + ")";
  // changeto: the new values, over the fields of the changed row itself.
  std::map<std::string, std::string> own;
  for (const auto& [name, column] : bindings_)
    if (column.rfind(alias_(target) + ".", 0) == 0) own[name] = column.substr(alias_(target).size() + 1);
  std::string sets;
  for (size_t k = 0; k < row.cells.size(); ++k) {
    for (const std::string& raw : SplitOutside(row.cells[k].text, ',')) {
      std::string rest;
      if (!StartsWithWord(Trim(raw), "changeto", rest)) continue;
      if (rest.empty()) Refuse("changeto needs a value.");
      // While the new value is built, elements of the changed row stand for bare columns and all
      // others for an empty string. The loop below refuses the empty ones before Value could paste
      // them in. The bindings are put back for the next change.
      auto saved = bindings_;
      for (auto& [name, column] : bindings_) {
        auto it = own.find(name);
        column = it != own.end() ? it->second : "";
      }
      for (size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] != '_' || (i > 0 && IsIdentChar(rest[i - 1]))) continue;
        size_t j = i + 1;
        while (j < rest.size() && IsIdentChar(rest[j])) ++j;
        auto it = bindings_.find(UpperCase(rest.substr(i, j - i)));
        if (it != bindings_.end() && it->second.empty())
          Unsupported("changeto with a value from another row (" + rest.substr(i, j - i) + ")");
      }
      // With "_p, changeto _p * 1.1" in Price, this gives ("Price" * 1.1).
      std::string value = Value(rest, FieldOf(target, k));
      bindings_ = saved;
      sets += (sets.empty() ? "" : ", ") + Ident(FieldOf(target, k).name) + " = " + value;
    }
  }
  return "UPDATE " + table + " SET " + sets + " WHERE rowid IN (" + chosen + ")";
}

// Parses, groups the rows, then decides between the two kinds of query: if no row inserts, deletes
// or changes, the result is Select; otherwise it is Actions, one statement per acting row.
TPdeQbe Translator::Run(const std::string& text) {
  Parse(text);
  TPdeQbe out;
  out.AnswerName = answer_name_;
  // Rows that share an example element belong together.
  std::vector<int> parent(rows_.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> root = [&](int x) { return parent[static_cast<size_t>(x)] == x ? x : parent[static_cast<size_t>(x)] = root(parent[static_cast<size_t>(x)]); };
  std::map<std::string, int> seen;
  for (size_t r = 0; r < rows_.size(); ++r) {
    for (const Cell& c : rows_[r].cells) {
      std::string t = c.text;
      for (size_t i = 0; i + 1 < t.size(); ++i) {
        // Elements inside expressions count too, so a row with "> _x" is linked to the row that
        // defines _x and both end in one statement.
        if (t[i] != '_' || (i > 0 && IsIdentChar(t[i - 1])) || !IsIdentChar(t[i + 1])) continue;
        size_t j = i + 1;
        while (j < t.size() && IsIdentChar(t[j])) ++j;
        std::string key = UpperCase(t.substr(i, j - i));
        auto it = seen.find(key);
        if (it == seen.end())
          seen[key] = static_cast<int>(r);
        else
          parent[static_cast<size_t>(root(static_cast<int>(r)))] = root(it->second);
      }
    }
  }
  std::map<int, std::vector<int>> groups;
  // Rows are visited in order, so each group lists its rows ascending and its first entry is the
  // earliest row.
  for (size_t r = 0; r < rows_.size(); ++r) groups[root(static_cast<int>(r))].push_back(static_cast<int>(r));
  std::vector<std::vector<int>> components;
  for (auto& [k, v] : groups) components.push_back(v);

  // An action query: every row that inserts, deletes or changes.
  std::vector<std::pair<int, const std::vector<int>*>> actions;
  bool marked = false;
  for (const auto& comp : components) {
    for (int r : comp) {
      const Row& row = rows_[static_cast<size_t>(r)];
      bool changes = false;
      for (const Cell& c : row.cells) {
        marked = marked || c.mark != Cell::mNone;
        for (const std::string& raw : SplitOutside(c.text, ',')) {
          std::string rest;
          changes = changes || StartsWithWord(Trim(raw), "changeto", rest);
        }
      }
      if (changes && row.op != Row::opNone) Unsupported("changeto in an insert or delete row");
      if (changes || row.op != Row::opNone) actions.emplace_back(r, &comp);
    }
  }
  if (actions.empty()) {
    // SelectOf also fills out.AnswerColumns, whose names stay in Windows-1252; only the SQL is
    // converted.
    out.Select = Cp1252ToUtf8(SelectOf(components, out));
    return out;
  }
  if (marked) Unsupported("A check mark in an insert, delete or changeto query");
  for (const auto& comp : components) {
    bool acting = std::any_of(actions.begin(), actions.end(), [&](const auto& a) { return a.second == &comp; });
    // Such a row would have no effect on any statement, so it is refused instead of being silently
    // ignored.
    if (!acting) Unsupported("A row not linked to the changed rows by example elements");
  }
  for (const auto& [r, comp] : actions) {
    std::vector<int> rows;
    // An insert row reads only the rows linked to it, not other insert rows.
    for (int x : *comp)
      if (x == r || rows_[static_cast<size_t>(x)].op != Row::opInsert) rows.push_back(x);
    out.Actions.push_back(Cp1252ToUtf8(ActionOf(r, rows)));
  }
  return out;
}

int SecurityOrSql(sqlite3* db, int rc) {
  // The low byte is the primary result code; extended codes carry more detail above it. 1032, for
  // instance, reduces to 8, SQLITE_READONLY.
  int primary = rc & 0xFF;
  if (primary == SQLITE_AUTH || primary == SQLITE_PERM || primary == SQLITE_READONLY) return PDEERR_NOTSUFFTABLERIGHTS;
  if (primary == SQLITE_NOMEM) return PDEERR_NOMEMORY;
  (void)db;
  return PDEERR_SQL;
}

// Must be called right after the failing call, since sqlite3_errmsg describes the latest call on
// the connection.
[[noreturn]] void Fail(sqlite3* db, int rc) {
  int code = SecurityOrSql(db, rc);
  throw EDBEngineError(code, PdeErrorText(code) + "\n" + Utf8ToCp1252(sqlite3_errmsg(db)));
}

void Exec(sqlite3* db, const std::string& utf8) {
  int rc = sqlite3_exec(db, utf8.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(db, rc);
}

}  // namespace

// A new translator for each text, because its state is not reset. It only reads the database, to
// find tables and fields, and changes nothing.
TPdeQbe PdeTranslateQBE(TDatabase* Database, const std::string& Text, bool BlankAsZero) {
  return Translator(Database, BlankAsZero).Run(Text);
}

// Runs the translated query on the data set's own connection. For a SELECT the caller gets the
// name of a temporary table and drops it with PdeDropAnswer; for actions it gets the number of
// rows affected.
TPdeQbeResult PdeRunQBE(TDBDataSet* DataSet, const std::string& Text, bool /*AuxiliaryTables*/, bool BlankAsZero) {
  TDatabase* database = DataSet->Database();
  sqlite3* db = database->Handle();
  TPdeQbe q = PdeTranslateQBE(database, Text, BlankAsZero);
  TPdeQbeResult result;
  result.AnswerName = q.AnswerName;
  if (!q.Select.empty()) {
    // The answer goes into a temporary table with the declared types of its
    // fields, so that it reads back as they were.
    static std::atomic<int> counter{0};
    result.AnswerTable = "pde_answer" + std::to_string(++counter);
    std::string create = "CREATE TEMP TABLE " + Ident(result.AnswerTable) + " (";
    for (size_t i = 0; i < q.AnswerColumns.size(); ++i)
      create += (i ? ", " : "") + Cp1252ToUtf8(Ident(q.AnswerColumns[i].first)) + " " + q.AnswerColumns[i].second;
    Exec(db, "DROP TABLE IF EXISTS temp." + Ident(result.AnswerTable));
    Exec(db, create + ")");
    try {
      // Columns are matched by position, which works because AnswerColumns and the select list
      // were built together.
      Exec(db, "INSERT INTO temp." + Ident(result.AnswerTable) + " " + q.Select);
    } catch (...) {
      // Called directly rather than through Exec, so that a failure here cannot replace the error
      // being passed on.
      sqlite3_exec(db, ("DROP TABLE IF EXISTS temp." + Ident(result.AnswerTable)).c_str(), nullptr, nullptr, nullptr);
      throw;
    }
    result.HasAnswer = true;
    return result;
  }
  // Changes all or nothing.
  bool own = sqlite3_get_autocommit(db) != 0;
  // A transaction is opened only if none is active, as SQLite does not nest BEGIN. IMMEDIATE takes
  // the write lock at once, so a locked database is reported before the first change.
  if (own) Exec(db, "BEGIN IMMEDIATE");
  try {
    for (const std::string& sql : q.Actions) {
      Exec(db, sql);
      // sqlite3_changes reports the latest statement only, so it is added up after each one.
      result.RowsAffected += sqlite3_changes(db);
    }
    if (own) Exec(db, "COMMIT");
  } catch (...) {
    // Also reached when COMMIT fails. In a transaction opened by the caller nothing is rolled back
    // here; the error is passed on and the caller decides.
    if (own) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return result;
}

// An empty name means there was no answer. Errors are ignored, and IF EXISTS makes a second call
// for the same table harmless.
void PdeDropAnswer(TDBDataSet* DataSet, const std::string& AnswerTable) {
  if (AnswerTable.empty()) return;
  sqlite3_exec(DataSet->Database()->Handle(), ("DROP TABLE IF EXISTS temp." + Ident(AnswerTable)).c_str(), nullptr,
               nullptr, nullptr);
}
