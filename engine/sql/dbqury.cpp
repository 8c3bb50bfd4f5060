// The query object: its life cycle, settings, parameter values and the
// look-ups of tables and columns by name.
#include "engine/sql/dbqury.h"

#include <cstring>

#include "engine/storage/vdberrors.h"
#include "engine/storage/language.h"
#include "platform/os/locale.h"
#include "platform/rtl/strings.h"

namespace vdb {

// The user's language, when the engine can compare text under it; plain
// byte order otherwise.
TDataQuery::TDataQuery(TObject* owner) : Parser(this), owner_(owner) {
  // userLanguage_ keeps its own copy so that CheckUserLanguage can later tell whether LanguageId
  // was assigned directly. Language 0 needs no check.
  LanguageId = userLanguage_ = os::GetUserDefaultLangID();
  userLanguageUnchecked_ = LanguageId != 0;
}

// Does its work at most once, since the flag is cleared before the test. A language the platform
// does not support falls back to 0, but only while LanguageId still holds the constructor's value
// and SortId is 0.
void TDataQuery::CheckUserLanguage() {
  if (!userLanguageUnchecked_) return;
  userLanguageUnchecked_ = false;
  // A language set directly in the meantime is the caller's.
  if (LanguageId == userLanguage_ && SortId == 0 && !os::IsValidLocale(MakeLocaleID(LanguageId, 0))) LanguageId = 0;
}

// The condition trees are raw pointers and are freed by hand here. Parameters is left alone
// because it only points at "?" tokens and does not own them.
TDataQuery::~TDataQuery() {
  if (ResultDataFile) {
    // An exception leaving a destructor would end the process, so a failing close is swallowed.
    try {
      ResultDataFile->CloseFile();
    } catch (...) {
      // A result that cannot be closed cleanly is dropped all the same.
    }
    ResultDataFile.reset();
  }
  Sources.clear();
  FreeExpressionTokens(WhereTree);
  for (auto& s : ScanExpression) FreeExpressionTokens(s.Tree);
  for (auto& j : OuterJoins) FreeExpressionTokens(j.Condition);
}

// Ignored without an error once Executed is set, as is SetStrictChangeDetection.
void TDataQuery::SetDataPath(const std::string& path) {
  if (!Executed) DataPath = path;
}

void TDataQuery::SetStrictChangeDetection(bool on) {
  if (!Executed) StrictChangeDetection = on;
}

void TDataQuery::SetPasswordCallback(TObject* object, std::function<bool(TObject*)> callback) {
  passwordObject_ = object;
  passwordCallback_ = std::move(callback);
}

// Writes the values straight into the "?" tokens, so they stay until the next call. A wrong count
// raises before any token changes. With no parameters and a count of 0, neither pointer is read.
Word TDataQuery::SetQueryParameters(Word count, const TFieldDefinition* definitions, const Byte* record) {
  if (count > Parameters.size()) Fail("Internal parameter error");
  if (count < Parameters.size())
    Fail("The number of parameter values (" + std::to_string(count) +
         ") must match the number of parameters in the statement (" + std::to_string(Parameters.size()) + ")");
  for (Word i = 0; i < count; ++i) {
    const TFieldDefinition& d = definitions[i];
    TFilterToken* t = Parameters[i];
    t->DataType = d.FieldType;
    t->SubType = d.SubType;
    t->Size = d.StorageSize;
    t->Decimals = d.StorageDecimals;
    // Clears what a longer earlier value may have left behind the new one.
    std::memset(t->Value, 0, sizeof t->Value);
    t->IsNull = record[d.Offset] == 0;
    // With Offset 10 and StorageSize 4, byte 10 is the null indicator and bytes 11 to 14 are the
    // value. The value bytes are copied for NULL too, so the record must hold them.
    std::memcpy(t->Value, record + d.Offset + 1, std::min<size_t>(d.StorageSize, kValueBufferSize - 1));
  }
  parametersSet_ = true;
  return 0;
}

void TDataQuery::PrepareSQL() {
  // The checks of the statement's expressions run under the default
  // settings, as when PrepareQuery reads and prepares it.
  TLanguageSettingsScope defaults(0, 0);
  PrepareStatement();
}

void TDataQuery::PrepareStatement() {
  // Comes first so that preparation already works with the final LanguageId.
  CheckUserLanguage();
  if (StatementKind == skSelect)
    PrepareSelect();
  else
    PrepareDataChange();
}

bool SameName(const std::string& a, const std::string& b) {
  // Names equal ignoring case are equal under the comparison without case;
  // any other pair differs in its capitals, which that comparison never
  // passes over.
  if (a.size() != b.size()) return false;
  // Letters are converted only where the bytes differ, so names spelled alike cost a plain
  // comparison.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

TSourceDataFile* TDataQuery::FindSourceDataFile(const std::string& correlationName) const {
  if (Sources.empty()) return nullptr;
  // An empty name means the first source, not a failure.
  if (correlationName.empty()) return Sources.front().get();
  for (const auto& s : Sources)
    if (SameName(s->CorrelationName, correlationName)) return s.get();
  return nullptr;
}

// Callers must test the returned pointer, not fieldNumber: an empty column name or "*" gives a
// table with fieldNumber 0. An unqualified column goes to the first source that has it.
TSourceDataFile* TDataQuery::FindSourceDataFileForField(const std::string& correlationName,
                                                        const std::string& columnName, Word& fieldNumber) const {
  fieldNumber = 0;
  const bool all = columnName.empty() || columnName == "*";
  if (!correlationName.empty()) {
    TSourceDataFile* s = FindSourceDataFile(correlationName);
    if (!s) return nullptr;
    if (all) return s;
    fieldNumber = s->FindField(columnName);
    return fieldNumber ? s : nullptr;
  }
  if (all) return Sources.empty() ? nullptr : Sources.front().get();
  for (const auto& s : Sources)
    if ((fieldNumber = s->FindField(columnName)) != 0) return s.get();
  return nullptr;
}

TResultDataField* TDataQuery::FindResultDataField(bool includeAggregates, const std::string& columnName,
                                                  const std::string& correlationName, Integer& position) const {
  position = 0;
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    const TResultDataField& f = *ResultFields[i];
    if (!includeAggregates && f.Calculation != rcNone) continue;
    // A qualified name is never matched against the AS name. An unqualified one matches either,
    // and the first item wins: in SELECT A AS B, B a search for B gives position 1.
    const bool match = !correlationName.empty()
                           ? SameName(f.TableName, correlationName) &&
                                 SameName(f.FieldName, columnName)
                           : SameName(f.FieldName, columnName) ||
                                 SameName(f.ResultName, columnName);
    if (match) {
      // Skipped aggregates still count: after SUM(X), the column Name is at position 2 even when
      // includeAggregates is false.
      position = static_cast<Integer>(i + 1);
      return ResultFields[i].get();
    }
  }
  return nullptr;
}

bool TDataQuery::CompareKeyDefinitions(const TKeyDefinition& a, const TKeyDefinition& b) {
  if (a.FieldCount != b.FieldCount || a.Descending != b.Descending || a.CaseInsensitive != b.CaseInsensitive)
    return false;
  // Field order matters: 3, 1 differs from 1, 3. The list ends at the first zero field number or
  // at MaxKeyFields, and the per-field descending marks count only as zero or non-zero.
  for (int i = 0; i < MaxKeyFields && b.FieldNumbers[i] != 0; ++i)
    if (b.FieldNumbers[i] != a.FieldNumbers[i] || (b.FieldDescending[i] != 0) != (a.FieldDescending[i] != 0))
      return false;
  return true;
}

}  // namespace vdb
