// The criteria of a filter dialog and the syntax of their values: what the
// dialog, its record evaluator and its SQL rewrite share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/graphics.h"
#include "platform/db/db.h"

enum TvcFilterDialogOption {
  fdCaseSensitive,
  fdShowCaseSensitive,
  fdShowOKCancel,
  fdShowViewSummary,
  fdShowFieldOrder,
  fdShowValueRangeTab,
  fdShowNonMatching,
};
using TvcFilterDialogOptions = TEnumSet<TvcFilterDialogOption>;
enum TvcFilterDialogSort { fdSortByFieldNo, fdSortByFieldName };
enum TvcFilterMatchType { fdMatchStart, fdMatchAny, fdMatchExact, fdMatchEnd, fdMatchRange, fdMatchNone };
enum TvcFilterMethodAll { fdByFilter, fdByQueryModify, fdByQueryParams };
using TvcFilterMethod = TvcFilterMethodAll;        // fdByFilter or fdByQueryModify
using TvcDefaultMatchType = TvcFilterMatchType;    // fdMatchStart to fdMatchExact
enum TvcDefaultFilterBy { fdSmartFilter, fdFilterByRange, fdFilterByValue };
enum TvcFilterOptimization { fdNone, fdUseAllIndexes, fdUseActiveIndex };
enum TvcQueryFormatDateMode { qfdMonthDayYear, qfdDayMonthYear, qfdYearMonthDay };

// One criterion.
struct TvcFieldInfo {
  std::string FieldName;
  std::string DisplayLabel;
  TvcFilterMatchType MatchType = fdMatchStart;
  std::string FilterValue;
  std::string MinValue;
  std::string MaxValue;
  bool CaseSensitive = false;
  bool NonMatching = false;
};

// One field that can be searched.
struct TvcDBFieldInfo {
  std::string FieldName;
  std::string SQLFieldName;
  std::string TableName;
  TFieldType FieldType = ftUnknown;
  std::string DisplayLabel;
  int Size = 0;
};

// The words of filter values that join tokens ("or", "and") and stand for an
// empty field ("null"). Values are stored without blanks around them; two
// words equal but for case give a warning (the value stays).
class TvcFieldOperators : public TPersistent {
  VELMORA_CLASS(TvcFieldOperators, TPersistent)
 public:
  const std::string& OrChar() const { return or_; }
  const std::string& AndChar() const { return and_; }
  const std::string& NullChar() const { return null_; }
  void SetOrChar(const std::string& Value) { Set(or_, Value); }
  void SetAndChar(const std::string& Value) { Set(and_, Value); }
  void SetNullChar(const std::string& Value) { Set(null_, Value); }
  void Assign(TPersistent* Source) override;

 private:
  void Set(std::string& Word, const std::string& Value);
  std::string or_ = "or";
  std::string and_ = "and";
  std::string null_ = "null";
};

// ---- Value syntax -----------------------------------------------------------------------------
// A value is words (blank-separated; "quoted words" stay whole, without their
// quotes; a one-character operator word also separates words) joined by the
// or-word or the and-word.

// The first operator word after the first word decides the value's mode: OR
// or AND; OperatorWord is that word, empty for a value of one token (AND).
void vcGetFilterOperator(const std::string& Value, const TvcFieldOperators* Operators, bool& IsOr,
                         std::string& OperatorWord, bool& IsAnd);
// The next token from the 1-based Pos: the words up to the operator word (not
// compared with case), joined by single blanks. Pos becomes -1 at the end.
std::string vcGetFilterToken(const std::string& Value, const std::string& OperatorWord, int& Pos);
// Text padded with PadChar up to Size characters (none for a 0 pad character).
std::string vcPadUpperRange(int Size, const std::string& Text, char PadChar);

// May replace the text a date, time or date-time value is written with in SQL.
using TvcOnEncodeDateTimeEvent = TEvent<void(TDateTime ADateTime, TFieldType AFieldType,
                                                    const std::string& AFieldName, std::string& FormattedDateStr)>;

// The criteria as the record evaluator reads them for each record (the
// filter dialog implements this).
class IvcFilterCriteria {
 public:
  virtual std::vector<std::unique_ptr<TvcFieldInfo>>& FieldInfo() = 0;
  virtual TvcFieldOperators* FieldOperators() const = 0;
  // An upper range value padded to the field's size with the pad character.
  virtual std::string PadUpperRange(int Size, const std::string& Text) const = 0;

 protected:
  ~IvcFilterCriteria() = default;
};
