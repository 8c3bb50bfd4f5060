#include "engine/storage/language.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/vdbsession.h"
#include "platform/os/locale.h"
#include "platform/rtl/formatsettings.h"

namespace vdb {

namespace {

constexpr size_t kMaxMappedText = 251;

const std::array<const char*, 12> kShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 12> kLongMonths{"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
const std::array<const char*, 7> kShortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 7> kLongDays{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// One locale item, or the default when the locale does not have it.
AnsiString Item(os::LCID locale, DWORD item, const AnsiString& fallback) {
  std::string value;
  if (os::GetLocaleInfoA(locale, item, value) && !value.empty()) return value;
  return fallback;
}

char ItemChar(os::LCID locale, DWORD item, char fallback) {
  AnsiString value = Item(locale, item, AnsiString(1, fallback));
  return value.empty() ? fallback : value[0];
}

Byte ItemNumber(os::LCID locale, DWORD item, Byte fallback) {
  AnsiString value = Item(locale, item, std::to_string(fallback));
  try {
    return static_cast<Byte>(std::stoi(value));
  } catch (const std::exception&) {
    return fallback;
  }
}

void FromLocale(os::LCID locale, TLanguageSettings& s) {
  s.CurrencyString = Item(locale, os::LOCALE_SCURRENCY, "$");
  s.CurrencyFormat = ItemNumber(locale, os::LOCALE_ICURRENCY, 0);
  s.NegCurrFormat = ItemNumber(locale, os::LOCALE_INEGCURR, 0);
  s.ThousandSeparator = ItemChar(locale, os::LOCALE_STHOUSAND, ',');
  s.DecimalSeparator = ItemChar(locale, os::LOCALE_SDECIMAL, '.');
  s.CurrencyDecimals = ItemNumber(locale, os::LOCALE_ICURRDIGITS, 2);
  s.DateSeparator = ItemChar(locale, os::LOCALE_SDATE, '/');
  s.ShortDateFormat = Item(locale, os::LOCALE_SSHORTDATE, "M/d/yyyy");
  s.LongDateFormat = Item(locale, os::LOCALE_SLONGDATE, "dddd, MMMM dd, yyyy");
  s.TimeSeparator = ItemChar(locale, os::LOCALE_STIME, ':');
  s.TimeAMString = Item(locale, os::LOCALE_S1159, "AM");
  s.TimePMString = Item(locale, os::LOCALE_S2359, "PM");
  AnsiString hour = ItemNumber(locale, os::LOCALE_ITLZERO, 0) != 0 ? "hh" : "h";
  AnsiString suffix = ItemNumber(locale, os::LOCALE_ITIME, 0) == 0 ? " AMPM" : "";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
  for (DWORD m = 0; m < 12; ++m) {
    s.ShortMonthNames[m] = Item(locale, os::LOCALE_SABBREVMONTHNAME1 + m, kShortMonths[m]);
    s.LongMonthNames[m] = Item(locale, os::LOCALE_SMONTHNAME1 + m, kLongMonths[m]);
  }
  // The locale counts days from Monday (item 1) to Sunday (item 7); the
  // settings from Sunday.
  for (DWORD d = 0; d < 7; ++d) {
    DWORD offset = d == 0 ? 6 : d - 1;
    s.ShortDayNames[d] = Item(locale, os::LOCALE_SABBREVDAYNAME1 + offset, kShortDays[d]);
    s.LongDayNames[d] = Item(locale, os::LOCALE_SDAYNAME1 + offset, kLongDays[d]);
  }
}

void Fixed(TLanguageSettings& s) {
  s.CurrencyString = "$";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "h:mm AMPM";
  s.LongTimeFormat = "h:mm:ss AMPM";
  for (size_t m = 0; m < 12; ++m) {
    s.ShortMonthNames[m] = kShortMonths[m];
    s.LongMonthNames[m] = kLongMonths[m];
  }
  for (size_t d = 0; d < 7; ++d) {
    s.ShortDayNames[d] = kShortDays[d];
    s.LongDayNames[d] = kLongDays[d];
  }
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void BuildMapped(Word languageId, Word sortId, const char* source, char* dest, bool upper) {
  std::string text(source, strnlen(source, kMaxMappedText));
  std::string mapped;
  if (languageId == 0 ||
      !os::LCMapStringA(MakeLocaleID(languageId, sortId), upper ? os::LCMAP_UPPERCASE : os::LCMAP_LOWERCASE, text,
                        mapped)) {
    mapped = text;
    for (char& c : mapped) c = upper ? AsciiUpper(c) : AsciiLower(c);
  }
  size_t n = std::min(mapped.size(), kMaxMappedText);
  std::memcpy(dest, mapped.data(), n);
  dest[n] = '\0';
}

}  // namespace

void GetDefaultLanguageSettings(bool useThreadLocale, Word languageId, Word sortId, TLanguageSettings& settings) {
  if (useThreadLocale) {
    FromLocale(os::GetThreadLocale(), settings);
  } else if (languageId != 0) {
    FromLocale(MakeLocaleID(languageId, sortId), settings);
  } else {
    Fixed(settings);
  }
}

namespace {

// The fields the engine's settings share with the run-time library's, copied
// one way or the other.
template <class To, class From>
void CopySettings(To& to, const From& from) {
  to.CurrencyString = from.CurrencyString;
  to.CurrencyFormat = from.CurrencyFormat;
  to.NegCurrFormat = from.NegCurrFormat;
  to.ThousandSeparator = from.ThousandSeparator;
  to.DecimalSeparator = from.DecimalSeparator;
  to.CurrencyDecimals = from.CurrencyDecimals;
  to.DateSeparator = from.DateSeparator;
  to.ShortDateFormat = from.ShortDateFormat;
  to.LongDateFormat = from.LongDateFormat;
  to.TimeSeparator = from.TimeSeparator;
  to.TimeAMString = from.TimeAMString;
  to.TimePMString = from.TimePMString;
  to.ShortTimeFormat = from.ShortTimeFormat;
  to.LongTimeFormat = from.LongTimeFormat;
  for (size_t m = 0; m < 12; ++m) {
    to.ShortMonthNames[m] = from.ShortMonthNames[m];
    to.LongMonthNames[m] = from.LongMonthNames[m];
  }
  for (size_t d = 0; d < 7; ++d) {
    to.ShortDayNames[d] = from.ShortDayNames[d];
    to.LongDayNames[d] = from.LongDayNames[d];
  }
}

}  // namespace

void GetLanguageSettings(TLanguageSettings& settings) {
  std::lock_guard guard(LanguageSettingsSection());
  CopySettings(settings, FormatSettings());
}

void SetLanguageSettings(const TLanguageSettings& settings) {
  std::lock_guard guard(LanguageSettingsSection());
  CopySettings(FormatSettings(), settings);
}

namespace {

// A language's settings, made once per process: the locale tables they come
// from do not change while it runs.
const TLanguageSettings& DefaultsFor(Word languageId, Word sortId) {
  static std::mutex mutex;
  static std::vector<std::pair<Cardinal, std::unique_ptr<TLanguageSettings>>> made;
  const Cardinal id = languageId == 0 ? 0 : MakeLocaleID(languageId, sortId);
  std::lock_guard guard(mutex);
  for (const auto& [key, settings] : made)
    if (key == id) return *settings;
  auto settings = std::make_unique<TLanguageSettings>();
  GetDefaultLanguageSettings(false, languageId, sortId, *settings);
  made.emplace_back(id, std::move(settings));
  return *made.back().second;
}

// The texts of the settings are a few bytes each: compared by length first,
// then as two overlapping words of the largest size that fits, where they
// stand.
inline bool SameText(const AnsiString& a, const AnsiString& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto same = [p, q]<typename T>(T, size_t at) {
    T x, y;
    std::memcpy(&x, p + at, sizeof x);
    std::memcpy(&y, q + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (!same(std::uint64_t{}, i)) return false;
    return same(std::uint64_t{}, n - 8);
  }
  if (n >= 4) return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
  if (n >= 2) return same(std::uint16_t{}, 0) && same(std::uint16_t{}, n - 2);
  return n == 0 || p[0] == q[0];
}

template <size_t N>
bool SameTexts(const std::array<AnsiString, N>& a, const std::array<AnsiString, N>& b) {
  for (size_t i = 0; i < N; ++i)
    if (!SameText(a[i], b[i])) return false;
  return true;
}

bool Installed(const TLanguageSettings& s) {
  std::lock_guard guard(LanguageSettingsSection());
  const TFormatSettings& f = FormatSettings();
  return f.CurrencyFormat == s.CurrencyFormat && f.NegCurrFormat == s.NegCurrFormat &&
         f.ThousandSeparator == s.ThousandSeparator && f.DecimalSeparator == s.DecimalSeparator &&
         f.CurrencyDecimals == s.CurrencyDecimals && f.DateSeparator == s.DateSeparator &&
         f.TimeSeparator == s.TimeSeparator && SameText(f.CurrencyString, s.CurrencyString) &&
         SameText(f.ShortDateFormat, s.ShortDateFormat) && SameText(f.LongDateFormat, s.LongDateFormat) &&
         SameText(f.TimeAMString, s.TimeAMString) && SameText(f.TimePMString, s.TimePMString) &&
         SameText(f.ShortTimeFormat, s.ShortTimeFormat) && SameText(f.LongTimeFormat, s.LongTimeFormat) &&
         SameTexts(f.ShortMonthNames, s.ShortMonthNames) && SameTexts(f.LongMonthNames, s.LongMonthNames) &&
         SameTexts(f.ShortDayNames, s.ShortDayNames) && SameTexts(f.LongDayNames, s.LongDayNames);
}

}  // namespace

namespace {

// The settings the innermost live scope found or put in place. While a scope
// lives only scopes change the settings, and each puts back what it found, so
// a scope inside one for the same language has nothing to check.
const TLanguageSettings* scopedSettings = nullptr;  // under the section

}  // namespace

// Settings already in place (the usual case: every scope of a statement asks
// for the same language) are neither saved nor installed again.
TLanguageSettingsScope::TLanguageSettingsScope(Word languageId, Word sortId) {
  const TLanguageSettings& table = DefaultsFor(languageId, sortId);
  std::lock_guard guard(LanguageSettingsSection());
  outer_ = scopedSettings;
  if (outer_ != &table && !Installed(table)) {
    saved_ = std::make_unique<TLanguageSettings>();
    GetLanguageSettings(*saved_);
    SetLanguageSettings(table);
  }
  scopedSettings = &table;
}

TLanguageSettingsScope::~TLanguageSettingsScope() {
  std::lock_guard guard(LanguageSettingsSection());
  if (saved_) SetLanguageSettings(*saved_);
  scopedSettings = outer_;
}

int CompareStrings(Word languageId, Word sortId, const char* text1, const char* text2, Word length,
                   bool caseInsensitive) {
  if (languageId != 0) {
    int lengthArg = length == 0 ? -1 : length;
    int result = os::CompareStringA(MakeLocaleID(languageId, sortId), caseInsensitive ? os::NORM_IGNORECASE : 0,
                                    text1, lengthArg, text2, lengthArg);
    // The platform answers 0 only for a locale it does not know; order such
    // texts by their bytes rather than failing.
    if (result != 0) return result - 2;
  }
  // Language 0 (or no locale): bytes, compared in place without changing the
  // callers' texts. Case-insensitive comparison folds ASCII letters up to each
  // text's terminating zero. Whole texts end at the first difference or at
  // the shorter text's zero, so that a prefix sorts first.
  const auto* a = reinterpret_cast<const Byte*>(text1);
  const auto* b = reinterpret_cast<const Byte*>(text2);
  bool aEnded = false;
  bool bEnded = false;
  for (size_t i = 0; length == 0 || i < length; ++i) {
    Byte ca = a[i];
    Byte cb = b[i];
    if (caseInsensitive) {
      if (!aEnded) ca = static_cast<Byte>(AsciiUpper(static_cast<char>(ca)));
      if (!bEnded) cb = static_cast<Byte>(AsciiUpper(static_cast<char>(cb)));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (length == 0 && ca == 0) return 0;
    aEnded = aEnded || a[i] == 0;
    bEnded = bEnded || b[i] == 0;
  }
  return 0;
}

void BuildUpperString(Word languageId, Word sortId, const char* source, char* dest) {
  BuildMapped(languageId, sortId, source, dest, true);
}

void BuildLowerString(Word languageId, Word sortId, const char* source, char* dest) {
  BuildMapped(languageId, sortId, source, dest, false);
}

}  // namespace vdb
