// Locales by language identifier (LCID), the way the table engine names them:
// comparing and case-mapping code-page text under a locale, the locale's
// regional items (separators, date formats, month and day names), and the
// user's default language.
//
// Language 0 means no locale: text compares as plain bytes and maps case in
// ASCII. Other languages are looked up in a table of the original's
// identifiers, each with an ICU locale (its collation, names and formats) and
// the single-byte ANSI code page its text is stored in. Text is decoded from
// that code page before collating or mapping and encoded back after.
//
// Collation follows the original's rules as closely as ICU allows: lower case
// before upper case; NORM_IGNORECASE ignores case but keeps accents; word sort
// (no SORT_STRINGSORT) gives hyphen and apostrophe weight only to break ties;
// string sort ranks punctuation before digits and letters. The order is the
// same on every run, but not byte-for-byte the original's.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/types.h"

namespace os {

using LCID = DWORD;
using LANGID = Word;

// CompareStringA flags.
constexpr DWORD NORM_IGNORECASE = 0x1;
constexpr DWORD NORM_IGNORENONSPACE = 0x2;
constexpr DWORD NORM_IGNORESYMBOLS = 0x4;
constexpr DWORD SORT_STRINGSORT = 0x1000;
// CompareStringA results.
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
// LCMapStringA flags.
constexpr DWORD LCMAP_LOWERCASE = 0x100;
constexpr DWORD LCMAP_UPPERCASE = 0x200;
constexpr DWORD LCMAP_HALFWIDTH = 0x400000;
constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x1000000;
// IsValidLocale flags.
constexpr DWORD LCID_INSTALLED = 1;
constexpr DWORD LCID_SUPPORTED = 2;

// GetLocaleInfoA items.
constexpr DWORD LOCALE_ILANGUAGE = 0x01;
constexpr DWORD LOCALE_SENGLANGUAGE = 0x1001;
constexpr DWORD LOCALE_SDECIMAL = 14;
constexpr DWORD LOCALE_STHOUSAND = 15;
constexpr DWORD LOCALE_SCURRENCY = 20;
constexpr DWORD LOCALE_ICURRDIGITS = 25;
constexpr DWORD LOCALE_ICURRENCY = 27;
constexpr DWORD LOCALE_INEGCURR = 28;
constexpr DWORD LOCALE_SDATE = 29;
constexpr DWORD LOCALE_STIME = 30;
constexpr DWORD LOCALE_SSHORTDATE = 31;
constexpr DWORD LOCALE_SLONGDATE = 32;
constexpr DWORD LOCALE_ITIME = 35;    // "0" 12-hour clock, "1" 24-hour
constexpr DWORD LOCALE_ITLZERO = 37;  // "1" when hours have a leading zero
constexpr DWORD LOCALE_S1159 = 40;    // AM
constexpr DWORD LOCALE_S2359 = 41;    // PM
constexpr DWORD LOCALE_SDAYNAME1 = 42;          // Monday ... SDAYNAME7 = 48 Sunday
constexpr DWORD LOCALE_SABBREVDAYNAME1 = 49;    // Mon ... 55 Sun
constexpr DWORD LOCALE_SMONTHNAME1 = 56;        // January ... 67 December
constexpr DWORD LOCALE_SABBREVMONTHNAME1 = 68;  // Jan ... 79 Dec
constexpr DWORD LOCALE_SISO639LANGNAME = 0x59;
constexpr DWORD LOCALE_IFIRSTDAYOFWEEK = 0x100C;  // one digit: "0" Monday ... "6" Sunday
constexpr DWORD LOCALE_SISO3166CTRYNAME = 0x5A;
constexpr DWORD LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

constexpr LCID MakeLCID(LANGID Language, Word SortId) { return (DWORD(SortId) << 16) | Language; }
constexpr LANGID LanguageOf(LCID Locale) { return static_cast<LANGID>(Locale & 0xFFFF); }
constexpr Word SortOf(LCID Locale) { return static_cast<Word>((Locale >> 16) & 0xF); }

// Compares two texts under Locale. A length of -1 means "up to the NUL";
// otherwise the text ends at its length or its first NUL, whichever comes
// first. Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 with
// LastError ERROR_INVALID_PARAMETER for an unknown locale or flag.
int CompareStringA(LCID Locale, DWORD Flags, const char* Text1, int Length1, const char* Text2, int Length2);
// The same on whole strings, as -1, 0 or 1 (0 also for a failure).
int CompareStrings(LCID Locale, DWORD Flags, std::string_view Text1, std::string_view Text2);

// Upper- or lower-cases Source (exactly one of LCMAP_UPPERCASE and
// LCMAP_LOWERCASE, optionally with LCMAP_HALFWIDTH, which changes nothing in
// single-byte code pages) into Dest. One character maps to one character, as
// Unicode's simple case mapping says, and a character whose other case the code
// page cannot hold stays as it is. False with ERROR_INVALID_PARAMETER for
// other flags or an unknown locale.
bool LCMapStringA(LCID Locale, DWORD Flags, std::string_view Source, std::string& Dest);

// Whether the locale is in the table (and, for LCID_INSTALLED, ICU has its
// collation). Language 0 is not a locale.
bool IsValidLocale(LCID Locale, DWORD Flags = LCID_INSTALLED);
// One regional item as text in the locale's code page; false (and an empty
// Value) for an unknown locale or item.
bool GetLocaleInfoA(LCID Locale, DWORD Item, std::string& Value);
// The ANSI code page of the locale's text (1252, 1250, ...); 0 when unknown.
int LocaleCodePage(LCID Locale);
// The ICU name of the locale ("de_DE", "es_ES@collation=traditional"), "" when unknown.
std::string LocaleName(LCID Locale);

// The user's language from the environment (LC_ALL, then LC_COLLATE, then
// LANG), through the table; United States English (0x0409) when unset or unknown.
LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LCID GetThreadLocale();
LCID GetSystemDefaultLCID();

}  // namespace os
