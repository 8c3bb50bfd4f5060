// Finding the next record of a dataset whose field value matches a search
// value: the matcher behind the locate dialog, and the library's general
// record search used by the table class, the grid's picture cells, the
// lookup controls and the incremental search.
#pragma once

#include <functional>
#include <string>

class TDataSet;
class TField;

enum TvcLocateMatchType { mtExactMatch, mtPartialMatchStart, mtPartialMatchAny };

// The match rule on texts. Value is compared as given: a caller searching
// without case passes both texts upper-cased (vcMatchCase).
// - exact: the texts are equal (two empty texts match);
// - partial at the start / anywhere: Value begins / occurs in Text; an empty
//   Value never matches.
bool vcMatchText(const std::string& Text, const std::string& Value, TvcLocateMatchType MatchType);
// The text as the matcher compares it: locale upper-cased without case.
std::string vcMatchCase(const std::string& Text, bool CaseSensitive);

// The text of Field that searches compare: for a rich-text memo its plain
// text, else the field's text (the installed field reader's, when one is).
std::string vcMatchFieldText(TField* Field);

// Finds the next record whose SearchField matches SearchValue and makes it
// current (centred among the buffered rows). FromBeginning tests the first
// record first; otherwise the scan starts after the current record, which is
// never tested. Exact searches of float, currency and BCD fields for a
// number compare numbers. A missing field shows a warning and gives false;
// when nothing is found the dataset stays on the record it was on.
bool vcFindMatch(bool FromBeginning, TDataSet* DataSet, const std::string& SearchField,
                 const std::string& SearchValue, TvcLocateMatchType MatchType, bool CaseSensitive);

// The library's general record search: true at once, without moving, when
// the current record's FieldName already equals Value (ignoring case unless
// CaseSensitive); else vcFindMatch from the beginning. A missing field
// raises the dataset's field-not-found error.
bool vcDataSetFindRecord(TDataSet* DataSet, const std::string& Value, const std::string& FieldName,
                         TvcLocateMatchType MatchType, bool CaseSensitive);

// ---- Hooks for the library's tables on the platform database engine -------------------------
// Those tables search an indexed field through the index and read field
// values straight from their cursor. Other datasets never reach the hooks.

enum TvcIndexedFindResult {
  ifNotTaken,      // no usable index: scan every record
  ifFound,         // the index found a matching record and made it current
  ifNotFound,      // the index found none
  ifScanInOrder,   // scan on in index order, stopping at the first record that does not match
};
struct TvcFindMatchHooks {
  std::function<TvcIndexedFindResult(bool FromBeginning, TDataSet* DataSet, TField* Field,
                                     const std::string& SearchValue, TvcLocateMatchType MatchType,
                                     bool CaseSensitive)>
      IndexedFind;
  // The field's text read from the engine's cursor; false leaves the text to the field.
  std::function<bool(TField* Field, std::string& Text)> FieldText;
};
void vcSetFindMatchHooks(TvcFindMatchHooks Hooks);
