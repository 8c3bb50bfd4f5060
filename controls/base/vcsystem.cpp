/*
 * Reads typed dates, times and numbers, and maps caret positions to the parts of a date or time
 * text and back. A Scanner walks the text from left to right, and the checking functions differ
 * mainly in which scans they chain and whether they demand the end of the text afterwards.
 * ScanDate must run before ScanTime on the same Scanner, because the time is read from where the
 * date stopped. The caret functions count separators instead and use the scanner to find where the
 * time begins. Format settings are looked up during the call, so a change takes effect on the next
 * one.
 */
#include "controls/base/vcsystem.h"

#include <vector>

#include "gui/stdctrls.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int kEpoch = 1950;

// A cursor over the text; positions are 0-based offsets.
struct Scanner {
  const std::string& text;
  size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  // Digits (taken while the value is below 1000, so at most 9999), or else a
  // short month name of three characters.
  bool Number(int& value) {
    SkipBlanks();
    if (!AtEnd() && Digit(text[pos])) {
      value = 0;
      int digits = 0;
      // The cap keeps long digit runs from overflowing the int. "12345" stops at 1234 and leaves
      // the 5 for the next step, while leading zeros use up none of the limit because the value
      // stays small.
      while (!AtEnd() && Digit(text[pos]) && (digits == 0 || value < 1000)) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
      }
      return true;
    }
    if (pos + 3 > text.size()) return false;
    const std::string three = text.substr(pos, 3);
    const auto& names = FormatSettings().ShortMonthNames;
    for (int m = 0; m < 12; ++m) {
      if (AnsiSameText(three, names[static_cast<size_t>(m)])) {
        // A month name counts as a plain number, so with day-month-year order and "-" as separator
        // "5-Jan-99" scans as 5, 1 and 99.
        value = m + 1;
        pos += 3;
        return true;
      }
    }
    return false;
  }

  bool Char(char c) {
    SkipBlanks();
    if (AtEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }

  bool Keyword(const std::string& word) {
    // An empty configured AM or PM string would otherwise match anywhere and force the 12-hour
    // rules on a 24-hour time.
    if (word.empty()) return false;
    SkipBlanks();
    if (pos + word.size() > text.size()) return false;
    if (!AnsiSameText(text.substr(pos, word.size()), word)) return false;
    pos += word.size();
    return true;
  }

  bool ScanDate(TDateTime& date) {
    const TFormatSettings& fs = FormatSettings();
    const TvcDateOrder order = vcGetDateOrder(fs.ShortDateFormat);
    int n1 = 0, n2 = 0, n3 = 0;
    if (!Number(n1) || !Char(fs.DateSeparator) || !Number(n2)) return false;
    int year, month, day;
    // A second separator commits the text to three parts: "3/4/" fails rather than falling back to
    // the current year.
    if (Char(fs.DateSeparator)) {
      if (!Number(n3)) return false;
      switch (order) {
        case vcdoMDY: month = n1, day = n2, year = n3; break;
        case vcdoDMY: day = n1, month = n2, year = n3; break;
        default: year = n1, month = n2, day = n3; break;
      }
      // 49 first becomes 1949, which lies before the epoch, and moves on to 2049; 50 becomes 1950
      // and stays. Values from 100 up are taken as they are.
      if (year <= 99) {
        year += kEpoch / 100 * 100;
        if (year < kEpoch) year += 100;
      }
    } else {
      Word y, m, d;
      DecodeDate(Date(), y, m, d);
      year = y;
      // Without a year, year-month-day order also reads the month first, so it shares the branch
      // with month-day-year.
      if (order == vcdoDMY)
        day = n1, month = n2;
      else
        month = n1, day = n2;
    }
    // Taking the blanks after the date lets whole-text checks accept them, and leaves pos on the
    // first character of a time that follows.
    SkipBlanks();
    // This only bounds the numbers; the length of the month is checked in vcDoEncodeDate, where 31
    // April fails.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    return vcDoEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
  }

  bool ScanTime(TDateTime& time) {
    const TFormatSettings& fs = FormatSettings();
    int hour = 0, minute = 0, second = 0;
    if (!Number(hour) || !Char(fs.TimeSeparator) || !Number(minute)) return false;
    if (Char(fs.TimeSeparator) && !Number(second)) return false;
    // -1 means that no AM or PM was found, and the hour is then read on the 24-hour clock.
    int base = -1;
    if (Keyword(fs.TimeAMString) || Keyword("AM"))
      base = 0;
    else if (Keyword(fs.TimePMString) || Keyword("PM"))
      base = 12;
    if (base >= 0) {
      if (hour < 1 || hour > 12) return false;
      // Twelve counts as hour 0 of its half day, so "12:30 AM" gives hour 0 and "12:30 PM" gives 0
      // + 12 = 12. "13:00 PM" has already failed the range check.
      if (hour == 12) hour = 0;
      hour += base;
    }
    SkipBlanks();
    if (hour > 23 || minute > 59 || second > 59) return false;
    return vcDoEncodeTime(static_cast<Word>(hour), static_cast<Word>(minute), static_cast<Word>(second), 0,
                          time);
  }
};

// The fraction of a TDateTime counts as a magnitude even when the day is negative: day -1 at 6:00
// is -1.25, not -0.75, so the time is subtracted there.
TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// The 0-based offset where the time part of Text starts: after the date
// (and the blanks after it), or 0 for a time alone. -1 when a date is
// expected and none scans.
int TimeStart(const std::string& Text, bool TimeOnly) {
  if (TimeOnly) return 0;
  Scanner s{Text};
  TDateTime d;
  if (!s.ScanDate(d)) return -1;
  return static_cast<int>(s.pos);
}

// Offsets of the separators in Text[from, to).
std::vector<int> Separators(const std::string& Text, int from, int to, char sep) {
  std::vector<int> out;
  // The end is exclusive, so a caret standing just before a separator still belongs to the part on
  // its left.
  for (int i = from; i < to && i < static_cast<int>(Text.size()); ++i)
    if (Text[static_cast<size_t>(i)] == sep) out.push_back(i);
  return out;
}

TvcDateTimeSelection TimePart(int CaretPos, const std::string& Text, int start) {
  const auto seps = Separators(Text, start, CaretPos, FormatSettings().TimeSeparator);
  if (seps.empty()) return vcdsHour;
  if (seps.size() == 1) return vcdsMinute;
  // In "10:20:30 AM" the separators are at 2 and 5, so carets 6 to 8 are in the seconds and 9
  // onwards in AM/PM. This counts on seconds of at most two digits.
  if (seps.size() == 2 && CaretPos - (seps[1] + 1) > 2) return vcdsAMPM;
  return vcdsSecond;
}

// Token `index` of Text[from, end) cut at sep: its start and its end.
bool Token(const std::string& Text, int from, int index, char sep, int& start, int& end) {
  const int len = static_cast<int>(Text.size());
  start = from;
  for (int k = 0; k < index; ++k) {
    while (start < len && Text[static_cast<size_t>(start)] != sep) ++start;
    // Fewer separators than index means that the token does not exist. A text ending with a
    // separator does have a last token, which is empty.
    if (start >= len) return false;
    ++start;
  }
  end = start;
  while (end < len && Text[static_cast<size_t>(end)] != sep) ++end;
  return true;
}

int DatePartIndex(TvcDateTimeSelection part, TvcDateOrder order) {
  // Rows follow the ordinals of TvcDateOrder and columns the first three of TvcDateTimeSelection,
  // so reordering either enum breaks the lookup. Part must be a date part, as time parts would
  // index past the row.
  static const int index[3][3] = {
      // day, month, year
      {1, 0, 2},  // month-day-year
      {0, 1, 2},  // day-month-year
      {2, 1, 0},  // year-month-day
  };
  return index[order][part];
}

}  // namespace

TvcDateOrder vcGetDateOrder(const std::string& Format) {
  for (char c : Format) {
    switch (c) {
      case 'd': case 'D': return vcdoDMY;
      case 'm': case 'M': return vcdoMDY;
      case 'y': case 'Y': return vcdoYMD;
      default: break;
    }
  }
  return vcdoMDY;
}

bool vcScanDate(const std::string& Text, TDateTime& Date) {
  Scanner s{Text};
  return s.ScanDate(Date);
}

bool vcStrToDate(const std::string& Text) {
  Scanner s{Text};
  TDateTime d;
  return s.ScanDate(d) && s.AtEnd();
}

bool vcStrToTime(const std::string& Text) {
  Scanner s{Text};
  TDateTime t;
  return s.ScanTime(t) && s.AtEnd();
}

bool vcStrToDateTime(const std::string& Text) {
  Scanner s{Text};
  TDateTime d, t;
  return s.ScanDate(d) && s.ScanTime(t) && s.AtEnd();
}

TDateTime vcStrToDateVal(const std::string& Text) {
  TDateTime d;
  return vcScanDate(Text, d) ? d : 0;
}

TDateTime vcStrToTimeVal(const std::string& Text) {
  Scanner s{Text};
  TDateTime t;
  return s.ScanTime(t) && s.AtEnd() ? t : 0;
}

TDateTime vcStrToDateTimeVal(const std::string& Text) {
  Scanner s{Text};
  TDateTime d, t;
  return s.ScanDate(d) && s.ScanTime(t) && s.AtEnd() ? Combine(d, t) : 0;
}

bool vcStrToInt(const std::string& Text) {
  if (Text.empty()) return true;
  size_t i = Text[0] == '-' && Text.size() >= 2 ? 1 : 0;
  for (; i < Text.size(); ++i)
    if (!Scanner::Digit(Text[i])) return false;
  return true;
}

bool vcStrToFloat(const std::string& Text) {
  if (Text.empty()) return true;
  double v;
  return TextToFloat(Text.substr(0, 63), v, FormatSettings().DecimalSeparator);
}

bool vcDoEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) {
  // Month is tested before MonthDays is called with it, so the order of these conditions matters.
  // On failure Date is left untouched.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > MonthDays(Year, Month)) return false;
  Date = EncodeDate(Year, Month, Day);
  return true;
}

bool vcDoEncodeTime(Word Hour, Word Minute, Word Second, Word MSec, TDateTime& Time) {
  if (Hour >= 24 || Minute >= 60 || Second >= 60 || MSec >= 1000) return false;
  // The result is a fraction of a day: 6:00 is 21600000 of 86400000 milliseconds, or 0.25.
  Time = (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

int vcNextDay(Word Year, Word Month, Word Day) { return Day >= MonthDays(Year, Month) ? 1 : Day + 1; }
int vcPriorDay(Word Year, Word Month, Word Day) { return Day <= 1 ? MonthDays(Year, Month) : Day - 1; }

TvcDateTimeSelection vcGetDateTimeCursorPosition(int CaretPos, const std::string& Text, bool TimeOnly) {
  if (TimeOnly) return TimePart(CaretPos, Text, 0);
  Scanner s{Text};
  TDateTime d;
  if (s.ScanDate(d)) {
    const int end = static_cast<int>(s.pos);
    // In "1/2/2020 10:20" the scan ends at 9, behind the blank, so caret 9 is in the hour, while
    // caret 8 still touches the date and falls through to the separator count below, which gives
    // the year in month-day-year order.
    if (CaretPos >= end ||
        (CaretPos > 0 && CaretPos <= static_cast<int>(Text.size()) && Text[static_cast<size_t>(CaretPos - 1)] == ' '))
      return TimePart(CaretPos, Text, end);
  }
  const TvcDateOrder order = vcGetDateOrder(FormatSettings().ShortDateFormat);
  const size_t token = Separators(Text, 0, CaretPos, FormatSettings().DateSeparator).size();
  // This table is the inverse of the one in DatePartIndex, from token number to part, and the two
  // must be changed together.
  static const TvcDateTimeSelection parts[3][3] = {
      {vcdsMonth, vcdsDay, vcdsYear},
      {vcdsDay, vcdsMonth, vcdsYear},
      {vcdsYear, vcdsMonth, vcdsDay},
  };
  return token < 3 ? parts[order][token] : vcdsDay;
}

TvcDateTimeSelection vcGetTimeCursorPosition(int CaretPos, const std::string& Text) {
  return CaretPos <= 0 ? vcdsHour : TimePart(CaretPos, Text, 0);
}

void vcGetDateTimePartRange(TvcDateTimeSelection Part, const std::string& Text, bool TimeOnly, int& SelStart,
                            int& SelLength) {
  const TFormatSettings& fs = FormatSettings();
  const int len = static_cast<int>(Text.size());
  int start = 0, end = 0;
  SelStart = 0;
  SelLength = 0;
  // Works on start and end by reference, so Token has to fill them first. For the year of
  // "1/2/2020 10:20" the token runs from 4 to 14 and is cut to 4 to 8.
  auto cut_at_blank = [&] {
    for (int i = start; i < end; ++i)
      if (Text[static_cast<size_t>(i)] == ' ') {
        end = i;
        break;
      }
  };
  // Relies on the enum listing day, month and year before the time parts.
  if (Part <= vcdsYear) {
    if (!Token(Text, 0, DatePartIndex(Part, vcGetDateOrder(fs.ShortDateFormat)), fs.DateSeparator, start, end)) {
      // A part that the text does not have yet puts the caret at the end with nothing selected.
      SelStart = len;
      return;
    }
    cut_at_blank();
  } else {
    const int from = TimeStart(Text, TimeOnly);
    if (from < 0) return;  // no date: the caret goes to the start
    // Seconds and AM/PM share the third token and are told apart below by its first blank.
    const int index = Part == vcdsHour ? 0 : Part == vcdsMinute ? 1 : 2;
    if (!Token(Text, from, index, fs.TimeSeparator, start, end)) {
      SelStart = len;
      return;
    }
    if (Part == vcdsSecond) {
      cut_at_blank();
    } else if (Part == vcdsAMPM) {
      int blank = start;
      while (blank < end && Text[static_cast<size_t>(blank)] != ' ') ++blank;
      // In "10:20:30 AM" the token spans 6 to 11 with its blank at 8, so the selection starts at 9
      // and is 2 long. Without a blank it is empty, at the end of the token.
      start = blank < end ? blank + 1 : end;
    }
  }
  SelStart = start;
  SelLength = end - start;
}

void vcSetDateTimeCursorSelection(TvcDateTimeSelection Part, TCustomEdit* Edit, bool TimeOnly) {
  if (Edit == nullptr) return;
  int start, length;
  vcGetDateTimePartRange(Part, Edit->Text(), TimeOnly, start, length);
  Edit->SetSelStart(start);
  Edit->SetSelLength(length);
}

bool vcIsValidValue(TFieldType FieldType, const std::string& Text) {
  switch (FieldType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      return vcStrToInt(Text);
    case ftFloat: case ftCurrency: case ftBCD:
      return vcStrToFloat(Text);
    case ftDate:
      return vcStrToDate(Text);
    case ftTime:
      return vcStrToTime(Text);
    case ftDateTime:
      // A date without a time also passes for a date-time field.
      return vcStrToDateTime(Text) || vcStrToDate(Text);
    default:
      return true;
  }
}

bool vcFieldIsValidValue(const TField* Field, const std::string& Text) {
  return Field != nullptr && vcIsValidValue(Field->DataType(), Text);
}

bool vcFieldIsValidLocateValue(const TField* Field, const std::string& Text) {
  if (Field == nullptr) return false;
  if (Text.empty()) {
    // Needed for the number types, since vcStrToInt and vcStrToFloat accept an empty text. Types
    // not listed go on to the normal check, which passes them.
    switch (Field->DataType()) {
      case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
      case ftDate: case ftTime: case ftDateTime:
        return false;
      default:
        break;
    }
  }
  return vcFieldIsValidValue(Field, Text);
}
