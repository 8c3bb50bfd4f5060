/*
 * Fills calculated fields from other tables, and builds on that a table component with text
 * filters, a filter event, picture checks, searches and query texts, plus helpers for indexes and
 * answer tables. Lookup definitions sit in two parallel string lists, and a recalculation opens or
 * reuses a read-only lookup table for a definition, positions it from the master record and copies
 * the display text. On opening, a query text is first run into an answer table, which the cursor
 * then reads, and the filters go on last. Filter handles belong to one cursor, so opening and
 * closing both reset them.
 */
#include "controls/base/vcpdetable.h"

#include <atomic>

#include "controls/base/vcintl.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vctypes.h"
#include "controls/base/vcpdefilter.h"
#include "platform/classes/typinfo.h"
#include "platform/db/dbconsts.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

namespace {

// Empty pieces are kept so that positions in a lookup line stay fixed: "A;;B" gives three pieces,
// the second empty. An empty line gives one empty piece, which is why callers may take element 0
// without a check.
std::vector<std::string> Pieces(const std::string& line, char sep = ';') {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(sep, start);
    out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// The range runs from "from" up to but not including "to", and a "to" past the end is cut to the
// size. For {a, b, c} with 1, 3 and ";" the result is "b;c".
std::string Join(const std::vector<std::string>& v, size_t from, size_t to, const char* sep) {
  std::string s;
  for (size_t i = from; i < to && i < v.size(); ++i) s += (i > from ? sep : "") + v[i];
  return s;
}

// A name without a dot comes back whole, because find then gives npos, so "CUST.DB" and "CUST"
// compare as the same table.
std::string BeforeDot(const std::string& name) { return name.substr(0, name.find('.')); }

void Warn(const std::string& text) { MessageDlg(text, mtWarning, {mbOK}); }

// Set while vcDataSet_GetFilterLookupField positions a lookup table. It is one flag for all
// datasets, so a nested request on another dataset is turned away too.
bool g_filter_lookup_running = false;

}  // namespace

// ---- The lookup engine ----------------------------------------------------------------------

TvcLookupTables* vcDataSetLookupTables(TDataSet* DataSet) {
  // Lookup ownership is an interface beside TDataSet, hence the cross-cast. A dataset without it
  // gives null, which callers take as having no lookups.
  auto* owner = dynamic_cast<TvcLookupOwner*>(DataSet);
  return owner != nullptr ? &owner->LookupTables() : nullptr;
}

namespace {
// The first line whose leading piece is the field name wins. The index returned also addresses the
// matching line of LookupLinks, so both lists must keep the same order; -1 means there is no such
// line.
int LookupLineOf(TDataSet* DataSet, const std::string& FieldName, bool CaseSensitive) {
  TStrings* lf = vcGetLookupFields(DataSet);
  if (lf == nullptr) return -1;
  for (int i = 0; i < lf->Count(); ++i) {
    std::string first = Pieces(lf->Get(i))[0];
    if (CaseSensitive ? first == FieldName : SameText(first, FieldName)) return i;
  }
  return -1;
}

// The links list may be shorter than the fields list, and the index may be the -1 of LookupLineOf;
// both give an empty text instead of a range error.
std::string LinksAt(TDataSet* DataSet, int Index) {
  TStrings* ll = vcGetLookupLinks(DataSet);
  return ll != nullptr && Index >= 0 && Index < ll->Count() ? ll->Get(Index) : std::string();
}

// The open lookup table that serves a "LookupFields" line and its links.
TvcLookupTable* ServingTable(TvcLookupTables& tables, const std::vector<std::string>& line, const std::string& links) {
  // Table name without extension, database and links must all agree. Two lines that differ only in
  // their display field therefore share one table and are served by one search per record, while
  // other links need a table of their own because they stand on another record.
  for (auto& t : tables) {
    if (line.size() < 3) break;
    if (SameText(BeforeDot(t->Table->TableName()), BeforeDot(line[2])) &&
        SameText(t->Table->DatabaseName(), line[1]) && SameText(t->Links, links))
      return t.get();
  }
  return nullptr;
}

bool MasterFieldsExist(TDataSet* DataSet, const std::vector<std::string>& links) {
  // Links are pairs, the master field at even positions and the lookup table's field at odd ones,
  // so the step of two visits the master fields alone.
  for (size_t i = 0; i < links.size(); i += 2)
    if (DataSet->FindField(links[i]) == nullptr) return false;
  return true;
}
}  // namespace

std::string vcDataSetGetLinks(TDataSet* DataSet, const std::string& FieldName) {
  return LinksAt(DataSet, LookupLineOf(DataSet, FieldName, true));
}

std::string vcDataSetGetDisplayField(TDataSet* DataSet, const std::string& FieldName) {
  int i = LookupLineOf(DataSet, FieldName, true);
  if (i < 0) return {};
  auto p = Pieces(vcGetLookupFields(DataSet)->Get(i));
  // The display field is the fourth piece of a lookup line; a shorter line gives an empty name.
  return p.size() > 3 ? p[3] : std::string();
}

// Replaces the lookup of a field: its old lines go from both lists, then the new one is appended
// to both, which keeps the two lists parallel.
void vcDataSet_SetLookupLink(TDataSet* DataSet, const std::string& LookupField, const std::string& DatabaseName,
                             const std::string& TableName, const std::string& DisplayField,
                             const std::string& IndexFields, const std::string& Links, const std::string& Code) {
  TStrings* lf = vcGetLookupFields(DataSet);
  TStrings* ll = vcGetLookupLinks(DataSet);
  if (lf == nullptr || ll == nullptr) return;
  // Counting down keeps the indexes still to be visited valid after a delete.
  for (int i = lf->Count() - 1; i >= 0; --i) {
    if (!SameText(Pieces(lf->Get(i))[0], LookupField)) continue;
    lf->Delete(i);
    if (i < ll->Count()) ll->Delete(i);
  }
  // Leaving out one of these parts is the way to remove a lookup without defining another, as the
  // old lines are already gone here.
  if (DatabaseName.empty() || TableName.empty() || DisplayField.empty() || IndexFields.empty()) return;
  // The empty fifth piece is the place of an index name, and the index fields start at the sixth.
  // City, DB, CUST, Name, CustNo and Y give "City;DB;CUST;Name;;CustNo;Y": seven pieces, which
  // readers recognise by testing for more than six.
  lf->Add(LookupField + ";" + DatabaseName + ";" + TableName + ";" + DisplayField + ";;" + IndexFields + ";" + Code);
  ll->Add(Links);
}

// Positions the lookup table on the record that the master's link values select, and tells whether
// one was found. The table moves, so whoever shares it must expect a new current record.
bool vcDoLookupTable(TvcTable* LookupTable, TDataSet* DataSet, const std::vector<std::string>& Links) {
  LookupTable->IndexDefs().Update();
  if (LookupTable->IndexDefs().Count() > 0) {
    // One to six complete pairs are accepted. The values are passed in the order of the links, so
    // that order must follow the fields of the lookup table's current index.
    if (Links.size() < 2 || Links.size() > 12 || Links.size() % 2 != 0) return false;
    std::vector<Variant> values;
    for (size_t i = 0; i < Links.size(); i += 2) values.emplace_back(DataSet->FieldByName(Links[i])->AsString());
    return LookupTable->vcFindKey(values);
  }
  // A table without indexes is searched by the first pair alone, for an exact match that ignores
  // case; further pairs are not looked at.
  if (Links.size() < 2) return false;
  return LookupTable->vcFindRecord(DataSet->FieldByName(Links[0])->AsString(), Links[1], mtExactMatch, false);
}

void vcDataSetDoOnCalcFields(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks,
                             TvcLookupTables& LookupTables) {
  if (LookupFields == nullptr || LookupLinks == nullptr) return;
  // The master record may have changed since the last pass, so earlier positions no longer count.
  // Within this pass the first line to use a table positions it, and later lines reuse its Found
  // result.
  for (auto& t : LookupTables) t->Positioned = false;
  for (int i = 0; i < LookupFields->Count(); ++i) {
    auto line = Pieces(LookupFields->Get(i));
    if (line.size() < 4) continue;
    std::string links = i < LookupLinks->Count() ? LookupLinks->Get(i) : std::string();
    TvcLookupTable* lookup = ServingTable(LookupTables, line, links);
    if (lookup == nullptr) {
      auto entry = std::make_unique<TvcLookupTable>();
      entry->Table = std::make_unique<TvcTable>(nullptr);
      entry->Table->SetDatabaseName(line[1]);
      entry->Table->SetTableName(line[2]);
      if (line.size() > 6) {
        // Pieces from the sixth up to the last but one are the index fields; the last is the code.
        // With "City;DB;CUST;Name;;CustNo;Y" the size is 7, so Join takes piece 5 only and gives
        // "CustNo".
        std::string index = entry->Table->FieldsToIndex(Join(line, 5, line.size() - 1, ";"));
        // "?" means that no index starts with these fields; the table then keeps its default
        // index.
        if (index != "?") entry->Table->SetIndexName(index);
      } else if (line.size() > 4) {
        // The shorter form of a line, with five or six pieces, carries an index name in the fifth
        // instead of index fields.
        entry->Table->SetIndexName(line[4]);
      }
      entry->Table->SetReadOnly(true);
      // The entry joins the list only after a successful open, so when opening raises, the
      // half-made table is destroyed and the next pass starts afresh.
      entry->Table->Open();
      entry->Links = links;
      lookup = entry.get();
      LookupTables.push_back(std::move(entry));
    } else if (!lookup->Table->Active()) {
      lookup->Table->Open();
    }
    TField* calc = DataSet->FindField(line[0]);
    auto link_pieces = Pieces(links);
    if (!MasterFieldsExist(DataSet, link_pieces)) {
      if (calc != nullptr) calc->SetVisible(false);
      return;
    }
    if (!lookup->Positioned) {
      // Busy keeps vcSetLookupField from writing link values back to the master while this search
      // moves the lookup table. The scope exit clears both flags even when the search raises.
      lookup->Busy = true;
      lookup->Table->LookupPositioning = true;
      {
        TScopeExit undo([&] { lookup->Busy = false; lookup->Table->LookupPositioning = false; });
        lookup->Found = vcDoLookupTable(lookup->Table.get(), DataSet, link_pieces);
      }
      lookup->Positioned = true;
    }
    if (calc == nullptr) continue;
    TField* display = lookup->Table->FindField(line[3]);
    // A failed lookup writes an empty text, so the value of the previous record does not stay in
    // the field.
    calc->SetAsString(lookup->Found && display != nullptr ? display->AsString() : std::string());
  }
}

bool vcDataSetLookupDisplayField(TField* Field, std::string& KeyText, TField*& LookupField) {
  // Set before the first test, so the caller gets a usable field on each path that returns false.
  LookupField = Field;
  TDataSet* ds = Field->DataSet();
  TvcLookupTables* tables = vcDataSetLookupTables(ds);
  if (tables == nullptr || tables->empty()) return false;
  int i = LookupLineOf(ds, Field->FieldName(), true);
  if (i < 0) return false;
  auto line = Pieces(vcGetLookupFields(ds)->Get(i));
  std::string links = LinksAt(ds, i);
  TvcLookupTable* lookup = ServingTable(*tables, line, links);
  if (lookup == nullptr || line.size() < 4) return false;
  TField* display = lookup->Table->FindField(line[3]);
  if (display != nullptr) LookupField = display;
  auto link_pieces = Pieces(links);
  // Only the first link serves as the key here, also when the lookup has several pairs. The return
  // value tells whether that key was found, and the lookup table is left at the result.
  TField* key = ds->FindField(link_pieces[0]);
  KeyText = key != nullptr ? key->AsString() : std::string();
  return lookup->Table->vcFindKey({Variant(KeyText)});
}

bool vcDataSetSyncLookupTable(TDataSet* DataSet, TvcTable* LookupTable, const std::string& FieldName,
                              std::string& DisplayValue) {
  // Obsolete lines go first: this can shift the lists, and the index found next must still hold
  // when the line and its links are read.
  vcDataSetRemoveObsolete(DataSet, vcGetLookupFields(DataSet), vcGetLookupLinks(DataSet), vcGetControlType(DataSet));
  int i = LookupLineOf(DataSet, FieldName, false);
  if (i < 0) return false;
  auto line = Pieces(vcGetLookupFields(DataSet)->Get(i));
  if (line.size() < 4) return false;
  // The index settings of the line mean something only for the table it names, so a different
  // LookupTable keeps the index it has.
  if (SameText(BeforeDot(LookupTable->TableName()), BeforeDot(line[2]))) {
    if (line.size() > 6)
      LookupTable->SetToIndexContainingField(line[5]);
    else if (line.size() > 4 && !SameText(LookupTable->IndexName(), line[4]))
      LookupTable->SetIndexName(line[4]);
  }
  auto links = Pieces(LinksAt(DataSet, i));
  if (!MasterFieldsExist(DataSet, links)) {
    if (TField* f = DataSet->FindField(FieldName)) f->SetVisible(false);
    return false;
  }
  bool found = vcDoLookupTable(LookupTable, DataSet, links);
  TField* display = LookupTable->FindField(line[3]);
  // DisplayValue is emptied when no record matches, but the earlier returns leave the caller's
  // text as it was.
  DisplayValue = found && display != nullptr ? display->AsString() : std::string();
  return found;
}

// Runs a lookup backwards: the record chosen in the lookup source gives its key values to the
// dataset's own fields. It first collects pairs of fields, then compares and writes.
void vcSetLookupField(TDataSet* DataSet, TField* Field) {
  if (Field == nullptr) return;
  std::vector<std::pair<TField*, TField*>> pairs;  // (the dataset's field, the source field)
  if (Field->FieldKind() == fkLookup) {
    TDataSet* source = Field->LookupDataSet();
    if (source == nullptr || !source->Active()) return;
    // For a lookup field of the framework, the source is searched by the displayed text, and its
    // key fields are then read from the record found.
    if (!source->Locate(Field->LookupResultField(), Variant(Field->AsString()), {})) return;
    std::vector<TField*> keys, lookup_keys;
    DataSet->GetFieldList(keys, Field->KeyFields());
    source->GetFieldList(lookup_keys, Field->LookupKeyFields());
    for (size_t i = 0; i < keys.size() && i < lookup_keys.size(); ++i) pairs.emplace_back(keys[i], lookup_keys[i]);
  } else {
    TvcLookupTables* tables = vcDataSetLookupTables(DataSet);
    int i = LookupLineOf(DataSet, Field->FieldName(), false);
    if (tables == nullptr || i < 0) return;
    auto line = Pieces(vcGetLookupFields(DataSet)->Get(i));
    std::string links = LinksAt(DataSet, i);
    TvcLookupTable* lookup = ServingTable(*tables, line, links);
    // While Busy, the lookup table is moving because of a recalculation and not because of a
    // choice, so its record must not be written back.
    if (lookup == nullptr || lookup->Busy) return;
    // The lookup table stands on the record the user chose: its link fields
    // are written across.
    auto p = Pieces(links);
    // The test on k + 1 drops a last link that has no partner.
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
      TField* mine = DataSet->FindField(p[k]);
      TField* theirs = lookup->Table->FindField(p[k + 1]);
      if (mine != nullptr && theirs != nullptr) pairs.emplace_back(mine, theirs);
    }
  }
  // The texts are taken first: putting the dataset in edit mode
  // recalculates its lookups, which moves the lookup table.
  std::vector<std::pair<TField*, std::string>> writes;
  // Only differing texts are kept. Choosing the record that is already linked gives an empty list,
  // and the dataset then never enters edit mode.
  for (auto& [mine, theirs] : pairs)
    if (mine->AsString() != theirs->AsString()) writes.emplace_back(mine, theirs->AsString());
  for (auto& [mine, text] : writes) {
    // Edit is called at the first write that needs it; a dataset already editing or inserting
    // keeps its state.
    if (DataSet->State() != dsEdit && DataSet->State() != dsInsert) DataSet->Edit();
    mine->SetAsString(text);
  }
}

// Finds the field that holds the looked-up value for the record under test, moving the source or
// lookup table on the way. Null means that there is no match or no usable lookup definition.
TField* vcDataSet_GetFilterLookupField(TDataSet* DataSet, TField* Field) {
  if (Field == nullptr) return nullptr;
  if (Field->FieldKind() == fkLookup) {
    TDataSet* source = Field->LookupDataSet();
    if (source == nullptr || !source->Active()) return nullptr;
    std::vector<TField*> keys;
    DataSet->GetFieldList(keys, Field->KeyFields());
    // Locate takes a plain value for one key and an array for several. Two keys give an array with
    // bounds 0 to 1, which the loop below fills; its size test makes it do nothing for a single
    // key.
    Variant values = keys.size() == 1 ? keys[0]->Value() : Variant::CreateArray(0, static_cast<int>(keys.size()) - 1);
    for (size_t i = 0; keys.size() > 1 && i < keys.size(); ++i) values[static_cast<int>(i)] = keys[i]->Value();
    if (!source->Locate(Field->LookupKeyFields(), values, {})) return nullptr;
    return source->FindField(Field->LookupResultField());
  }
  // A request made while another lookup search is running gets null instead of starting a second
  // search inside the first.
  if (g_filter_lookup_running) return nullptr;
  TvcLookupTables* tables = vcDataSetLookupTables(DataSet);
  int i = LookupLineOf(DataSet, Field->FieldName(), false);
  if (tables == nullptr || i < 0) return nullptr;
  auto line = Pieces(vcGetLookupFields(DataSet)->Get(i));
  std::string links = LinksAt(DataSet, i);
  TvcLookupTable* lookup = ServingTable(*tables, line, links);
  if (lookup == nullptr || line.size() < 4) return nullptr;
  g_filter_lookup_running = true;
  bool found = false;
  {
    // The flag must fall even when the search raises; otherwise later filter lookups would all
    // give null.
    TScopeExit undo([&] { g_filter_lookup_running = false; });
    found = vcDoLookupTable(lookup->Table.get(), DataSet, Pieces(links));
  }
  return found ? lookup->Table->FindField(line[3]) : nullptr;
}

void vcConvertFieldToParam(TField* Field, TParam& Param) { Param.AssignField(Field); }

// ---- TvcTable ---------------------------------------------------------------------------------

VELMORA_PUBLISH(
    TvcTable, PublishedStrings<TvcTable>("LookupFields", &TvcTable::LookupFields, &TvcTable::SetLookupFields),
    PublishedStrings<TvcTable>("LookupLinks", &TvcTable::LookupLinks, &TvcTable::SetLookupLinks),
    PublishedStrings<TvcTable>("ControlType", &TvcTable::ControlType, &TvcTable::SetControlType),
    PublishedStrings<TvcTable>("PictureMasks", &TvcTable::PictureMasks, &TvcTable::SetPictureMasks),
    PublishedStrings<TvcTable>("vcFilter", &TvcTable::vcFilter, &TvcTable::SetvcFilter),
    PublishedStrings<TvcTable>("Query", &TvcTable::Query, &TvcTable::SetQuery),
    PublishedString<TvcTable>("TableName", &TvcTable::TableName, &TvcTable::SetTableName),
    PublishedBoolean<TvcTable>("SyncSQLByRange", &TvcTable::SyncSQLByRange, &TvcTable::SetSyncSQLByRange),
    PublishedBoolean<TvcTable>("NarrowSearch", &TvcTable::NarrowSearch, &TvcTable::SetNarrowSearch),
    PublishedInteger<TvcTable>("NarrowSearchUpperChar", &TvcTable::NarrowSearchUpperChar,
                               &TvcTable::SetNarrowSearchUpperChar),
    PublishedBoolean<TvcTable>("ValidateWithMask", &TvcTable::ValidateWithMask, &TvcTable::SetValidateWithMask),
    PublishedSet<TvcTable>("OnFilterOptions", &TvcTable::OnFilterOptions, &TvcTable::SetOnFilterOptions),
    PublishedEvent<TvcTable, TvcTableFilterEvent>(
        "OnFilter", [](TvcTable* t) { return t->OnFilter(); },
        [](TvcTable* t, const TvcTableFilterEvent& e) { t->SetOnFilter(e); }),
    PublishedEvent<TvcTable, TvcInvalidValueEvent>(
        "OnInvalidValue", [](TvcTable* t) { return t->OnInvalidValue; },
        [](TvcTable* t, const TvcInvalidValueEvent& e) { t->OnInvalidValue = e; }));

namespace {

// ---- the record matcher on engine tables ----

bool IsKeyStringType(TFieldType t) { return t == ftString; }
bool IsKeyIntegerType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc;
}

// Searches the first field of a table's current index through the index.
// Only string and integer keys are searched so: their index order keeps the
// records one search finds together. A search that goes on from the current
// record never ends on a record before it.
TvcIndexedFindResult IndexedFind(bool FromBeginning, TDataSet* DataSet, TField* Field, const std::string& Value,
                                 TvcLocateMatchType MatchType, bool CaseSensitive) {
  // ifNotTaken declines the request without moving the cursor. Everything up to the bookmark only
  // tests, so a declined search leaves the dataset as it was.
  auto* table = dynamic_cast<TTable*>(DataSet);
  if (table == nullptr || vcIsTableQuery(DataSet) || Value.empty() || table->IndexFieldCount() == 0 ||
      vcisNonPhysicalField(Field))
    return ifNotTaken;
  TField* key = table->IndexFields(0);
  // Only the leading index field keeps equal values together across the whole table, so the
  // searched field must be that one.
  if (key == nullptr || UpperCase(key->FieldName()) != UpperCase(Field->FieldName())) return ifNotTaken;
  const TFieldType type = Field->DataType();
  Variant key_value;
  if (IsKeyStringType(type)) {
    TIndexDef* index = table->ActiveIndexDef();
    const bool nocase = index != nullptr && index->Options().Contains(ixCaseInsensitive);
    // The index and the search must treat case alike. An index that ignores case cannot answer a
    // case-sensitive search, and a case-sensitive index scatters "smith" and "Smith", so both
    // mixtures are declined.
    if (nocase == CaseSensitive) return ifNotTaken;
    key_value = Value;
  } else if (IsKeyIntegerType(type) && MatchType == mtExactMatch) {
    Int64 number = 0;
    // A text such as "12a" is no integer key and is declined here.
    if (!TryStrToInt64(Value, number)) return ifNotTaken;
    key_value = number;
  } else {
    return ifNotTaken;
  }
  // A text that may stand anywhere in the value has no place in index order.
  if (MatchType == mtPartialMatchAny) return ifNotTaken;
  const std::string wanted = vcMatchCase(Value, CaseSensitive);
  const bool here_matches =
      !DataSet->IsEmpty() && vcMatchText(vcMatchCase(vcMatchFieldText(Field), CaseSensitive), wanted, MatchType);
  // Going on from a record that already matches, an exact key search could land on the first equal
  // key again, so it is declined. For a match at the start of the value, the records sharing that
  // start lie together, and the answer is to scan on in order.
  if (!FromBeginning && here_matches) return MatchType == mtExactMatch ? ifNotTaken : ifScanInOrder;

  const Integer start = DataSet->IsEmpty() ? 0 : DataSet->RecNo();
  TBookmark saved = DataSet->GetBookmark();
  bool found = false;
  {
    TScopeExit undo([&] { DataSet->FreeBookmark(saved); });
    if (MatchType == mtExactMatch) {
      found = table->FindKey({key_value});
    } else {
      table->FindNearest({key_value});
      // FindNearest may stop at the next higher key. Searching for "Sm" can end on "Tate", so the
      // text is compared before it counts as found.
      found = !DataSet->Eof() && !DataSet->IsEmpty() &&
              vcMatchText(vcMatchCase(vcMatchFieldText(Field), CaseSensitive), wanted, MatchType);
    }
    // A search going on from record 40 that lands on record 12 would run backwards, so it counts
    // as not found.
    if (found && !FromBeginning && DataSet->RecNo() <= start) found = false;
    // A failed search puts the cursor back on the record where it started.
    if (!found && saved != nullptr) DataSet->GotoBookmark(saved);
  }
  return found ? ifFound : ifNotFound;
}

// The text the matcher compares for a field read from an engine dataset:
// numbers as plain decimals, Booleans as True or False, a date-time as its
// date alone.
bool MatchFieldText(TField* Field, std::string& Text) {
  // False means that no text was made here. Datasets of another engine and fields without stored
  // data take this way, and so do the types that reach the default below, strings among them.
  if (Field->DataSet() == nullptr || !vcIsClass(Field->DataSet(), "TPDEDataSet") || vcisNonPhysicalField(Field))
    return false;
  // A null is compared as empty text; without this test it could pass for a real 0 or False.
  if (Field->IsNull()) {
    Text.clear();
    return true;
  }
  switch (Field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      Text = IntToStr(Field->AsInteger());
      return true;
    case ftBoolean:
      Text = Field->AsBoolean() ? "True" : "False";
      return true;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      Text = FloatToStr(Field->AsFloat());
      return true;
    case ftDate:
    case ftDateTime:
      Text = DateToStr(Field->AsDateTime());
      return true;
    case ftTime:
      Text = TimeToStr(Field->AsDateTime());
      return true;
    default:
      return false;
  }
}

}  // namespace

TvcTable::TvcTable(TComponent* AOwner)
    : TTable(AOwner),
      lookup_fields_(std::make_unique<TStringList>()),
      lookup_links_(std::make_unique<TStringList>()),
      control_type_(std::make_unique<TStringList>()),
      picture_masks_(std::make_unique<TStringList>()),
      vc_filter_(std::make_unique<TStringList>()),
      query_(std::make_unique<TStringList>()) {
  // The static initialiser runs once per process, with the first table constructed, so later
  // tables do not install the hooks again.
  static bool hooked = [] {
    TvcFindMatchHooks hooks;
    hooks.IndexedFind = IndexedFind;
    hooks.FieldText = MatchFieldText;
    vcSetFindMatchHooks(std::move(hooks));
    vcSetTablePictureHook([](TDataSet* t, const std::string& f) {
      auto* table = dynamic_cast<TvcTable*>(t);
      return table != nullptr ? table->GetDBPicture(f) : std::string();
    });
    return true;
  }();
  (void)hooked;
  // Another query text has other fields.
  query_->OnChange = [this](TObject*) { FieldDefs().SetUpdated(false); };
}

TvcTable::~TvcTable() {
  try {
    // Closing has to happen here, while the object is still a TvcTable: in the base destructor the
    // virtual CloseCursor of this class would no longer run, and its answer table would not be
    // dropped.
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
  FreeLookupTables();
}

void TvcTable::Assign(TStringList* List, TStrings* Value) {
  if (Value == nullptr)
    List->Clear();
  else
    List->Assign(*Value);
}

void TvcTable::FreeLookupTables() {
  while (!lookup_tables_.empty()) lookup_tables_.pop_back();
}

void TvcTable::SetvcFilter(TStrings* Value) {
  Assign(vc_filter_.get(), Value);
  // On an open table the new text takes effect at once; on a closed one InternalOpen installs it.
  if (Active()) InstallTextFilter(false);
}

void TvcTable::SetQuery(TStrings* Value) {
  // A text of blanks alone counts as no query, so the table name, index and master link survive
  // it.
  bool text = Value != nullptr && !Trim(Value->Text()).empty();
  if (text) {
    // A query text and a table name exclude each other. The table is closed before its name goes,
    // and the index and master link go too, since they describe the old table.
    Close();
    TTable::SetTableName("");
    SetIndexFieldNames("");
    SetMasterSource(nullptr);
    SetMasterFields("");
  }
  Assign(query_.get(), Value);
}

void TvcTable::SetTableName(const std::string& Value) {
  // Naming a table drops the query text. Code in this class that points the table at an answer
  // calls TTable::SetTableName instead, as this setter would erase the very query being run.
  if (!Value.empty()) query_->Clear();
  TTable::SetTableName(Value);
}

// Lines are combined with AND after trailing blanks are cut and blank lines skipped: "A = 1", ""
// and "B = 2" give "A = 1 AND (B = 2)".
std::string TvcTable::FilterString() const {
  std::string result;
  for (int i = 0; i < vc_filter_->Count(); ++i) {
    std::string line = vc_filter_->Get(i);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) continue;
    result += result.empty() ? line : " AND (" + line + ")";
  }
  return result;
}

void TvcTable::InstallTextFilter(bool Force) {
  std::string text = FilterString();
  // An empty text still goes on while a filter handle exists, as that is how the installed filter
  // gets replaced by none.
  if (text.empty() && text_filter_ == nullptr) return;
  if (!vcSetFilter(text, this, text_filter_, Force)) Warn("Fail to set filter");
}

void TvcTable::InstallFilterEvent() {
  if (filter_.OnFilter) {
    // The callback ignores its record arguments, because the handler reads the record through the
    // dataset. It captures this object, so it must not outlive the table.
    vcSetFilterFunction([this](std::intptr_t, TRecordBuffer, std::int64_t) { return filter_.Run(this, OnFilterEscape); },
                        this, event_filter_);
  } else {
    vcSetFilterFunction({}, this, event_filter_);
  }
}

void TvcTable::SetOnFilter(const TvcTableFilterEvent& Value) {
  filter_.OnFilter = Value;
  if (Active()) InstallFilterEvent();
}

void TvcTable::SetOnFilterOptions(TvcOnFilterOptions Value) {
  // SetOptions stores the new set in any case; its result only tells whether the records shown
  // must be read again.
  if (filter_.SetOptions(Value) && Active()) Refresh();
}

// Five characters of the trimmed text decide, in any case: "Query" opens a QBE text, while
// "SELECT" makes it SQL.
bool TvcTable::IsQbeText() const { return SameText(Trim(query_->Text()).substr(0, 5), "query"); }

// Runs the query text into an answer table and points the base table at it. A plain table returns
// true untouched; false means that a QBE text gave nothing to open.
bool TvcTable::PrepareAnswer() {
  std::string query = Trim(query_->Text());
  if (query.empty()) return true;
  // The previous answer is dropped first, since its name is about to be overwritten and nothing
  // else here remembers it.
  if (!answer_table_.empty()) {
    PdeDropAnswer(this, answer_table_);
    answer_table_.clear();
  }
  if (IsQbeText()) {
    TPdeQbeResult result;
    if (!vcRunQBE(this, query, true, true, result) || !result.HasAnswer) return false;
    answer_table_ = result.AnswerTable;
    qbe_answer_name_ = result.AnswerName;
    TTable::SetTableName(answer_table_);
    return true;
  }
  // One counter serves all tables of the process, so two open SQL answers get different names;
  // being atomic, it stays so when tables open in several threads.
  static std::atomic<int> counter{0};
  answer_table_ = "vcAnswer" + std::to_string(++counter);
  Database()->Execute("DROP TABLE IF EXISTS temp.\"" + answer_table_ + "\"");
  Database()->Execute("CREATE TEMP TABLE \"" + answer_table_ + "\" AS " + vcGetQueryText(query_.get(), true));
  TTable::SetTableName(answer_table_);
  return true;
}

void TvcTable::SetActive(bool Value) {
  if (Value && !Active() && !ComponentState().Contains(csReading) && IsQbeText()) {
    // A QBE text runs before the base class begins to open, so a query without an answer leaves
    // the dataset closed quietly. The same outcome inside InternalOpen would raise.
    if (!PrepareAnswer()) return;
    // Tells InternalOpen that the answer exists; without it the query would run twice, and an
    // insert or delete would be done twice.
    answer_ready_ = true;
  }
  // InternalOpen clears the flag when it uses it. If opening fails before that, this clears it, so
  // a later open does not take an old answer for a new one.
  TScopeExit undo([&] { answer_ready_ = false; });
  TTable::SetActive(Value);
}

void TvcTable::InternalInitFieldDefs() {
  // Without a cursor the fields of a query text come from running it; a QBE
  // text that changes tables is not run for that, and has no fields.
  if (!IsCursorOpen() && answer_table_.empty()) {
    if (IsQbeText() && PdeTranslateQBE(Database(), Trim(query_->Text()), true).Select.empty()) {
      FieldDefs().Clear();
      return;
    }
    // This sets the table name to the answer, from which the base class then reads the field
    // definitions.
    PrepareAnswer();
  }
  TTable::InternalInitFieldDefs();
}

void TvcTable::InternalOpen() {
  // The pictures are read again for the table being opened.
  pdx_loaded_ = false;
  pdx_pictures_.clear();
  if (!answer_ready_ && !PrepareAnswer()) DatabaseError("Error creating cursor handle", this);
  answer_ready_ = false;
  TTable::InternalOpen();
  // Handles from an earlier cursor mean nothing to the new one, and InstallTextFilter would
  // otherwise take a stale one for an installed filter.
  text_filter_ = event_filter_ = nullptr;
  InstallTextFilter(true);
  if (filter_.OnFilter) InstallFilterEvent();
}

void TvcTable::CloseCursor() {
  FreeLookupTables();
  // The cursor must be closed before the answer table it reads is dropped.
  TTable::CloseCursor();
  text_filter_ = event_filter_ = nullptr;
  if (!answer_table_.empty()) {
    try {
      Database()->Execute("DROP TABLE IF EXISTS temp.\"" + answer_table_ + "\"");
    } catch (...) {
      // A temporary answer table goes with the connection in any case.
    }
    // Clearing the names makes the next open build a fresh answer, and keeps the base table from
    // pointing at a dropped one.
    answer_table_.clear();
    qbe_answer_name_.clear();
    TTable::SetTableName("");
  }
}

void TvcTable::DoAfterOpen() {
  TTable::DoAfterOpen();
  // Only a QBE text with a named answer sets this name. Saving waits until the dataset is open.
  if (!qbe_answer_name_.empty()) vcSaveAnswerTable(this, vcQbeAnswerTableName(qbe_answer_name_));
}

void TvcTable::DataEvent(TDataEvent Event, std::intptr_t Info) {
  TTable::DataEvent(Event, Info);
  // A filtering run is over once the records are shown.
  filter_.EndHourglass();
}

void TvcTable::DoBeforePost() {
  TTable::DoBeforePost();
  // The pictures are checked after the inherited step, so values changed in a BeforePost handler
  // are checked as well.
  if (validate_with_mask_) vcValidatePictureFields(this, OnInvalidValue);
}

void TvcTable::DoOnCalcFields() {
  // The order matters: obsolete lines go before the lookups run, and the inherited call comes
  // last, so an OnCalcFields handler can use the looked-up values.
  RemoveObsoleteLinks();
  vcDataSetDoOnCalcFields(this, lookup_fields_.get(), lookup_links_.get(), lookup_tables_);
  TTable::DoOnCalcFields();
}

void TvcTable::RemoveObsoleteLinks() {
  vcDataSetRemoveObsolete(this, lookup_fields_.get(), lookup_links_.get(), control_type_.get());
}

void TvcTable::RefreshLinks() {
  for (auto& t : lookup_tables_)
    if (t->Table->Active()) t->Table->Refresh();
}

bool TvcTable::IsDBaseTable() const {
  if (TableType() == ttDBase) return true;
  if (TableType() != ttDefault) return false;
  // With the default table type the extension decides, in any case: "orders.dbf" is taken for a
  // dBASE table.
  std::string name = UpperCase(TableName());
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".DBF") == 0;
}

bool TvcTable::IsParadoxTable() const {
  if (TableType() == ttParadox) return true;
  if (TableType() != ttDefault) return false;
  std::string name = LowerCase(TableName());
  // The last letter tells the two extensions apart: "orders.db" passes, while "orders.dbf"
  // contains ".db" but ends in f.
  return name.find(".db") != std::string::npos && !name.empty() && name.back() == 'b';
}

bool TvcTable::IsSequenced() {
  if (RangeActive() || text_filter_ != nullptr) return false;
  return TTable::IsSequenced();
}

bool TvcTable::Pack(std::string& Message) {
  Message.clear();
  if (!IsParadoxTable() && !IsDBaseTable()) {
    Message = "Invalid table type for packing.";
    return false;
  }
  // Packing needs the table to itself: closed, opened again exclusively
  // afterwards as it was.
  bool was_active = Active(), was_exclusive = Exclusive();
  TCursor old_cursor = Screen()->Cursor();
  Screen()->SetCursor(crHourGlass);
  bool packed = false;
  try {
    if (was_active) Close();
    SetExclusive(true);
    TTable::Pack();
    packed = true;
  } catch (const EDBEngineError& e) {
    Message = e.ErrorCode() == PDEERR_NOMEMORY ? "Cannot pack table.  Insufficient memory. " : e.Message();
  } catch (const EDatabaseError& e) {
    Message = e.Message();
  }
  // Exclusive mode and cursor are put back after a caught failure as after success, and before
  // Open, so the table reopens in its former sharing mode.
  SetExclusive(was_exclusive);
  Screen()->SetCursor(old_cursor);
  if (was_active) Open();
  return packed;
}

// -- indexes

std::string TvcTable::FieldstoIndexWithCase(const std::string& Fields, bool CaseSensitive) {
  IndexDefs().Update();
  auto same = [&](const std::string& a, const std::string& b) { return CaseSensitive ? a == b : SameText(a, b); };
  // An index on exactly these fields is preferred; only when none exists does the second loop
  // accept an index that merely begins with them.
  for (int i = 0; i < IndexDefs().Count(); ++i)
    if (same(IndexDefs()[i]->Fields(), Fields)) return IndexDefs()[i]->Name();
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    const std::string& f = IndexDefs()[i]->Fields();
    // The separator test stops a match inside a field name. For "A;B" the index "A;B;C" fits, as
    // position 3 holds a semicolon, but "A;BC" does not.
    if (f.size() > Fields.size() && f[Fields.size()] == ';' && same(f.substr(0, Fields.size()), Fields))
      return IndexDefs()[i]->Name();
  }
  // An index name may itself be empty, as for a primary key, so "?" stands for no match.
  return "?";
}

std::string TvcTable::FieldsToIndex(const std::string& Fields) {
  IndexDefs().Update();
  // Whole field lists are compared before leading parts, so an index on just these fields wins
  // over a longer one listed earlier.
  for (bool cs : {false, true})
    for (int i = 0; i < IndexDefs().Count(); ++i)
      if (cs ? IndexDefs()[i]->Fields() == Fields : SameText(IndexDefs()[i]->Fields(), Fields))
        return IndexDefs()[i]->Name();
  for (bool cs : {false, true}) {
    for (int i = 0; i < IndexDefs().Count(); ++i) {
      const std::string& f = IndexDefs()[i]->Fields();
      if (f.size() <= Fields.size() || f[Fields.size()] != ';') continue;
      std::string head = f.substr(0, Fields.size());
      if (cs ? head == Fields : SameText(head, Fields)) return IndexDefs()[i]->Name();
    }
  }
  return "?";
}

std::string TvcTable::IndexToFields(const std::string& IndexName) {
  IndexDefs().Update();
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    TIndexDef* d = IndexDefs()[i];
    // The primary index answers to an empty name and to "PrimaryKey", as well as to the name it
    // carries.
    bool primary = d->Options().Contains(ixPrimary) && (IndexName.empty() || SameText(IndexName, "PrimaryKey"));
    if (primary || (!IndexName.empty() && SameText(d->Name(), IndexName))) return d->Fields();
  }
  return {};
}

std::string TvcTable::GetIndexFieldName() {
  // Index field names set on the table take precedence over the fields of the active index, and
  // only the first field is returned.
  std::string fields = !IndexFieldNames().empty() ? IndexFieldNames() : ActiveIndexFields();
  return fields.substr(0, fields.find(';'));
}

bool TvcTable::SetToIndexContainingField(const std::string& Field) {
  std::string lead;
  int master_count = MasterSource() != nullptr ? static_cast<int>(Pieces(MasterFields()).size()) : 0;
  // A detail table must keep its master fields at the front of the index. With one master field,
  // the index "CustNo;OrderNo" and the field Date, lead becomes "CustNo;" and an index for
  // "CustNo;Date" is sought.
  if (master_count > 0) {
    auto current = Pieces(ActiveIndexFields());
    for (int i = 0; i < master_count && i < static_cast<int>(current.size()); ++i) lead += current[static_cast<size_t>(i)] + ";";
  }
  auto current = Pieces(ActiveIndexFields());
  // When the field already follows the master fields, the index stays and the table is not
  // reopened.
  if (static_cast<int>(current.size()) > master_count && SameText(current[static_cast<size_t>(master_count)], Field))
    return true;
  std::string name = FieldsToIndex(lead + Field);
  if (name == "?") return false;
  vcChangeIndexName(name);
  return true;
}

bool TvcTable::SetToIndexContainingFields(TStrings* Lines) {
  if (Lines == nullptr || Lines->Count() == 0) return false;
  // Only the first line counts, and of it the part before the first tab, which is the field name.
  return SetToIndexContainingField(Pieces(Lines->Get(0), '\t')[0]);
}

void TvcTable::vcChangeIndexName(const std::string& Name) {
  IndexDefs().Update();
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    TIndexDef* d = IndexDefs()[i];
    // An empty name asks for the primary index; a name that fits no definition goes to
    // SetIndexName below as it stands.
    if (Name.empty() ? d->Options().Contains(ixPrimary) : SameText(d->Name(), Name)) {
      vcChangeIndex(d);
      return;
    }
  }
  SetIndexName(Name);
}

void TvcTable::vcChangeIndex(TIndexDef* IndexDef) { vcTableChangeIndex(this, IndexDef); }

bool TvcTable::isCaseInsensitiveIndex() {
  TIndexDef* d = ActiveIndexDef();
  return d != nullptr && d->Options().Contains(ixCaseInsensitive);
}

void TvcTable::UpdateIndexes() {
  if (!IndexDefs().Updated()) IndexDefs().Update();
}

// -- searches

bool TvcTable::vcFindKey(const std::vector<Variant>& Values) {
  TRestore<int> count(searches_, searches_ + 1);
  int fields = IndexFieldCount();
  if (fields == 0) return false;
  if (static_cast<int>(Values.size()) > fields) {
    Warn("Table " + TableName() + ": FindKey has too many lookup values for index " + IndexName());
    return false;
  }
  // The database is a local file, never a server: no range-based search.
  if (narrow_search_) FastCancelRange();
  // When the current record already has the key, the cursor stays. With duplicate keys a new
  // search could jump to another of them. Texts are compared by the index's own case rule, over
  // only as many fields as there are values.
  if (!IsEmpty()) {
    bool nocase = isCaseInsensitiveIndex(), same = true;
    for (size_t i = 0; i < Values.size() && same; ++i) {
      TField* f = IndexFields(static_cast<int>(i));
      std::string want = VarToStr(Values[i]), have = f != nullptr ? f->AsString() : std::string();
      same = nocase ? SameText(want, have) : want == have;
    }
    if (same) return true;
  }
  return FindKey(Values);
}

bool TvcTable::vcFindNearest(const std::string& Text, int Option) {
  TRestore<int> count(searches_, searches_ + 1);
  return vcTableFindNearest(this, Text, Option);
}

bool TvcTable::vcFindRecord(const std::string& Value, const std::string& FieldName, TvcLocateMatchType MatchType,
                            bool CaseSensitive) {
  TRestore<int> count(searches_, searches_ + 1);
  return vcDataSetFindRecord(this, Value, FieldName, MatchType, CaseSensitive);
}

void TvcTable::vcSetRangeStart(const std::vector<Variant>& Values) {
  CheckBrowseMode();
  SetRangeStart();
  // The key values must be set between starting and applying the range. Only the lower bound is
  // given here.
  KeyBuffer() = Values;
  ApplyRange();
}

void TvcTable::FastCancelRange() {
  // Local databases only: the range is cancelled in place, which posts a
  // pending edit first.
  CheckBrowseMode();
  CancelRange();
}

void TvcTable::SyncSQLTable(TTable* Other) {
  std::vector<Variant> values;
  for (int i = 0; i < IndexFieldCount(); ++i) {
    TField* f = IndexFields(i);
    TField* theirs = f != nullptr ? Other->FindField(f->FieldName()) : nullptr;
    // A key needs an unbroken run of leading index fields, so the first one that the other table
    // lacks ends the list.
    if (theirs == nullptr) break;
    values.push_back(theirs->Value());
  }
  TControlsDisabled held(this);
  // Equal bounds leave only the records with these key values in view, whereas FindKey moves to
  // one and keeps the rest visible.
  if (sync_sql_by_range_)
    SetRange(values, values);
  else
    FindKey(values);
  held.Close();
}

// -- pictures

void TvcTable::LoadPdxMasks() {
  // The pictures are read once per opening, as InternalOpen clears the flag and the list.
  if (pdx_loaded_ || !IsParadoxTable()) return;
  pdx_loaded_ = true;
  for (int i = 0; i < FieldCount(); ++i) {
    std::string picture;
    try {
      picture = ValidityPicture(Fields()[i]->FieldName());
    } catch (const EDBEngineError& e) {
      // An engine that keeps no validity pictures: the field has none, and
      // its edits must still post.
      if (e.ErrorCode() != PDEERR_NOTSUPPORTED) throw;
    }
    pdx_pictures_.emplace_back(Fields()[i]->FieldName(), picture);
  }
}

std::string TvcTable::GetDBPicture(const std::string& FieldName) {
  if (!IsParadoxTable()) return {};
  LoadPdxMasks();
  for (const auto& [name, picture] : pdx_pictures_)
    if (name == FieldName) return picture;
  return {};
}

// -- filtering

bool TvcFilterEventState::Run(TDataSet* DataSet, const TDataSetNotifyEvent& OnEscape) {
  // True lets the record through. InFilter covers a handler that itself moves through the dataset:
  // those records pass unfiltered instead of calling the handler again without end.
  if (!OnFilter || InFilter || (Options & vcOfo(ofoEnabled)) == 0) return true;
  bool accept = true;
  InFilter = true;
  {
    TScopeExit undo([&] { InFilter = false; });
    OnFilter(DataSet, accept);
  }
  if ((Options & vcOfo(ofoShowHourGlass)) != 0 && Screen()->Cursor() != crHourGlass) {
    Screen()->SetCursor(crHourGlass);
    // Records that the hourglass was set here, so EndHourglass does not touch a cursor that
    // someone else had already set.
    Hourglass = true;
  }
  if ((Options & vcOfo(ofoCancelOnEscape)) != 0) {
    // The wrap keeps the count small without disturbing the rhythm: 32000 is a multiple of 100, so
    // Escape is still looked at on each hundredth call.
    Calls = (Calls + 1) % 32000;
    // The switch is only stored meanwhile: the records are being read.
    Escaping = true;
    bool escaped = false;
    {
      TScopeExit undo([&] { Escaping = false; });
      escaped = Calls % 100 == 0 && vcProcessEscapeFilterEvent(DataSet);
    }
    if (escaped) {
      // Cancelling switches the event off but not the current answer: this record keeps the
      // handler's verdict, and later ones pass untested.
      Options &= ~vcOfo(ofoEnabled);
      if (OnEscape) OnEscape(DataSet);
    }
  }
  return accept;
}

bool TvcFilterEventState::SetOptions(TvcOnFilterOptions Value) {
  bool was_enabled = (Options & vcOfo(ofoEnabled)) != 0;
  Options = Value;
  // True only when an installed handler goes from enabled to disabled, since hidden records must
  // then come back. During the Escape check the answer is false, because a refresh would start in
  // the middle of a read.
  return !Escaping && was_enabled && (Value & vcOfo(ofoEnabled)) == 0 && OnFilter;
}

void TvcFilterEventState::EndHourglass() {
  if (!Hourglass) return;
  Hourglass = false;
  Screen()->SetCursor(crArrow);
}

// One parameter object serves every call, so the result holds only until the next one; a handler
// comparing two fields must copy the first value before asking for the second.
TParam* TvcFilterEventState::Field(TDataSet* DataSet, const std::string& FieldName) {
  TField* field = DataSet->FindField(FieldName);
  if (field == nullptr) DatabaseErrorFmt(dbconsts::SFieldNotFound, {FieldName}, DataSet);
  FieldParam.Clear();
  if (field->IsBlob()) {
    std::string text = field->AsString();
    // A negative memo size counts as zero, which gives an empty text rather than a huge limit
    // after the conversion to size_t.
    auto limit = static_cast<size_t>(std::max<Integer>(vcFilterMemoSize(), 0));
    if (text.size() > limit) text.resize(limit);
    FieldParam.SetAsString(text);
    FieldParam.SetDataType(field->DataType());
  } else if (vcisNonPhysicalField(field)) {
    // A field without stored data takes its value from its lookup source. Without a match the
    // parameter stays cleared but still has the field's type.
    TField* source = vcDataSet_GetFilterLookupField(DataSet, field);
    if (source != nullptr)
      FieldParam.AssignField(source);
    else
      FieldParam.SetDataType(field->DataType());
  } else {
    FieldParam.AssignField(field);
    if (field->DataType() == ftAutoInc) FieldParam.SetDataType(ftInteger);
  }
  return &FieldParam;
}

// ---- framework tables --------------------------------------------------------------------------

bool vcTableFindNearest(TDataSet* DataSet, const std::string& Text, int Option) {
  auto* table = dynamic_cast<TTable*>(DataSet);
  if (table == nullptr) return false;
  auto* vc = dynamic_cast<TvcTable*>(table);
  if (vc == nullptr) {
    Warn("Incremental Search - TTable component not supported. Use TvcTable instead.");
    return false;
  }
  int count = vc->IndexFieldCount();
  if (count == 0) {
    Warn("Table " + vc->TableName() + ": Table index not found");
    return false;
  }
  // A position outside the index falls back to its first field: with two index fields, option 2 or
  // -1 searches field 0.
  int position = Option >= 0 && Option < count ? Option : 0;
  TField* field = vc->IndexFields(position);
  if (field == nullptr) return false;
  // Text that the field could not hold is refused before the cursor or range changes.
  if (!Text.empty() && !vcFieldIsValidValue(field, Text)) return false;
  // Index fields before the searched one keep the current record's values
  // (a detail table's master fields among them).
  std::vector<Variant> values;
  for (int i = 0; i < position; ++i) {
    TField* f = vc->IndexFields(i);
    values.push_back(f != nullptr && !vc->IsEmpty() ? f->Value() : Variant::Null());
  }
  if (vc->NarrowSearch()) {
    // Emptying the search text brings all records back, and reports false because nothing was
    // searched for.
    if (Text.empty()) {
      vc->FastCancelRange();
      return false;
    }
    std::vector<Variant> start = values, end = values;
    start.emplace_back(Text);
    // The upper bound is the text with one high character added. With "Sm" and the character "z"
    // the range runs from "Sm" to "Smz" and so includes "Smith".
    end.emplace_back(Text + static_cast<char>(vc->NarrowSearchUpperChar() & 0xFF));
    vc->SetRange(start, end);
    return !vc->IsEmpty();
  }
  values.emplace_back(Text);
  vc->FindNearest(values);
  if (vc->Eof() && vc->IsEmpty()) return false;
  // The nearest record counts only if it begins with the text: "Sm" landing on "Smith" is a hit,
  // landing on "Tate" is not. The cursor stays there either way.
  std::string have = field->AsString().substr(0, Text.size());
  return vc->isCaseInsensitiveIndex() ? SameText(have, Text) : have == Text;
}

void vcTableChangeIndex(TTable* Table, TIndexDef* IndexDef) {
  if (IndexDef == nullptr) return;
  TIndexDef* active = Table->ActiveIndexDef();
  // Nothing to do when this index is already active, unless the order was chosen by field names,
  // which the index name then has to replace.
  if (active == IndexDef && Table->IndexFieldNames().empty()) return;
  if (!Table->Active()) {
    Table->SetIndexName(IndexDef->Name());
    return;
  }
  // A pending edit is posted, not lost with the close.
  Table->CheckBrowseMode();
  // Taken before the close, as the fields can no longer be read afterwards. They are the fallback
  // if the bookmark is refused under the new index.
  std::vector<Variant> values;
  bool had_record = !Table->IsEmpty();
  std::vector<std::string> fields = Pieces(IndexDef->Fields());
  for (const auto& name : fields) {
    TField* f = Table->FindField(name);
    values.push_back(f != nullptr && had_record ? f->Value() : Variant::Null());
  }
  std::string bookmark = Table->Bookmark();
  // Bound controls are held still, so they do not show the closed table or the jump to the first
  // record.
  TControlsDisabled held(Table);
  Table->Close();
  Table->SetIndexName(IndexDef->Name());
  Table->Open();
  if (had_record) {
    // The bookmark finds the very record where the key is not unique.
    try {
      Table->SetBookmark(bookmark);
    } catch (const EDatabaseError&) {
      Table->FindKey(values);
    }
  }
  held.Close();
}

std::string vcGetAlias(const std::string& Path) { return Session()->AliasOfPath(Path); }

std::string vcQbeAnswerTableName(const std::string& AnswerLine) {
  std::string name = Trim(AnswerLine), alias;
  // A leading alias stands between colons: ":SALES:TOTAL.DB" gives the alias SALES and the name
  // TOTAL.DB, and the result is "SALES:TOTAL".
  if (name.size() > 1 && name[0] == ':') {
    size_t colon = name.find(':', 1);
    if (colon != std::string::npos) {
      alias = name.substr(1, colon - 1);
      name = name.substr(colon + 1);
    }
  }
  std::string lower = LowerCase(name);
  for (const std::string ext : {".db", ".dbf"})
    if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
      name.resize(name.size() - ext.size());
  // PRIV and WORK name no separate database here, so ":PRIV:ANSWER.DB" gives plain "ANSWER", which
  // vcSaveAnswerTable puts in the dataset's own database.
  if (alias.empty() || SameText(alias, "PRIV") || SameText(alias, "WORK")) return name;
  return alias + ":" + name;
}

bool vcRunQBE(TDBDataSet* DataSet, const std::string& Text, bool AuxiliaryTables, bool BlankAsZero,
              TPdeQbeResult& Result) {
  // Each password accepted leads to another attempt, as a query may touch several protected
  // tables. The loop ends with a result, a cancelled request, or an error of another kind, which
  // is passed on.
  for (;;) {
    try {
      Result = PdeRunQBE(DataSet, Text, AuxiliaryTables, BlankAsZero);
      return true;
    } catch (const EDBEngineError& e) {
      bool security = e.ErrorCode() >= PDEERR_NOTSUFFTABLERIGHTS && e.ErrorCode() <= PDEERR_INVALIDPASSWORD;
      if (!security) throw;
      if (!Session()->GetPassword()) return false;
    }
  }
}

void vcSaveAnswerTable(TDBDataSet* DataSet, const std::string& TableName) {
  std::string alias, name = TableName;
  size_t colon = TableName.find(':');
  TDatabase* db = nullptr;
  try {
    // A colon at the very start names no alias, so the whole text is then used as the table name
    // in the dataset's own database.
    if (colon != std::string::npos && colon > 0) {
      alias = TableName.substr(0, colon);
      name = TableName.substr(colon + 1);
      if (Session()->AliasPath(alias).empty()) {
        Warn("Invalid Alias in QBE");
        return;
      }
      db = Session()->OpenDatabase(alias);
    } else {
      db = DataSet->Database();
    }
    PdeSaveAnswer(DataSet, db, name);
  } catch (const EDBEngineError&) {
    Warn("Unable to create answer table " + TableName);
  }
}
