/*
 * Decides whether a dataset's current record passes the criteria held by the filter dialog.
 * OnFilterEvent stores the dataset, walks the criteria in order and calls CheckFilterField until
 * one fails, so the criteria combine with AND. CheckFilterField resolves the field, then either
 * compares bounds or splits the filter value into tokens that MatchToken tests. The stored dataset
 * pointer is shared state: CheckFilterField and GetFilterField use the one set by the latest
 * OnFilterEvent, so that event has to run first.
 */
#include "controls/dialogs/vcfiltereval.h"

#include "controls/base/vccommon.h"
#include "controls/base/vctypes.h"
#include "controls/dialogs/vcfiltercriteria.h"
#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

bool IsIntegerType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc; }
bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }
bool IsMemoOrBlob(const TField* f) { return f->IsBlob() || f->DataType() == ftMemo || f->DataType() == ftFmtMemo; }

// The StrTo functions raise EConvertError on unreadable text, so callers keep this inside a try
// block.
TDateTime ToDateTime(TFieldType Type, const std::string& Text) {
  if (Type == ftDate) return StrToDate(Text);
  if (Type == ftTime) return StrToTime(Text);
  return StrToDateTime(Text);
}

// Typed equality of a token and a field text for exact matching.
bool TypedEqual(TFieldType Type, const std::string& Token, const std::string& Text) {
  // Identical text settles the match before any conversion. Past this point numbers compare by
  // value, so "007" equals "7" in an integer field.
  if (Token == Text) return true;
  if (Type == ftString) return false;
  if (Trim(Token).empty() != Trim(Text).empty()) return false;
  // Both are blank yet differ, such as one space against an empty text. Neither can be converted,
  // so they count as unequal.
  if (Trim(Token).empty()) return false;
  if (Type == ftSmallint || Type == ftInteger || Type == ftWord) return StrToInt(Token) == StrToInt(Text);
  if (IsFloatType(Type)) return StrToFloat(Token) == StrToFloat(Text);
  if (Type == ftDate || Type == ftTime || Type == ftDateTime) return ToDateTime(Type, Token) == ToDateTime(Type, Text);
  return false;
}

// -1: the token neither matches nor fails; else 1 for a match, 0 for none.
int MatchToken(TvcFilterMatchType MatchType, bool Memo, TFieldType Type, const std::string& Token,
               const std::string& Text) {
  switch (MatchType) {
    case fdMatchStart:
      return Text.compare(0, Token.size(), Token) == 0;
    case fdMatchAny:
      return Text.find(Token) != std::string::npos;
    case fdMatchExact:
      if (Memo) return Token.size() == Text.size() && Text.find(Token) != std::string::npos;
      try {
        return TypedEqual(Type, Token, Text);
      } catch (const EConvertError&) {
        return 0;  // a token that is no value of the field's type matches nothing
      }
    case fdMatchEnd:
      if (Memo) return -1;
      return Text.size() >= Token.size() && Text.compare(Text.size() - Token.size(), Token.size(), Token) == 0;
    case fdMatchRange:
    case fdMatchNone:
      return -1;
  }
  return -1;
}

}  // namespace

bool TvcDummyForm::IsNullValue(const std::string& Token, const std::string& FieldText, const std::string& NullWord) {
  return FieldText.empty() && AnsiCompareText(Token, NullWord) == 0;
}

TField* TvcDummyForm::GetFilterField(const std::string& FieldName) {
  TField* field = dataset_->FindField(FieldName);
  if (field == nullptr) DatabaseErrorFmt(dbconsts::SFieldNotFound, {FieldName}, dataset_);
  return field;
}

std::string TvcDummyForm::GetFilterFieldText(TField* Field) {
  if (Field->IsNull()) return {};
  switch (Field->DataType()) {
    case ftDate:
      return DateToStr(Field->AsDateTime());
    case ftTime:
      return TimeToStr(Field->AsDateTime());
    case ftDateTime:
      return DateTimeToStr(Field->AsDateTime());
    default:
      return Field->AsString();
  }
}

void TvcDummyForm::OnFilterEvent(TDataSet* DataSet, bool& Accept) {
  Accept = true;
  dataset_ = DataSet;
  auto& criteria = dialog_->FieldInfo();
  for (size_t i = 0; i < criteria.size(); ++i) {
    TvcFieldInfo& info = *criteria[i];
    if (info.FieldName.empty()) info.FieldName = vcGetFieldNameFromTitle(DataSet, info.DisplayLabel);
    Accept = CheckFilterField(static_cast<int>(i));
    // A range keeps its result even with NonMatching set. An exact criterion that fails because
    // its token cannot be converted passes once inverted here.
    if (info.NonMatching && info.MatchType != fdMatchRange) Accept = !Accept;
    if (!Accept) break;
  }
}

bool TvcDummyForm::CheckFilterField(int Index) {
  TvcFieldInfo& info = *dialog_->FieldInfo().at(static_cast<size_t>(Index));
  // A stored name the dataset lacks is looked up again by label. If that finds nothing either,
  // GetFilterField below raises.
  if (info.FieldName.empty() || dataset_->FindField(info.FieldName) == nullptr) {
    const std::string by_label = vcGetFieldNameFromTitle(dataset_, info.DisplayLabel);
    if (!by_label.empty()) info.FieldName = by_label;
  }
  TField* field = GetFilterField(info.FieldName);
  const TFieldType type = field->DataType();
  const bool cs = info.CaseSensitive;

  if (info.MatchType == fdMatchRange) {
    if (type == ftString) {
      std::string text = GetFilterFieldText(field);
      std::string lo = info.MinValue, hi = info.MaxValue;
      if (!cs) text = AnsiUpperCase(text), lo = AnsiUpperCase(lo), hi = AnsiUpperCase(hi);
      // A null string field arrives as empty text: it fails a set lower bound but passes when only
      // an upper one is given.
      if (!lo.empty() && text.compare(lo) < 0) return false;
      if (!hi.empty() && text.compare(dialog_->PadUpperRange(field->Size(), hi)) > 0) return false;
      return true;
    }
    const bool typed = IsIntegerType(type) || IsFloatType(type) || type == ftDate || type == ftTime ||
                       type == ftDateTime;
    // Types with no ordered comparison here, such as memo or boolean, pass whatever the bounds
    // are.
    if (!typed) return true;
    if (info.MinValue.empty() && info.MaxValue.empty()) return true;
    // A record without a value lies in no range.
    if (field->IsNull()) return false;
    try {
      // All three kinds widen to double so that one inclusive comparison serves them: with float
      // bounds 10 and 20, the value 20 passes and 20.5 fails. An empty bound leaves lo or hi at 0,
      // and the emptiness tests below keep that 0 from being used.
      double value, lo = 0, hi = 0;
      if (IsIntegerType(type)) {
        value = field->AsInteger();
        if (!info.MinValue.empty()) lo = StrToInt(info.MinValue);
        if (!info.MaxValue.empty()) hi = StrToInt(info.MaxValue);
      } else if (IsFloatType(type)) {
        value = field->AsFloat();
        if (!info.MinValue.empty()) lo = StrToFloat(info.MinValue);
        if (!info.MaxValue.empty()) hi = StrToFloat(info.MaxValue);
      } else {
        value = field->AsDateTime();
        if (!info.MinValue.empty()) lo = ToDateTime(type, info.MinValue);
        if (!info.MaxValue.empty()) hi = ToDateTime(type, info.MaxValue);
      }
      if (!info.MinValue.empty() && value < lo) return false;
      if (!info.MaxValue.empty() && value > hi) return false;
      return true;
    } catch (const EConvertError&) {
      return false;  // a bound that is no value of the field's type admits nothing
    }
  }

  bool is_or = false, is_and = false;
  std::string op;
  vcGetFilterOperator(info.FilterValue, dialog_->FieldOperators(), is_or, op, is_and);
  const bool memo = IsMemoOrBlob(field);
  std::string text;
  if (memo) {
    text = field->AsString();
    if (vcIsRichEditField(field, false)) text = RichEditTextToPlainText(text);
    // Only the first FilterMemoSize characters are searched.
    const Integer limit = vcFilterMemoSize();
    // The cut comes after rich text is made plain, so markup does not use up the limit. A negative
    // limit means no cut.
    if (limit >= 0 && text.size() > static_cast<size_t>(limit)) text.resize(static_cast<size_t>(limit));
  } else {
    text = GetFilterFieldText(field);
  }
  if (!cs) text = AnsiUpperCase(text);

  // The result when no token decides: false for OR, which needs one match, and true otherwise,
  // where a single miss rejects.
  const bool start = !is_or;
  int pos = 1;
  // The loop ends when vcGetFilterToken leaves pos at -1, so at least one token is tested and a
  // continue still ends it. With OR and the tokens A and B, an exact test of the text B gives 0,
  // then 1, and returns true.
  while (pos != -1) {
    std::string token = vcGetFilterToken(info.FilterValue, op, pos);
    if (!cs) token = AnsiUpperCase(token);
    int m = IsNullValue(token, text, dialog_->FieldOperators()->NullChar())
                ? 1
                : MatchToken(info.MatchType, memo, type, token, text);
    if (m < 0) continue;
    if (is_or && m == 1) return true;
    if (!is_or && m == 0) return false;
  }
  return start;
}
