// The "Wedding Budget Suggestions" window: the total the couple can spend
// (less an optional miscellaneous amount) split over 25 fixed kinds of
// expense by fixed shares; the shares of the kinds the user un-checks are
// spread evenly over the checked ones. It only shows figures and can print
// itself scaled to the page.
#pragma once

#include <array>
#include <string>

#include "planner/core/shells.h"
#include "gui/buttons.h"
#include "gui/dialogs.h"
#include "gui/stdctrls.h"
#include "platform/rtl/types.h"

namespace planner {

constexpr int kSuggestionKinds = 25;

struct TSuggestionKind {
  const char* group;
  const char* caption;
  double share;  // of the total when every kind is checked; all add up to 1
};
const std::array<TSuggestionKind, kSuggestionKinds>& SuggestionKinds();

// The largest total the window splits.
constexpr Int64 kMaxSuggestionTotal = 1000000000;

// An amount as typed: a currency symbol, blanks and thousands separators are
// dropped; the rest must be digits with at most one decimal separator (the
// locale's, or "."). False for anything else, a sign included.
bool ParseSuggestionAmount(const std::string& text, double& value);

struct TSuggestion {
  // Empty when the split was made; else what the user is told (an empty
  // total or every kind un-checked changes nothing and says nothing).
  std::string message;
  bool changed = false;
  // Each kind's amount in cents; they add up to the split total exactly.
  std::array<Int64, kSuggestionKinds> cents{};
};
// The split: each checked kind gets its share plus an even part of the
// un-checked kinds' shares, times total - misc (misc only when misc_checked
// and it converts). The cents are rounded so that they add up to the split
// total: each kind gets its amount rounded down, and the cents left over go
// one each to the kinds with the largest remainders (the lower kind first).
TSuggestion SplitSuggestedBudget(const std::array<bool, kSuggestionKinds>& checked, const std::string& total,
                                 bool misc_checked, const std::string& misc);

class TSuggestBudgetForm : public TForm {
  VELMORA_CLASS(TSuggestBudgetForm, TForm)
 public:
  explicit TSuggestBudgetForm(TComponent* AOwner);

  TGroupBox* GroupBox1;
  TMemo* TotalMemo;
  TLabel* Label1;
  TLabel* Label2;
  TCheckBox* MiscCheckBox;
  TMemo* MiscMemo;
  std::array<TCheckBox*, kSuggestionKinds> CheckBoxes{};
  std::array<TMemo*, kSuggestionKinds> Memos{};
  TButton* Calculate;
  TBitBtn* ToDoPrintBtn;
  TButton* Done;
  TPrintDialog* PrintDialog1;

  void FormShow();
  void CalculateClick();
  void ToDoPrintBtnClick();

 protected:
  void DoShow() override;
};

extern TSuggestBudgetForm* SuggestBudgetForm;

}  // namespace planner
