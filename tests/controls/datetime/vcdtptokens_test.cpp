// The picker's display tokens without a window: the tokens a format splits
// into for each kind of value, and the text the display shows through each.
#include "controls/datetime/vcdtptokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/formatsettings.h"

namespace {

// A row's format is expanded first, and the expanded string is what the token calls receive. After
// each FormatToken call the text has to end where the token ends, at start + width.
TEST(PickerTokens, FormatsGiveTheirTokensAndText) {
  TFormatSettingsScope scope(LocaleFormatSettings("en_US"));
  struct Case {
    const char* format;
    // A false flag removes that half's tokens, but the text before a token still shows: with
    // date_ok false, mm/dd/yy hh:nn counts only hh and nn, yet the display reads 03/05/24 18:07.
    bool date_ok, time_ok;
    std::vector<std::string> tokens;
    const char* text;  // the display through the last token
  } cases[] = {
      {"dd/mm/yyyy", true, true, {"dd", "mm", "yyyy"}, "05/03/2024"},
      {"h:mm am/pm", true, true, {"h", "nn", "am/pm"}, "6:07 pm"},
      {"hh:nn:ss A/P", true, true, {"hh", "nn", "ss", "A/P"}, "06:07:09 P"},
      {"d 'de' mmmm", true, true, {"d", "mmmm"}, "5 de March"},
      {"ddd y", true, true, {"ddd", "yy"}, "Tue 24"},
      {"mm/dd/yy hh:nn", true, false, {"mm", "dd", "yy"}, "03/05/24"},
      {"mm/dd/yy hh:nn", false, true, {"hh", "nn"}, "03/05/24 18:07"},
      {"\"at\" h:nn", true, true, {"h", "nn"}, "at 18:07"},
      {"C", true, true, {}, ""},
  };
  // An hour of 18 tells the two clocks apart: h:nn shows 18, h with am/pm shows 6.
  const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(18, 7, 9, 0);
  for (const Case& c : cases) {
    std::string f = vcdtp::ExpandNamedFormats(c.format);
    ASSERT_EQ(vcdtp::CountTokens(f, c.date_ok, c.time_ok), static_cast<int>(c.tokens.size())) << c.format;
    std::string text;
    for (size_t n = 0; n < c.tokens.size(); ++n) {
      int start = -1, width = -1;
      std::string form;
      // Tokens are numbered from 1. The form is the token as understood: mm after h comes back as
      // nn, a single y as yy.
      vcdtp::FormatToken(value, f, static_cast<int>(n + 1), c.date_ok, c.time_ok, start, text, form, width);
      EXPECT_EQ(form, c.tokens[n]) << c.format << " token " << n + 1;
      EXPECT_EQ(static_cast<int>(text.size()), start + width) << c.format << " token " << n + 1;
    }
    EXPECT_EQ(text, c.text) << c.format;
    int start, width;
    std::string past, form;
    // One past the last token must give no text. For C, which has no tokens, this is the only
    // FormatToken call.
    vcdtp::FormatToken(value, f, static_cast<int>(c.tokens.size()) + 1, c.date_ok, c.time_ok, start, past, form,
                       width);
    EXPECT_TRUE(past.empty()) << c.format;
  }
}

}  // namespace
