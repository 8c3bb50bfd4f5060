// Table languages: the format settings a table's language stands for, and
// text comparison and case mapping under it.
//
// Every table carries a language ID and a sort ID. Language 0 means no
// locale: byte comparison, ASCII case mapping and fixed United States
// formats. Other languages go through the platform's locale of
// MakeLocaleID(language, sort).
//
// Converting texts for a table follows one pattern: save the current settings
// (GetLanguageSettings), install the table's (GetDefaultLanguageSettings with
// the table's IDs, then SetLanguageSettings), convert, and install the saved
// settings again, also when the conversion fails; TLanguageSettingsScope does
// exactly that.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/rtl/types.h"

namespace vdb {

// The process-wide format settings, one field for each.
struct TLanguageSettings {
  AnsiString CurrencyString;
  Byte CurrencyFormat = 0;
  Byte NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  Byte CurrencyDecimals = 2;
  char DateSeparator = '/';
  AnsiString ShortDateFormat;
  AnsiString LongDateFormat;
  char TimeSeparator = ':';
  AnsiString TimeAMString;
  AnsiString TimePMString;
  AnsiString ShortTimeFormat;
  AnsiString LongTimeFormat;
  std::array<AnsiString, 12> ShortMonthNames;
  std::array<AnsiString, 12> LongMonthNames;
  std::array<AnsiString, 7> ShortDayNames;  // Sunday first
  std::array<AnsiString, 7> LongDayNames;

  bool operator==(const TLanguageSettings&) const = default;
};

// sort * 65536 + language.
constexpr Cardinal MakeLocaleID(Word languageId, Word sortId) {
  return static_cast<Cardinal>(sortId) * 65536u + languageId;
}
// sub * 1024 + primary.
constexpr Word MakeLanguageID(Word primary, Word sub) { return static_cast<Word>(sub * 1024 + primary); }

// The settings of the calling thread's locale (useThreadLocale), of the
// locale of the two IDs, or, for language 0, the fixed United States values.
void GetDefaultLanguageSettings(bool useThreadLocale, Word languageId, Word sortId, TLanguageSettings& settings);
// Copies the current format settings out / in, under the language-settings
// section.
void GetLanguageSettings(TLanguageSettings& settings);
void SetLanguageSettings(const TLanguageSettings& settings);

// Installs a table language's settings for one scope and puts the earlier
// settings back when it ends.
class TLanguageSettingsScope {
 public:
  TLanguageSettingsScope(Word languageId, Word sortId);
  ~TLanguageSettingsScope();
  TLanguageSettingsScope(const TLanguageSettingsScope&) = delete;
  TLanguageSettingsScope& operator=(const TLanguageSettingsScope&) = delete;

 private:
  // What was in place before, kept only when the scope installs its own.
  std::unique_ptr<TLanguageSettings> saved_;
  const TLanguageSettings* outer_ = nullptr;
};

// -1, 0 or 1. Texts are null-terminated; length 0 compares the whole texts,
// otherwise that many characters. Language 0: bytes (after ASCII
// upper-casing when case-insensitive), a prefix sorting first. The callers'
// texts are never changed.
int CompareStrings(Word languageId, Word sortId, const char* text1, const char* text2, Word length,
                   bool caseInsensitive);
// Whether the next sizeof(U) bytes of a and b differ; if so, result is the
// sign of a against b (their bytes read as a big-endian number).
template <class U>
inline bool WordDiffers(const unsigned char* a, const unsigned char* b, int& result) {
  U x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (x == y) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(U) == 8) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    } else {
      x = __builtin_bswap32(x);
      y = __builtin_bswap32(y);
    }
  }
  result = x < y ? -1 : 1;
  return true;
}

// Unsigned bytes; the sign reversed when descending; length 0 gives 0.
// Inline: the index searches call it for every entry they look at, and most
// entries differ from the key within its first few words, so it compares
// eight bytes at a time while they last, then four.
inline int CompareBytes(const void* first, const void* second, Word length, bool descending) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  size_t left = length;
  int result = 0;
  for (; left >= 8; a += 8, b += 8, left -= 8)
    if (WordDiffers<std::uint64_t>(a, b, result)) return descending ? -result : result;
  if (left >= 4) {
    if (WordDiffers<std::uint32_t>(a, b, result)) return descending ? -result : result;
    a += 4;
    b += 4;
    left -= 4;
  }
  for (; left > 0; ++a, ++b, --left) {
    if (*a != *b) {
      result = *a < *b ? -1 : 1;
      break;
    }
  }
  return descending ? -result : result;
}

// The upper- or lower-case form of a null-terminated text of up to 251
// characters into `dest` (at least 252 bytes), null-terminated.
void BuildUpperString(Word languageId, Word sortId, const char* source, char* dest);
void BuildLowerString(Word languageId, Word sortId, const char* source, char* dest);

}  // namespace vdb
