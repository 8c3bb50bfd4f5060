/*
 * Treats text as single Windows-1252 bytes and converts, trims, folds, compares, searches and
 * edits it on that basis. One 32-entry table for 0x80..0x9F serves both directions of the code
 * page conversion, and the case tables and the collation code are built on that conversion. The
 * case tables are created once and shared by all threads, while the ICU collators are created per
 * thread at the first comparison that needs them. Locale-aware comparisons decode to UTF-16, ask
 * ICU, and settle ties with byte comparisons. The editing routines translate 1-based int positions
 * to 0-based offsets at their edges.
 */
#include "platform/rtl/strings.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes keep their own value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The cast matters where char is signed: without it bytes from 0x80 up would be negative, and
// trimming would strip accented letters. The no-break space 0xA0 is above the blank and stays.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Maps each byte to its capital and small form by going to Unicode, letting ICU change the case,
// and coming back. Each result is exactly one byte, so case conversion never changes the length of
// a text; StringReplace and AnsiSameText depend on that.
struct CaseTables {
  std::array<char, 256> upper;
  std::array<char, 256> lower;
  CaseTables() {
    for (int i = 0; i < 256; ++i) {
      char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(i));
      // '\0' as the fallback marks a capital that the code page lacks, and line by line below such
      // a byte then keeps its own value. For example 0xFF is U+00FF, its capital U+0178 is found
      // at 0x9F; 0xB5 has the capital U+039C, which has no byte, so it stays 0xB5.
      char up = UnicodeToCp1252(static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))), '\0');
      char low = UnicodeToCp1252(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), '\0');
      upper[i] = up ? up : static_cast<char>(i);
      lower[i] = low ? low : static_cast<char>(i);
    }
    upper[0] = lower[0] = '\0';
  }
};

// The static is built on the first call, which C++ guards against concurrent initialisation, and
// is only read afterwards, so threads can share it.
const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

// Every Windows-1252 byte decodes to a code point below 0x10000, so one byte gives exactly one
// UTF-16 unit and no surrogates are needed.
std::u16string ToUtf16(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

// The collation locale: LC_ALL, LC_COLLATE, LANG, else United States English.
std::string CollationLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset and the search goes on. The first non-empty one decides:
    // LC_ALL=C gives en_US even when LANG names another locale.
    if (v && *v) {
      std::string s(v);
      // Cuts the encoding and modifier, which are not part of the name wanted here: "de_DE.UTF-8"
      // becomes "de_DE", and "C.UTF-8" becomes "C" and so en_US.
      s = s.substr(0, s.find_first_of(".@"));
      if (s == "C" || s == "POSIX" || s.empty()) return "en_US";
      return s;
    }
  }
  return "en_US";
}

// ICU collators are not to be shared between threads: one per thread.
struct Collators {
  UCollator* with_case = nullptr;
  UCollator* without_case = nullptr;
  Collators() {
    std::string locale = CollationLocale();
    UErrorCode status = U_ZERO_ERROR;
    with_case = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
      // ICU calls return at once when the status passed in already holds a failure, so it must be
      // reset before the second attempt.
      status = U_ZERO_ERROR;
      with_case = ucol_open("en_US", &status);
    }
    status = U_ZERO_ERROR;
    without_case = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      without_case = ucol_open("en_US", &status);
    }
    // Tertiary strength tells "a" from "A"; secondary strength stops at accents, so "a" and "A"
    // tie while "a" and "á" still differ.
    ucol_setStrength(with_case, UCOL_TERTIARY);
    ucol_setStrength(without_case, UCOL_SECONDARY);
  }
  ~Collators() {
    if (without_case) ucol_close(without_case);
    if (with_case) ucol_close(with_case);
  }
};

// The pair is opened at a thread's first call and closed when the thread ends. The locale is read
// at that moment, so later changes to the environment do not reach a thread that has already
// compared.
Collators& ThreadCollators() {
  thread_local Collators collators;
  return collators;
}

int Collate(UCollator* collator, std::string_view a, std::string_view b) {
  // Without a collator the order falls back to plain bytes, which also takes case into account.
  // Callers may rely only on the sign of the result, since CompareStr returns byte differences.
  if (!collator) return CompareStr(a, b);
  // Most names and keys are short: decode them on the stack.
  constexpr size_t kShort = 128;
  if (a.size() <= kShort && b.size() <= kShort) {
    UChar ua[kShort], ub[kShort];
    for (size_t i = 0; i < a.size(); ++i) ua[i] = static_cast<UChar>(Cp1252ToUnicode(static_cast<unsigned char>(a[i])));
    for (size_t i = 0; i < b.size(); ++i) ub[i] = static_cast<UChar>(Cp1252ToUnicode(static_cast<unsigned char>(b[i])));
    // The byte counts serve as UTF-16 lengths because each byte became one unit. Lengths are
    // passed explicitly, so neither buffer needs a terminator.
    UCollationResult r = ucol_strcoll(collator, ua, static_cast<int32_t>(a.size()), ub, static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  std::u16string ua = ToUtf16(a), ub = ToUtf16(b);
  UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
                                    reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Writes the shortest form for the range of cp. U+20AC takes the three-byte branch: 0xE0|2,
// 0x80|2, 0x80|0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // The caller must have i < s.size(). When 0 is returned, cp may hold a partial value and must
  // not be used.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this check keeps the loop below from
  // reading past it.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above the Unicode range. C0 80, for instance,
  // decodes to 0, which is below the two-byte minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

// ---- Windows-1252 and Unicode ----------------------------------------------

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

// ASCII and 0xA0..0xFF have equal values in both sets; everything else is looked up in the table,
// so U+20AC at index 0 gives 0x80. A C1 control is found only if the table holds it: U+0081 comes
// back as 0x81, but U+0080 gives the fallback.
char UnicodeToCp1252(char32_t cp, char fallback) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  if (cp == 0x202F) return static_cast<char>(0xA0);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  return fallback;
}

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) {
      out += '?';
      ++i;
    } else {
      out += UnicodeToCp1252(cp, '?');
      i += len;
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool HasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string TextFileBytesToAnsi(std::string_view bytes) {
  // Pure ASCII reads the same either way and needs no conversion. Windows-1252 text rarely passes
  // as UTF-8: in "café" stored with the byte E9, that byte announces two more that do not follow,
  // so the bytes are kept as they are.
  if (!HasNonAscii(bytes) || !IsValidUtf8(bytes)) return std::string(bytes);
  // The mark must go before the conversion, since U+FEFF has no Windows-1252 byte and would turn
  // into a leading "?".
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToCp1252(bytes);
}

// ---- Trimming and case ------------------------------------------------------------

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlankOrControl(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlankOrControl(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

char AnsiUpperChar(char c) { return Tables().upper[static_cast<unsigned char>(c)]; }
char AnsiLowerChar(char c) { return Tables().lower[static_cast<unsigned char>(c)]; }

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiUpperChar(c);
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiLowerChar(c);
  return out;
}

// ---- Comparison ----------------------------------------------------------------------

int CompareStr(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Returns the byte difference, not just -1 or 1. Unsigned values place 0xE9 after "z".
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  // When one text is the beginning of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : a.size() == b.size() ? 0 : 1;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // Folding to capitals rather than small letters affects the order of the characters between
    // "Z" and "a": "_" (95) sorts after "b", which is compared as "B" (66).
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() == b.size() ? 0 : 1;
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int AnsiCompareStr(std::string_view a, std::string_view b) {
  int r = Collate(ThreadCollators().with_case, a, b);
  // Strings the collation cannot tell apart are still different strings.
  return r != 0 ? r : CompareStr(a, b);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  int r = Collate(ThreadCollators().without_case, a, b);
  if (r != 0) return r;
  // Equal ignoring case only when the letters are the same letters.
  int folded = CompareStr(AnsiUpperCase(a), AnsiUpperCase(b));
  return folded == 0 ? 0 : folded;
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
bool AnsiSameText(std::string_view a, std::string_view b) {
  // Texts whose capitals differ are never the same text: most calls (a name
  // looked for in a list) end here, without the collator.
  if (a.size() != b.size()) return false;
  // The same bytes are the same text under any collation.
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  // Reached only with equal capitals, so the answer agrees with AnsiCompareText returning 0.
  return Collate(ThreadCollators().without_case, a, b) == 0;
}

// ---- Searching and editing -----------------------------------------------------------

int Pos(std::string_view needle, std::string_view s) { return PosEx(needle, s, 1); }

int PosEx(std::string_view needle, std::string_view s, int offset) {
  // An offset beyond the last byte finds nothing. PosEx("a", "banana", 3) searches from offset 2,
  // finds 3 and returns 4.
  if (needle.empty() || offset < 1 || offset > static_cast<int>(s.size())) return 0;
  size_t at = s.find(needle, static_cast<size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string Copy(std::string_view s, int index, int count) {
  // Raising the index does not shorten the count: Copy("abc", -1, 2) gives "ab". Delete differs,
  // doing nothing for an index below 1.
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int>(s.size())) return {};
  return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(std::string& s, int index, int count) {
  if (index < 1 || index > static_cast<int>(s.size()) || count <= 0) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(std::string_view source, std::string& s, int index) {
  if (index < 1) index = 1;
  if (index > static_cast<int>(s.size()) + 1) index = static_cast<int>(s.size()) + 1;
  s.insert(static_cast<size_t>(index - 1), source);
}

std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          TReplaceFlags flags) {
  // An empty pattern would match at the same place forever under rfReplaceAll.
  if (old_pattern.empty()) return std::string(s);
  // Matches are looked for in a capitalised copy, but the text between them is taken from s, so it
  // keeps its case. The offsets fit both because capitalising preserves length.
  std::string search_in = (flags & rfIgnoreCase) ? AnsiUpperCase(s) : std::string(s);
  std::string pattern = (flags & rfIgnoreCase) ? AnsiUpperCase(old_pattern) : std::string(old_pattern);
  std::string out;
  size_t from = 0;
  while (true) {
    size_t at = search_in.find(pattern, from);
    if (at == std::string::npos) break;
    out.append(s.substr(from, at - from));
    out.append(new_pattern);
    // The search resumes behind the match and never looks at inserted text, so a replacement
    // containing the pattern cannot loop. Replacing all "aa" in "aaa" by "b" gives "ba".
    from = at + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(from));
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote) {
  // An empty result is ambiguous on its own; pos tells the cases apart, as it stays put here but
  // advances by 2 for an empty quoted string.
  if (pos >= s.size() || s[pos] != quote) return {};
  std::string out;
  size_t i = pos + 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      // A doubled quote is one literal quote, a single one ends the string. Reading 'it''s' from
      // pos 0 gives it's and leaves pos at 7. If the text ends first, what was read is returned
      // without any error.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    out += s[i++];
  }
  pos = i;
  return out;
}

std::string ExtractFieldName(std::string_view fields, int& pos) {
  if (pos < 1) pos = 1;
  size_t start = static_cast<size_t>(pos - 1);
  if (start >= fields.size()) {
    pos = static_cast<int>(fields.size()) + 1;
    return {};
  }
  size_t end = fields.find(';', start);
  std::string_view name = fields.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // For "A; B" the calls give "A" with pos 3, then "B" with pos 5, one past the end. Callers
  // should loop on pos, because an empty name between two separators also returns "".
  pos = end == std::string_view::npos ? static_cast<int>(fields.size()) + 1 : static_cast<int>(end) + 2;
  return Trim(name);
}

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : ""; }

// ---- Integers as text -------------------------------------------------------------------

std::string IntToStr(Int64 value) { return std::to_string(value); }

namespace {
std::string Hex(std::uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The loop runs at least once, so zero gives "0". Padding only lengthens: 0xAB with 4 digits is
  // "00AB", with 1 digit still "AB".
  do {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v);
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
  return out;
}
}  // namespace

// The cast to 32 bits unsigned comes before widening, so -1 gives FFFFFFFF rather than sixteen F
// digits.
std::string IntToHex(Integer value, int digits) { return Hex(static_cast<std::uint32_t>(value), digits); }
std::string IntToHex(Int64 value, int digits) { return Hex(static_cast<std::uint64_t>(value), digits); }
