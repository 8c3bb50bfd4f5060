// Creating a table for the engine tests from lists of field and key specs,
// with the engine's own creation call. A field spec has name, type, size,
// decimals, subType and required (and may have defaultValue); a key spec has
// name ("" for the primary key), fields (field numbers) and unique (and may
// have caseInsensitive and descending).
#pragma once

#include <string>
#include <vector>

#include "engine/storage/datafile.h"

namespace enginetest {

template <class FieldSpecs, class KeySpecs>
void CreateEngineTable(const std::string& base, const FieldSpecs& fieldSpecs, const KeySpecs& keySpecs,
                       Word languageId = 0) {
  std::vector<vdb::TFieldDefinition> fields;
  Word n = 0;
  for (const auto& s : fieldSpecs) {
    vdb::TFieldDefinition f;
    f.FieldNumber = ++n;
    f.Name = s.name;
    f.FieldType = s.type;
    f.DeclaredSize = s.size;
    f.SubType = s.subType;
    f.DeclaredDecimals = s.decimals;
    f.Required = s.required ? 1 : 0;
    if constexpr (requires { s.defaultValue; }) f.DefaultValue = s.defaultValue;
    fields.push_back(f);
  }
  std::vector<vdb::TKeyDefinition> keys(1);
  bool primary = false;
  for (const auto& s : keySpecs) {
    vdb::TKeyDefinition k;
    k.Name = s.name;
    k.Unique = s.unique ? 1 : 0;
    if constexpr (requires { s.caseInsensitive; }) k.CaseInsensitive = s.caseInsensitive ? 1 : 0;
    if constexpr (requires { s.descending; }) k.Descending = s.descending ? 1 : 0;
    for (size_t i = 0; i < s.fields.size(); ++i) k.FieldNumbers[i] = s.fields[i];
    if (std::string(s.name).empty()) {
      k.Unique = 1;
      keys[0] = k;
      primary = true;
    } else {
      keys.push_back(k);
    }
  }
  vdb::TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(languageId, 0, 0, 0, false, "", "", 512, fields, keys, !primary);
}

}  // namespace enginetest
