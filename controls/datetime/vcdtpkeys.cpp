#include "controls/datetime/vcdtpkeys.h"

#include <algorithm>
#include <string>

#include "controls/base/vccommon.h"
#include "controls/base/vcsystem.h"
#include "controls/datetime/vcdbdatetimepicker.h"
#include "controls/datetime/vcdtptokens.h"
#include "gui/clipbrd.h"
#include "platform/rtl/sysutils.h"

namespace vcdtp {

namespace {

// The key-to-action table: the keys with an action of their own; digits and
// letters follow it.
struct TKeyActionRow {
  Word key;
  TTokenKeyAction action;
};
constexpr TKeyActionRow kKeyActions[] = {
    {VK_UP, tkaStep},         {VK_DOWN, tkaStep},          {VK_HOME, tkaStep},
    {VK_END, tkaStep},        {VK_LEFT, tkaPreviousToken}, {VK_RIGHT, tkaNextToken},
    {VK_SPACE, tkaNextToken}, {VK_DELETE, tkaErase},       {VK_BACK, tkaErase},
    {VK_F2, tkaRehighlight},
};

}  // namespace

TTokenKeyAction TokenKeyAction(Word key) {
  for (const TKeyActionRow& row : kKeyActions)
    if (row.key == key) return row.action;
  if (key >= '0' && key <= '9') return tkaDigit;
  if ((key >= 'A' && key <= 'Z') || key > 128) return tkaLetter;
  return tkaNone;
}

bool ChangesValue(TTokenKeyAction action) {
  return action == tkaStep || action == tkaErase || action == tkaDigit || action == tkaLetter;
}

// The character a key types with a shift state: the platform's mapping,
// and for the punctuation keys the United States layout's.
char KeyChar(Word vk, TShiftState shift) {
  if (char c = VirtualKeyChar(vk, shift)) return c;
  if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return 0;
  bool up = shift.Contains(ssShift);
  switch (vk) {
    case VK_OEM_PLUS: return up ? '+' : '=';
    case VK_OEM_MINUS: return up ? '_' : '-';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_OEM_2: return up ? '?' : '/';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return up ? ':' : ';';
    case VK_OEM_PERIOD: return up ? '>' : '.';
    case VK_DECIMAL: return '.';
    case VK_OEM_COMMA: return up ? '<' : ',';
    case VK_OEM_7: return up ? '"' : '\'';
    default: return 0;
  }
}

bool IsEditKey(Word key) {
  return key == VK_BACK || key == VK_SPACE || key == VK_DELETE || key == VK_RIGHT || (key >= 48 && key <= 111) ||
         key > 145;
}

}  // namespace vcdtp

// ---- The picker's keys -----------------------------------------------------------

using namespace vcdtp;

// The value split into its parts.
struct TvcDBCustomDateTimePicker::Parts {
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  explicit Parts(TDateTime v) {
    DecodeDate(v, year, month, day);
    DecodeTime(v, hour, minute, second, msec);
  }
};

// One key's edit of the current token (KeyDown): the value's parts as
// edited, the year wider than a part while it is typed, and the token's
// format and place.
struct TvcDBCustomDateTimePicker::TKeyEdit {
  explicit TKeyEdit(TDateTime v) : p(v), year(p.year) {}
  Parts p;
  int year;
  std::string form;
  int start = 0;
  bool was_digit_entry = false;
};

void TvcDBCustomDateTimePicker::SelectToken(int n) {
  token_ = std::max(1, n);
  HighlightToken(value_);
}

bool TvcDBCustomDateTimePicker::ValidNumber(char kind, int number, const std::string& token_format,
                                            Parts& p) const {
  std::string f = GetFormatStr();
  switch (kind) {
    case 'D': {
      if (number < 1 || number > 31) return false;
      Word month = p.month;
      std::string upper;
      for (char c : f) upper += Upper(c);
      size_t d = upper.find('D'), m = upper.find('M');
      if (d != std::string::npos && (m == std::string::npos || d < m) && MonthDays(p.year, month) < number) {
        for (month = 1; month <= 12 && MonthDays(p.year, month) < number; ++month) {}
      }
      if (month > 12 || number > MonthDays(p.year, month)) return false;
      if (!InLimits(EncodeDate(p.year, month, static_cast<Word>(number)))) return false;
      p.month = month;
      return true;
    }
    case 'M': {
      if (number < 1 || number > 12) return false;
      Word day = std::min<Word>(p.day, MonthDays(p.year, static_cast<Word>(number)));
      if (!InLimits(EncodeDate(p.year, static_cast<Word>(number), day))) return false;
      p.day = day;
      return true;
    }
    case 'H': return isAMPM(f) ? number <= 12 : number < 24;
    case 'N':
    case 'S': return number < 60;
    case 'Y': {
      int year = token_format == "yy" ? YearFromTwoDigits(number) : number;
      if (year < 1 || year > 9999) return false;
      Word day = std::min<Word>(p.day, MonthDays(static_cast<Word>(year), p.month));
      return InLimits(EncodeDate(static_cast<Word>(year), p.month, day));
    }
    default: return false;
  }
}

// Puts a typed number into its part. An hour typed on a twelve-hour display
// stays in its half of the day.
static void SetPart(char kind, int number, bool ampm, int& year, Word& month, Word& day, Word& hour, Word& minute,
                    Word& second) {
  switch (kind) {
    case 'D': if (number != 0) day = static_cast<Word>(number); break;
    case 'M': if (number != 0) month = static_cast<Word>(number); break;
    case 'Y': year = number; break;
    case 'H': hour = static_cast<Word>(ampm ? number % 12 + (hour >= 12 ? 12 : 0) : number); break;
    case 'N': minute = static_cast<Word>(number); break;
    case 'S': second = static_cast<Word>(number); break;
    default: break;
  }
}

void TvcDBCustomDateTimePicker::ApplyPartial(char kind, int number, Parts p) {
  int year = p.year;
  if (kind == 'Y' && number < 100) number = YearFromTwoDigits(number);
  SetPart(kind, number, isAMPM(GetFormatStr()), year, p.month, p.day, p.hour, p.minute, p.second);
  if (isTimeOnlyField()) {
    value_ = WholeDays(value_) + EncodeTime(p.hour, p.minute, p.second, p.msec);
    return;
  }
  if (year < 1 || year > 9999 || p.month == 0 || p.day == 0) return;
  TDateTime date;
  if (!TryEncodeDate(static_cast<Word>(year), p.month, p.day, date)) return;
  TDateTime v = date + EncodeTime(p.hour, p.minute, p.second, p.msec);
  if (InLimits(v)) value_ = v;
}

// A digit typed on the current token: the completed number, -1 for a digit
// that cannot stand there, -2 when it waits for more digits.
int TvcDBCustomDateTimePicker::DigitTyped(int digit, const std::string& token_format, Parts& p) {
  char kind = TokenKind(token_format);
  if (kind != 'D' && kind != 'M' && kind != 'H' && kind != 'N' && kind != 'S' && kind != 'Y') return -1;
  if (IsWeekdayToken(token_format) || IsMonthNameToken(token_format)) return -1;
  int start, width;
  std::string text, form;
  GetDatetimeToken(value_, token_, start, text, form, width);
  int caret = SelStart() + SelLength();
  bool pending = digit_entry_;
  std::string shown = Text();
  auto typed = [&](int upto) { return shown.substr(static_cast<size_t>(start), static_cast<size_t>(upto - start)); };
  // Puts the digit into the text in place of `len` characters at `at`, the
  // caret after it, and applies the number typed so far: digit entry goes on.
  auto enter = [&](int at, int len, int typed_number) {
    SetTextKeepModified(shown.substr(0, static_cast<size_t>(at)) + static_cast<char>('0' + digit) +
                        shown.substr(static_cast<size_t>(at + len)));
    SetSelStart(at + 1);
    SetSelLength(0);
    digit_entry_ = true;
    ApplyPartial(kind, typed_number, p);
    return -2;
  };
  if (token_format == "yyyy") {
    if (pending && caret > start && caret < start + 4) {
      std::string digits = typed(caret) + static_cast<char>('0' + digit);
      if (digits.size() < 4) return enter(caret, 0, std::stoi(digits));
      int year = std::stoi(digits);
      if (year == 0) {
        Word y, m, d;
        DecodeDate(entry_value_, y, m, d);
        year = y;
      } else if (!ValidNumber('Y', year, token_format, p)) {
        return -1;
      }
      return year;
    }
    return enter(start, width, digit);
  }
  if (pending && caret == start + 1) {
    int number = (shown[static_cast<size_t>(start)] - '0') * 10 + digit;
    if (!ValidNumber(kind, number == 0 && (kind == 'D' || kind == 'M') ? (kind == 'D' ? p.day : p.month) : number,
                     token_format, p))
      return -1;
    return kind == 'Y' ? YearFromTwoDigits(number) : number;
  }
  bool complete;
  switch (kind) {
    case 'D': complete = digit >= 4; break;
    case 'M': complete = digit >= 2; break;
    case 'H': complete = isAMPM(GetFormatStr()) ? digit >= 2 : digit >= 3; break;
    case 'N':
    case 'S': complete = digit >= 6; break;
    default: complete = false; break;
  }
  if (complete) return ValidNumber(kind, digit, token_format, p) ? digit : -1;
  if (kind == 'Y' && !isvalid2year(digit)) return -1;
  return enter(start, width, digit);
}

void TvcDBCustomDateTimePicker::InDigitEditUpdateRecord() {
  if (IsDroppedDown() || !digit_entry_) return;
  digit_entry_ = false;
  int start, width;
  std::string text, form;
  GetDatetimeToken(value_, token_, start, text, form, width);
  int caret = SelStart() + SelLength();
  std::string shown = Text();
  std::string digits =
      caret > start && static_cast<size_t>(caret) <= shown.size() ? shown.substr(static_cast<size_t>(start), static_cast<size_t>(caret - start)) : "";
  Parts p(value_);
  int year = p.year;
  char kind = TokenKind(form);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int number = std::stoi(digits);
    bool apply = true;
    if (kind == 'Y') {
      if (digits.size() <= 2) number = YearFromTwoDigits(number);
      else if (number == 0) apply = false;
    }
    if (apply) SetPart(kind, number, isAMPM(GetFormatStr()), year, p.month, p.day, p.hour, p.minute, p.second);
  }
  ReEncodeDateTime(static_cast<Word>(year), p.month, p.day, p.hour, p.minute, p.second, p.msec);
  RefreshText();
  HighlightToken(value_);
  SetModifiedState(true);
}

bool TvcDBCustomDateTimePicker::StepKey(Word key, const std::string& tf, Parts& p) {
  char kind = TokenKind(tf);
  bool up = key == VK_UP, down = key == VK_DOWN, home = key == VK_HOME;
  TDateTime min = GetValidMinDate(), max = GetValidMaxDate();
  Word min_y, min_m, min_d, max_y, max_m, max_d;
  DecodeDate(min, min_y, min_m, min_d);
  DecodeDate(max, max_y, max_m, max_d);
  auto clamp_date = [&]() {
    TDateTime d = EncodeDate(p.year, p.month, std::min<Word>(p.day, MonthDays(p.year, p.month)));
    if (WholeDays(d) < WholeDays(min)) d = min;
    if (WholeDays(d) > WholeDays(max)) d = max;
    DecodeDate(d, p.year, p.month, p.day);
  };
  switch (kind) {
    case 'A':
      if (up || down) p.hour = p.hour < 12 ? p.hour + 12 : p.hour - 12;
      else if (home) { if (p.hour >= 12) p.hour -= 12; }
      else if (p.hour < 12) p.hour += 12;
      return true;
    case 'H':
      if (up) p.hour = p.hour >= 23 ? 0 : p.hour + 1;
      else if (down) p.hour = p.hour == 0 ? 23 : p.hour - 1;
      else p.hour = home ? 0 : 23;
      return true;
    case 'N':
      if (up) p.minute = p.minute >= 59 ? 0 : p.minute + 1;
      else if (down) p.minute = p.minute == 0 ? 59 : p.minute - 1;
      else p.minute = home ? 0 : 59;
      return true;
    case 'S':
      if (up) p.second = p.second >= 59 ? 0 : p.second + 1;
      else if (down) p.second = p.second == 0 ? 59 : p.second - 1;
      else p.second = home ? 0 : 59;
      return true;
    default: break;
  }
  if (IsWeekdayToken(tf)) {
    int first, last;
    GetFirstLastDayOfWeek(first, last);
    TDateTime date = EncodeDate(p.year, p.month, p.day);
    int dow = DayOfWeek(date);
    int offset = (dow - first + 7) % 7;  // place in the week
    TDateTime moved;
    if (up || down) {
      int place = (offset + (up ? 1 : 6)) % 7;
      moved = date - offset + place;
    } else {
      moved = home ? date - offset : date - offset + 6;
      if ((home && WholeDays(moved) < WholeDays(min)) || (!home && WholeDays(moved) > WholeDays(max))) return true;
    }
    if (WholeDays(moved) < WholeDays(min)) moved = min;
    if (WholeDays(moved) > WholeDays(max)) moved = max;
    DecodeDate(moved, p.year, p.month, p.day);
    return true;
  }
  if (kind == 'D') {
    Word days = MonthDays(p.year, p.month);
    if (up) p.day = p.day >= days ? 1 : p.day + 1;
    else if (down) p.day = p.day <= 1 ? days : p.day - 1;
    else if (home) p.day = (p.year == min_y && p.month == min_m) ? min_d : 1;
    else p.day = (p.year == max_y && p.month == max_m) ? max_d : days;
    if (up || down) clamp_date();
    return true;
  }
  if (kind == 'M') {
    if (up) p.month = p.month >= 12 ? 1 : p.month + 1;
    else if (down) p.month = p.month <= 1 ? 12 : p.month - 1;
    else if (home) p.month = p.year == min_y ? (p.day < min_d ? min_m + 1 : min_m) : 1;
    else p.month = p.year == max_y ? (p.day > max_d ? max_m - 1 : max_m) : 12;
    p.month = std::clamp<Word>(p.month, 1, 12);
    if (up || down) clamp_date();
    else p.day = std::min<Word>(p.day, MonthDays(p.year, p.month));
    return true;
  }
  if (kind == 'Y') {
    if (up) p.year = std::min<Word>(p.year + 1, 9999);
    else if (down) p.year = std::max<Word>(p.year - 1, 1);
    else if (home) p.year = min_y + ((p.month < min_m || (p.month == min_m && p.day < min_d)) ? 1 : 0);
    else p.year = max_y - ((p.month > max_m || (p.month == max_m && p.day > max_d)) ? 1 : 0);
    p.day = std::min<Word>(p.day, MonthDays(p.year, p.month));
    if (up || down) clamp_date();
    return true;
  }
  return false;
}

bool TvcDBCustomDateTimePicker::LetterKey(char letter, const std::string& tf, Parts& p) {
  const TFormatSettings& fs = FormatSettings();
  char l = Upper(letter);
  if (IsMonthNameToken(tf)) {
    const auto& names = tf == "mmm" ? fs.ShortMonthNames : fs.LongMonthNames;
    // Months after the current one first, then from January on.
    for (int step = 1; step < 12; ++step) {
      int month = (p.month - 1 + step) % 12 + 1;
      const std::string& name = names[static_cast<size_t>(month - 1)];
      if (name.empty() || Upper(name[0]) != l) continue;
      Word day = std::min<Word>(p.day, MonthDays(p.year, static_cast<Word>(month)));
      if (!InLimits(EncodeDate(p.year, static_cast<Word>(month), day))) continue;
      p.month = static_cast<Word>(month);
      p.day = day;
      return true;
    }
    return true;
  }
  if (IsWeekdayToken(tf)) {
    const auto& names = tf == "ddd" ? fs.ShortDayNames : fs.LongDayNames;
    int first, last;
    GetFirstLastDayOfWeek(first, last);
    TDateTime date = EncodeDate(p.year, p.month, p.day);
    int offset = (DayOfWeek(date) - first + 7) % 7;
    TDateTime week_start = date - offset;
    for (int step = 1; step < 7; ++step) {
      int place = (offset + step) % 7;
      TDateTime moved = week_start + place;
      const std::string& name = names[static_cast<size_t>(DayOfWeek(moved) - 1)];
      if (name.empty() || Upper(name[0]) != l || !InLimits(moved)) continue;
      DecodeDate(moved, p.year, p.month, p.day);
      return true;
    }
    return true;
  }
  if (IsAmPmToken(tf)) {
    char am = 'A', pm = 'P';
    if (tf.size() == 4) {
      am = fs.TimeAMString.empty() ? 'A' : Upper(fs.TimeAMString[0]);
      pm = fs.TimePMString.empty() ? 'P' : Upper(fs.TimePMString[0]);
    }
    if (am == pm && l == am) p.hour = p.hour < 12 ? p.hour + 12 : p.hour - 12;
    else if (l == pm && p.hour < 12) p.hour += 12;
    else if (l == am && p.hour >= 12) p.hour -= 12;
    return true;
  }
  return false;
}

bool TvcDBCustomDateTimePicker::DeleteKey() {
  TField* f = GetField();
  bool time_only_display = f && f->DataType() == ftDateTime && isTimeOnlyField();
  if (time_only_display) {
    value_ = WholeDays(value_);
    SetTextKeepModified("");
    token_ = 1;
    cleared_ = true;
    return true;
  }
  if (IsDateOnlyField()) {
    SetDate(0);
    cleared_ = true;
    SetTextKeepModified("");
    token_ = 1;
    return true;
  }
  int start, width;
  std::string text, form;
  GetDatetimeToken(value_, token_, start, text, form, width);
  char kind = TokenKind(form);
  bool time_token = kind == 'H' || kind == 'N' || kind == 'S' || kind == 'A';
  if (IscFormat() && TimeShowing() && time_token) {
    value_ = WholeDays(value_);
    SetTextKeepModified(GetDateTimeDisplayText(value_));
    token_ = GetMaxVisibleToken();
    HighlightToken(value_);
    return true;
  }
  value_ = 0;
  SetTextKeepModified("");
  ShowCaret(this);
  token_ = 1;
  cleared_ = true;
  return true;
}

void TvcDBCustomDateTimePicker::KeyDown(Word& Key, TShiftState Shift) {
  if (GetKeyState(VK_MENU) < 0) Shift.Include(ssAlt);
  HandleDropDownKeys(Key, Shift);
  if (Key == 0) return;
  if (KeyToGrid(Key, Shift)) return;
  TCustomEdit::KeyDown(Key, Shift);
  if (Key == 0) return;
  if (!KeyMayEdit(Key, Shift)) return;
  const bool alt = Shift.Contains(ssAlt);
  StartEmptyValue(Key, alt);
  if (alt) return;
  TranslateKey(Key, Shift);
  const TTokenKeyAction action = TokenKeyAction(Key);
  if (action == tkaNone) return;
  const bool was_digit_entry = digit_entry_;
  if (ChangesValue(action) &&
      !PrepareValueChange(Key, Shift, action == tkaStep, action == tkaDigit || action == tkaLetter))
    return;
  const bool had_time = TimeOfDay(value_) != 0;
  if (action == tkaStep) InDigitEditUpdateRecord();
  TKeyEdit e(value_);
  e.was_digit_entry = was_digit_entry;
  int width;
  std::string text;
  GetDatetimeToken(value_, token_, e.start, text, e.form, width);
  bool reencode = false;
  switch (action) {
    case tkaStep:
      reencode = StepKey(Key, e.form, e.p);
      e.year = e.p.year;
      break;
    case tkaPreviousToken: KeyPreviousToken(); break;
    case tkaNextToken: KeyNextToken(); break;
    case tkaErase: KeyErase(Key, e); break;
    case tkaRehighlight: HighlightToken(value_); break;
    case tkaDigit: reencode = KeyDigit(Key, e); break;
    case tkaLetter: reencode = KeyLetter(Key, e); break;
    case tkaNone: break;
  }
  if (reencode) FinishKeyEdit(e, had_time);
  // The edit window never sees a key the picker handled.
  Key = 0;
}

// Inside a grid: the keys the grid takes, and F2, which starts the picker
// over at its first token. True when the key was handled here.
bool TvcDBCustomDateTimePicker::KeyToGrid(Word& Key, TShiftState Shift) {
  if (!ParentGrid()) return false;
  if (PassKeyToGrid(Key, Shift)) return true;
  if (Key != VK_F2) return false;
  TCustomEdit::KeyDown(Key, Shift);
  if (Key == VK_F2) {
    SetSelLength(0);
    token_ = 1;
    HighlightToken(value_);
    Key = 0;
  }
  return true;
}

// What stops a key before it edits: a picker still waiting for its field, a
// required field's Backspace or Delete, Shift+Right on the first token
// (selects all), a picker that cannot be edited, Ctrl, and Tab in a grid.
// False when the key goes no further.
bool TvcDBCustomDateTimePicker::KeyMayEdit(Word& Key, TShiftState Shift) {
  bool all_selected = SelLength() > 0 && SelLength() >= GetTextLen();
  if (Key == VK_BACK && !all_selected) Key = VK_LEFT;
  if (Waiting()) return false;
  TField* field = GetField();
  if (field && field->Required() && (Key == VK_BACK || Key == VK_DELETE)) {
    int start, width;
    std::string text, form;
    GetDatetimeToken(value_, token_, start, text, form, width);
    char kind = TokenKind(form);
    bool time_token = kind == 'H' || kind == 'N' || kind == 'S' || kind == 'A';
    if (!(IscFormat() && TimeShowing() && !all_selected && time_token)) Key = 0;
  }
  if (token_ == 1 && Key == VK_RIGHT && Shift.Contains(ssShift)) {
    SelectAll();
    Key = 0;
  }
  SetReadOnly(!CanEdit());
  if (!CanEdit()) Key = 0;
  return !(Key == 0 || Shift.Contains(ssCtrl) || (Key == VK_TAB && ParentGrid()));
}

// The first key on an empty value gives it a starting point.
void TvcDBCustomDateTimePicker::StartEmptyValue(Word Key, bool alt) {
  // The record goes into edit mode before a key changes the value: entering
  // it reloads the field into the picker.
  if (!alt && GetField() && !IsDroppedDown() &&
      (IsEditKey(Key) || Key == VK_UP || Key == VK_DOWN || Key == VK_HOME || Key == VK_END))
    EnableEdit();
  if (IsDroppedDown() || !IsEditKey(Key) || alt) return;
  bool empty = IsDateOnlyField() ? WholeDays(value_) == 0
               : isTimeOnlyField() ? TimeOfDay(value_) == 0 && Text().empty()
                                   : value_ == 0;
  if (!empty) return;
  TDateTime start;
  if (isTimeOnlyField()) {
    start = (Key >= '0' && Key <= '9') || (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) ? 0 : TimeOfDay(Now());
  } else {
    start = ::Date();
    if (min_date_ != 0 && start < WholeDays(min_date_)) start = WholeDays(min_date_);
    if (max_date_ != 0 && start > WholeDays(max_date_)) start = WholeDays(max_date_);
  }
  EnableEdit();
  value_ = start;
  cleared_ = false;
  SetTextValue(GetDateTimeDisplayText(start));
  SetModifiedState(true);
  token_ = 1;
  HighlightToken(value_);
}

// Keys that stand for others: "+" and "=" step up, "-" down, keypad digits
// are digits, and a separator moves on to the next token (when typing does
// not move on by itself, or while digits are being typed).
void TvcDBCustomDateTimePicker::TranslateKey(Word& Key, TShiftState Shift) {
  char ch = KeyChar(Key, Shift);
  if (ch == '+' || ch == '=') Key = VK_UP;
  else if (ch == '-') Key = VK_DOWN;
  if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) Key = static_cast<Word>('0' + (Key - VK_NUMPAD0));
  const TFormatSettings& fs = FormatSettings();
  ch = KeyChar(Key, Shift);
  if ((!auto_advance_ || digit_entry_) && ch != 0 && (ch == fs.DateSeparator || ch == fs.TimeSeparator))
    Key = VK_RIGHT;
}

// Before a key changes the value: Shift+Home and Shift+End select all, Delete
// waits while digits are typed, a typed key ends digit entry, and a step on
// no date starts from today. False when the key goes no further.
bool TvcDBCustomDateTimePicker::PrepareValueChange(Word& Key, TShiftState Shift, bool step, bool typed) {
  cleared_ = false;
  if ((Key == VK_HOME || Key == VK_END) && Shift.Contains(ssShift)) {
    SelectAll();
    Key = 0;
    return false;
  }
  if (Key == VK_DELETE && digit_entry_) {
    Key = 0;
    return false;
  }
  if (typed) digit_entry_ = false;
  // (A time-only picker's 0 is midnight: it stays a time.)
  if (value_ == 0 && !isTimeOnlyField() && step) {
    value_ = ::Date();
    SetTextKeepModified(GetDateTimeDisplayText(value_));
  }
  return true;
}

void TvcDBCustomDateTimePicker::KeyPreviousToken() {
  InDigitEditUpdateRecord();
  token_ = std::clamp(token_ - 1, 1, std::max(1, GetMaxVisibleToken()));
  HighlightToken(value_);
}

// On to the next token; in "c" format with the time hidden, the value gets a
// time of day first so that the time's tokens show.
void TvcDBCustomDateTimePicker::KeyNextToken() {
  if (token_ < GetMaxTokens(GetFormatStr())) {
    InDigitEditUpdateRecord();
    if (IscFormat() && !TimeShowing()) {
      value_ = WholeDays(value_) == 0 ? ::Date() : WholeDays(value_) + TimeOfDay(Now());
      SetTextKeepModified(GetDateTimeDisplayText(value_));
      SetModifiedState(true);
    }
    token_ = std::min(token_ + 1, std::max(1, GetMaxVisibleToken()));
    HighlightToken(value_);
  } else {
    InDigitEditUpdateRecord();
    HighlightToken(value_);
  }
}

// Delete or Backspace: clears the value (or its time); while digits are
// typed, Backspace takes the last one back.
void TvcDBCustomDateTimePicker::KeyErase(Word Key, const TKeyEdit& e) {
  if (!e.was_digit_entry) {
    DeleteKey();
    SetModifiedState(true);
  } else if (Key == VK_BACK) {
    int caret = SelStart();
    if (caret > e.start) {
      std::string t = Text();
      t.erase(static_cast<size_t>(caret - 1), 1);
      SetTextKeepModified(t);
      SetSelStart(caret - 1);
      digit_entry_ = caret - 1 > e.start;
    }
  }
}

// A digit on the current token: a completed number goes into its part (and,
// with auto-advance, the next token becomes current); a digit that waits for
// more starts or goes on with digit entry; one that cannot stand there beeps.
// True when the value is to be encoded again.
bool TvcDBCustomDateTimePicker::KeyDigit(Word Key, TKeyEdit& e) {
  digit_entry_ = e.was_digit_entry;
  int number = DigitTyped(Key - '0', e.form, e.p);
  if (number == -1) {
    vcBeep();
    return false;
  }
  if (number == -2) {
    SetModifiedState(true);
    return false;
  }
  digit_entry_ = false;
  char kind = TokenKind(e.form);
  SetPart(kind, number, isAMPM(GetFormatStr()), e.year, e.p.month, e.p.day, e.p.hour, e.p.minute, e.p.second);
  if (auto_advance_ && token_ < GetMaxVisibleToken()) {
    ReEncodeDateTime(static_cast<Word>(e.year), e.p.month, e.p.day, e.p.hour, e.p.minute, e.p.second, e.p.msec);
    ++token_;
    HighlightToken(value_);
  }
  return true;
}

// A letter on a month name, a day name or am/pm; any other token drops it.
// True when the value is to be encoded again.
bool TvcDBCustomDateTimePicker::KeyLetter(Word Key, TKeyEdit& e) {
  if (!LetterKey(static_cast<char>(Key), e.form, e.p)) {
    digit_entry_ = e.was_digit_entry;
    return false;
  }
  e.year = e.p.year;
  return true;
}

// The edited parts back into the value; in "c" format a time stepped back to
// midnight disappears from the text and the last visible token becomes
// current.
void TvcDBCustomDateTimePicker::FinishKeyEdit(TKeyEdit& e, bool had_time) {
  ReEncodeDateTime(static_cast<Word>(std::clamp(e.year, 1, 9999)), e.p.month, e.p.day, e.p.hour, e.p.minute,
                   e.p.second, e.p.msec);
  if (isDateTimeField() && IscFormat() && had_time && TimeOfDay(value_) == 0) {
    SetTextKeepModified(GetDateTimeDisplayText(value_));
    token_ = GetMaxVisibleToken();
  }
  HighlightToken(value_);
  SetModifiedState(true);
}

void TvcDBCustomDateTimePicker::KeyPress(char& Key) {
  auto k = static_cast<unsigned char>(Key);
  if ((k >= 32 || k == 8) && !CanEdit()) {
    Key = 0;
    return;
  }
  TCustomEdit::KeyPress(Key);
  k = static_cast<unsigned char>(Key);
  if (k == 0) return;
  if (k == ' ' && Text().empty() && !Waiting()) {
    EnableEdit();
    value_ = Now();
    cleared_ = false;
    SetTextValue(GetDateTimeDisplayText(value_));
    SetModifiedState(true);
    HighlightToken(value_);
    Key = 0;
    return;
  }
  if (TField* f = GetField(); f && k >= 32 && !f->IsValidChar(Key)) {
    vcBeep();
    Key = 0;
    return;
  }
  if (k == 8 || k == 24 || k == 22 || (k >= 32) || ((k == 9 || k == 13) && ParentGrid())) {
    Key = 0;
    return;
  }
  if (k == 13) {
    InDigitEditUpdateRecord();
    HighlightToken(value_);
  }
  if (k == 27) {
    if (esc_closed_) {
      esc_closed_ = false;
      if (Text().empty()) ShowCaret(this);
    } else {
      Reset();
      SetTextKeepModified(GetDateTimeStoredText(value_));
      digit_entry_ = false;
      HighlightToken(value_);
      if (Text().empty()) ShowCaret(this);
      else cleared_ = false;
      if (TWinControl* grid = ParentGrid()) grid->SetFocus();
      else SelectAll();
    }
    Key = 0;
    return;
  }
  if (k == 13) Key = 0;
}

void TvcDBCustomDateTimePicker::Change() {
  TCustomEdit::Change();
  if (GetField() && Modified()) link_->SetModified();
  if (Text().empty()) {
    if (!isTimeOnlyField()) value_ = TimeOfDay(value_);
    else value_ = WholeDays(value_);
  }
}

void TvcDBCustomDateTimePicker::WMCut(TMessage& m) {
  EnableEdit();
  TCustomEdit::WMCopy(m);
  if (CanEdit()) {
    value_ = 0;
    SetTextValue("");
    ShowCaret(this);
    token_ = 1;
    cleared_ = true;
    SetModifiedState(true);
  }
}

void TvcDBCustomDateTimePicker::WMPaste(TMessage&) {
  if (!CanEdit()) return;
  EnableEdit();
  std::string s = Clipboard()->AsText();
  if (!isTimeOnlyField()) {
    TDateTime v = vcStrToDateTimeVal(s);
    if (WholeDays(v) == 0) v = vcStrToDateVal(s);
    if (WholeDays(v) != 0 && InLimits(v)) {
      value_ = v;
      cleared_ = false;
    }
  } else if (TDateTime v = vcStrToTimeVal(s); v != 0) {
    value_ = WholeDays(value_) + TimeOfDay(v);
    cleared_ = false;
  }
  SetModified(true);
  RefreshText();
  HighlightToken(value_);
  SetModifiedState(true);
}

