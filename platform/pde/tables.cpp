// Tables, queries and the unsupported procedure and QBE paths.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/db/dbconsts.h"
#include "platform/pde/pde.h"
#include "platform/rtl/strings.h"

namespace {

// The result is UTF-8 with the quotes included, and inner quotes are doubled: a"b becomes "a""b".
// Callers that go through TDatabase::Execute turn it back to code page 1252 first, because Execute
// does its own conversion.
std::string Quote(const std::string& name) {
  return "\"" + StringReplace(Cp1252ToUtf8(name), "\"", "\"\"", rfReplaceAll) + "\"";
}

// Expects UTF-8 text. The caller owns the returned statement, usually through a Finalizer; after a
// failed prepare there is no statement to free.
sqlite3_stmt* PrepareOrRaise(sqlite3* db, const std::string& utf8) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, utf8.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string message = Utf8ToCp1252(sqlite3_errmsg(db));
    throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + message);
  }
  return stmt;
}

// Releases the statement on every way out of a scope, exceptions included. An open statement could
// otherwise hold a lock or block a later commit.
struct Finalizer {
  sqlite3_stmt* stmt;
  ~Finalizer() { sqlite3_finalize(stmt); }
};

std::vector<std::string> SplitFields(const std::string& fields) {
  std::vector<std::string> out;
  // ExtractFieldName moves pos on past the name it returns; positions count from 1, hence the <=
  // in the loop. Blank pieces are dropped.
  int pos = 1;
  while (pos <= static_cast<int>(fields.size())) {
    std::string f = Trim(ExtractFieldName(fields, pos));
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

// nocase and desc are read from the first named key column and stand for the whole index.
struct IndexInfo {
  std::string name;  // "" for the primary index
  std::vector<std::string> fields;
  bool unique = false, primary = false, nocase = false, desc = false;
};

// The indexes of a table: an INTEGER PRIMARY KEY column first (the rowid),
// then what SQLite lists.
std::vector<IndexInfo> ReadIndexes(sqlite3* db, const std::string& table) {
  std::vector<IndexInfo> out;
  {
    sqlite3_stmt* stmt = PrepareOrRaise(db, "PRAGMA table_info(" + Quote(table) + ")");
    Finalizer f{stmt};
    std::vector<std::pair<int, std::string>> pk;
    std::string pk_type;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Column 5 of table_info is the place within the primary key, counted from 1, and 0 for a
      // column outside it.
      int order = sqlite3_column_int(stmt, 5);
      if (order > 0) {
        pk.emplace_back(order, Utf8ToCp1252(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
        const unsigned char* t = sqlite3_column_text(stmt, 2);
        pk_type = t != nullptr ? UpperCase(reinterpret_cast<const char*>(t)) : "";
      }
    }
    // A single INTEGER key column is the rowid itself, and SQLite lists no index for it, so the
    // entry is made by hand. Other primary keys turn up in index_list below with the origin "pk".
    if (pk.size() == 1 && pk_type == "INTEGER") {
      IndexInfo primary;
      primary.primary = primary.unique = true;
      primary.fields.push_back(pk[0].second);
      out.push_back(primary);
    }
  }
  sqlite3_stmt* list = PrepareOrRaise(db, "PRAGMA index_list(" + Quote(table) + ")");
  Finalizer fl{list};
  while (sqlite3_step(list) == SQLITE_ROW) {
    IndexInfo info;
    std::string raw = reinterpret_cast<const char*>(sqlite3_column_text(list, 1));
    info.unique = sqlite3_column_int(list, 2) != 0;
    const unsigned char* origin = sqlite3_column_text(list, 3);
    info.primary = origin != nullptr && std::strcmp(reinterpret_cast<const char*>(origin), "pk") == 0;
    // The primary index goes by an empty name; TTable finds it through ixPrimary instead.
    info.name = info.primary ? std::string() : Utf8ToCp1252(raw);
    sqlite3_stmt* cols = PrepareOrRaise(db, "PRAGMA index_xinfo(\"" + StringReplace(raw, "\"", "\"\"", rfReplaceAll) + "\")");
    Finalizer fc{cols};
    bool first = true;
    while (sqlite3_step(cols) == SQLITE_ROW) {
      // index_xinfo also lists the columns SQLite appends to find the row, with 0 in this place.
      if (sqlite3_column_int(cols, 5) == 0) continue;  // not a key column
      const unsigned char* name = sqlite3_column_text(cols, 2);
      // An expression or the rowid has no column name. An index left without any named field is
      // not listed at all.
      if (name == nullptr) continue;
      info.fields.push_back(Utf8ToCp1252(reinterpret_cast<const char*>(name)));
      if (first) {
        info.desc = sqlite3_column_int(cols, 3) != 0;
        const unsigned char* coll = sqlite3_column_text(cols, 4);
        info.nocase = coll != nullptr && SameText(reinterpret_cast<const char*>(coll), "NOCASE");
      }
      first = false;
    }
    if (!info.fields.empty()) out.push_back(info);
  }
  // Primary first, then by name, so the order does not depend on SQLite's.
  std::stable_sort(out.begin(), out.end(), [](const IndexInfo& a, const IndexInfo& b) {
    if (a.primary != b.primary) return a.primary;
    return CompareText(a.name, b.name) < 0;
  });
  return out;
}

// The reverse of SplitFields: the fields A and B give "A;B".
std::string JoinFields(const std::vector<std::string>& fields) {
  std::string s;
  for (const auto& f : fields) s += (s.empty() ? "" : ";") + f;
  return s;
}

}  // namespace

// ---- TDBDataSet ------------------------------------------------------------------------------

TDBDataSet::TDBDataSet(TComponent* AOwner) : TPDEDataSet(AOwner) {}

void TDBDataSet::SetDatabaseName(const std::string& Value) {
  // The name decides which connection DB() returns, so it may not change under an open cursor.
  CheckInactive();
  database_name_ = Value;
}

// Looked up on each call, as the session keeps the connections. The first use opens the database
// and may raise.
TDatabase* TDBDataSet::Database() { return Session()->OpenDatabase(database_name_); }

sqlite3* TDBDataSet::DB() const { return const_cast<TDBDataSet*>(this)->Database()->Handle(); }

// ---- the master link -------------------------------------------------------------------------

class TMasterLink : public TDataLink {
 public:
  explicit TMasterLink(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

 protected:
  void ActiveChanged() override { on_change_(); }
  // A null Field means that the record as a whole changed. A change to one field of the master
  // does not refetch the detail.
  void RecordChanged(TField* Field) override {
    if (Field == nullptr) on_change_();
  }
  void CheckBrowseMode() override {}

 private:
  std::function<void()> on_change_;
};

// ---- TTable -------------------------------------------------------------------------------------

TTable::TTable(TComponent* AOwner) : TDBDataSet(AOwner) {}

TTable::~TTable() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
  // The link's callback captures this table, so the link goes before the members that the callback
  // uses.
  master_link_.reset();
}

void TTable::SetTableName(const std::string& Value) {
  CheckInactive();
  table_name_ = Value;
  // Marks the definitions as stale, so the next Update reads those of the new table.
  IndexDefs().SetUpdated(false);
}

void TTable::SetReadOnly(bool Value) {
  CheckInactive();
  read_only_ = Value;
}

void TTable::SetIndexName(const std::string& Value) {
  // An index name and a field list exclude each other: setting a name, even an empty one, drops
  // the list. An open table then gets its keyset again in the new order.
  index_name_ = Value;
  index_field_names_.clear();
  if (Active()) {
    CheckBrowseMode();
    RebuildKeyset();
    Resync({});
  }
}

void TTable::SetIndexFieldNames(const std::string& Value) {
  index_field_names_ = Value;
  // Only a non-empty list displaces the index name; clearing the list leaves a chosen index in
  // force.
  if (!Value.empty()) index_name_.clear();
  if (Active()) {
    CheckBrowseMode();
    RebuildKeyset();
    Resync({});
  }
}

void TTable::UpdateIndexDefs() {
  // Without a table name or a table, the definitions already held stay as they are, since the
  // Clear comes after both tests.
  if (table_name_.empty()) return;
  TDatabase* db = Database();
  if (!db->TableExists(table_name_)) return;
  IndexDefs().Clear();
  for (const IndexInfo& info : ReadIndexes(db->Handle(), table_name_)) {
    TIndexOptions options;
    if (info.primary) options.Include(ixPrimary);
    if (info.unique) options.Include(ixUnique);
    if (info.nocase) options.Include(ixCaseInsensitive);
    if (info.desc) options.Include(ixDescending);
    IndexDefs().Add(info.name, JoinFields(info.fields), options);
  }
}

// Gives nullptr when a field list sets the order, when the named index is unknown, or when no name
// is set and the table has no primary index. IndexColumns tells these cases apart.
TIndexDef* TTable::ActiveIndexDef() {
  if (!index_field_names_.empty()) return nullptr;
  IndexDefs().Update();
  if (!index_name_.empty()) {
    int i = IndexDefs().IndexOf(index_name_);
    return i >= 0 ? IndexDefs()[i] : nullptr;
  }
  for (int i = 0; i < IndexDefs().Count(); ++i)
    if (IndexDefs()[i]->Options().Contains(ixPrimary)) return IndexDefs()[i];
  return nullptr;
}

// The one source for sort order, key search, ranges and master links. A field list comes first,
// then the named index, then the primary index. An empty result means plain rowid order.
std::vector<TTable::IndexColumn> TTable::IndexColumns() {
  std::vector<IndexColumn> out;
  if (!index_field_names_.empty()) {
    for (const auto& f : SplitFields(index_field_names_)) out.push_back({f, false, false});
    return out;
  }
  if (!index_name_.empty()) {
    // An unknown name has to raise here, because ActiveIndexDef answers it with nullptr, which
    // would read as "no index".
    IndexDefs().Update();
    if (IndexDefs().IndexOf(index_name_) < 0)
      throw EDBEngineError(PDEERR_INVALIDHANDLE, "Index '" + index_name_ + "' not found");
  }
  TIndexDef* def = ActiveIndexDef();
  if (def == nullptr) return out;
  // The definition holds one pair of flags, so they are applied to each of its columns alike.
  bool nocase = def->Options().Contains(ixCaseInsensitive), desc = def->Options().Contains(ixDescending);
  for (const auto& f : SplitFields(def->Fields())) out.push_back({f, nocase, desc});
  return out;
}

std::string TTable::ActiveIndexFields() {
  std::string s;
  for (const auto& c : IndexColumns()) s += (s.empty() ? "" : ";") + c.name;
  return s;
}

int TTable::IndexFieldCount() { return static_cast<int>(IndexColumns().size()); }

TField* TTable::IndexFields(int Index) {
  auto cols = IndexColumns();
  if (Index < 0 || Index >= static_cast<int>(cols.size())) return nullptr;
  return FindField(cols[static_cast<size_t>(Index)].name);
}

bool TTable::GetIsIndexField(const TField* Field) const {
  // IndexColumns may refresh the index definitions and so is not const.
  auto* self = const_cast<TTable*>(this);
  for (const auto& c : self->IndexColumns())
    if (SameText(c.name, Field->FieldName())) return true;
  return false;
}

void TTable::GetIndexNames(TStrings* List) {
  List->Clear();
  IndexDefs().Update();
  // The primary index has an empty name and is therefore missing from the list.
  for (int i = 0; i < IndexDefs().Count(); ++i)
    if (!IndexDefs()[i]->Name().empty()) List->Add(IndexDefs()[i]->Name());
}

std::string TTable::OrderBy() {
  std::string s;
  for (const auto& c : IndexColumns())
    s += Quote(c.name) + (c.nocase ? " COLLATE NOCASE" : "") + (c.desc ? " DESC" : "") + ", ";
  // The rowid comes last to settle ties, so rows with equal keys keep one order. A
  // case-insensitive index on NAME gives ORDER BY "NAME" COLLATE NOCASE, rowid.
  return " ORDER BY " + s + "rowid";
}

std::string TTable::KeyCompare(size_t Count, const char* Op, std::vector<std::pair<TFieldType, Variant>>& Binds,
                               const std::vector<Variant>& Values) {
  auto cols = IndexColumns();
  // Compares only as many columns as the index and the values both have. With none left the
  // condition is "1", which is true for each row and can be joined with AND.
  Count = std::min({Count, cols.size(), Values.size()});
  if (Count == 0) return "1";
  std::string left, right;
  for (size_t i = 0; i < Count; ++i) {
    left += (i ? ", " : "") + Quote(cols[i].name) + (cols[i].nocase ? " COLLATE NOCASE" : "");
    right += i ? ", ?" : "?";
    const Column* col = nullptr;
    for (const Column& c : Columns())
      if (SameText(c.name, cols[i].name)) col = &c;
    // Values are added in the order of their question marks, so Binds has to match the SQL text
    // from left to right. The column's type tells BindVariant how to store the value; an unknown
    // column counts as a string.
    Binds.emplace_back(col != nullptr ? col->type : ftString, Values[i]);
  }
  if (Count == 1) return left + " " + Op + " " + right;
  // Two or more columns compare as a row value, from left to right. For A and B with ">=" this
  // gives ("A", "B") >= (?, ?), so the values (1, 5) admit (1, 7) and (2, 0) but not (1, 4).
  return "(" + left + ") " + Op + " (" + right + ")";
}

// An empty result means there is no open master or no master field. Otherwise there is one value
// for each field, null where the master lacks the field or has no records.
std::vector<Variant> TTable::MasterValues() {
  std::vector<Variant> out;
  TDataSet* master = master_source_ != nullptr ? master_source_->DataSet() : nullptr;
  if (master == nullptr || !master->Active()) return out;
  for (const auto& name : SplitFields(master_fields_)) {
    TField* f = master->FindField(name);
    out.push_back(f == nullptr || master->IsEmpty() ? Variant::Null() : f->Value());
  }
  return out;
}

std::string TTable::KeysetWhere(std::vector<std::pair<TFieldType, Variant>>& Binds) {
  // Starts from a true condition so that each part can simply be added with AND.
  std::string where = "1";
  if (range_active_) {
    if (!applied_start_.empty())
      where += " AND " + KeyCompare(applied_start_.size(), ">=", Binds, applied_start_);
    if (!applied_end_.empty()) where += " AND " + KeyCompare(applied_end_.size(), "<=", Binds, applied_end_);
  }
  // Master fields pair with the index columns by position, not by name: the first value is
  // compared with the first index column, and so on.
  if (master_source_ != nullptr && !master_fields_.empty()) {
    std::vector<Variant> values = MasterValues();
    bool blank = values.empty();
    for (const Variant& v : values) blank = blank || v.IsNull();
    // A master that is closed, empty or null in a link field gives a detail without rows, not the
    // whole table.
    if (blank) return "0";
    where += " AND " + KeyCompare(values.size(), "=", Binds, values);
  }
  return where;
}

void TTable::DescribeColumns(std::vector<Column>& Columns) { DescribeTable(table_name_, Columns); }

void TDBDataSet::ReadTable(const std::string& Table, std::vector<std::int64_t>& RowIds,
                           std::vector<std::vector<TPdeValue>>* Rows) {
  // The rowid is selected first, so the table's own columns start at position 1 in the loop below.
  sqlite3_stmt* stmt = PrepareOrRaise(DB(), "SELECT rowid, * FROM " + Quote(Table) + " ORDER BY rowid");
  Finalizer f{stmt};
  int n = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    RowIds.push_back(sqlite3_column_int64(stmt, 0));
    // A caller that passes no Rows gets the rowids alone.
    if (Rows == nullptr) continue;
    std::vector<TPdeValue> row;
    for (int i = 1; i < n; ++i) row.push_back(ReadColumn(stmt, i));
    Rows->push_back(std::move(row));
  }
}

void TDBDataSet::DescribeTable(const std::string& Table, std::vector<Column>& Columns) {
  sqlite3* db = DB();
  sqlite3_stmt* stmt = PrepareOrRaise(db, "PRAGMA table_info(" + Quote(Table) + ")");
  Finalizer f{stmt};
  int pk_count = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Column c;
    c.name = c.sql = Utf8ToCp1252(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    const unsigned char* decl = sqlite3_column_text(stmt, 2);
    std::string d = decl != nullptr ? reinterpret_cast<const char*>(decl) : "";
    c.type = TypeFromDecl(d, c.size);
    c.required = sqlite3_column_int(stmt, 3) != 0;
    if (sqlite3_column_int(stmt, 5) > 0) {
      ++pk_count;
      // Only a first guess: whether the key has a single column is known after all columns are
      // read. The loop below confirms it.
      if (UpperCase(d) == "INTEGER") c.autoinc = true;
    }
    Columns.push_back(c);
  }
  // An INTEGER column becomes ftAutoInc only as the sole key column. With a key of A and B,
  // pk_count is 2 and both keep their declared types.
  for (Column& c : Columns) {
    if (c.autoinc && pk_count == 1) {
      c.type = ftAutoInc;
    } else {
      c.autoinc = false;
    }
  }
}

void TTable::InternalOpen() {
  if (table_name_.empty()) DatabaseError("Missing TableName property", this);
  if (!Database()->TableExists(table_name_))
    throw EDBEngineError(PDEERR_NOSUCHTABLE, PdeErrorText(PDEERR_NOSUCHTABLE) + "\nTable: " + table_name_);
  // Forces a fresh read, as indexes may have changed since the table was last open.
  IndexDefs().SetUpdated(false);
  IndexDefs().Update();
  IndexColumns();  // an unknown index name fails the open
  // Remembers the values this keyset is built for, so that MasterChanged can tell a real change
  // from a repeated notice.
  if (master_source_ != nullptr) last_master_ = MasterValues();
  TDBDataSet::InternalOpen();
}

// Collects only the rowids, in index order and within range and master link. The second argument
// stays unused; FetchRow reads a row's values by its rowid.
void TTable::FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* /*Rows*/) {
  std::vector<std::pair<TFieldType, Variant>> binds;
  std::string sql = "SELECT rowid FROM " + Quote(table_name_) + " WHERE " + KeysetWhere(binds) + OrderBy();
  sqlite3_stmt* stmt = PrepareOrRaise(DB(), sql);
  // Declared right after the prepare, so an exception while binding still releases the statement.
  Finalizer f{stmt};
  for (size_t i = 0; i < binds.size(); ++i)
    BindVariant(stmt, static_cast<int>(i + 1), binds[i].first, binds[i].second);
  while (sqlite3_step(stmt) == SQLITE_ROW) RowIds.push_back(sqlite3_column_int64(stmt, 0));
}

bool TTable::FetchRow(std::int64_t RowId, std::vector<TPdeValue>& Values) {
  std::string cols;
  // Naming the columns makes Values line up with Columns() place by place.
  for (const Column& c : Columns()) cols += (cols.empty() ? "" : ", ") + Quote(c.sql);
  sqlite3_stmt* stmt = PrepareOrRaise(DB(), "SELECT " + cols + " FROM " + Quote(table_name_) + " WHERE rowid = ?");
  Finalizer f{stmt};
  sqlite3_bind_int64(stmt, 1, RowId);
  // No row means it was deleted meanwhile or could not be read. Values is cleared only after this
  // test, so it keeps its old content then.
  if (sqlite3_step(stmt) != SQLITE_ROW) return false;
  Values.clear();
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) Values.push_back(ReadColumn(stmt, i));
  return true;
}

// -- key search

void TTable::SetKey() {
  CheckBrowseMode();
  key_values_.clear();
  // key_ names the buffer that SetKeyValue fills: the search key here, a range limit in the range
  // methods. It is null outside key mode.
  key_ = &key_values_;
  key_mode_ = kmKey;
}

void TTable::EditKey() {
  // Unlike SetKey, keeps the values of the last search, so that single fields can be changed.
  CheckBrowseMode();
  key_ = &key_values_;
  key_mode_ = kmKey;
}

void TTable::SetKeyValue(int Position, const Variant& Value) {
  if (key_ == nullptr) SetKey();
  // Skipped places are filled with nulls: setting position 2 in an empty buffer gives null, null,
  // value.
  if (static_cast<int>(key_->size()) <= Position) key_->resize(static_cast<size_t>(Position + 1), Variant::Null());
  (*key_)[static_cast<size_t>(Position)] = Value;
}

bool TTable::SeekKey(const std::vector<Variant>& Values, bool Exact) {
  CheckActive();
  std::vector<std::pair<TFieldType, Variant>> binds;
  // The range and master conditions come first in the SQL, so their values must enter binds before
  // those of the key. They also keep the search inside the visible keyset.
  std::string where = KeysetWhere(binds);
  // Trailing null or empty values are cut from this copy, so a key of ("Smith", null) searches on
  // the first column alone.
  std::vector<Variant> values = Values;
  while (!values.empty() && (values.back().IsNull() || values.back().IsEmpty())) values.pop_back();
  std::string sql = "SELECT rowid FROM " + Quote(table_name_) + " WHERE " + where;
  // With no values left there is no key condition, and the search finds the first visible row.
  if (!values.empty()) sql += " AND " + KeyCompare(values.size(), Exact ? "=" : ">=", binds, values);
  sql += OrderBy();
  sqlite3_stmt* stmt = PrepareOrRaise(DB(), sql);
  Finalizer f{stmt};
  for (size_t i = 0; i < binds.size(); ++i)
    BindVariant(stmt, static_cast<int>(i + 1), binds[i].first, binds[i].second);
  // Rows arrive in index order, so the first one with a position in the keyset is the first
  // visible match. Rows that a filter hides are passed over.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    int pos = PositionOf(sqlite3_column_int64(stmt, 0));
    if (pos < 0) continue;  // filtered out
    SetCursorPosition(pos);
    return true;
  }
  return false;
}

bool TTable::GotoKey() {
  // The buffer itself is kept, so EditKey can go on from the same values after the search. Key
  // mode ends before the browse check and the scroll events.
  std::vector<Variant> values = key_values_;
  key_ = nullptr;
  key_mode_ = kmNone;
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = SeekKey(values, true);
  // A failed search moves nothing: there is no resync and no AfterScroll, though BeforeScroll has
  // already run.
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

void TTable::GotoNearest() {
  std::vector<Variant> values = key_values_;
  key_ = nullptr;
  key_mode_ = kmNone;
  CheckBrowseMode();
  DoBeforeScroll();
  // Seeks the first row at or after the key. When the key lies past every visible row, the cursor
  // goes to the last one.
  if (SeekKey(values, false)) {
    Resync({rmExact, rmCenter});
  } else {
    Last();
  }
  DoAfterScroll();
}

bool TTable::FindKey(const std::vector<Variant>& Values) {
  CheckBrowseMode();
  // SetKey brings the table into key mode with an empty buffer; the given values then replace that
  // buffer, and GotoKey ends the mode again.
  SetKey();
  key_values_ = Values;
  return GotoKey();
}

void TTable::FindNearest(const std::vector<Variant>& Values) {
  CheckBrowseMode();
  SetKey();
  key_values_ = Values;
  GotoNearest();
}

// -- ranges

void TTable::SetRangeStart() {
  // The limits are gathered in range_start_ and range_end_ and touch no row until ApplyRange
  // copies them. The two Set methods empty their buffer, the two Edit methods keep it.
  CheckBrowseMode();
  range_start_.clear();
  key_ = &range_start_;
  key_mode_ = kmRangeStart;
}
void TTable::SetRangeEnd() {
  CheckBrowseMode();
  range_end_.clear();
  key_ = &range_end_;
  key_mode_ = kmRangeEnd;
}
void TTable::EditRangeStart() {
  CheckBrowseMode();
  key_ = &range_start_;
  key_mode_ = kmRangeStart;
}
void TTable::EditRangeEnd() {
  CheckBrowseMode();
  key_ = &range_end_;
  key_mode_ = kmRangeEnd;
}

void TTable::ApplyRange() {
  CheckBrowseMode();
  key_ = nullptr;
  key_mode_ = kmNone;
  // The keyset is built from these copies, so limits can be edited afterwards without disturbing
  // the range in force. An empty side leaves that end open.
  applied_start_ = range_start_;
  applied_end_ = range_end_;
  range_active_ = true;
  RebuildKeyset();
  First();
}

void TTable::CancelRange() {
  CheckBrowseMode();
  key_ = nullptr;
  key_mode_ = kmNone;
  // Key mode is ended even when no range was applied, but then nothing needs to be fetched again.
  if (!range_active_) return;
  range_active_ = false;
  // Only the applied copies are dropped. The edit buffers keep their values, so ApplyRange can set
  // the same range once more.
  applied_start_.clear();
  applied_end_.clear();
  RebuildKeyset();
  Resync({});
}

void TTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  // Replaces both buffers outright, so limits entered earlier through SetKeyValue are lost.
  range_start_ = StartValues;
  range_end_ = EndValues;
  ApplyRange();
}

bool TTable::RangeChangePending() const {
  // Values are compared by their text, so a number 5 and a string "5" count as the same limit.
  auto same = [](const std::vector<Variant>& a, const std::vector<Variant>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (VarToStr(a[i]) != VarToStr(b[i])) return false;
    return true;
  };
  if (key_mode_ == kmRangeStart || key_mode_ == kmRangeEnd) return true;
  if (range_start_.empty() && range_end_.empty()) return false;
  // With limits present, the range is pending unless it is in force with exactly these values.
  // After CancelRange with filled buffers the answer is therefore true.
  return !(range_active_ && same(range_start_, applied_start_) && same(range_end_, applied_end_));
}

void TTable::ClearRangeBuffers() {
  range_start_.clear();
  range_end_.clear();
}

void TTable::Cancel() {
  // In key mode this only leaves that mode; a record being edited is not cancelled, and values
  // already put in the buffer remain.
  if (key_mode_ != kmNone) {
    key_ = nullptr;
    key_mode_ = kmNone;
    return;
  }
  TDBDataSet::Cancel();
}

// -- master/detail

void TTable::SetMasterSource(TDataSource* Value) {
  if (master_source_ == Value) return;
  if (Value != nullptr && Value->DataSet() == this) DatabaseError("Circular datalinks are not allowed", this);
  if (master_source_ != nullptr) master_source_->RemoveFreeNotification(this);
  master_source_ = Value;
  // The free notification lets Notification clear the pointer when the source is destroyed first.
  if (Value != nullptr) Value->FreeNotification(this);
  // Made once, on first use, and then pointed at each new source.
  if (!master_link_) master_link_ = std::make_unique<TMasterLink>([this] { MasterChanged(); });
  master_link_->SetDataSource(Value);
  MasterChanged();
}

void TTable::SetMasterFields(const std::string& Value) {
  master_fields_ = Value;
  MasterChanged();
}

void TTable::MasterChanged() {
  if (!Active()) return;
  std::vector<Variant> values = MasterValues();
  bool same = values.size() == last_master_.size();
  // The null test keeps a null and a non-null value apart even if both read as the same text.
  for (size_t i = 0; same && i < values.size(); ++i)
    same = VarToStr(values[i]) == VarToStr(last_master_[i]) && values[i].IsNull() == last_master_[i].IsNull();
  // Spares a refetch when the master moves between records with equal link values. Without values
  // there is nothing to compare, so the keyset is built again.
  if (same && State() != dsInactive && KeysetSize() >= 0 && !values.empty()) return;
  last_master_ = values;
  // A detail record in edit belongs to the old master record. It is cancelled, not posted, before
  // the rows change.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  // The old position has no meaning in the new keyset, so it is given up before the rebuild.
  SetCursorPosition(-1);
  RebuildKeyset();
  First();
}

void TTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDBDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == master_source_) {
    master_source_ = nullptr;
    if (master_link_) master_link_->SetDataSource(nullptr);
  }
}

// -- maintenance

bool TTable::Exists() { return Database()->TableExists(table_name_); }

void TTable::CreateTable(const std::vector<std::pair<std::string, std::string>>& Columns) {
  CheckInactive();
  // Each pair is a column name and its SQL declaration. The name is quoted, the declaration goes
  // in as written: "ID" with "INTEGER" gives "ID" INTEGER.
  std::string sql = "CREATE TABLE " + Utf8ToCp1252(Quote(table_name_)) + " (";
  for (size_t i = 0; i < Columns.size(); ++i)
    sql += (i ? ", " : "") + Utf8ToCp1252(Quote(Columns[i].first)) + " " + Columns[i].second;
  Database()->Execute(sql + ")");
  IndexDefs().SetUpdated(false);
}

void TTable::EmptyTable() {
  // Deletes all rows of the table, also those that a range, filter or master link hides at the
  // moment.
  Database()->Execute("DELETE FROM " + Utf8ToCp1252(Quote(table_name_)));
  if (Active()) Refresh();
}

namespace {

// Runs one maintenance statement; running out of memory is told apart.
void Maintain(TDatabase* db, const std::string& utf8) {
  char* error = nullptr;
  // Takes UTF-8 and passes it on unchanged, whereas TDatabase::Execute expects code page 1252.
  // Quote can therefore be used here directly.
  int rc = sqlite3_exec(db->Handle(), utf8.c_str(), nullptr, nullptr, &error);
  std::string message = error != nullptr ? Utf8ToCp1252(error) : std::string();
  sqlite3_free(error);
  if (rc == SQLITE_OK) return;
  // The low byte holds the primary code, so extended codes of the same kind are recognised too.
  if ((rc & 0xFF) == SQLITE_NOMEM) throw EDBEngineError(PDEERR_NOMEMORY, PdeErrorText(PDEERR_NOMEMORY));
  throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + message);
}

const char* const kPictures = "pde_pictures";

}  // namespace

void TTable::Pack() {
  CheckInactive();
  TDatabase* db = Database();
  if (!db->TableExists(table_name_))
    throw EDBEngineError(PDEERR_NOSUCHTABLE, PdeErrorText(PDEERR_NOSUCHTABLE) + "\nTable: " + table_name_);
  // SQLite drops a deleted row at once, but its room stays in the file as
  // free space in the pages and free pages. Rebuilding the indexes and then
  // the whole file (rows copied in order into fresh pages) gives it back.
  Maintain(db, "REINDEX " + Quote(table_name_));
  // Works on the whole database file, not on this table alone, and SQLite refuses it inside an
  // open transaction.
  Maintain(db, "VACUUM");
}

std::string TTable::ValidityPicture(const std::string& FieldName) {
  TDatabase* db = Database();
  // The table of pictures exists only after a first Restructure. Its absence, a field without an
  // entry and a null picture all give an empty string.
  if (!db->TableExists(kPictures)) return {};
  sqlite3_stmt* stmt = PrepareOrRaise(
      db->Handle(), std::string("SELECT picture FROM ") + kPictures + " WHERE table_name = ?1 AND field_name = ?2");
  Finalizer f{stmt};
  std::string table = Cp1252ToUtf8(table_name_), field = Cp1252ToUtf8(FieldName);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, field.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) != SQLITE_ROW) return {};
  const unsigned char* text = sqlite3_column_text(stmt, 0);
  return text != nullptr ? Utf8ToCp1252(reinterpret_cast<const char*>(text)) : std::string();
}

void TTable::Restructure(const std::vector<TValidityCheck>& ValidityChecks) {
  CheckInactive();
  TDatabase* db = Database();
  if (!db->TableExists(table_name_))
    throw EDBEngineError(PDEERR_NOSUCHTABLE, PdeErrorText(PDEERR_NOSUCHTABLE) + "\nTable: " + table_name_);
  std::vector<Column> columns;
  DescribeColumns(columns);
  // All names are checked before the transaction begins, so an unknown field leaves the database
  // untouched.
  for (const TValidityCheck& check : ValidityChecks) {
    bool known = false;
    for (const Column& c : columns) known = known || SameText(c.name, check.FieldName);
    if (!known) DatabaseErrorFmt("Field '%s' not found", {check.FieldName}, this);
  }
  sqlite3* h = db->Handle();
  // Takes the write lock at once, so a database that is busy fails here and not halfway through
  // the changes.
  Maintain(db, "BEGIN IMMEDIATE");
  try {
    Maintain(db, std::string("CREATE TABLE IF NOT EXISTS ") + kPictures +
                     " (table_name TEXT COLLATE NOCASE, field_name TEXT COLLATE NOCASE, picture TEXT,"
                     " PRIMARY KEY (table_name, field_name))");
    for (const TValidityCheck& check : ValidityChecks) {
      // An empty picture removes the field's entry; any other one adds or replaces it under the
      // key of table and field.
      bool remove = check.Picture.empty();
      sqlite3_stmt* stmt = PrepareOrRaise(
          h, remove ? std::string("DELETE FROM ") + kPictures + " WHERE table_name = ?1 AND field_name = ?2"
                    : std::string("INSERT OR REPLACE INTO ") + kPictures + " VALUES (?1, ?2, ?3)");
      // Ends with each pass of the loop, so no statement is open at the COMMIT, and none at the
      // ROLLBACK after an exception.
      Finalizer f{stmt};
      std::string table = Cp1252ToUtf8(table_name_), field = Cp1252ToUtf8(check.FieldName),
                  picture = Cp1252ToUtf8(check.Picture);
      sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, field.c_str(), -1, SQLITE_TRANSIENT);
      if (!remove) sqlite3_bind_text(stmt, 3, picture.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) != SQLITE_DONE)
        throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + Utf8ToCp1252(sqlite3_errmsg(h)));
    }
    Maintain(db, "COMMIT");
  } catch (...) {
    // Called directly, because Maintain could throw and so hide the error that is passed on below.
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// ---- TQuery -------------------------------------------------------------------------------------

TQuery::TQuery(TComponent* AOwner) : TDBDataSet(AOwner), sql_(std::make_unique<TStringList>()) {
  // Each change of the text closes an open answer, which no longer fits it, and rebuilds the
  // parameter list.
  sql_->OnChange = [this](TObject*) {
    if (Active()) Close();
    ParseParams();
  };
}

TQuery::~TQuery() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
}

void TQuery::SetSQL(TStrings* Value) {
  if (Value == nullptr)
    sql_->Clear();
  else
    sql_->Assign(*Value);
}

std::string TQuery::Text() const {
  std::string s;
  // Lines are joined by a line feed, so words on neighbouring lines stay apart and a -- comment
  // ends with its line.
  for (int i = 0; i < sql_->Count(); ++i) s += (i ? "\n" : "") + sql_->Get(i);
  return s;
}

// Turns each :name into a question mark and notes the names in Order, one for each occurrence. A =
// :X OR B = ':Y' OR C = :X becomes A = ? OR B = ':Y' OR C = ?, with X twice in Order.
std::string TQuery::Prepared(std::vector<std::string>& Order) const {
  std::string text = Text(), out;
  Order.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Quoted text is copied whole, so a colon in it starts no parameter. A doubled quote works as
    // two quoted pieces side by side; a quote left open takes the rest of the text.
    if (c == '\'' || c == '"') {
      size_t end = text.find(c, i + 1);
      if (end == std::string::npos) end = text.size() - 1;
      out += text.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (param_check_ && c == ':' && i + 1 < text.size() &&
        (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      Order.push_back(text.substr(i + 1, j - i - 1));
      out += '?';
      // Stops on the last letter of the name, since the loop steps on by one.
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

void TQuery::ParseParams() {
  std::vector<std::string> order;
  Prepared(order);
  TParams fresh;
  for (const auto& name : order) {
    // A name used several times gets one parameter, and case does not matter. Binding still serves
    // each occurrence through Order.
    if (fresh.FindParam(name) != nullptr) continue;
    TParam* old = params_.FindParam(name);
    TParam* p = fresh.CreateParam(old != nullptr ? old->DataType() : ftUnknown, name, ptInput);
    // A parameter that survives a change of the SQL keeps its type and value; one whose name is
    // gone disappears.
    if (old != nullptr) *p = *old;
  }
  params_ = fresh;
}

void TQuery::BindParams(sqlite3_stmt* Stmt, const std::vector<std::string>& Order) {
  TDataSet* master = data_source_ != nullptr ? data_source_->DataSet() : nullptr;
  for (size_t i = 0; i < Order.size(); ++i) {
    TParam* p = params_.FindParam(Order[i]);
    TField* f = master != nullptr && master->Active() ? master->FindField(Order[i]) : nullptr;
    // The master's field steps in only where the parameter is missing or null; a value set by the
    // program goes first. A name with neither raises below.
    if (f != nullptr && (p == nullptr || p->IsNull())) {
      TParam from(Order[i]);
      from.AssignField(f);
      BindVariant(Stmt, static_cast<int>(i + 1), from.DataType(), from.Value());
      continue;
    }
    if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {Order[i]}, this);
    BindVariant(Stmt, static_cast<int>(i + 1), p->DataType(), p->Value());
  }
}

void TQuery::SetDataSource(TDataSource* Value) {
  if (Value != nullptr && Value->DataSet() == this) DatabaseError("Circular datalinks are not allowed", this);
  if (data_source_ != nullptr) data_source_->RemoveFreeNotification(this);
  // Only the source is stored. Its current record is read when BindParams runs, so a later move of
  // the master does not by itself refetch this query.
  data_source_ = Value;
  if (Value != nullptr) Value->FreeNotification(this);
}

void TQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TDBDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == data_source_) data_source_ = nullptr;
}

void TQuery::Prepare() {
  std::vector<std::string> order;
  // Compiles the statement to bring out errors and then lets it go; ExecSQL and the open compile
  // it again.
  sqlite3_stmt* stmt = PrepareOrRaise(DB(), Cp1252ToUtf8(Prepared(order)));
  sqlite3_finalize(stmt);
}

int TQuery::ExecSQL() {
  CheckInactive();
  std::vector<std::string> order;
  sqlite3* db = DB();
  sqlite3_stmt* stmt = PrepareOrRaise(db, Cp1252ToUtf8(Prepared(order)));
  Finalizer f{stmt};
  BindParams(stmt, order);
  int rc;
  // Rows a statement returns are stepped over, as it has to run to its end to take full effect.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + sqlite3_errmsg(db));
  rows_affected_ = sqlite3_changes(db);
  return rows_affected_;
}

bool TQuery::HasWhere() const {
  // The added blanks let a word at either end of the text match, and line breaks and tabs count as
  // blanks.
  std::string upper = " " + UpperCase(Text()) + " ";
  for (char& c : upper)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return upper.find(" WHERE ") != std::string::npos;
}

std::string TQuery::QueriedTable() const {
  std::string text = Text();
  // Searching is done in the upper-case copy, but the name is cut from the original at the same
  // positions, so it keeps its case.
  std::string upper = UpperCase(text);
  for (char& c : upper)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  size_t from = upper.find(" FROM ");
  if (from == std::string::npos) return {};
  // 6 is the length of " FROM ". For select * from "Order Items" where ID = 1 the quoted branch
  // gives Order Items; an unquoted name ends at white space, a comma or a semicolon.
  size_t i = from + 6;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    size_t end = text.find(text[i], i + 1);
    return end == std::string::npos ? std::string() : text.substr(i + 1, end - i - 1);
  }
  size_t j = i;
  while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != ',' && text[j] != ';') ++j;
  return text.substr(i, j - i);
}

void TQuery::InternalOpen() {
  // DescribeColumns and FetchKeyset both go by live_, so it is settled anew before the inherited
  // open.
  live_ = false;
  live_table_.clear();
  readonly_answer_ = true;
  if (request_live_) {
    std::string upper = " " + UpperCase(Text()) + " ";
    for (char& c : upper)
      if (c == '\n' || c == '\r' || c == '\t' || c == ',') c = c == ',' ? ',' : ' ';
    size_t from = upper.find(" FROM ");
    std::string tail = from == std::string::npos ? "" : upper.substr(from);
    size_t tail_end = tail.find(" WHERE ");
    // Reaches from FROM up to WHERE or, without one, up to ORDER. A comma in this stretch means
    // several tables, while commas in the select list or the sort order do no harm.
    std::string from_list = tail.substr(0, tail_end == std::string::npos ? tail.find(" ORDER ") : tail_end);
    // Only a plain SELECT on one table can be live, because each answer row must stand for one
    // rowid. Joins, groups, unions and DISTINCT break that link.
    bool simple = from != std::string::npos && upper.find(" SELECT ") == 0 &&
                  upper.find(" JOIN ") == std::string::npos && upper.find(" GROUP ") == std::string::npos &&
                  upper.find(" UNION ") == std::string::npos && upper.find(" DISTINCT ") == std::string::npos &&
                  from_list.find(',') == std::string::npos;
    if (simple) {
      live_ = true;
      live_table_ = QueriedTable();
    }
  }
  TDBDataSet::InternalOpen();
}

void TQuery::DescribeColumns(std::vector<Column>& Columns) {
  std::vector<std::string> order;
  std::string sql = Cp1252ToUtf8(Prepared(order));
  sqlite3* db = DB();
  sqlite3_stmt* stmt = PrepareOrRaise(db, sql);
  Finalizer f{stmt};
  int n = sqlite3_column_count(stmt);
  // A statement without result columns, such as an UPDATE, is turned away before it is stepped and
  // so changes nothing.
  if (n == 0) throw EDBEngineError(PDEERR_SQL, "The statement gives no answer; run it with ExecSQL.");
  BindParams(stmt, order);
  // An expression has no declared type, so the first row's value decides. If there is no row, it
  // counts as a string of size 255.
  bool row = sqlite3_step(stmt) == SQLITE_ROW;
  for (int i = 0; i < n; ++i) {
    Column c;
    c.name = Utf8ToCp1252(sqlite3_column_name(stmt, i));
    const char* decl = sqlite3_column_decltype(stmt, i);
    if (decl != nullptr) {
      c.type = TypeFromDecl(decl, c.size);
    } else {
      int t = row ? sqlite3_column_type(stmt, i) : SQLITE_TEXT;
      c.type = t == SQLITE_INTEGER ? ftInteger : t == SQLITE_FLOAT ? ftFloat : ftString;
      c.size = c.type == ftString ? 255 : 0;
    }
    // sql is filled only for columns that come from the live table itself; for an expression such
    // as A + B it stays empty. SQLite offers these two calls only when built with column metadata.
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    if (live_ && origin != nullptr && table != nullptr && SameText(Utf8ToCp1252(table), live_table_))
      c.sql = Utf8ToCp1252(origin);
    // Keep names unique, as fields need.
    std::string base = c.name;
    // Three columns called NAME come out as NAME, NAME_1 and NAME_2; the suffix is tried again
    // until no earlier column has that name.
    for (int k = 1;; ++k) {
      bool clash = false;
      for (const Column& other : Columns) clash = clash || SameText(other.name, c.name);
      if (!clash) break;
      c.name = base + "_" + std::to_string(k);
    }
    Columns.push_back(c);
  }
  if (live_) {
    bool any = false;
    for (const Column& c : Columns) any = any || !c.sql.empty();
    // With no column that leads back to the table nothing could be written, so the answer is
    // treated as an ordinary one before its rows are fetched.
    if (!any) live_ = false;
  }
}

void TQuery::FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) {
  std::vector<std::string> order;
  std::string sql = Cp1252ToUtf8(Prepared(order));
  if (live_) {
    // The rowid rides along as the first column of a live answer.
    size_t at = UpperCase(sql).find("SELECT");
    // Turns SELECT * FROM T into SELECT rowid, * FROM T. No question mark is added, so the order
    // of the parameters still holds.
    sql = sql.substr(0, at + 6) + " rowid," + sql.substr(at + 6);
  }
  sqlite3* db = DB();
  sqlite3_stmt* stmt = PrepareOrRaise(db, sql);
  Finalizer f{stmt};
  BindParams(stmt, order);
  int n = sqlite3_column_count(stmt);
  // Rows of an answer that is not live have no rowid to use and are numbered 1, 2, 3 in the order
  // they arrive.
  std::int64_t next = 1;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<TPdeValue> row;
    // Leaves out the added rowid, so that the values line up with the columns found by
    // DescribeColumns.
    int first = live_ ? 1 : 0;
    for (int i = first; i < n; ++i) row.push_back(ReadColumn(stmt, i));
    RowIds.push_back(live_ ? sqlite3_column_int64(stmt, 0) : next++);
    if (Rows != nullptr) Rows->push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + sqlite3_errmsg(db));
}

int TQuery::CanAddFilter(bool Callback) {
  // A live answer with a WHERE clause is the table seen through that
  // condition: a record callback cannot be stacked on it.
  if (Callback && live_ && HasWhere()) return PDEERR_LIVEFILTER;
  return PDEERR_NONE;
}

bool TQuery::MapsToIndex(const std::string& Fields, bool CaseInsensitive) {
  std::string table = QueriedTable();
  if (table.empty() || !Database()->TableExists(table)) return false;
  std::vector<std::string> wanted = SplitFields(Fields);
  if (wanted.empty()) return false;
  for (const IndexInfo& info : ReadIndexes(DB(), table)) {
    if (info.nocase != CaseInsensitive || info.fields.size() < wanted.size()) continue;
    bool lead = true;
    // The wanted fields must lead the index in the same order: an index on A;B;C serves A;B, but
    // not B or B;A. Case handling has to agree as well.
    for (size_t i = 0; i < wanted.size() && lead; ++i) lead = SameText(info.fields[i], wanted[i]);
    if (lead) return true;
  }
  return false;
}

void TQuery::SaveAnswer(const std::string& TableName) { PdeSaveAnswer(this, Database(), TableName); }

// ---- stored procedures and QBE ---------------------------------------------------------------

TStoredProc::~TStoredProc() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
}

void TStoredProc::Prepare() { PdeNotSupported("Stored procedure " + name_); }
void TStoredProc::ExecProc() { PdeNotSupported("Stored procedure " + name_); }
void TStoredProc::DescribeColumns(std::vector<Column>&) { PdeNotSupported("Stored procedure " + name_); }
void TStoredProc::FetchKeyset(std::vector<std::int64_t>&, std::vector<std::vector<TPdeValue>>*) {
  PdeNotSupported("Stored procedure " + name_);
}


// ---- answer tables ---------------------------------------------------------------------------

namespace {
std::string DeclOf(const TField* f) {
  switch (f->DataType()) {
    case ftString:
      return "VARCHAR(" + std::to_string(f->Size()) + ")";
    case ftSmallint:
      return "SMALLINT";
    case ftWord:
      return "WORD";
    case ftInteger:
    case ftAutoInc:
      // An automatic number becomes a plain INT, so the saved answer keeps the numbers but does
      // not generate new ones.
      return "INT";
    case ftBoolean:
      return "BOOLEAN";
    case ftFloat:
      return "FLOAT";
    case ftCurrency:
      return "MONEY";
    case ftBCD:
      return "NUMERIC";
    case ftDate:
      return "DATE";
    case ftTime:
      return "TIME";
    case ftDateTime:
      return "TIMESTAMP";
    case ftMemo:
    case ftFmtMemo:
      return "MEMO";
    default:
      return "BLOB";
  }
}
}  // namespace

void PdeSaveAnswer(TPDEDataSet* Source, TDatabase* Database, const std::string& TableName) {
  if (!Source->Active()) DatabaseError("Cannot perform this operation on a closed dataset", Source);
  std::vector<TField*> fields;
  // Only fields that hold data are saved; calculated and lookup fields are left out.
  for (int i = 0; i < Source->FieldCount(); ++i)
    if (Source->Fields()[i]->FieldKind() == fkData) fields.push_back(Source->Fields()[i]);
  // This text goes through Execute and so returns to code page 1252, while the insert is prepared
  // directly and stays UTF-8.
  std::string create = "CREATE TABLE " + Utf8ToCp1252(Quote(TableName)) + " (";
  std::string insert = "INSERT INTO " + Quote(TableName) + " VALUES (";
  for (size_t i = 0; i < fields.size(); ++i) {
    create += (i ? ", " : "") + Utf8ToCp1252(Quote(fields[i]->FieldName())) + " " + DeclOf(fields[i]);
    insert += i ? ", ?" : "?";
  }
  // An existing table of this name is replaced. Both steps must come before the prepare, which
  // needs the new table to be there.
  Database->Execute("DROP TABLE IF EXISTS " + Utf8ToCp1252(Quote(TableName)));
  Database->Execute(create + ")");
  sqlite3_stmt* stmt = PrepareOrRaise(Database->Handle(), insert + ")");
  Finalizer f{stmt};
  // The loop moves the source's own cursor; the mark brings it back to its record afterwards, and
  // the controls stay still meanwhile.
  TBookmarkKept mark(Source);
  TControlsDisabled disabled(Source);
  Source->First();
  while (!Source->Eof()) {
    // A statement that has been stepped must be reset before it takes new values. Old bindings
    // survive the reset, but each place is bound again for every row.
    sqlite3_reset(stmt);
    for (size_t i = 0; i < fields.size(); ++i) {
      TField* field = fields[i];
      Variant v = field->IsNull() ? Variant::Null()
                  : field->DataType() == ftDate || field->DataType() == ftTime || field->DataType() == ftDateTime
                      ? Variant::FromDate(field->AsDateTime())
                  : field->IsBlob() ? Variant(field->AsString())
                                    : field->Value();
      TFieldType type = field->DataType() == ftAutoInc ? ftInteger : field->DataType();
      // Blobs other than plain memos are bound as bytes with their length, so zero bytes inside
      // them survive. Nulls and memos go through BindVariant.
      if (field->IsBlob() && field->DataType() != ftMemo && !v.IsNull()) {
        std::string bytes = v.AsString();
        sqlite3_bind_blob(stmt, static_cast<int>(i + 1), bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        continue;
      }
      TPDEDataSet::BindVariant(stmt, static_cast<int>(i + 1), type, v);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE)
      throw EDBEngineError(PDEERR_SQL, "Unable to create answer table " + TableName);
    Source->Next();
  }
  Source->GotoBookmark(mark.Mark());
  mark.Close();
  disabled.Close();
}

// ---- properties by name --------------------------------------------------------------------

#include "platform/classes/typinfo.h"

VELMORA_PUBLISH(TDBDataSet,
                PublishedString<TDBDataSet>("DatabaseName", &TDBDataSet::DatabaseName, &TDBDataSet::SetDatabaseName),
                PublishedString<TDBDataSet>("SessionName", &TDBDataSet::SessionName, &TDBDataSet::SetSessionName));
// The setters named here are the ordinary ones, so a property set by name obeys the same rules:
// TableName, for instance, still requires a closed table.
VELMORA_PUBLISH(TTable, PublishedString<TTable>("TableName", &TTable::TableName, &TTable::SetTableName),
                PublishedString<TTable>("IndexName", &TTable::IndexName, &TTable::SetIndexName),
                PublishedString<TTable>("IndexFieldNames", &TTable::IndexFieldNames, &TTable::SetIndexFieldNames),
                PublishedString<TTable>("MasterFields", &TTable::MasterFields, &TTable::SetMasterFields),
                PublishedBoolean<TTable>("ReadOnly", &TTable::ReadOnly, &TTable::SetReadOnly));
VELMORA_PUBLISH(TQuery, PublishedStrings<TQuery>("SQL", &TQuery::SQL, &TQuery::SetSQL),
                PublishedBoolean<TQuery>("RequestLive", &TQuery::RequestLive, &TQuery::SetRequestLive),
                PublishedBoolean<TQuery>("ParamCheck", &TQuery::ParamCheck, &TQuery::SetParamCheck));
