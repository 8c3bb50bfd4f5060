/*
 * Turns a numeric locale into text behaviour: each request finds its row in a fixed table, and
 * that row names the ICU locale and the code page used for the answer. Comparing decodes bytes to
 * UTF-16 and runs a configured collator; case mapping goes character by character through the same
 * code page tables; regional items come from fixed values or ICU patterns rewritten into the
 * platform's letters. Code page tables and collators are built on first use, cached under a mutex
 * for the life of the process and shared by callers as read-only pointers. Helpers report failure
 * by return value, and the public functions turn that into SetLastError.
 */
#include "platform/os/locale.h"

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/errors.h"

namespace os {

namespace {

// The original's language identifiers (language | sort << 16) that tables and
// users may name, with the ICU locale that stands in for each and the ANSI
// code page its text is stored in.
struct LocaleEntry {
  LCID lcid;
  // Passed to icu::Locale and also matched against names from the environment by
  // LcidFromPosixName, so its spelling matters to both. Rows with an "@" part cannot match a whole
  // environment name, which is cut at "@" first.
  const char* icu;
  // Becomes the converter name "windows-<number>" in GetCodePage, which decodes one byte at a
  // time, so only single-byte code pages fit here.
  int code_page;
  const char* english_name;
};

// Row order matters: when the environment names an unlisted country, LcidFromPosixName takes the
// first row of that language. "en_SG" therefore gives the en_US row, so a language's preferred
// default has to stay on top of its group.
const LocaleEntry kLocales[] = {
    {0x0409, "en_US", 1252, "English"},
    {0x0809, "en_GB", 1252, "English"},
    {0x0C09, "en_AU", 1252, "English"},
    {0x1009, "en_CA", 1252, "English"},
    {0x1409, "en_NZ", 1252, "English"},
    {0x1809, "en_IE", 1252, "English"},
    {0x1C09, "en_ZA", 1252, "English"},
    {0x0407, "de_DE", 1252, "German"},
    {0x10407, "de_DE@collation=phonebook", 1252, "German"},
    {0x0807, "de_CH", 1252, "German"},
    {0x0C07, "de_AT", 1252, "German"},
    {0x1007, "de_LU", 1252, "German"},
    {0x040C, "fr_FR", 1252, "French"},
    {0x080C, "fr_BE", 1252, "French"},
    {0x0C0C, "fr_CA", 1252, "French"},
    {0x100C, "fr_CH", 1252, "French"},
    {0x140C, "fr_LU", 1252, "French"},
    {0x0410, "it_IT", 1252, "Italian"},
    {0x0810, "it_CH", 1252, "Italian"},
    {0x040A, "es_ES@collation=traditional", 1252, "Spanish"},
    {0x0C0A, "es_ES", 1252, "Spanish"},
    {0x080A, "es_MX", 1252, "Spanish"},
    {0x2C0A, "es_AR", 1252, "Spanish"},
    {0x0413, "nl_NL", 1252, "Dutch"},
    {0x0813, "nl_BE", 1252, "Dutch"},
    {0x0416, "pt_BR", 1252, "Portuguese"},
    {0x0816, "pt_PT", 1252, "Portuguese"},
    {0x0406, "da_DK", 1252, "Danish"},
    {0x041D, "sv_SE", 1252, "Swedish"},
    {0x081D, "sv_FI", 1252, "Swedish"},
    {0x0414, "nb_NO", 1252, "Norwegian"},
    {0x0814, "nn_NO", 1252, "Norwegian"},
    {0x040B, "fi_FI", 1252, "Finnish"},
    {0x040F, "is_IS", 1252, "Icelandic"},
    {0x0403, "ca_ES", 1252, "Catalan"},
    {0x042D, "eu_ES", 1252, "Basque"},
    {0x0405, "cs_CZ", 1250, "Czech"},
    {0x0415, "pl_PL", 1250, "Polish"},
    {0x040E, "hu_HU", 1250, "Hungarian"},
    {0x041B, "sk_SK", 1250, "Slovak"},
    {0x0424, "sl_SI", 1250, "Slovenian"},
    {0x041A, "hr_HR", 1250, "Croatian"},
    {0x0418, "ro_RO", 1250, "Romanian"},
    {0x041C, "sq_AL", 1250, "Albanian"},
    {0x0419, "ru_RU", 1251, "Russian"},
    {0x0422, "uk_UA", 1251, "Ukrainian"},
    {0x0402, "bg_BG", 1251, "Bulgarian"},
    {0x0423, "be_BY", 1251, "Belarusian"},
    {0x0C1A, "sr_RS", 1251, "Serbian"},
    {0x0408, "el_GR", 1253, "Greek"},
    {0x041F, "tr_TR", 1254, "Turkish"},
    {0x0425, "et_EE", 1257, "Estonian"},
    {0x0426, "lv_LV", 1257, "Latvian"},
    {0x0427, "lt_LT", 1257, "Lithuanian"},
};

// Matches the whole identifier, sort part included: 0x10407 finds the phonebook row and 0x0407 the
// plain German one, while 0x10409 finds nothing. The result points into the static table, so it
// stays valid and nobody frees it.
const LocaleEntry* FindLocale(LCID lcid) {
  for (const LocaleEntry& e : kLocales)
    if (e.lcid == lcid) return &e;
  return nullptr;
}

// ---- single-byte code pages ----

struct CodePage {
  // Total: each of the 256 bytes has a value, so decoding cannot fail and yields one UTF-16 unit
  // per byte.
  std::array<UChar, 256> to_unicode{};
  // Partial: characters missing here cannot be stored in the code page, and callers choose their
  // own fallback ('?' in Encode, no change in LCMapStringA).
  std::unordered_map<UChar, char> from_unicode;
};

// Builds both tables on the first request for a number and returns the cached page afterwards; the
// result is never null. Pages are not erased or changed once stored, so the pointer can be used
// after the lock is released.
const CodePage* GetCodePage(int number) {
  static std::mutex m;
  static std::map<int, std::unique_ptr<CodePage>> pages;
  std::lock_guard<std::mutex> lock(m);
  // The lock is held through the build, so a second thread asking for the same page waits and then
  // finds the slot filled.
  auto& slot = pages[number];
  if (slot) return slot.get();
  auto page = std::make_unique<CodePage>();
  std::string name = "windows-" + std::to_string(number);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name.c_str(), &status);
  for (int b = 0; b < 256; ++b) {
    UChar u = static_cast<UChar>(b);  // bytes the code page leaves undefined keep their value
    // If ICU has no such converter, the loop still runs and each byte maps to the character of the
    // same value, which keeps the page usable.
    if (U_SUCCESS(status)) {
      char byte = static_cast<char>(b);
      UChar out[4];
      UErrorCode s = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &s);
      // Accepts only a clean conversion to a single unit. U+FFFD and 0x1A are substitution
      // characters, so a byte yielding one counts as undefined; the real byte 0x1A loses nothing,
      // since u already holds that value.
      if (U_SUCCESS(s) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) u = out[0];
    }
    page->to_unicode[static_cast<size_t>(b)] = u;
    // emplace keeps the first entry, so if two bytes decode to the same character, encoding picks
    // the lower byte.
    page->from_unicode.emplace(u, static_cast<char>(b));
  }
  if (conv) ucnv_close(conv);
  slot = std::move(page);
  return slot.get();
}

icu::UnicodeString Decode(const CodePage& page, std::string_view text) {
  icu::UnicodeString s;
  for (char c : text) s.append(page.to_unicode[static_cast<unsigned char>(c)]);
  return s;
}

// Works on UTF-16 units, not code points: a character outside the page becomes one '?', and one
// stored as a surrogate pair becomes two.
std::string Encode(const CodePage& page, const icu::UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    auto it = page.from_unicode.find(text.charAt(i));
    out += it == page.from_unicode.end() ? '?' : it->second;
  }
  return out;
}

// ---- collators ----

constexpr DWORD kCollationFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT;

// One configured collator per (locale, flags); built once and then only read,
// which ICU allows from several threads at once.
const icu::Collator* GetCollator(const LocaleEntry& entry, DWORD flags) {
  static std::mutex m;
  static std::map<std::pair<LCID, DWORD>, std::unique_ptr<icu::Collator>> collators;
  std::lock_guard<std::mutex> lock(m);
  auto& slot = collators[{entry.lcid, flags}];
  if (slot) return slot.get();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(entry.icu), status));
  if (U_FAILURE(status) || !c) return nullptr;
  // The ICU setters do nothing once status holds an error, so the single check after the last of
  // them covers the whole sequence.
  c->setAttribute(UCOL_CASE_FIRST, UCOL_LOWER_FIRST, status);
  c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  // Shifted handling drops spaces and punctuation from the comparison at the strengths used below;
  // non-ignorable gives them weight of their own, ahead of digits and letters.
  c->setAttribute(UCOL_ALTERNATE_HANDLING, (flags & NORM_IGNORESYMBOLS) ? UCOL_SHIFTED : UCOL_NON_IGNORABLE,
                  status);
  // ICU strengths are nested: primary sees base letters, secondary adds accents, tertiary adds
  // case. Ignoring both accents and case is therefore plain primary.
  if ((flags & NORM_IGNORECASE) && (flags & NORM_IGNORENONSPACE)) {
    c->setStrength(icu::Collator::PRIMARY);
  } else if (flags & NORM_IGNORENONSPACE) {
    // Ignoring accents but not case has no strength of its own, since case ranks below accents.
    // Primary plus the separate case level gives it: "e" equals "é" but differs from "E".
    c->setStrength(icu::Collator::PRIMARY);
    c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  } else if (flags & NORM_IGNORECASE) {
    c->setStrength(icu::Collator::SECONDARY);
  } else {
    c->setStrength(icu::Collator::TERTIARY);
  }
  if (U_FAILURE(status)) return nullptr;
  slot = std::move(c);
  return slot.get();
}

int Sign(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0; }

// ASCII only: 'a' (97) becomes 'A' (65), and bytes of 0x80 and above pass through unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares as unsigned bytes, so 0xE9 sorts after 'z' even where char is signed. When one text is
// a prefix of the other, the shorter comes first: "ab" before "abc". Folding goes to upper case,
// which puts '_' (0x5F) after the letters when case is ignored.
int CompareBytes(std::string_view a, std::string_view b, bool ignore_case) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ignore_case ? UpperAscii(a[i]) : a[i]);
    unsigned char y = static_cast<unsigned char>(ignore_case ? UpperAscii(b[i]) : b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Returns -1/0/1, or 2 on failure.
int CompareUnder(LCID lcid, DWORD flags, std::string_view a, std::string_view b) {
  // Unknown flags are refused before the language is looked at, so they also fail for language 0.
  if (flags & ~kCollationFlags) return 2;
  // Language 0 has no table row and must be handled before the lookup. Only NORM_IGNORECASE has an
  // effect here; the other accepted flags are passed over.
  if (LanguageOf(lcid) == 0) return CompareBytes(a, b, flags & NORM_IGNORECASE);
  const LocaleEntry* entry = FindLocale(lcid);
  if (!entry) return 2;
  const CodePage* page = GetCodePage(entry->code_page);
  icu::UnicodeString ua = Decode(*page, a), ub = Decode(*page, b);
  UErrorCode status = U_ZERO_ERROR;
  // String sort compares the texts as they stand, so "co-op" comes before "con" because '-' ranks
  // below 'n'. Word sort below compares "coop" with "con" and puts it after.
  if (flags & SORT_STRINGSORT) {
    const icu::Collator* c = GetCollator(*entry, flags);
    if (!c) return 2;
    return Sign(c->compare(ua, ub, status));
  }
  // Word sort: hyphens and apostrophes only break ties.
  const icu::Collator* word = GetCollator(*entry, flags);
  const icu::Collator* string_sort = GetCollator(*entry, flags | SORT_STRINGSORT);
  if (!word || !string_sort) return 2;
  auto has_marks = [](const icu::UnicodeString& u) { return u.indexOf(u'-') >= 0 || u.indexOf(u'\'') >= 0; };
  // Without marks there is nothing to strip, so one comparison of the originals settles it and the
  // copies are avoided.
  if (!has_marks(ua) && !has_marks(ub)) return Sign(string_sort->compare(ua, ub, status));
  icu::UnicodeString sa = ua, sb = ub;
  sa.findAndReplace(u"-", u"").findAndReplace(u"'", u"");
  sb.findAndReplace(u"-", u"").findAndReplace(u"'", u"");
  int r = Sign(word->compare(sa, sb, status));
  if (r != 0) return r;
  // Equal without their marks, so the originals decide: "co-op" and "coop" both strip to "coop",
  // and the hyphen then puts "co-op" first. With NORM_IGNORESYMBOLS the hyphen has no weight here
  // either, and the two compare equal.
  return Sign(string_sort->compare(ua, ub, status));
}

// Returns a view into the caller's buffer, without a copy. A null pointer gives an empty text
// whatever the length, and any negative length means NUL-terminated. The bytes of "ab\0cd" with
// length 5 give "ab".
std::string_view Bounded(const char* text, int length) {
  if (!text) return {};
  if (length < 0) return std::string_view(text);
  const void* nul = std::memchr(text, 0, static_cast<size_t>(length));
  return std::string_view(text, nul ? static_cast<const char*>(nul) - text : static_cast<size_t>(length));
}

// ---- regional items ----

std::string ToCodePage(const LocaleEntry& entry, const icu::UnicodeString& s) {
  return Encode(*GetCodePage(entry.code_page), s);
}

// A date pattern in ICU's letters turned into the platform's: years always
// with four digits, weekdays as "ddd"/"dddd", quoted text kept.
std::string DatePattern(const icu::UnicodeString& icu_pattern) {
  std::string in;
  icu_pattern.toUTF8String(in);
  std::string out;
  for (size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == '\'') {
      size_t end = in.find('\'', i + 1);
      // An unclosed quote runs to the end of the pattern; setting end to the last byte makes the
      // copy and the step past it finish the loop.
      if (end == std::string::npos) end = in.size() - 1;
      out += in.substr(i, end - i + 1);
      i = end + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == c) ++run;
    switch (c) {
      case 'y':
      case 'Y':
      case 'u':
        out += "yyyy";
        break;
      case 'E':
      case 'c':
        out += run >= 4 ? "dddd" : "ddd";
        break;
      case 'd':
        out += run >= 2 ? "dd" : "d";
        break;
      case 'M':
      case 'L':
        // Capped at four, so ICU's five-letter narrow form comes out as the full month name.
        out += std::string(std::min<size_t>(run, 4), 'M');
        break;
      case 'G':
        break;  // eras are not shown
      default:
        // Separators and other letters are copied as they are. Bytes of a multi-byte UTF-8
        // character also land here, as none of them equals an ASCII letter.
        out += in.substr(i, run);
    }
    i += run;
  }
  return out;
}

// Fixed answers for 0x0409, independent of the installed ICU data. An empty result means the item
// is not covered, and GetLocaleInfoA then asks IcuItem. Short names are the first three letters,
// such as "Sep".
std::string EnUsItem(DWORD item) {
  static const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  switch (item) {
    case LOCALE_SDECIMAL: return ".";
    case LOCALE_STHOUSAND: return ",";
    case LOCALE_SCURRENCY: return "$";
    case LOCALE_ICURRDIGITS: return "2";
    case LOCALE_ICURRENCY: return "0";
    case LOCALE_INEGCURR: return "0";
    case LOCALE_SDATE: return "/";
    case LOCALE_STIME: return ":";
    case LOCALE_SSHORTDATE: return "M/d/yyyy";
    case LOCALE_SLONGDATE: return "dddd, MMMM dd, yyyy";
    case LOCALE_ITIME: return "0";
    case LOCALE_ITLZERO: return "0";
    case LOCALE_S1159: return "AM";
    case LOCALE_S2359: return "PM";
    default: break;
  }
  if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7) return kDays[item - LOCALE_SDAYNAME1];
  if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7)
    return std::string(kDays[item - LOCALE_SABBREVDAYNAME1], 3);
  if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12) return kMonths[item - LOCALE_SMONTHNAME1];
  if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12)
    return std::string(kMonths[item - LOCALE_SABBREVMONTHNAME1], 3);
  return {};
}

// Answers one item from ICU data and writes value only when it returns true. The lambdas build a
// formatter just for the items that need its pattern; if ICU supplies none, the pattern is empty
// and the separator items fall back to "/" or ":".
bool IcuItem(const LocaleEntry& entry, DWORD item, std::string& value) {
  icu::Locale loc(entry.icu);
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols numbers(loc, status);
  icu::DateFormatSymbols dates(loc, status);
  if (U_FAILURE(status)) return false;
  auto date_pattern = [&](icu::DateFormat::EStyle style) {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateInstance(style, loc));
    icu::UnicodeString p;
    if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f.get())) s->toPattern(p);
    return p;
  };
  auto time_pattern = [&] {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, loc));
    icu::UnicodeString p;
    if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f.get())) s->toPattern(p);
    std::string out;
    p.toUTF8String(out);
    return out;
  };
  // Position of the currency sign: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  auto currency_format = [&] {
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createCurrencyInstance(loc, status));
    icu::UnicodeString p;
    if (auto* d = dynamic_cast<icu::DecimalFormat*>(f.get())) d->toPattern(p);
    std::string s;
    p.toUTF8String(s);
    // Keeps the positive half only, as a pattern may carry a negative form after ';'.
    s = s.substr(0, s.find(';'));
    size_t sign = s.find("\xC2\xA4");  // the currency placeholder
    if (sign == std::string::npos) return 0;
    bool prefix = sign < s.find_first_of("#0");
    auto is_space = [&](size_t at) {
      return at < s.size() && (s[at] == ' ' || s.compare(at, 2, "\xC2\xA0") == 0 ||
                               s.compare(at, 3, "\xE2\x80\xAF") == 0);
    };
    // The placeholder takes two bytes, so a space after it starts at sign + 2. Before it, a space
    // may be one, two or three bytes long, hence three probes; an index that wraps below zero is
    // huge and fails the bounds test in is_space. "#,##0.00 ¤" is a spaced suffix: 1 + 2 = 3.
    bool spaced = prefix ? is_space(sign + 2) : (sign > 0 && (is_space(sign - 1) || is_space(sign - 2) ||
                                                              is_space(sign - 3)));
    return (prefix ? 0 : 1) + (spaced ? 2 : 0);
  };
  auto sym = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol s) {
    return ToCodePage(entry, numbers.getSymbol(s));
  };

  switch (item) {
    case LOCALE_SDECIMAL: value = sym(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol); return true;
    case LOCALE_STHOUSAND: {
      value = sym(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
      // '?' is what Encode writes for a character the code page lacks, so it marks a separator
      // that was lost.
      if (value == "?") value = " ";  // narrow or no-break spaces outside the code page
      return true;
    }
    case LOCALE_SCURRENCY: value = sym(icu::DecimalFormatSymbols::kCurrencySymbol); return true;
    case LOCALE_ICURRDIGITS: {
      std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createCurrencyInstance(loc, status));
      value = std::to_string(f ? f->getMaximumFractionDigits() : 2);
      return true;
    }
    case LOCALE_ICURRENCY: value = std::to_string(currency_format()); return true;
    case LOCALE_INEGCURR: {
      static const int kNegative[] = {1, 5, 9, 8};  // "-$1", "-1$", "-$ 1", "-1 $"
      // Indexed by the positive layout, so both items agree: layout 3 ("1 $") gives 8 ("-1 $").
      value = std::to_string(kNegative[currency_format()]);
      return true;
    }
    case LOCALE_SDATE:
    case LOCALE_SSHORTDATE: {
      std::string p = DatePattern(date_pattern(icu::DateFormat::kShort));
      if (item == LOCALE_SSHORTDATE) {
        value = p;
      } else {
        // The first character that is not a day, month or year letter is the separator:
        // "dd.MM.yyyy" gives ".".
        size_t sep = p.find_first_not_of("dMy");
        value = sep == std::string::npos ? "/" : p.substr(sep, 1);
      }
      return true;
    }
    case LOCALE_SLONGDATE: value = ToCodePage(entry, icu::UnicodeString::fromUTF8(
                                                         DatePattern(date_pattern(icu::DateFormat::kFull))));
      return true;
    case LOCALE_STIME: {
      std::string p = time_pattern();
      size_t h = p.find_first_of("hHkK");
      // The search starts at the hour because a pattern may put the day-period marker first;
      // "HH:mm" gives ":".
      size_t sep = h == std::string::npos ? std::string::npos : p.find_first_not_of("hHkK", h);
      value = sep == std::string::npos ? ":" : p.substr(sep, 1);
      return true;
    }
    case LOCALE_ITIME: {
      std::string p = time_pattern();
      // H and k are ICU's 24-hour letters, h and K its 12-hour ones.
      value = p.find_first_of("Hk") != std::string::npos ? "1" : "0";
      return true;
    }
    case LOCALE_ITLZERO: {
      std::string p = time_pattern();
      value = (p.find("HH") != std::string::npos || p.find("hh") != std::string::npos) ? "1" : "0";
      return true;
    }
    case LOCALE_S1159:
    case LOCALE_S2359: {
      int32_t count = 0;
      const icu::UnicodeString* marks = dates.getAmPmStrings(count);
      size_t index = item == LOCALE_S1159 ? 0 : 1;
      value = count > static_cast<int32_t>(index) ? ToCodePage(entry, marks[index]) : "";
      return true;
    }
    default:
      break;
  }
  int32_t count = 0;
  // Full names (42 to 48) and short names (49 to 55) are adjacent, so one range test covers both
  // and the start of the second block tells them apart. The month items below rely on the same
  // layout.
  if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7) {
    bool abbrev = item >= LOCALE_SABBREVDAYNAME1;
    const icu::UnicodeString* days = abbrev ? dates.getShortWeekdays(count) : dates.getWeekdays(count);
    // ICU counts Sunday = 1 ... Saturday = 7; the items run Monday ... Sunday.
    int monday_based = static_cast<int>(item - (abbrev ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1));
    // Monday is 0 and becomes 2, Saturday is 5 and becomes 7, and Sunday is 6 and wraps to 1.
    int icu_index = monday_based == 6 ? 1 : monday_based + 2;
    if (icu_index >= count) return false;
    value = ToCodePage(entry, days[icu_index]);
    return true;
  }
  if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12) {
    bool abbrev = item >= LOCALE_SABBREVMONTHNAME1;
    const icu::UnicodeString* months = abbrev ? dates.getShortMonths(count) : dates.getMonths(count);
    int index = static_cast<int>(item - (abbrev ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1));
    if (index >= count) return false;
    icu::UnicodeString name = months[index];
    if (abbrev && name.endsWith(u".")) name.truncate(name.length() - 1);  // "janv." -> "janv"
    value = ToCodePage(entry, name);
    return true;
  }
  return false;
}

// Tries the full name first, then the language alone, and returns 0 if neither is in the table.
// "de_DE@euro" matches de_DE directly; "de_LI" has no row and falls back to the first German one,
// 0x0407.
LCID LcidFromPosixName(const char* name) {
  if (!name || !*name) return 0;
  std::string s = name;
  if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return 0x0409;
  s = s.substr(0, s.find_first_of(".@"));  // "de_DE.UTF-8" -> "de_DE"
  for (const LocaleEntry& e : kLocales)
    if (s == e.icu) return e.lcid;
  std::string language = s.substr(0, s.find('_'));
  for (const LocaleEntry& e : kLocales)
    if (std::string(e.icu).substr(0, std::string(e.icu).find('_')) == language) return e.lcid;
  return 0;
}

}  // namespace

int CompareStringA(LCID Locale, DWORD Flags, const char* Text1, int Length1, const char* Text2, int Length2) {
  int r = CompareUnder(Locale, Flags, Bounded(Text1, Length1), Bounded(Text2, Length2));
  if (r == 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Shifts -1, 0 and 1 to CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN, which leaves 0 free to
  // mean failure.
  return r + 2;
}

int CompareStrings(LCID Locale, DWORD Flags, std::string_view Text1, std::string_view Text2) {
  // Cuts at the first NUL, as Bounded does for CompareStringA, so both functions see the same
  // text.
  auto cut = [](std::string_view s) { return s.substr(0, s.find('\0')); };
  int r = CompareUnder(Locale, Flags, cut(Text1), cut(Text2));
  if (r == 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return r;
}

// Dest is written only on success. LCMAP_HALFWIDTH and LCMAP_LINGUISTIC_CASING are accepted but do
// not affect the output.
bool LCMapStringA(LCID Locale, DWORD Flags, std::string_view Source, std::string& Dest) {
  DWORD casing = Flags & (LCMAP_UPPERCASE | LCMAP_LOWERCASE);
  if ((Flags & ~(LCMAP_UPPERCASE | LCMAP_LOWERCASE | LCMAP_HALFWIDTH | LCMAP_LINGUISTIC_CASING)) ||
      (casing != LCMAP_UPPERCASE && casing != LCMAP_LOWERCASE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool upper = casing == LCMAP_UPPERCASE;
  if (LanguageOf(Locale) == 0) {
    Dest.assign(Source);
    for (char& c : Dest) c = upper ? UpperAscii(c) : LowerAscii(c);
    return true;
  }
  const LocaleEntry* entry = FindLocale(Locale);
  if (!entry) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const CodePage* page = GetCodePage(entry->code_page);
  std::string out(Source);
  for (char& c : out) {
    UChar u = page->to_unicode[static_cast<unsigned char>(c)];
    UChar32 mapped = upper ? u_toupper(u) : u_tolower(u);
    // Each byte is replaced in place, so the length cannot change. In code page 1252, 0xFF (ÿ)
    // becomes 0x9F (Ÿ), while µ stays because its capital, a Greek letter, is not in the page.
    if (mapped == u || mapped > 0xFFFF) continue;
    auto it = page->from_unicode.find(static_cast<UChar>(mapped));
    if (it != page->from_unicode.end()) c = it->second;
  }
  Dest = std::move(out);
  return true;
}

bool IsValidLocale(LCID Locale, DWORD Flags) {
  const LocaleEntry* entry = FindLocale(Locale);
  if (!entry) return false;
  // Builds the collator with no flags as the test, and leaves it cached for later comparisons.
  // Without LCID_INSTALLED a table row is enough.
  if (Flags & LCID_INSTALLED) return GetCollator(*entry, 0) != nullptr;
  return true;
}

bool GetLocaleInfoA(LCID Locale, DWORD Item, std::string& Value) {
  Value.clear();
  const LocaleEntry* entry = FindLocale(Locale);
  if (!entry) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  switch (Item) {
    case LOCALE_ILANGUAGE: {
      char buf[8];
      // The sort part is dropped, so 0x10407 gives "0407". Sixteen bits need at most four digits,
      // which fit the buffer with the NUL.
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(LanguageOf(Locale)));
      Value = buf;
      return true;
    }
    case LOCALE_SENGLANGUAGE: Value = entry->english_name; return true;
    case LOCALE_IDEFAULTANSICODEPAGE: Value = std::to_string(entry->code_page); return true;
    case LOCALE_IFIRSTDAYOFWEEK: {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::Locale(entry->icu), status));
      int first = U_SUCCESS(status) ? cal->getFirstDayOfWeek(status) : UCAL_SUNDAY;
      // The calendar counts from Sunday = 1; the item from Monday = 0.
      Value = std::to_string((first + 5) % 7);
      return true;
    }
    case LOCALE_SISO639LANGNAME:
    case LOCALE_SISO3166CTRYNAME: {
      icu::Locale loc(entry->icu);
      Value = Item == LOCALE_SISO639LANGNAME ? loc.getLanguage() : loc.getCountry();
      return true;
    }
    default: break;
  }
  if (Locale == 0x0409) {
    // The fixed values must be tried before ICU, or 0x0409 would follow the installed ICU data. An
    // empty answer falls through to IcuItem.
    Value = EnUsItem(Item);
    if (!Value.empty()) return true;
  }
  if (IcuItem(*entry, Item, Value)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

int LocaleCodePage(LCID Locale) {
  const LocaleEntry* entry = FindLocale(Locale);
  return entry ? entry->code_page : 0;
}

std::string LocaleName(LCID Locale) {
  const LocaleEntry* entry = FindLocale(Locale);
  return entry ? entry->icu : "";
}

LCID GetUserDefaultLCID() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) {
      LCID lcid = LcidFromPosixName(value);
      // The first variable that is set and not empty decides. If its name is unknown the result is
      // 0x0409 at once, and later variables are not consulted.
      return lcid ? lcid : 0x0409;
    }
  }
  return 0x0409;
}

LANGID GetUserDefaultLangID() { return LanguageOf(GetUserDefaultLCID()); }
// There is no separate thread or system setting: both calls read the environment afresh and return
// the user's default.
LCID GetThreadLocale() { return GetUserDefaultLCID(); }
LCID GetSystemDefaultLCID() { return GetUserDefaultLCID(); }

}  // namespace os
