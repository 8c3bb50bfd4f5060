// The budget suggestions: the split of a total over the 25 kinds against
// shares computed here from the published table, and what the window says
// about totals it cannot split.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "planner/seating_budget/budgetsg.h"
#include "platform/rtl/formatsettings.h"

namespace {

using planner::kSuggestionKinds;
using Checks = std::array<bool, kSuggestionKinds>;

// The shares as a planner's guide lists them, kind 0 to 24.
const double kShares[kSuggestionKinds] = {0.08,  0.0162, 0.005,  0.00015, 0.05,  0.0075, 0.0075, 0.005, 0.005,
                                          0.044, 0.005,  0.3183, 0.02,    0.0337, 0.045, 0.03,   0.01,  0.15,
                                          0.0055, 0.05475, 0.06, 0.015,   0.015, 0.008,  0.0094};

// The array starts with indeterminate values, so the fill is what gives each kind a definite
// state.
Checks All(bool v) {
  Checks c;
  c.fill(v);
  return c;
}

// Starts from all kinds checked and clears the listed ones. The indexes are not range-checked, so
// they must stay within 0 to 24.
Checks Without(std::initializer_list<int> kinds) {
  Checks c = All(true);
  for (int k : kinds) c[k] = false;
  return c;
}

// FormatSettings() is shared by the whole process, so each test starts from the US English
// settings and puts the earlier ones back afterwards. That lets one test swap the separators
// without changing how amounts are read in the next.
class Suggestions : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(Suggestions, TheSplitFollowsTheSharesAndAddsUpToTheCent) {
  struct Case {
    const char* what;
    Checks checked;
    const char* total;
    // The amount in misc comes off the total only when this is true and the text reads as a
    // number: 20000 with 2000 gives 18000 to split, while "lots" leaves 20000.
    bool misc_on;
    const char* misc;
    double split;  // what is split after the miscellaneous amount
  } cases[] = {
      {"everything checked", All(true), "20000", false, "", 20000},
      {"symbol and thousands comma", All(true), "$20,000", false, "", 20000},
      {"cents", All(true), "12345.67", false, "", 12345.67},
      {"honeymoon un-checked", Without({17}), "20000", false, "", 20000},
      {"several un-checked", Without({0, 11, 24}), "7777.77", false, "", 7777.77},
      {"miscellaneous taken off", All(true), "20000", true, "2000", 18000},
      {"miscellaneous box off", All(true), "20000", false, "2000", 20000},
      {"miscellaneous not a number is skipped", All(true), "20000", true, "lots", 20000},
      {"only one checked", Without({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                    22, 23}),
       "1000", false, "", 1000},
      {"a large total", All(true), "2,000,000.01", false, "", 2000000.01},
      {"one cent", All(true), ".01", false, "", 0.01},
  };
  for (const Case& c : cases) {
    const planner::TSuggestion s = planner::SplitSuggestedBudget(c.checked, c.total, c.misc_on, c.misc);
    ASSERT_TRUE(s.changed) << c.what;
    EXPECT_EQ(s.message, "") << c.what;
    // The shares of the un-checked kinds are pooled and handed out in equal parts, not in
    // proportion. With kind 17 off, 0.15 is spread over 24 kinds, so each gains 0.00625.
    int unchecked = 0;
    double spare = 0;
    for (int n = 0; n < kSuggestionKinds; ++n)
      if (!c.checked[n]) ++unchecked, spare += kShares[n];
    Int64 sum = 0;
    for (int n = 0; n < kSuggestionKinds; ++n) {
      // The division is reached only for a checked kind, so the divisor is at least 1. With kind
      // 24 alone it gives 0.0094 + 0.9906 = 1, the whole total.
      const double share = c.checked[n] ? kShares[n] + spare / (kSuggestionKinds - unchecked) : 0;
      // One cent of slack per kind leaves room for the rounding that makes the parts add up. A
      // total of .01 cannot be shared out, yet its cents must still sum to 1.
      EXPECT_NEAR(static_cast<double>(s.cents[n]), share * c.split * 100, 1.0) << c.what << ", kind " << n;
      sum += s.cents[n];
    }
    // The sum has no slack. Rounding matters here because a product such as 12345.67 * 100 may
    // fall just under the whole cent.
    EXPECT_EQ(sum, std::llround(c.split * 100)) << c.what;
  }
  // The published examples.
  const planner::TSuggestion full = planner::SplitSuggestedBudget(All(true), "20000", false, "");
  // These figures are written out by hand, so they hold the split to fixed results apart from the
  // share table: 0.08 of 2,000,000 cents is 160,000.
  EXPECT_EQ(full.cents[0], 160000);
  EXPECT_EQ(full.cents[11], 636600);
  EXPECT_EQ(full.cents[3], 300);
  const planner::TSuggestion no_honeymoon = planner::SplitSuggestedBudget(Without({17}), "20000", false, "");
  EXPECT_EQ(no_honeymoon.cents[0], 172500);  // 0.08625 of the total
  EXPECT_EQ(no_honeymoon.cents[17], 0);
}

TEST_F(Suggestions, TotalsThatCannotBeSplitChangeNothing) {
  struct Case {
    const char* what;
    Checks checked;
    const char* total;
    const char* misc;
    // True where a refusal must come with an explanation. An empty total or no checked kind is
    // refused silently.
    bool message;
  } cases[] = {
      {"every kind un-checked", All(false), "20000", "", false},
      {"no total", All(true), "", "", false},
      {"letters", All(true), "abc", "", true},
      {"letters among digits", All(true), "12abc34", "", true},
      {"negative", All(true), "-500", "", true},
      {"in parentheses", All(true), "(500)", "", true},
      {"two points", All(true), "1.2.3", "", true},
      {"absurdly large", All(true), "99999999999999", "", true},
      {"misc larger than the total", All(true), "100", "500", true},
  };
  for (const Case& c : cases) {
    const planner::TSuggestion s = planner::SplitSuggestedBudget(c.checked, c.total, true, c.misc);
    EXPECT_FALSE(s.changed) << c.what;
    // Only the presence of a message is compared, so its wording can change freely.
    EXPECT_EQ(!s.message.empty(), c.message) << c.what << ": " << s.message;
  }
}

TEST_F(Suggestions, AmountsFollowTheDecimalSeparatorOfTheLocale) {
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  FormatSettings().CurrencyString = "\x80";
  double v = 0;
  ASSERT_TRUE(planner::ParseSuggestionAmount("\x80 20.000,50", v));
  EXPECT_DOUBLE_EQ(v, 20000.5);
  // A point followed by two digits is read as the decimal mark even though it is the thousands
  // separator here; dropping it would give 2000050.
  ASSERT_TRUE(planner::ParseSuggestionAmount("20000.50", v));
  EXPECT_DOUBLE_EQ(v, 20000.5);
}

}  // namespace

#include "tests/gui/gui_support.h"
#include "tests/planner/qt_app.h"

namespace {

// Drives the real form with typed text and clicks, so it needs the Qt application before the form
// is built. The expected amounts hold only if all the kinds start out checked.
TEST_F(Suggestions, TheWindowShowsTheSplitOfWhatIsTyped) {
  plannertest::EnsureQtApplication();
  planner::TSuggestBudgetForm form(nullptr);
  form.Show();
  guitest::Flush();
  auto click = [](TWinControl* c) {
    guitest::Click(c->Widget(), QPoint(c->Width() / 2, c->Height() / 2));
    guitest::Flush();
  };
  form.TotalMemo->SetFocus();
  guitest::TypeScript(form.TotalMemo, "$20,000");
  click(form.CheckBoxes[17]);  // Honeymoon Travel off
  click(form.Calculate);
  EXPECT_EQ(form.Memos[0]->Text(), "$1,725.00");
  // A zero amount is shown without a digit before the point.
  EXPECT_EQ(form.Memos[17]->Text(), "$.00");
  EXPECT_EQ(form.Memos[3]->Text(), "$128.00");  // 0.00015 + 0.00625 of 20000
  // A miscellaneous amount comes off the total first.
  form.MiscMemo->SetFocus();
  // Kind 17 is still off from the earlier click, so the first kind gets 0.08625 of 18,000, which
  // is 1,552.50.
  guitest::TypeScript(form.MiscMemo, "2000");
  click(form.Calculate);
  EXPECT_EQ(form.Memos[0]->Text(), "$1,552.50");
  form.Close();
}

}  // namespace
