// Table languages: language 0 compares bytes and uses fixed formats; other
// languages compare and map case through the platform's locale; settings are
// installed for a conversion and put back afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/storage/language.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/formatsettings.h"

namespace vdb {
namespace {

class VdbLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeVDB();
    saved_ = FormatSettings();
  }
  void TearDown() override {
    FormatSettings() = saved_;
    ExitVDB();
  }
  TFormatSettings saved_;
};

TEST_F(VdbLanguage, LanguageZeroComparesBytes) {
  struct Case {
    const char* a;
    const char* b;
    Word length;
    bool caseInsensitive;
    int expected;
  } cases[] = {
      {"abc", "ABC", 0, true, 0},  {"abc", "ABC", 0, false, 1}, {"ab", "abc", 0, false, -1},
      {"abc", "ab", 0, true, 1},   {"B", "a", 0, false, -1},    {"B", "a", 0, true, 1},
      {"abX", "abY", 2, false, 0}, {"abX", "abY", 3, false, -1}, {"", "", 0, false, 0},
      {"\xE9", "\xC9", 0, true, 1},  // only ASCII letters fold
      {"a", "\x80", 0, false, -1},   // unsigned bytes
  };
  for (const Case& c : cases) {
    char a[8] = {}, b[8] = {};
    std::strcpy(a, c.a);
    std::strcpy(b, c.b);
    EXPECT_EQ(CompareStrings(0, 0, a, b, c.length, c.caseInsensitive), c.expected) << c.a << " / " << c.b;
    EXPECT_STREQ(a, c.a);  // the callers' texts stay as they were
    EXPECT_STREQ(b, c.b);
  }
  const Byte x[] = {1, 2}, y[] = {1, 3};
  EXPECT_EQ(CompareBytes(x, y, 2, false), -1);
  EXPECT_EQ(CompareBytes(x, y, 2, true), 1);
  EXPECT_EQ(CompareBytes(x, y, 1, false), 0);
  EXPECT_EQ(CompareBytes(x, y, 0, false), 0);
}

// Keys of byte order longer than a word: the first byte that differs
// decides, whichever word it lies in and whatever bytes follow it, and bytes
// compare unsigned.
TEST_F(VdbLanguage, CompareBytesOfLongKeysFollowsTheFirstByteThatDiffers) {
  for (Word length : {5, 7, 8, 9, 12, 16, 31, 32, 42}) {
    for (Word at = 0; at < length; ++at) {
      for (const auto& [low, high] : {std::pair<Byte, Byte>{0x00, 0x01}, {0x7F, 0x80}, {0x10, 0xFF}}) {
        std::array<Byte, 48> a, b;
        a.fill(0x55);
        b.fill(0x55);
        a[at] = low;
        b[at] = high;
        // Later bytes would point the other way.
        for (Word k = static_cast<Word>(at + 1); k < length; ++k) {
          a[k] = 0xFF;
          b[k] = 0x00;
        }
        SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(at));
        EXPECT_EQ(CompareBytes(a.data(), b.data(), length, false), -1);
        EXPECT_EQ(CompareBytes(b.data(), a.data(), length, false), 1);
        EXPECT_EQ(CompareBytes(a.data(), b.data(), length, true), 1);
        EXPECT_EQ(CompareBytes(a.data(), b.data(), at, false), 0) << "equal before the byte";
        EXPECT_EQ(CompareBytes(a.data(), a.data(), length, false), 0);
      }
    }
  }
}

TEST_F(VdbLanguage, LanguageZeroMapsAsciiOnly) {
  char out[256];
  BuildUpperString(0, 0, "Caf\xE9 abc", out);
  EXPECT_STREQ(out, "CAF\xE9 ABC");
  BuildLowerString(0, 0, "Caf\xC9 ABC", out);
  EXPECT_STREQ(out, "caf\xC9 abc");
  std::string longText(300, 'a');
  BuildUpperString(0, 0, longText.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(251, 'A'));
}

TEST_F(VdbLanguage, LanguageZeroSettingsAreFixed) {
  TLanguageSettings s;
  GetDefaultLanguageSettings(false, 0, 0, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
  EXPECT_EQ(MakeLocaleID(0x0409, 0), 0x409u);
  EXPECT_EQ(MakeLocaleID(0x0409, 1), 0x10409u);
  EXPECT_EQ(MakeLanguageID(0x09, 0x01), 0x0409);
}

TEST_F(VdbLanguage, InstalledSettingsComeBackAfterAFailedConversion) {
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ShortDateFormat = "dd.MM.yyyy";
  TLanguageSettings before;
  GetLanguageSettings(before);
  try {
    TLanguageSettingsScope scope(0, 0);
    EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
    EXPECT_EQ(FormatSettings().ShortDateFormat, "M/d/yyyy");
    throw std::runtime_error("conversion failed");
  } catch (const std::runtime_error&) {
  }
  TLanguageSettings after;
  GetLanguageSettings(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');

  // A record copied out and in again changes nothing.
  TFormatSettings whole = FormatSettings();
  SetLanguageSettings(after);
  EXPECT_EQ(FormatSettings(), whole);
}

// A scope finds the settings in place only when every item agrees: one
// differing day name is installed and put back; a scope inside another for
// the same language leaves the outer one's settings and its restore alone.
TEST_F(VdbLanguage, AScopeInstallsWhatDiffersAndNestsOverTheSameLanguage) {
  TLanguageSettings fixed;
  GetDefaultLanguageSettings(false, 0, 0, fixed);
  SetLanguageSettings(fixed);
  FormatSettings().LongDayNames[6] = "Samstag";
  {
    TLanguageSettingsScope outer(0, 0);
    EXPECT_EQ(FormatSettings().LongDayNames[6], "Saturday");
    {
      TLanguageSettingsScope inner(0, 0);
      EXPECT_EQ(FormatSettings().LongDayNames[6], "Saturday");
    }
    TLanguageSettings now;
    GetLanguageSettings(now);
    EXPECT_EQ(now, fixed);
  }
  EXPECT_EQ(FormatSettings().LongDayNames[6], "Samstag");
}

// A text of the same length that differs in one byte, wherever that byte
// stands and however long the text, is a difference: the scope installs the
// language's own text and puts the other back.
TEST_F(VdbLanguage, AScopeTellsTextsOfTheSameLengthApartByAnyByte) {
  TLanguageSettings fixed;
  GetDefaultLanguageSettings(false, 0, 0, fixed);
  struct Case {
    std::string TFormatSettings::*text = nullptr;
    std::array<std::string, 12> TFormatSettings::*months = nullptr;
    std::array<std::string, 7> TFormatSettings::*days = nullptr;
    size_t item = 0;
    size_t at;  // the byte changed
  };
  const Case cases[] = {
      {&TFormatSettings::CurrencyString, nullptr, nullptr, 0, 0},           // "$"
      {&TFormatSettings::TimePMString, nullptr, nullptr, 0, 1},             // "PM"
      {nullptr, &TFormatSettings::ShortMonthNames, nullptr, 4, 2},          // "May"
      {nullptr, &TFormatSettings::LongMonthNames, nullptr, 5, 0},           // "June"
      {nullptr, &TFormatSettings::LongMonthNames, nullptr, 5, 3},
      {nullptr, nullptr, &TFormatSettings::LongDayNames, 1, 3},             // "Monday"
      {nullptr, nullptr, &TFormatSettings::LongDayNames, 1, 5},
      {&TFormatSettings::ShortDateFormat, nullptr, nullptr, 0, 0},          // "M/d/yyyy"
      {&TFormatSettings::ShortDateFormat, nullptr, nullptr, 0, 7},
      {nullptr, &TFormatSettings::LongMonthNames, nullptr, 8, 8},           // "September"
      {nullptr, &TFormatSettings::LongMonthNames, nullptr, 8, 4},
      {&TFormatSettings::LongDateFormat, nullptr, nullptr, 0, 9},           // "dddd, MMMM dd, yyyy"
      {&TFormatSettings::LongDateFormat, nullptr, nullptr, 0, 18},
  };
  for (const Case& c : cases) {
    SetLanguageSettings(fixed);
    TFormatSettings& f = FormatSettings();
    std::string& text = c.text ? f.*c.text : c.months ? (f.*c.months)[c.item] : (f.*c.days)[c.item];
    const std::string own = text;
    ASSERT_LT(c.at, own.size()) << own;
    std::string other = own;
    other[c.at] = static_cast<char>(other[c.at] ^ 0x20);
    text = other;
    {
      TLanguageSettingsScope scope(0, 0);
      std::string& now = c.text ? FormatSettings().*c.text
                                : c.months ? (FormatSettings().*c.months)[c.item] : (FormatSettings().*c.days)[c.item];
      EXPECT_EQ(now, own) << other;
    }
    EXPECT_EQ(text, other) << "put back";
  }
}

// Scopes of two languages inside each other: each installs its own over the
// other's and every one puts back what it found.
TEST_F(VdbLanguage, ScopesOfTwoLanguagesNestEachRestoringItsOuter) {
  TLanguageSettings fixed;
  GetDefaultLanguageSettings(false, 0, 0, fixed);
  SetLanguageSettings(fixed);
  {
    TLanguageSettingsScope outer(0, 0);
    {
      TLanguageSettingsScope german(0x0407, 0);
      EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
      {
        TLanguageSettingsScope inner(0, 0);
        EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
        EXPECT_EQ(FormatSettings().LongDayNames[0], "Sunday");
      }
      EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
      EXPECT_EQ(FormatSettings().LongDayNames[0], "Sonntag");
    }
    TLanguageSettings now;
    GetLanguageSettings(now);
    EXPECT_EQ(now, fixed);
    // The outer scope's settings count as in place again.
    TLanguageSettingsScope again(0, 0);
    EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  }
  TLanguageSettings after;
  GetLanguageSettings(after);
  EXPECT_EQ(after, fixed);
}

TEST_F(VdbLanguage, OtherLanguagesUseTheLocale) {
  const Word english = 0x0409;
  struct Case {
    const char* a;
    const char* b;
    bool caseInsensitive;
    int expected;
  } cases[] = {
      {"a", "A", false, -1},  {"A", "b", false, -1},          {"ABC", "abc", true, 0},
      {"ABC", "abc", false, 1}, {"resume", "r\xE9sum\xE9", false, -1}, {"r\xE9sum\xE9", "resumes", false, -1},
      {"9", "a", false, -1},  {"ab", "abc", false, -1},
      // Word sort: the hyphen does not decide ("coop" after "coo").
      {"co-op", "coo", false, 1}, {"co-op", "cop", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStrings(english, 0, c.a, c.b, 0, c.caseInsensitive), c.expected) << c.a << " / " << c.b;
  }
  char out[256];
  BuildUpperString(english, 0, "\xFF stra\xDF" "e", out);  // ÿ, ß
  EXPECT_STREQ(out, "\x9F STRA\xDF" "E");                 // Ÿ; ß has no single upper case
  BuildLowerString(english, 0, "\xC9T\xC9", out);
  EXPECT_STREQ(out, "\xE9t\xE9");

  TLanguageSettings s;
  GetDefaultLanguageSettings(false, english, 0, s);
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.LongMonthNames[0], "January");
  EXPECT_EQ(s.LongDayNames[0], "Sunday");
  EXPECT_EQ(s.LongDayNames[1], "Monday");
  TLanguageSettings german;
  GetDefaultLanguageSettings(false, 0x0407, 0, german);
  EXPECT_EQ(german.DecimalSeparator, ',');
  EXPECT_EQ(german.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(german.LongDayNames[0], "Sonntag");
}

}  // namespace
}  // namespace vdb
