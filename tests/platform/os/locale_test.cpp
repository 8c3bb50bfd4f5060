/*
 * Checks the os locale layer by running tables of cases through it: text comparison, case mapping,
 * locale items, valid locales and the user's language. A row names a locale, an input and the
 * expected answer, and a loop feeds the rows to the call under test, so new behaviour is usually
 * covered by adding a row. Texts are single-byte strings in the locale's code page, so one byte
 * can stand for different letters in different rows. Comparison is also tried on generated texts,
 * to show that it orders them consistently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

#include "platform/os/locale.h"

namespace {

using os::NORM_IGNORECASE;
using os::SORT_STRINGSORT;

// expected is the sign of a against b. CompareStringA reports that sign plus 2, giving 1, 2 or 3,
// which leaves 0 free to mean failure.
struct CompareCase {
  os::LCID lcid;
  DWORD flags;
  const char* a;
  const char* b;
  int expected;  // -1, 0, 1
};

TEST(OsLocaleCompare, OrdersTextUnderEachLanguage) {
  // Word sort passes over the hyphen at first, so "co-op" is weighed as "coop" and follows "coo";
  // string sort weighs the hyphen as a symbol before the letters, so it comes first. In German
  // phone-book order the umlaut counts as "ae": "aext" precedes "af", while dictionary order
  // compares "axt" with "af" and puts it after.
  const CompareCase cases[] = {
      // Language 0: bytes, ASCII case folding, a prefix first.
      {0, 0, "B", "a", -1},
      {0, NORM_IGNORECASE, "abc", "ABC", 0},
      {0, NORM_IGNORECASE, "ab", "ABC", -1},
      {0, 0, "\xE9", "f", 1},
      {0, NORM_IGNORECASE, "\xE9", "\xC9", 1},  // no case beyond ASCII
      // United States English.
      {0x0409, 0, "a", "A", -1},
      {0x0409, 0, "A", "b", -1},
      {0x0409, 0, "ABC", "abc", 1},
      {0x0409, NORM_IGNORECASE, "ABC", "abc", 0},
      {0x0409, NORM_IGNORECASE, "r\xE9sum\xE9", "RESUME", 1},  // accents still count
      {0x0409, 0, "co-op", "coo", 1},                          // word sort
      {0x0409, SORT_STRINGSORT, "co-op", "coo", -1},           // string sort
      {0x0409, 0, "coop", "co-op", 1},                         // a tie, broken by string sort
      {0x0409, 0, "resume", "r\xE9sum\xE9", -1},
      {0x0409, 0, "r\xE9sum\xE9", "resumes", -1},
      {0x0409, 0, "9", "a", -1},
      {0x0409, SORT_STRINGSORT, "!", "0", -1},
      {0x0409, 0, "\xE4", "z", -1},
      // German: dictionary order and phone-book order (sort 1).
      {0x0407, 0, "\xC4xt", "Af", 1},
      {0x10407, 0, "\xC4xt", "Af", -1},
      {0x10407, NORM_IGNORECASE, "M\xFCller", "Mueller", 1},  // equal letters, the umlaut differs
      // Swedish puts the a-umlaut after z.
      {0x041D, 0, "\xE4", "z", 1},
      // Russian, stored in code page 1251.
      {0x0419, 0, "\xE0", "\xE1", -1},
      {0x0419, NORM_IGNORECASE, "\xE0", "\xC0", 0},
  };
  for (const CompareCase& c : cases) {
    // A length of -1 means the text runs to its terminating NUL.
    int got = os::CompareStringA(c.lcid, c.flags, c.a, -1, c.b, -1);
    EXPECT_EQ(got, c.expected + 2) << std::hex << c.lcid << " " << c.flags << " '" << c.a << "' '" << c.b << "'";
    EXPECT_EQ(os::CompareStrings(c.lcid, c.flags, c.a, c.b), c.expected) << c.a << " " << c.b;
    // Antisymmetric, as the index code relies on.
    EXPECT_EQ(os::CompareStringA(c.lcid, c.flags, c.b, -1, c.a, -1), 2 - c.expected) << c.a << " " << c.b;
  }
}

// Index pages are searched by this comparison, so under every language and
// flag it must be a total order: sorting with it leaves every earlier text at
// or below every later one, and swapping the texts swaps the answer.
TEST(OsLocaleCompare, EveryLanguageAndFlagGivesATotalOrder) {
  // The literal is split after \xE4 because a hex escape takes in every hex digit that follows,
  // and the "1" would become part of it. No NUL may be added here: the texts are passed as C
  // strings and would be cut short.
  const std::string letters = "aAbB-' e\xE9\xC9\xE4" "1.\xDF\xFF\x9Fz\x01\xA0";
  std::vector<std::string> texts{""};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  unsigned seed = 12345;
  // The unsigned product wraps by design; the shift drops the low bits, which repeat with short
  // periods in a generator of this kind.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (texts.size() < 80) {
    std::string t;
    // Lengths run from 1 to 5: a draw of 7 gives 7 % 5 + 1 = 3 letters. The empty text is covered
    // by the first entry of the list.
    for (unsigned n = next() % 5 + 1; n > 0; --n) t += letters[next() % letters.size()];
    texts.push_back(t);
  }
  for (os::LCID lcid : {os::LCID{0}, os::LCID{0x0409}, os::LCID{0x10407}, os::LCID{0x041F}, os::LCID{0x0419}}) {
    for (DWORD flags : {DWORD{0}, NORM_IGNORECASE, SORT_STRINGSORT, SORT_STRINGSORT | NORM_IGNORECASE}) {
      auto compare = [&](const std::string& a, const std::string& b) {
        // Undoes the shift by 2, so a failed call shows up as -2 and is caught by the range check
        // below.
        return os::CompareStringA(lcid, flags, a.c_str(), -1, b.c_str(), -1) - 2;
      };
      std::vector<std::string> sorted = texts;
      std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
      for (size_t i = 0; i < sorted.size(); ++i) {
        // Every pair is tried, not just neighbours, because neighbours in order would not reveal a
        // comparison that isn't transitive. With i equal to j, the swap check forces the answer to
        // be 0.
        for (size_t j = 0; j < sorted.size(); ++j) {
          int c = compare(sorted[i], sorted[j]);
          ASSERT_TRUE(c >= -1 && c <= 1) << std::hex << lcid << " " << flags;
          ASSERT_EQ(c, -compare(sorted[j], sorted[i])) << std::hex << lcid << " " << flags;
          if (i < j) {
            // Equal is allowed, since the generated texts may repeat or differ only in case under
            // NORM_IGNORECASE.
            ASSERT_LE(c, 0) << std::hex << lcid << " " << flags << " '" << sorted[i] << "' '" << sorted[j] << "'";
          }
        }
      }
    }
  }
}

TEST(OsLocaleCompare, ExplicitLengthsEndAtTheLengthOrTheFirstNul) {
  for (os::LCID lcid : {os::LCID{0}, os::LCID{0x0409}}) {
    // Length 3 leaves out the X and Y, so "abc" meets "abc"; with length 4 below, they decide the
    // order.
    EXPECT_EQ(os::CompareStringA(lcid, 0, "abcX", 3, "abcY", 3), os::CSTR_EQUAL);
    // The count of 5 reaches past the embedded NUL, yet only "ab" takes part.
    EXPECT_EQ(os::CompareStringA(lcid, 0, "ab\0zz", 5, "ab", 2), os::CSTR_EQUAL);
    EXPECT_EQ(os::CompareStringA(lcid, 0, "abcX", 4, "abcY", 4), os::CSTR_LESS_THAN);
  }
  // An unknown language or flag fails instead of guessing.
  EXPECT_EQ(os::CompareStringA(0x7777, 0, "a", -1, "b", -1), 0);
  EXPECT_EQ(os::CompareStringA(0x0409, 0x10000000, "a", -1, "b", -1), 0);
}

TEST(OsLocaleCaseMapping, MapsOneCharacterToOneInTheLocalesCodePage) {
  // The byte \xFF shows why the code page matters: its capital is \x9F under 0x0409 but \xDF under
  // 0x0419.
  struct Case {
    os::LCID lcid;
    DWORD flags;
    const char* in;
    const char* out;
  } cases[] = {
      {0x0409, os::LCMAP_UPPERCASE, "ab\xFF\xDF\xE9", "AB\x9F\xDF\xC9"},  // y-diaeresis up, sharp s stays
      {0x0409, os::LCMAP_LOWERCASE, "\xC0\x9F\x8AZ", "\xE0\xFF\x9Az"},
      {0x0409, os::LCMAP_UPPERCASE | os::LCMAP_HALFWIDTH, "x1", "X1"},
      {0x041F, os::LCMAP_UPPERCASE, "i", "I"},  // no Turkish dotted capital
      {0x0419, os::LCMAP_UPPERCASE, "\xE0\xFF", "\xC0\xDF"},
      {0x0405, os::LCMAP_LOWERCASE, "\x8A", "\x9A"},  // S-caron in 1250
      {0, os::LCMAP_UPPERCASE, "a\xE4", "A\xE4"},     // language 0: ASCII only
  };
  for (const Case& c : cases) {
    // Starts with old text to prove that the result replaces the string rather than being appended
    // to it.
    std::string out = "stale";
    ASSERT_TRUE(os::LCMapStringA(c.lcid, c.flags, c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << std::hex << c.lcid << " " << c.in;
  }
  std::string out;
  EXPECT_FALSE(os::LCMapStringA(0x0409, os::LCMAP_UPPERCASE | os::LCMAP_LOWERCASE, "a", out));
  EXPECT_FALSE(os::LCMapStringA(0x0409, 0x400 /* sort key */, "a", out));
  EXPECT_FALSE(os::LCMapStringA(0x7777, os::LCMAP_UPPERCASE, "a", out));
}

TEST(OsLocaleInfo, ItemsComeInTheLocalesCodePage) {
  // Day and month items are consecutive, with Monday and January first, so + 6 is Sunday and + 2
  // is March. Numeric items also come back as text.
  struct Case {
    os::LCID lcid;
    DWORD item;
    const char* value;
  } cases[] = {
      {0x0409, os::LOCALE_SSHORTDATE, "M/d/yyyy"},
      {0x0409, os::LOCALE_SLONGDATE, "dddd, MMMM dd, yyyy"},
      {0x0409, os::LOCALE_SCURRENCY, "$"},
      {0x0409, os::LOCALE_ITIME, "0"},
      {0x0409, os::LOCALE_S1159, "AM"},
      {0x0409, os::LOCALE_SDAYNAME1, "Monday"},
      {0x0409, os::LOCALE_SABBREVDAYNAME1 + 6, "Sun"},
      {0x0409, os::LOCALE_SMONTHNAME1 + 11, "December"},
      {0x0409, os::LOCALE_IDEFAULTANSICODEPAGE, "1252"},
      {0x0407, os::LOCALE_SDECIMAL, ","},
      {0x0407, os::LOCALE_STHOUSAND, "."},
      {0x0407, os::LOCALE_SDATE, "."},
      {0x0407, os::LOCALE_SSHORTDATE, "dd.MM.yyyy"},
      {0x0407, os::LOCALE_SCURRENCY, "\x80"},
      {0x0407, os::LOCALE_ICURRENCY, "3"},
      {0x0407, os::LOCALE_INEGCURR, "8"},
      {0x0407, os::LOCALE_ITIME, "1"},
      {0x0407, os::LOCALE_ITLZERO, "1"},
      {0x0407, os::LOCALE_SMONTHNAME1 + 2, "M\xE4rz"},
      {0x0407, os::LOCALE_SDAYNAME1 + 6, "Sonntag"},
      {0x0407, os::LOCALE_ILANGUAGE, "0407"},
      {0x0809, os::LOCALE_SSHORTDATE, "dd/MM/yyyy"},
      {0x0809, os::LOCALE_ICURRENCY, "0"},
      {0x0809, os::LOCALE_INEGCURR, "1"},
      {0x0419, os::LOCALE_IDEFAULTANSICODEPAGE, "1251"},
  };
  for (const Case& c : cases) {
    std::string value;
    ASSERT_TRUE(os::GetLocaleInfoA(c.lcid, c.item, value)) << std::hex << c.lcid << " " << std::dec << c.item;
    EXPECT_EQ(value, c.value) << std::hex << c.lcid << " " << std::dec << c.item;
  }
  // A failed lookup must empty the string, so a caller can't mistake the previous value for an
  // answer.
  std::string value = "x";
  EXPECT_FALSE(os::GetLocaleInfoA(0x7777, os::LOCALE_SDECIMAL, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(os::GetLocaleInfoA(0x0409, 0x7FFF, value));
}

TEST(OsLocaleInfo, ValidLocalesAreTheKnownOnes) {
  EXPECT_TRUE(os::IsValidLocale(0x0409));
  EXPECT_TRUE(os::IsValidLocale(os::MakeLCID(0x0407, 1)));
  // The sort number sits above the 16-bit language: 1 << 16 | 0x0409 is 0x10409. Sort 1 is
  // accepted for German but not for English.
  EXPECT_EQ(os::MakeLCID(0x0409, 1), 0x10409u);
  EXPECT_FALSE(os::IsValidLocale(os::MakeLCID(0x0409, 1)));
  // Language 0 can be used for comparing and case mapping, yet it doesn't count as a valid locale.
  EXPECT_FALSE(os::IsValidLocale(0));
  EXPECT_FALSE(os::IsValidLocale(0x7777));
  EXPECT_EQ(os::LocaleCodePage(0x0405), 1250);
  EXPECT_EQ(os::LocaleName(0x040A), "es_ES@collation=traditional");
}

TEST(OsLocaleInfo, TheUsersLanguageComesFromTheEnvironment) {
  // The first variable that is set and not empty wins, in the order LC_ALL, LC_COLLATE, LANG. An
  // unknown language falls back to 0x0409.
  struct Case {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    os::LCID expected;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", 0x0407},
      {nullptr, "fr_CA.UTF-8", "en_GB.UTF-8", 0x0C0C},
      {"", nullptr, "en_GB.UTF-8", 0x0809},
      {nullptr, nullptr, "pt_XX.UTF-8", 0x0416},  // known language, unknown country
      {nullptr, nullptr, "C.UTF-8", 0x0409},
      {nullptr, nullptr, "xx_YY", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},
  };
  for (const Case& c : cases) {
    // Null removes the variable while "" sets it to empty, two states the rows tell apart. Each
    // row sets or clears all three, so nothing carries over from the row before.
    auto set = [](const char* var, const char* value) {
      if (value)
        setenv(var, value, 1);
      else
        unsetenv(var);
    };
    set("LC_ALL", c.lc_all);
    set("LC_COLLATE", c.lc_collate);
    set("LANG", c.lang);
    // The environment must be read again on each call; an answer kept from the first row would
    // fail the second.
    EXPECT_EQ(os::GetUserDefaultLCID(), c.expected) << (c.lang ? c.lang : "-");
    EXPECT_EQ(os::GetUserDefaultLangID(), c.expected & 0xFFFF);
  }
}

}  // namespace
