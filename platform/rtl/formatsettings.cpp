/*
 * Fills the record of date, time, number and money settings from a locale, with ICU as the source.
 * Environment variables or the caller give a locale name, which is dropped unless ICU has data for
 * its language; separate readers for dates, numbers and money then overwrite the United States
 * defaults a new record starts with. A reader that cannot get its data returns early and leaves
 * the rest as it was. ICU's UTF-16 text is converted to code page 1252 on the way in. The user's
 * record becomes the process-wide one on first use, and the scope class swaps it and puts it back.
 */
#include "platform/rtl/formatsettings.h"

#include <unicode/udat.h>
#include <unicode/unum.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>

#include <cstdlib>
#include <string>

#include "platform/rtl/strings.h"

namespace {

// Works one UTF-16 unit at a time. What the code page lacks becomes "?", a mark that ReadDates
// later looks for in the AM and PM texts.
std::string ToAnsi(const UChar* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) out += UnicodeToCp1252(static_cast<char32_t>(text[i]), '?');
  return out;
}

// Strips ".UTF-8" and "@euro"; "" for the C locale.
bool KnownLocale(const std::string& name);

std::string CleanLocaleName(const std::string& name) {
  // Without either mark find_first_of returns npos and the whole name is kept. "de_DE.UTF-8"
  // becomes "de_DE"; "C.UTF-8" becomes "C" and so gives an empty name.
  std::string s = name.substr(0, name.find_first_of(".@"));
  if (s == "C" || s == "POSIX" || !KnownLocale(s)) return {};
  return s;
}

// ICU answers for any name, falling back to its root data: only languages it
// has data for count.
bool KnownLocale(const std::string& name) {
  char language[16];
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(name.c_str(), language, sizeof language, &status);
  if (U_FAILURE(status) || !language[0]) return false;
  // Compares the language part alone, so a known language with an unlisted country still passes.
  for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
    char available[16];
    status = U_ZERO_ERROR;
    uloc_getLanguage(uloc_getAvailable(i), available, sizeof available, &status);
    if (U_SUCCESS(status) && std::string(available) == language) return true;
  }
  return false;
}

std::string EnvLocale(const char* category) {
  // The first variable that is set and not empty wins, even if it names no usable locale: with
  // LC_ALL=C the result is "C" and LANG is not consulted.
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

// Converts an ICU date pattern into the platform's letters. In a short date
// the first "/", "." or "-" is the date separator and becomes "/"; in every
// pattern the first ":" or "." after the hour is the time separator and
// becomes ":". Other punctuation stays literal.
std::string ConvertPattern(const std::u16string& pattern, bool short_date, char& date_sep, char& time_sep) {
  std::string out;
  size_t i = 0;
  bool seen_hour = false;
  while (i < pattern.size()) {
    char16_t c = pattern[i];
    if (c == u'\'') {
      // Quoted literal ('' is a quote).
      std::string lit;
      // ICU quotes literals with apostrophes, the result with double quotes: 'o''clock' becomes
      // "o'clock" as one literal.
      ++i;
      while (i < pattern.size()) {
        if (pattern[i] == u'\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
            lit += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        lit += UnicodeToCp1252(pattern[i++], '?');
      }
      if (!lit.empty()) out += "\"" + lit + "\"";
      continue;
    }
    // Equal characters are taken as one run, because the length of a run selects the form: "EEE"
    // gives "ddd" and "EEEE" gives "dddd".
    size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    i += n;
    switch (c) {
      case u'y':
      case u'Y':
      case u'u':
        // A single "y" is ICU's full year without padding, so a run of exactly two is the one case
        // that gives the short year.
        out += n == 2 ? "yy" : "yyyy";
        break;
      case u'M':
      case u'L':
        out += n == 1 ? "m" : n == 2 ? "mm" : n == 3 ? "mmm" : "mmmm";
        break;
      case u'd':
        out += n == 1 ? "d" : "dd";
        break;
      case u'E':
      case u'c':
      case u'e':
        out += n <= 3 ? "ddd" : "dddd";
        break;
      case u'h':
      case u'H':
      case u'k':
      case u'K':
        out += n == 1 ? "h" : "hh";
        seen_hour = true;
        break;
      case u'm':
        // Months and minutes share "m" in the result; minutes that come before an hour are written
        // "n" to keep them apart.
        out += seen_hour ? (n == 1 ? "m" : "mm") : (n == 1 ? "n" : "nn");
        break;
      case u's':
        out += n == 1 ? "s" : "ss";
        break;
      case u'S':
        out += "zzz";
        break;
      case u'a':
      case u'b':
      case u'B':
        out += "AMPM";
        break;
      case u'G':
      case u'z':
      case u'Z':
      case u'v':
      case u'V':
      case u'O':
      case u'X':
      case u'x':
        break;  // eras and zones have no letter here
      default: {
        char a = UnicodeToCp1252(c, ' ');
        bool letter = (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z');
        if (letter) break;
        for (size_t k = 0; k < n; ++k) {
          if (short_date && (a == '/' || a == '.' || a == '-') && !seen_hour) {
            // In "dd.MM.yy" the first "." is stored as the separator and both dots are written
            // "/", giving "dd/mm/yy".
            if (!date_sep) date_sep = a;
            out += a == date_sep ? std::string("/") : std::string(1, a);
          } else if ((a == ':' || a == '.') && seen_hour) {
            if (!time_sep) time_sep = a;
            out += a == time_sep ? std::string(":") : std::string(1, a);
          } else if (a == '"' || a == '\'' || a == '/' || a == ':') {
            // Outside their role as separators "/" and ":" are quoted, because bare ones stand for
            // the current separators.
            out += a == '"' ? std::string("'\"'") : "\"" + std::string(1, a) + "\"";
          } else {
            out += (a == static_cast<char>(0xA0)) ? ' ' : a;
          }
        }
      }
    }
  }
  // Zones and eras may leave blanks at the ends.
  return Trim(out);
}

// Note that udat_open takes the time style before the date style, the reverse of the parameters
// here. The flag ok is cleared on failure and never set, so one variable can cover several calls.
std::u16string Pattern(UDateFormatStyle date_style, UDateFormatStyle time_style, const char* locale, bool& ok) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* fmt = udat_open(time_style, date_style, locale, u"UTC", -1, nullptr, 0, &status);
  if (U_FAILURE(status)) {
    ok = false;
    return {};
  }
  UChar buf[256];
  status = U_ZERO_ERROR;
  // The false asks for the standard pattern letters instead of localized ones; ConvertPattern
  // switches on the standard letters.
  int32_t n = udat_toPattern(fmt, false, buf, 256, &status);
  udat_close(fmt);
  if (U_FAILURE(status)) return {};
  return std::u16string(reinterpret_cast<char16_t*>(buf), static_cast<size_t>(n));
}

void ReadDates(const std::string& locale, TFormatSettings& s) {
  bool ok = true;
  std::u16string short_date = Pattern(UDAT_SHORT, UDAT_NONE, locale.c_str(), ok);
  std::u16string long_date = Pattern(UDAT_FULL, UDAT_NONE, locale.c_str(), ok);
  std::u16string short_time = Pattern(UDAT_NONE, UDAT_SHORT, locale.c_str(), ok);
  // Nothing has been written to s yet, so returning here keeps the date and time defaults
  // together.
  if (!ok || short_date.empty()) return;
  char date_sep = 0, time_sep = 0;
  s.ShortDateFormat = ConvertPattern(short_date, true, date_sep, time_sep);
  s.DateSeparator = date_sep ? date_sep : '/';
  // Throwaway variables: the long date must not change the separators found in the short patterns.
  char ignored_date = 0, ignored_time = 0;
  s.LongDateFormat = ConvertPattern(long_date, false, ignored_date, ignored_time);
  // Time formats are built as the platform builds them from a locale: the
  // hour with or without a leading zero, the separator, minutes (and seconds)
  // and " AMPM" for a 12-hour clock.
  ConvertPattern(short_time, false, ignored_date, time_sep);
  s.TimeSeparator = time_sep ? time_sep : ':';
  std::u16string letters;  // the pattern without its quoted literals
  // A doubled apostrophe flips the flag twice and so changes nothing. Literals are left out
  // because an "h" or "a" inside a quoted word would pass for a 12-hour clock.
  for (size_t i = 0, quoted = 0; i < short_time.size(); ++i) {
    if (short_time[i] == u'\'') quoted ^= 1;
    else if (!quoted) letters += short_time[i];
  }
  bool leading_zero = letters.find(u"hh") != std::u16string::npos || letters.find(u"HH") != std::u16string::npos ||
                      letters.find(u"kk") != std::u16string::npos || letters.find(u"KK") != std::u16string::npos;
  bool twelve_hour = letters.find(u'a') != std::u16string::npos || letters.find(u'h') != std::u16string::npos;
  // "HH:mm" leads to "hh:mm" and "hh:mm:ss", while "h:mm a" leads to "h:mm AMPM" and "h:mm:ss
  // AMPM".
  std::string hour = leading_zero ? "hh" : "h";
  std::string suffix = twelve_hour ? " AMPM" : "";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;

  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* fmt = udat_open(UDAT_SHORT, UDAT_SHORT, locale.c_str(), u"UTC", -1, nullptr, 0, &status);
  if (U_FAILURE(status)) return;
  // Copies count names, starting at ICU's index first. A name ICU cannot supply leaves the entry
  // as it was, so the default name stays.
  auto symbols = [&](UDateFormatSymbolType type, int first, int count, auto& target) {
    for (int i = 0; i < count; ++i) {
      UChar buf[128];
      UErrorCode st = U_ZERO_ERROR;
      int32_t n = udat_getSymbols(fmt, type, first + i, buf, 128, &st);
      if (U_SUCCESS(st) && n > 0) target[static_cast<size_t>(i)] = ToAnsi(buf, n);
    }
  };
  symbols(UDAT_SHORT_MONTHS, 0, 12, s.ShortMonthNames);
  symbols(UDAT_MONTHS, 0, 12, s.LongMonthNames);
  symbols(UDAT_SHORT_WEEKDAYS, 1, 7, s.ShortDayNames);  // ICU counts Sunday as 1
  symbols(UDAT_WEEKDAYS, 1, 7, s.LongDayNames);
  // Seeded with the present markers, since symbols leaves an entry alone on failure and the test
  // below looks at both.
  std::array<std::string, 2> ampm{s.TimeAMString, s.TimePMString};
  symbols(UDAT_AM_PMS, 0, 2, ampm);
  udat_close(fmt);
  // The two halves of the day must stay apart in our character set, or a
  // time read back would land in the wrong half: markers that cannot be
  // written in it, or that a reader cannot tell apart, give way to AM and PM.
  auto starts_with = [](const std::string& a, const std::string& b) {
    return a.size() >= b.size() && SameText(a.substr(0, b.size()), b);
  };
  bool distinct = !ampm[0].empty() && !ampm[1].empty() && ampm[0].find('?') == std::string::npos &&
                  ampm[1].find('?') == std::string::npos && !starts_with(ampm[0], ampm[1]) &&
                  !starts_with(ampm[1], ampm[0]);
  s.TimeAMString = distinct ? ampm[0] : "AM";
  s.TimePMString = distinct ? ampm[1] : "PM";
}

char Symbol(UNumberFormat* fmt, UNumberFormatSymbol which, char fallback) {
  UChar buf[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(fmt, which, buf, 16, &status);
  // A separator is held in one char, so a symbol of several UTF-16 units, or of none, gives the
  // fallback.
  if (U_FAILURE(status) || n != 1) return fallback;
  return UnicodeToCp1252(buf[0], fallback);
}

void ReadNumbers(const std::string& locale, TFormatSettings& s) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status)) return;
  s.DecimalSeparator = Symbol(fmt, UNUM_DECIMAL_SEPARATOR_SYMBOL, '.');
  s.ThousandSeparator = Symbol(fmt, UNUM_GROUPING_SEPARATOR_SYMBOL, ',');
  unum_close(fmt);
}

void ReadMoney(const std::string& locale, TFormatSettings& s) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* fmt = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
  if (U_FAILURE(status)) return;
  UChar buf[64];
  status = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(fmt, UNUM_CURRENCY_SYMBOL, buf, 64, &status);
  if (U_SUCCESS(status) && n > 0) s.CurrencyString = ToAnsi(buf, n);
  s.CurrencyDecimals = static_cast<Byte>(unum_getAttribute(fmt, UNUM_FRACTION_DIGITS));
  status = U_ZERO_ERROR;
  UChar pat[128];
  n = unum_toPattern(fmt, false, pat, 128, &status);
  unum_close(fmt);
  if (U_FAILURE(status)) return;
  std::u16string pattern(reinterpret_cast<char16_t*>(pat), static_cast<size_t>(n));
  // A ";" divides the positive pattern from the negative one; without it find returns npos and
  // substr keeps the whole pattern.
  std::u16string positive = pattern.substr(0, pattern.find(u';'));
  // U+00A4 is the placeholder for the currency sign in a pattern. Its place relative to the digit
  // marks decides whether the sign goes before or after the amount.
  size_t sign = positive.find(u'\u00A4');
  size_t digit = positive.find_first_of(u"#0");
  if (sign == std::u16string::npos || digit == std::u16string::npos) return;
  bool before = sign < digit;
  bool space = false;
  if (before) {
    // Just the gap between sign and digits is examined. The no-break space, 0xA0, counts as a
    // space because locale data uses it there.
    for (size_t k = sign + 1; k < digit; ++k) space = space || positive[k] == u' ' || positive[k] == 0xA0;
  } else {
    size_t last = positive.find_last_of(u"#0");
    for (size_t k = last + 1; k < sign; ++k) space = space || positive[k] == u' ' || positive[k] == 0xA0;
  }
  // With the sign at 0, the first "#" at 1 and no gap the result is 0, "$1"; "#,##0.00", a space
  // and then the sign give 3, "1 $".
  s.CurrencyFormat = static_cast<Byte>(before ? (space ? 2 : 0) : (space ? 3 : 1));
  // ICU's negative form puts the minus first: "-$1", "-1 $", "$ -1", "-1$".
  if (pattern.find(u';') != std::u16string::npos && pattern.find(u'(') != std::u16string::npos)
    s.NegCurrFormat = static_cast<Byte>(before ? (space ? 14 : 0) : (space ? 15 : 4));
  else
    s.NegCurrFormat = static_cast<Byte>(before ? (space ? 12 : 1) : (space ? 8 : 5));
}

}  // namespace

// The member initializers of TFormatSettings are the United States values, so a fresh record is
// the answer.
TFormatSettings UsEnglishFormatSettings() { return TFormatSettings{}; }

TFormatSettings LocaleFormatSettings(const std::string& locale_name) {
  TFormatSettings s;
  std::string locale = CleanLocaleName(locale_name);
  if (locale.empty()) return s;
  ReadDates(locale, s);
  ReadNumbers(locale, s);
  ReadMoney(locale, s);
  return s;
}

TFormatSettings UserFormatSettings() {
  TFormatSettings s;
  // Each group finds its own locale, so LC_TIME=de_DE with LC_NUMERIC=en_US combines German dates
  // with United States numbers, unless LC_ALL is set and overrides both.
  std::string time_locale = CleanLocaleName(EnvLocale("LC_TIME"));
  if (!time_locale.empty()) ReadDates(time_locale, s);
  std::string numeric_locale = CleanLocaleName(EnvLocale("LC_NUMERIC"));
  if (!numeric_locale.empty()) ReadNumbers(numeric_locale, s);
  std::string money_locale = CleanLocaleName(EnvLocale("LC_MONETARY"));
  if (!money_locale.empty()) ReadMoney(money_locale, s);
  return s;
}

bool UserMeasuresMetric() {
  const std::string locale = CleanLocaleName(EnvLocale("LC_MEASUREMENT"));
  if (locale.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UMeasurementSystem system = ulocdata_getMeasurementSystem(locale.c_str(), &status);
  // ICU reports the United Kingdom as a system of its own; being other than UMS_US, it counts as
  // metric here.
  return U_SUCCESS(status) && system != UMS_US;
}

TFormatSettings& FormatSettings() {
  // The environment is read once, at the first call. Later changes to the variables do not reach
  // this record; assigning through the reference does.
  static TFormatSettings settings = UserFormatSettings();
  return settings;
}

// The copy into saved_ is made in the initializer list, before the body overwrites the record.
// Nested scopes must end in reverse order, or an older scope's values would be put back too early.
TFormatSettingsScope::TFormatSettingsScope(const TFormatSettings& settings) : saved_(FormatSettings()) {
  FormatSettings() = settings;
}

TFormatSettingsScope::~TFormatSettingsScope() { FormatSettings() = saved_; }
