/*
 * Finds a record by the value of one field. vcFindMatch first offers the search to an optional
 * indexed hook; if that gives no final answer, it walks the dataset and tests each record through
 * TSearch, as numbers or as text. A hit leaves the dataset on the record found, a miss returns it
 * to the saved bookmark. The hooks are shared by all searches, so they should be set before the
 * first one.
 */
#include "controls/base/vcmatch.h"

#include <optional>
#include <utility>

#include "controls/base/vccommon.h"
#include "controls/base/vcsystem.h"
#include "platform/db/db.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

TvcFindMatchHooks& Hooks() {
  static TvcFindMatchHooks hooks;
  return hooks;
}

bool IsFloatType(TFieldType Type) { return Type == ftFloat || Type == ftCurrency || Type == ftBCD; }
bool IsMemoType(TFieldType Type) { return Type == ftMemo || Type == ftFmtMemo; }

// One search: the field, the value in the case it is compared in, and the
// number sought when the search compares numbers.
struct TSearch {
  TField* field;
  std::string value;
  TvcLocateMatchType match_type;
  bool case_sensitive;
  bool numeric = false;
  double number = 0;

  bool Matches() const {
    // A null field matches no number, not even 0.
    if (numeric) return !field->IsNull() && field->AsFloat() == number;
    return vcMatchText(vcMatchCase(vcMatchFieldText(field), case_sensitive), value, match_type);
  }
};

}  // namespace

bool vcMatchText(const std::string& Text, const std::string& Value, TvcLocateMatchType MatchType) {
  switch (MatchType) {
    case mtExactMatch:
      return Text == Value;
    case mtPartialMatchStart:
      // An empty value matches nothing in either partial mode, although every text starts with and
      // contains an empty string; an exact search for it does find empty texts.
      return !Value.empty() && Text.compare(0, Value.size(), Value) == 0;
    case mtPartialMatchAny:
      return !Value.empty() && Text.find(Value) != std::string::npos;
  }
  return false;
}

std::string vcMatchCase(const std::string& Text, bool CaseSensitive) {
  return CaseSensitive ? Text : AnsiUpperCase(Text);
}

std::string vcMatchFieldText(TField* Field) {
  if (IsMemoType(Field->DataType()) || Field->IsBlob()) {
    std::string text = Field->AsString();
    if (vcIsRichEditField(Field, false)) text = RichEditTextToPlainText(text);
    return text;
  }
  // The hook's text is used only when it returns true; otherwise the field's own text counts.
  std::string text;
  if (Hooks().FieldText && Hooks().FieldText(Field, text)) return text;
  return Field->AsString();
}

void vcSetFindMatchHooks(TvcFindMatchHooks Value) { Hooks() = std::move(Value); }

bool vcFindMatch(bool FromBeginning, TDataSet* DataSet, const std::string& SearchField,
                 const std::string& SearchValue, TvcLocateMatchType MatchType, bool CaseSensitive) {
  DataSet->CheckBrowseMode();
  TField* field = DataSet->FindField(SearchField);
  if (field == nullptr) {
    MessageDlg("Field " + SearchField + " not found.", mtWarning, {mbOK});
    return false;
  }
  TSearch search{field, vcMatchCase(SearchValue, CaseSensitive), MatchType, CaseSensitive};
  // Exact searches on float fields compare numbers, so "1.50" finds 1.5, which a comparison of
  // texts would miss. Partial searches stay textual.
  if (MatchType == mtExactMatch && IsFloatType(field->DataType()) && !SearchValue.empty() &&
      vcStrToFloat(SearchValue)) {
    double number = 0;
    if (TryStrToFloat(SearchValue, number)) {
      search.numeric = true;
      search.number = number;
    }
  }

  bool in_order = false;
  if (Hooks().IndexedFind && !IsMemoType(field->DataType())) {
    switch (Hooks().IndexedFind(FromBeginning, DataSet, field, SearchValue, MatchType, CaseSensitive)) {
      case ifFound:
        return true;
      case ifNotFound:
        return false;
      case ifScanInOrder:
        in_order = true;
        break;
      case ifNotTaken:
        break;
    }
  }

  TScreenCursor hourglass(crHourGlass, crDefault);
  TBookmarkKept kept(DataSet);
  const TBookmark saved = kept.Mark();
  std::optional<TControlsDisabled> held;
  if (vcisNonPDEField(field) || IsMemoType(field->DataType())) held.emplace(DataSet);
  bool found = false;
  if (FromBeginning) {
    DataSet->First();
    found = !DataSet->IsEmpty() && search.Matches();
  }
  while (!found) {
    DataSet->Next();
    if (DataSet->Eof()) break;
    found = search.Matches();
    // In an ordered scan the first record that fails ends the search, since no match can follow
    // it.
    if (!found && in_order) break;
  }
  if (found) {
    DataSet->UpdateCursorPos();
    DataSet->Resync({rmExact, rmCenter});
  } else if (saved != nullptr) {
    DataSet->GotoBookmark(saved);
  }
  // Closed in reverse order of creation, and only after the bookmark has been used.
  if (held) held->Close();
  kept.Close();
  hourglass.Close();
  return found;
}

// Stays on the current record if its whole text equals Value, whatever MatchType says; otherwise
// searches from the first record.
bool vcDataSetFindRecord(TDataSet* DataSet, const std::string& Value, const std::string& FieldName,
                         TvcLocateMatchType MatchType, bool CaseSensitive) {
  TField* field = DataSet->FieldByName(FieldName);
  // An empty dataset has no current record whose text could already match.
  if (!DataSet->IsEmpty() &&
      vcMatchCase(vcMatchFieldText(field), CaseSensitive) == vcMatchCase(Value, CaseSensitive))
    return true;
  return vcFindMatch(true, DataSet, FieldName, Value, MatchType, CaseSensitive);
}
