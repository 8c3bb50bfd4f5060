// Errors, parameters, the session and its databases.
#include <sqlite3.h>

#include "platform/db/dbconsts.h"
#include "platform/pde/pde.h"
#include "platform/rtl/strings.h"

// Codes without a case of their own fall to the general text. PDEERR_NONE gives an empty string,
// as there is nothing to report.
std::string PdeErrorText(int Code) {
  switch (Code) {
    case PDEERR_NONE:
      return {};
    case PDEERR_NOTSUPPORTED:
      return "Capability not supported.";
    case PDEERR_INVALIDHANDLE:
      return "Invalid handle to the function.";
    case PDEERR_NOSUCHTABLE:
      return "Table does not exist.";
    case PDEERR_SQL:
      return "Invalid SQL statement.";
    case PDEERR_INVALIDFILTER:
      return "Invalid filter expression.";
    case PDEERR_LIVEFILTER:
      return "Filters are not supported on this live answer.";
    case PDEERR_KEYVIOL:
      return "Key violation.";
    case PDEERR_NOTSUFFTABLERIGHTS:
      return "Insufficient table rights for operation.";
    case PDEERR_NOTSUFFFIELDRIGHTS:
      return "Insufficient field rights for operation.";
    case PDEERR_INVALIDPASSWORD:
      return "Invalid password given.";
    case PDEERR_NOMEMORY:
      return "Insufficient memory for this operation.";
    case PDEERR_QBE:
      return "Invalid QBE query.";
    default:
      return "General engine error.";
  }
}

void Check(int Status) {
  if (Status != PDEERR_NONE) throw EDBEngineError(Status, PdeErrorText(Status));
}

// Does not return: the exception carries two lines, the engine text and then What with its ending.
void PdeNotSupported(const std::string& What) {
  throw EDBEngineError(PDEERR_NOTSUPPORTED,
                       PdeErrorText(PDEERR_NOTSUPPORTED) + "\n" + What + " is not available on SQLite databases.");
}

// ---- parameters -----------------------------------------------------------------------------

void TParam::AssignField(TField* Field) {
  // The type is set before the null test, so a parameter filled from a null field still carries
  // that field's type.
  data_type_ = Field->DataType();
  if (Field->IsNull()) {
    value_ = Variant::Null();
    return;
  }
  switch (data_type_) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      value_ = Variant::FromDate(Field->AsDateTime());
      break;
    default:
      value_ = Field->Value();
  }
}

TParam* TParams::CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType) {
  // Parameters are held by pointer, so the one returned here stays valid while later calls make
  // the list grow. Assign clears the list and ends its life.
  items_.push_back(std::make_unique<TParam>(Name, ParamType));
  items_.back()->SetDataType(DataType);
  return items_.back().get();
}

TParam* TParams::FindParam(const std::string& Name) const {
  for (const auto& p : items_)
    if (SameText(p->Name(), Name)) return p.get();
  return nullptr;
}

// Raises on an unknown name, where FindParam answers with nullptr.
TParam* TParams::ParamByName(const std::string& Name) const {
  TParam* p = FindParam(Name);
  if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {Name}, nullptr);
  return p;
}

void TParams::Assign(const TParams& Source) {
  // Without this test, assigning a list to itself would clear the source before it is copied.
  if (&Source == this) return;
  items_.clear();
  for (const auto& p : Source.items_) items_.push_back(std::make_unique<TParam>(*p));
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& p : Source.items_) {
    TParam* mine = FindParam(p->Name());
    // Copies the whole parameter, its type included. Names found on only one side are left as they
    // are.
    if (mine != nullptr) *mine = *p;
  }
}

// ---- databases -------------------------------------------------------------------------------

TDatabase::TDatabase(const std::string& Path) : path_(Path) {
  // SQLITE_OPEN_CREATE is left out, so a missing file fails here and no empty database is made.
  if (sqlite3_open_v2(Path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite hands back a handle even when the open fails, unless memory ran out. The message
    // belongs to that handle, so it is copied before the close.
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw EDBEngineError(PDEERR_INVALIDHANDLE, "Cannot open database " + Path + ": " + message);
  }
  // A locked database is retried for up to 2000 ms before a call reports busy.
  sqlite3_busy_timeout(db_, 2000);
}

// The v2 close accepts statements that are still open and frees the connection once the last one
// is finalized.
TDatabase::~TDatabase() { sqlite3_close_v2(db_); }

void TDatabase::Execute(const std::string& Sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, Cp1252ToUtf8(Sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // SQLite allocated the text, so it is copied, then freed, before the throw.
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + Utf8ToCp1252(message));
  }
}

// Views and temporary tables count as well, and case is ignored for ASCII letters. Only a
// completed search without a row means false; other failures raise.
bool TDatabase::TableExists(const std::string& TableName) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(
      db_, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"
           " UNION ALL SELECT 1 FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE",
      -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    std::string name = Cp1252ToUtf8(TableName);
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A catalogue that cannot be read is no answer that the table is missing.
  if ((rc & 0xFF) == SQLITE_NOMEM) throw EDBEngineError(PDEERR_NOMEMORY, PdeErrorText(PDEERR_NOMEMORY));
  throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + Utf8ToCp1252(sqlite3_errmsg(db_)));
}

TSession::~TSession() = default;

// Aliases are stored in upper case, which makes the lookups below independent of case.
void TSession::AddAlias(const std::string& Name, const std::string& Path) { aliases_[UpperCase(Name)] = Path; }
void TSession::DeleteAlias(const std::string& Name) { aliases_.erase(UpperCase(Name)); }

std::string TSession::AliasPath(const std::string& Name) const {
  auto it = aliases_.find(UpperCase(Name));
  return it == aliases_.end() ? std::string() : it->second;
}

std::string TSession::AliasOfPath(const std::string& Path) const {
  for (const auto& [name, path] : aliases_)
    if (path == Path) return name;
  return {};
}

TDatabase* TSession::OpenDatabase(const std::string& DatabaseName) {
  std::string path = AliasPath(DatabaseName);
  // A name that is no alias is taken as a path itself.
  if (path.empty()) path = DatabaseName;
  if (path.empty()) throw EDBEngineError(PDEERR_INVALIDHANDLE, "No database name given.");
  // Connections are kept by path, so two aliases of one path share a connection. The session owns
  // it, and the returned pointer holds until CloseDatabases. A failed open throws before anything
  // is stored.
  auto it = databases_.find(path);
  if (it != databases_.end()) return it->second.get();
  auto db = std::make_unique<TDatabase>(path);
  TDatabase* result = db.get();
  databases_[path] = std::move(db);
  return result;
}

void TSession::CloseDatabases() { databases_.clear(); }

bool TSession::GetPassword() { return OnPassword ? OnPassword() : false; }

TSession* Session() {
  static TSession session;
  return &session;
}
