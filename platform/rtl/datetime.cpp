/*
 * Converts between calendar fields, text and TDateTime, a count of days whose fraction is the time
 * of day. Before day zero the fraction still counts forward within the day, so it is subtracted
 * from the negative day number. Decoding goes through DateTimeToTimeStamp, which rounds to
 * milliseconds, and the date then goes through day-number arithmetic. The formatter decodes a
 * value once and walks the format string, while parsing moves a Scanner over the input in the
 * order the settings give. The current time comes from a replaceable clock function guarded by a
 * mutex, and it also supplies years missing from typed dates.
 */
#include "platform/rtl/datetime.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

// The row is chosen by IsLeapYear, the column by month minus one.
constexpr Word kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 0001-01-01 (day 1) for a valid date.
Integer DayNumber(int year, int month, int day) {
  // The caller must have checked the date: the month indexes kDays without a test here.
  Integer days = day;
  for (int m = 1; m < month; ++m) days += kDays[IsLeapYear(static_cast<Word>(year))][m - 1];
  int y = year - 1;
  // Whole years before this one, plus their leap days. For 2000-03-01, y is 1999: 729635 + 499 -
  // 19 + 4 = 730119, and with the 61 days counted above the result is 730180.
  days += y * 365 + y / 4 - y / 100 + y / 400;
  return days;
}

// The inverse of DayNumber. Numbers outside years 1 to 9999 give 0, 0, 0, which callers use as the
// sign of no date.
void DayNumberToDate(Integer day_number, Word& year, Word& month, Word& day) {
  if (day_number <= 0 || day_number > DayNumber(9999, 12, 31)) {
    year = month = day = 0;
    return;
  }
  int t = day_number - 1;  // days since 0001-01-01
  int y = 1;
  int n400 = t / 146097;
  t %= 146097;
  y += n400 * 400;
  int n100 = t / 36524;
  // The last day of a 400-year cycle divides out to a fifth century, so it is held in the fourth.
  // For 2000-12-31, t is 146096 within the cycle and 146096 / 36524 is 4; taking 3 leaves 36524
  // days, which then lead to the year 2000.
  if (n100 == 4) n100 = 3;
  t -= n100 * 36524;
  y += n100 * 100;
  int n4 = t / 1461;
  t %= 1461;
  y += n4 * 4;
  int n1 = t / 365;
  // The same for the leap day that ends a 4-year cycle: 1460 / 365 is 4, but the day belongs to
  // the fourth year, with 365 days already passed.
  if (n1 == 4) n1 = 3;
  t -= n1 * 365;
  y += n1;
  bool leap = IsLeapYear(static_cast<Word>(y));
  int m = 0;
  while (t >= kDays[leap][m]) t -= kDays[leap][m++];
  year = static_cast<Word>(y);
  month = static_cast<Word>(m + 1);
  day = static_cast<Word>(t + 1);
}

// A local static is built on first use, so the clock also works while other globals are being
// initialised.
std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

// Hold ClockMutex while reading or replacing the function. An empty one means the system clock.
std::function<TDateTime()>& ClockFunction() {
  static std::function<TDateTime()> f;
  return f;
}

TDateTime SystemNow() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local;
  localtime_r(&secs, &local);
  TDateTime date = EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                              static_cast<Word>(local.tm_mday));
  // The system may report second 60 for a leap second, which EncodeTime would refuse, so it counts
  // as 59. Microseconds are cut, not rounded, so the milliseconds cannot reach 1000.
  TDateTime time = EncodeTime(static_cast<Word>(local.tm_hour), static_cast<Word>(local.tm_min),
                              static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec),
                              static_cast<Word>(tv.tv_usec / 1000));
  return date + time;
}

}  // namespace

// ---- Calendar arithmetic ---------------------------------------------------------

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word MonthDays(Word year, Word month) {
  // Returns 0 for a month that does not exist instead of reading outside the table.
  if (month < 1 || month > 12) return 0;
  return kDays[IsLeapYear(year)][month - 1];
}

// On failure date is left as it was. DateDelta moves the count from day 1 of year 1 to the day
// zero of TDateTime.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > MonthDays(year, month)) return false;
  date = static_cast<TDateTime>(DayNumber(year, month, day) - DateDelta);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // The result is a fraction of a day: 18:00 gives 0.75.
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
  // Tested first because DateTimeToTimeStamp raises for values that are not finite or far too
  // large, while decoding answers with zeros. The bound is coarse; DayNumberToDate checks the
  // exact range.
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) {
    year = month = day = 0;
    return;
  }
  DayNumberToDate(DateTimeToTimeStamp(date).Date, year, month, day);
}

void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
  // Values that DecodeDate turns away at its first test read as midnight here.
  Integer ms = std::isfinite(time) && std::fabs(time) <= 3.0e6 ? DateTimeToTimeStamp(time).Time : 0;
  hour = static_cast<Word>(ms / 3600000);
  min = static_cast<Word>(ms / 60000 % 60);
  sec = static_cast<Word>(ms / 1000 % 60);
  msec = static_cast<Word>(ms % 1000);
}

// 1 is Sunday and 7 is Saturday. Day number 1, 0001-01-01, was a Monday: 1 % 7 + 1 is 2. Unlike
// the decoding functions this has no guard, so a value that is not finite raises EInvalidOp.
int DayOfWeek(TDateTime date) {
  int day = DateTimeToTimeStamp(date).Date % 7;
  // The remainder of a negative day number is negative in C++, so it is moved up into 0 to 6.
  return (day < 0 ? day + 7 : day) + 1;
}

TDateTime IncMonth(TDateTime date, int months) {
  Word y, m, d;
  DecodeDate(date, y, m, d);
  // A value without a calendar date comes back unchanged.
  if (y == 0) return date;
  // Months are counted from year 0, in 64 bits so that a huge step cannot overflow. 2023-01-31
  // plus one month is 24276 + 0 + 1 = 24277, which splits into year 2023 and month 2.
  const Int64 total = Int64{y} * 12 + (m - 1) + months;
  if (total < 12 || total >= 10000 * 12) throw EConvertError("Invalid argument to date encode");
  const int ny = static_cast<int>(total / 12), nm = static_cast<int>(total % 12) + 1;
  // The day is cut to the length of the new month, so that example ends on 2023-02-28. Stepping
  // back again gives January 28, not 31.
  Word nd = std::min<Word>(d, MonthDays(static_cast<Word>(ny), static_cast<Word>(nm)));
  TDateTime result = EncodeDate(static_cast<Word>(ny), static_cast<Word>(nm), nd);
  double time = std::fabs(Frac(date));
  // The sign follows the new date, not the old one, so the time of day survives a step across day
  // zero.
  return result >= 0 ? result + time : result - time;
}

// ---- Time stamps ---------------------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Day numbers are 32-bit; anything beyond (or not a number) is no date.
  if (!std::isfinite(value) || std::fabs(value) >= 2147483647.0 - DateDelta)
    throw EInvalidOp("Invalid floating point operation");
  // Rounding comes before the split into day and time. A positive value a hair below midnight thus
  // becomes the next day at 0:00, and DecodeDate and DecodeTime agree on it.
  double ms = std::round(std::fabs(value) * MSecsPerDay);
  Int64 total = static_cast<Int64>(ms);
  Int64 days = total / MSecsPerDay;
  TTimeStamp stamp;
  stamp.Time = static_cast<Integer>(total % MSecsPerDay);
  // The split was made on the magnitude, so only the day takes the sign: -1.25 is day -1 at 06:00,
  // not day -2 at 18:00.
  stamp.Date = static_cast<Integer>((value < 0 ? -days : days) + DateDelta);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  double days = static_cast<double>(stamp.Date) - DateDelta;
  double time = static_cast<double>(stamp.Time) / MSecsPerDay;
  // Mirrors the sign rule of DateTimeToTimeStamp.
  return days >= 0 ? days + time : days - time;
}

Comp TimeStampToMSecs(const TTimeStamp& stamp) {
  // Widened before multiplying, since the milliseconds of a present-day date do not fit in 32
  // bits.
  return static_cast<Comp>(stamp.Date) * MSecsPerDay + stamp.Time;
}

// Undoes TimeStampToMSecs for counts of zero or more.
TTimeStamp MSecsToTimeStamp(Comp msecs) {
  TTimeStamp stamp;
  stamp.Date = static_cast<Integer>(msecs / MSecsPerDay);
  stamp.Time = static_cast<Integer>(msecs % MSecsPerDay);
  return stamp;
}

// ---- The clock --------------------------------------------------------------------------

TDateTime Now() {
  // The function is copied under the lock and called after its release, so a replacement clock may
  // itself call Now or SetNowFunction without a deadlock.
  std::function<TDateTime()> f;
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    f = ClockFunction();
  }
  return f ? f() : SystemNow();
}

// Date and Time each read the clock anew. Code that needs both parts of one moment should call Now
// once and split it, or midnight may fall between the two calls.
TDateTime Date() { return std::floor(Now()); }

TDateTime Time() { return Frac(Now()); }

// Passing an empty function brings the system clock back.
void SetNowFunction(std::function<TDateTime()> now) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  ClockFunction() = std::move(now);
}

// ---- Formatting -------------------------------------------------------------------------

namespace {

std::string Pad2(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// Writes one value by a format string. It keeps a reference to the settings, so they must live as
// long as the formatter.
class DateTimeFormatter {
 public:
  DateTimeFormatter(TDateTime value, const TFormatSettings& fs) : value_(value), fs_(fs) {
    DecodeDate(value, year_, month_, day_);
    DecodeTime(value, hour_, min_, sec_, msec_);
    // A value without a date skips DayOfWeek, which could raise, and takes 1 so that the day name
    // lookups stay in range.
    day_of_week_ = day_ == 0 ? 1 : DayOfWeek(value);
  }

  void Append(std::string_view format, int depth) {
    // The formats in the settings are expanded by calling Append again, and they may name each
    // other or themselves. The limit ends such a circle.
    if (depth > 2) return;
    char last = 0;  // the previous specifier letter, for m-after-h
    size_t i = 0;
    const size_t n = format.size();
    auto count_of = [&](char lower) {
      // Counts the run of one letter from i in either case, so "Mm" counts as two.
      size_t k = i;
      while (k < n && (format[k] | 0x20) == lower) ++k;
      return static_cast<int>(k - i);
    };
    while (i < n) {
      char c = format[i];
      char lc = static_cast<char>(c | 0x20);
      if (c == '"' || c == '\'') {
        size_t close = format.find(c, i + 1);
        // An unclosed quote takes the rest of the format as literal text.
        size_t end = close == std::string_view::npos ? n : close;
        out_.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      if (c == '/') {
        out_ += fs_.DateSeparator;
        ++i;
        continue;
      }
      if (c == ':') {
        out_ += fs_.TimeSeparator;
        ++i;
        continue;
      }
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        out_ += c;
        ++i;
        continue;
      }
      if (lc == 'a') {
        // The first two forms print am/pm or a/p in the case of the format; "ampm" prints the
        // strings of the settings. Any other "a" is copied as it stands.
        if (StartsWithNoCase(format, i, "am/pm")) {
          out_ += AmPm(format.substr(i, 5), "am", "pm", hour_ < 12);
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          out_ += AmPm(format.substr(i, 3), "a", "p", hour_ < 12);
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
          i += 4;
        } else {
          out_ += c;
          ++i;
        }
        last = 0;
        continue;
      }
      // The cases below may lower count, which is also how far i moves. Surplus letters then start
      // a group of their own: "hhh" at nine o'clock gives "09" and then "9".
      int count = count_of(lc);
      switch (lc) {
        case 'y':
          out_ += count <= 2 ? Pad2(year_ % 100) : Year4();
          break;
        case 'm':
          // One or two m's right after an hour mean minutes. Separators and quoted text leave last
          // alone, so "hh:mm" prints minutes, while "mm" in "mm/dd" prints the month.
          if (last == 'h' && count <= 2) {
            out_ += count == 1 ? std::to_string(min_) : Pad2(min_);
          } else if (count > 4) {
            count = 4;
            out_ += MonthName(true);
          } else {
            out_ += count == 1   ? std::to_string(month_)
                    : count == 2 ? Pad2(month_)
                    : count == 3 ? MonthName(false)
                                 : MonthName(true);
          }
          break;
        case 'd':
          if (count >= 6) {
            count = 6;
            Append(fs_.LongDateFormat, depth + 1);
          } else if (count == 5) {
            Append(fs_.ShortDateFormat, depth + 1);
          } else if (count == 4) {
            out_ += fs_.LongDayNames[static_cast<size_t>(day_of_week_ - 1)];
          } else if (count == 3) {
            out_ += fs_.ShortDayNames[static_cast<size_t>(day_of_week_ - 1)];
          } else {
            out_ += count == 1 ? std::to_string(day_) : Pad2(day_);
          }
          break;
        case 'h': {
          if (count > 2) count = 2;
          int h = hour_;
          // The whole format is searched, because the am/pm mark usually comes after the hour.
          // Hours 0 and 12 both print as 12, and 13 prints as 1. A nested format is judged by its
          // own text only.
          if (TwelveHour(format)) {
            h %= 12;
            if (h == 0) h = 12;
          }
          out_ += count == 1 ? std::to_string(h) : Pad2(h);
          break;
        }
        case 'n':
          if (count > 2) count = 2;
          out_ += count == 1 ? std::to_string(min_) : Pad2(min_);
          break;
        case 's':
          if (count > 2) count = 2;
          out_ += count == 1 ? std::to_string(sec_) : Pad2(sec_);
          break;
        case 'z':
          if (count >= 3) {
            count = 3;
            std::string ms = std::to_string(msec_);
            // msec_ is at most 999, so the padding length cannot go below zero: 7 prints as "007".
            out_ += std::string(3 - ms.size(), '0') + ms;
          } else {
            count = 1;
            out_ += std::to_string(msec_);
          }
          break;
        case 't':
          if (count >= 2) {
            count = 2;
            Append(fs_.LongTimeFormat, depth + 1);
          } else {
            Append(fs_.ShortTimeFormat, depth + 1);
          }
          break;
        case 'c':
          count = 1;
          Append(fs_.ShortDateFormat, depth + 1);
          // The time is left out at exactly midnight, so a plain date prints without "00:00:00".
          if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, depth + 1);
          }
          break;
        default:
          out_.append(format.substr(i, static_cast<size_t>(count)));
          break;
      }
      last = lc;
      i += static_cast<size_t>(count);
    }
  }

  const std::string& Result() const { return out_; }

 private:
  // Only s is folded, so word must be given in lower case.
  static bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if ((s[at + k] | 0x20) != word[k] && s[at + k] != word[k]) return false;
    return true;
  }

  // "am/pm" in the case its letters are written in.
  static std::string AmPm(std::string_view spec, const char* am, const char* pm, bool morning) {
    std::string word = morning ? am : pm;
    // Each half has its own case: "AM/pm" prints "AM" in the morning and "pm" in the afternoon.
    char first = spec[morning ? 0 : spec.find('/') + 1];
    bool upper = first >= 'A' && first <= 'Z';
    return upper ? UpperCase(word) : word;
  }

  // True when the format holds an am/pm letter group (before or after the hour).
  static bool TwelveHour(std::string_view format) {
    // Quoted text is skipped, so an "a/p" inside a literal does not switch the hours to twelve.
    char quote = 0;
    for (size_t k = 0; k < format.size(); ++k) {
      char c = format[k];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if ((c | 0x20) == 'a' &&
                 (StartsWithNoCase(format, k, "am/pm") || StartsWithNoCase(format, k, "a/p") ||
                  StartsWithNoCase(format, k, "ampm"))) {
        return true;
      }
    }
    return false;
  }

  std::string Year4() const {
    std::string y = std::to_string(year_);
    return std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
  }

  std::string MonthName(bool long_name) const {
    // The month is 0 when the value had no date; the name is then empty.
    if (month_ < 1 || month_ > 12) return {};
    return long_name ? fs_.LongMonthNames[month_ - 1u] : fs_.ShortMonthNames[month_ - 1u];
  }

  TDateTime value_;
  const TFormatSettings& fs_;
  Word year_, month_, day_, hour_, min_, sec_, msec_;
  int day_of_week_;
  std::string out_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  DateTimeFormatter f(value, settings);
  // An empty format means "c": the short date, with the long time when there is one.
  f.Append(format.empty() ? std::string_view("c") : format, 0);
  return f.Result();
}
std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

// "ddddd" stands for the settings' short date format and "tt" for the long time format.
std::string DateToStr(TDateTime date, const TFormatSettings& s) { return FormatDateTime("ddddd", date, s); }
std::string DateToStr(TDateTime date) { return DateToStr(date, FormatSettings()); }
std::string TimeToStr(TDateTime time, const TFormatSettings& s) { return FormatDateTime("tt", time, s); }
std::string TimeToStr(TDateTime time) { return TimeToStr(time, FormatSettings()); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& s) { return FormatDateTime("c", value, s); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

// ---- Parsing -------------------------------------------------------------------------------

namespace {

// A cursor over the input. Its methods skip blanks first. Char, Text and Word otherwise keep the
// position when they do not match, but Number may fail after consuming digits, so a caller that
// wants to try something else must save pos.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  void SkipBlanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= s.size();
  }
  // A number of at most 4 digits (9 for milliseconds); digits counts what was read.
  bool Number(int& value, int& digits, int max_digits = 4) {
    SkipBlanks();
    size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < static_cast<size_t>(max_digits))
      value = value * 10 + (s[pos++] - '0');
    digits = static_cast<int>(pos - start);
    // A longer number is refused as a whole, not split: "20261" is no year followed by a 1.
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') return false;  // too many digits
    return digits > 0;
  }
  bool Char(char c) {
    SkipBlanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Text as written, letters in either case; blanks in it match any run of blanks.
  bool Text(std::string_view text) {
    SkipBlanks();
    // Matches on a copy of the position, so a partial match consumes nothing.
    size_t p = pos;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == ' ') {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        continue;
      }
      if (p >= s.size() || AnsiUpperChar(s[p]) != AnsiUpperChar(text[k])) return false;
      ++p;
    }
    pos = p;
    return true;
  }
  bool Word(const std::string& word) {
    SkipBlanks();
    // An empty word never matches; otherwise an empty AM string in the settings would mark every
    // time as morning.
    if (word.empty() || s.size() - pos < word.size()) return false;
    if (AnsiCompareText(s.substr(pos, word.size()), word) != 0) return false;
    pos += word.size();
    return true;
  }
};

enum class Order { MDY, DMY, YMD };

// The first d, m or y decides: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd" gives YMD. A format with
// none of them counts as MDY.
Order DateOrder(const std::string& short_date_format) {
  for (char c : short_date_format) {
    char lc = static_cast<char>(c | 0x20);
    if (lc == 'd') return Order::DMY;
    if (lc == 'm') return Order::MDY;
    if (lc == 'y') return Order::YMD;
  }
  return Order::MDY;
}

int CompleteYear(int year, const TFormatSettings& fs) {
  Word current_year, m, d;
  if (fs.TwoDigitYearEpoch > 0) {
    int epoch = fs.TwoDigitYearEpoch;
    // Puts the year in the hundred years that start at the epoch. With 1950, 50 gives 1950, but 49
    // gives 1949, which lies before the epoch and becomes 2049.
    int candidate = epoch / 100 * 100 + year;
    if (candidate < epoch) candidate += 100;
    return candidate;
  }
  // Without an epoch the current century is used, even when that puts the date in the future.
  DecodeDate(Now(), current_year, m, d);
  return current_year / 100 * 100 + year;
}

// What the short date format prints after its last day, month or year
// ("." in "d. m. yyyy.", a word in quotes), without the blanks around it.
std::string ShortDateSuffix(const TFormatSettings& fs) {
  const std::string& format = fs.ShortDateFormat;
  // Position just past the last date letter outside quotes; 0 means the format has none.
  size_t end = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c | 0x20) == 'd' || (c | 0x20) == 'm' || (c | 0x20) == 'y') {
      end = i + 1;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      return {};  // other letters after the date: nothing to follow
    }
  }
  if (end == 0) return {};
  return Trim(FormatDateTime(std::string_view(format).substr(end), 0, fs));
}

bool ScanDate(Scanner& sc, TDateTime& date, const TFormatSettings& fs) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  bool three = false;
  // A separator with no number after it may be the closing one, as in "31. 12.", so it is given
  // back for the suffix to match.
  size_t save = sc.pos;
  if (sc.Char(fs.DateSeparator) && sc.Number(n3, l3)) three = true;
  else sc.pos = save;
  // The date may end as the format ends it, with the separator or words
  // that close it ("31. 12. 2026." for "d. m. yyyy.").
  std::string suffix = ShortDateSuffix(fs);
  // The suffix is optional, so a failed match is no error.
  if (!suffix.empty()) sc.Text(suffix);
  int y, m, d, year_digits;
  Order order = DateOrder(fs.ShortDateFormat);
  if (!three) {
    // A date of two numbers gets the current year from Now, so a replaced clock applies here too.
    // Year-first order then reads month and day.
    Word cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    y = cy;
    year_digits = 4;
    if (order == Order::DMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  } else {
    switch (order) {
      case Order::MDY: m = n1, d = n2, y = n3, year_digits = l3; break;
      case Order::DMY: d = n1, m = n2, y = n3, year_digits = l3; break;
      default: y = n1, m = n2, d = n3, year_digits = l1; break;
    }
    // Goes by the digits typed, not by the value: "26" is completed to a full year, while "0026"
    // stays year 26.
    if (year_digits <= 2) y = CompleteYear(y, fs);
  }
  // The scanned numbers have at most four digits, so they fit in a Word without wrapping. Days
  // such as February 30 are refused here.
  return TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date);
}

bool ScanAmPm(Scanner& sc, int& which, const TFormatSettings& fs) {
  // The settings' own string is tried first, but plain AM and PM are accepted under any settings.
  // Without a match, which is left alone.
  if (sc.Word(fs.TimeAMString) || sc.Word("AM")) {
    which = 0;
    return true;
  }
  if (sc.Word(fs.TimePMString) || sc.Word("PM")) {
    which = 1;
    return true;
  }
  return false;
}

bool ScanTime(Scanner& sc, TDateTime& time, const TFormatSettings& fs) {
  // -1 means no mark. It may stand before the hour or after the time, and the second place is
  // tried only when the first had none.
  int ampm = -1;
  ScanAmPm(sc, ampm, fs);
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!sc.Number(hour, digits)) return false;
  // Later parts are optional but must come in order, so "9" alone is nine o'clock, and a separator
  // without a number after it fails.
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, digits)) return false;
      if (sc.Char(fs.DecimalSeparator)) {
        // The digits are a count of milliseconds, not a decimal fraction: "1.5" after the minutes
        // is one second and 5 ms.
        if (!sc.Number(msec, digits, 3)) return false;
      }
    }
  }
  if (ampm < 0) ScanAmPm(sc, ampm, fs);
  if (ampm >= 0) {
    // With a mark the hour must be 1 to 12. 12 AM becomes 0, 12 PM becomes 0 + 12 = 12, and 1 PM
    // becomes 13.
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    if (ampm == 1) hour += 12;
  }
  return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                       static_cast<Word>(msec), time);
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime d;
  // Text left over after the date makes the whole input invalid. value is written only on success.
  if (!ScanDate(sc, d, settings) || !sc.AtEnd()) return false;
  value = d;
  return true;
}
bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t, settings) || !sc.AtEnd()) return false;
  value = t;
  return true;
}
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime d, t = 0;
  if (!ScanDate(sc, d, settings)) return false;
  // The time may be missing, which means midnight, but anything after the date must be a complete
  // time.
  if (!sc.AtEnd() && (!ScanTime(sc, t, settings) || !sc.AtEnd())) return false;
  // Before day zero the time is subtracted: day -1 at 06:00 is -1.25.
  value = d >= 0 ? d + t : d - t;
  return true;
}
bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

// The raising form of TryStrToDate; the message quotes the input.
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDate(s, v, settings)) throw EConvertError("'%s' is not a valid date", {s});
  return v;
}
TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToTime(s, v, settings)) throw EConvertError("'%s' is not a valid time", {s});
  return v;
}
TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, settings)) throw EConvertError("'%s' is not a valid date and time", {s});
  return v;
}
TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings()); }
