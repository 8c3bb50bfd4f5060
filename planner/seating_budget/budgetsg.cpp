/*
 * Splits a wedding total over a fixed table of expense kinds and shows the amounts in a window
 * that can print itself. CalculateClick gathers the check boxes and the first lines of the typed
 * memos, SplitSuggestedBudget turns them into whole cents or a message, and the cents go back into
 * the read-only memos. One index ties it together: position n in SuggestionKinds is also position
 * n in the check boxes, the memos and the cents. The parsing and the split touch no controls.
 */
#include "planner/seating_budget/budgetsg.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "planner/seating_budget/budgetprint.h"
#include "planner/core/pictures.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"

namespace planner {

TSuggestBudgetForm* SuggestBudgetForm = nullptr;

// The table is built on the first call and shared by reference after that. Its order matters, as
// the kind listed earlier wins a tie for a leftover cent. The group strings must match those in
// the constructor's Placement list letter for letter.
const std::array<TSuggestionKind, kSuggestionKinds>& SuggestionKinds() {
  static const std::array<TSuggestionKind, kSuggestionKinds> kKinds = {{
      {"Planning", "Consultant:", 0.08},
      {"Printing", "Invitations, Response Cards:", 0.0162},
      {"Printing", "Announce, Thank You Notes:", 0.005},
      {"Printing", "Programs:", 0.00015},
      {"Bride's Attire", "Bridal Gown:", 0.05},
      {"Bride's Attire", "Headpiece:", 0.0075},
      {"Bride's Attire", "Bride's Shoes, Accessories:", 0.0075},
      {"Bride's Attire", "Groom's Attire:", 0.005},
      {"Ceremony Location", "Ceremony Site Fee:", 0.005},
      {"Ceremony Location", "Reception Site Fee:", 0.044},
      {"Ceremony Location", "Officiant's Fee:", 0.005},
      {"Catering", "Reception Catering:", 0.3183},
      {"Catering", "Wedding Cake:", 0.02},
      {"Catering", "Miscellaneous:", 0.0337},
      {"Photography and Videography", "Photography:", 0.045},
      {"Photography and Videography", "Videography:", 0.03},
      {"Transportation", "Transportation:", 0.01},
      {"Transportation", "Honeymoon Travel:", 0.15},
      {"Beauty Services", "Beautician:", 0.0055},
      {"Music and Flowers", "Music:", 0.05475},
      {"Music and Flowers", "Flowers:", 0.06},
      {"Wedding Rings", "Bride's:", 0.015},
      {"Wedding Rings", "Groom's:", 0.015},
      {"Favors - Gifts", "Favors:", 0.008},
      {"Favors - Gifts", "Gifts:", 0.0094},
  }};
  return kKinds;
}

// On failure value is left as it was. Where the point is the decimal sign and the comma separates
// thousands, "$1,234.50" gives 1234.5, while "-5" and "1.2.3" are refused.
bool ParseSuggestionAmount(const std::string& text, double& value) {
  const TFormatSettings& fs = FormatSettings();
  std::string s = text;
  if (!fs.CurrencyString.empty())
    for (std::size_t at; (at = s.find(fs.CurrencyString)) != std::string::npos;) s.erase(at, fs.CurrencyString.size());
  const char decimal = fs.DecimalSeparator;
  // Where the locale writes decimals with another sign, a point before one or
  // two final digits is still taken as the decimal point ("20000.50").
  if (decimal != '.' && s.find(decimal) == std::string::npos) {
    // With a decimal comma and a point for thousands, "20000.50" has two digits after its last
    // point, which is turned into the comma. "20.000" has three, stays as typed, and the loop
    // below drops the point as a thousands separator, giving 20000.
    const std::size_t dot = s.rfind('.');
    const std::size_t tail = dot == std::string::npos ? 0 : s.size() - dot - 1;
    if (dot != std::string::npos && (tail == 1 || tail == 2) &&
        s.find_first_not_of("0123456789", dot + 1) == std::string::npos)
      s[dot] = decimal;
  }
  std::string clean;
  bool point = false;
  int digits = 0;
  for (char ch : s) {
    if (ch == ' ' || ch == '$' || (ch == fs.ThousandSeparator && ch != decimal) || (ch == ',' && decimal == '.'))
      continue;
    if (ch >= '0' && ch <= '9') {
      clean += ch;
      ++digits;
    } else if ((ch == decimal || ch == '.') && !point) {
      clean += '.';
      point = true;
    } else {
      return false;
    }
  }
  // Text without a digit, such as "$" or ".", is no amount. A double is certain to keep 15 decimal
  // digits, so longer input is refused instead of being changed silently.
  if (digits == 0 || digits > 15) return false;
  value = std::strtod(clean.c_str(), nullptr);
  return true;
}

TSuggestion SplitSuggestedBudget(const std::array<bool, kSuggestionKinds>& checked, const std::string& total_text,
                                 bool misc_checked, const std::string& misc_text) {
  TSuggestion out;
  const auto& kinds = SuggestionKinds();
  int unchecked = 0;
  double checked_sum = 0, all_sum = 0;
  for (int n = 0; n < kSuggestionKinds; ++n) {
    if (checked[n]) checked_sum += kinds[n].share;
    else ++unchecked;
    all_sum += kinds[n].share;
  }
  if (unchecked == kSuggestionKinds) return out;
  if (total_text.empty()) return out;
  double total = 0;
  if (!ParseSuggestionAmount(total_text, total)) {
    out.message = "\"" + total_text + "\" is not an amount.\n\nPlease type the total as a number, like 20000.00";
    return out;
  }
  if (total > static_cast<double>(kMaxSuggestionTotal)) {
    out.message = "The total is too large: at most " + FormatFloat("###,###,###,###", kMaxSuggestionTotal) +
                  " can be split.";
    return out;
  }
  double misc = 0;
  // A miscellaneous amount that cannot be read is passed over without a message and the whole
  // total is split. One equal to the total is accepted and leaves zero for each kind.
  if (misc_checked && !misc_text.empty() && ParseSuggestionAmount(misc_text, misc)) {
    if (misc > total) {
      out.message = "The miscellaneous amount is larger than the total.";
      return out;
    }
    total -= misc;
  }
  const double spare = checked_sum == all_sum ? 0.0 : all_sum - checked_sum;
  // At least one kind is checked by now, so the divisor is not zero. With just Planning
  // un-checked, the 24 others gain 0.08 / 24 = 0.00333 each; of 10000.00 the Bridal Gown then gets
  // 0.05333, or 53333 cents, before leftover cents are dealt out.
  const double extra = unchecked > 0 ? spare / (kSuggestionKinds - unchecked) : 0.0;
  // In cents, rounded so that the amounts add up to the total exactly.
  const Int64 total_cents = std::llround(total * 100);
  std::array<double, kSuggestionKinds> exact{};
  Int64 given = 0;
  for (int n = 0; n < kSuggestionKinds; ++n) {
    if (!checked[n]) continue;
    exact[n] = (kinds[n].share + extra) / all_sum * static_cast<double>(total_cents);
    out.cents[n] = static_cast<Int64>(std::floor(exact[n]));
    given += out.cents[n];
  }
  std::array<int, kSuggestionKinds> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return exact[a] - std::floor(exact[a]) > exact[b] - std::floor(exact[b]);
  });
  // Rounding down loses less than one cent per checked kind, so one pass is enough to hand out the
  // rest. Exact amounts of 10.6, 20.3 and 9.1 cents give 10 + 20 + 9 = 39 of 40, and the missing
  // cent goes to the first, which has the largest fraction.
  for (int i = 0; given < total_cents && i < kSuggestionKinds; ++i) {
    if (!checked[order[i]]) continue;
    ++out.cents[order[i]];
    ++given;
  }
  out.changed = true;
  return out;
}

namespace {

TGroupBox* Group(TWinControl* parent, const std::string& name, const std::string& caption, Integer left,
                 Integer top, Integer rows) {
  auto* g = MakeCaptioned<TGroupBox>(parent, name, caption, left, top, 276, 20 + rows * 21);
  g->SetParentColor(true);
  return g;
}

// CalculateClick reads only the first line of a typed memo, so the memo takes no returns and does
// not wrap. A read-only one loses border and tab stop and looks like plain text.
TMemo* AmountMemo(TWinControl* parent, const std::string& name, Integer left, Integer top, bool read_only) {
  auto* m = MakeControl<TMemo>(parent, name, left, top, 86, 19);
  m->SetAlignment(taRightJustify);
  m->SetWantReturns(false);
  m->SetWordWrap(false);
  m->SetReadOnly(read_only);
  if (read_only) {
    m->SetBorderStyle(bsNone);
    m->SetParentColor(true);
    m->SetTabStop(false);
  }
  return m;
}

}  // namespace

TSuggestBudgetForm::TSuggestBudgetForm(TComponent* AOwner) : TForm(AOwner) {
  SuggestBudgetForm = this;
  SetName("SuggestBudgetForm");
  SetCaption(" Wedding Budget Suggestions");
  SetBorderIcons({biSystemMenu});
  SetColor(clWhite);
  SetDesignFont(*Font());

  // Three columns of groups; the second holds GroupBox7 to GroupBox10, the
  // stack the window's height is taken from.
  const Integer col[3] = {8, 292, 576};
  GroupBox1 = Group(this, "GroupBox1", "Total amount", col[0], 4, 2);
  Label1 = MakeCaptioned<TLabel>(GroupBox1, "Label1", "Total amount you can spend:", 8, 20, 170, 15);
  TotalMemo = AmountMemo(GroupBox1, "TotalMemo", 182, 18, false);
  Label2 = MakeCaptioned<TLabel>(GroupBox1, "Label2", "Un-check any items that do not apply", 8, 42, 260, 15);
  Label2->SetParentFont(false);
  SetDesignFont(*Label2->Font());
  Label2->Font()->SetColor(clGreen);

  struct Placement {
    const char* group;
    const char* name;
    int column;
  };
  // Group names follow the window's size rule (GroupBox6 is Beauty Services,
  // GroupBox7 to GroupBox10 the second column).
  const Placement groups[] = {
      {"Printing", "GroupBox3", 0},
      {"Bride's Attire", "GroupBox4", 0},  {"Ceremony Location", "GroupBox7", 1},
      {"Catering", "GroupBox8", 1},        {"Photography and Videography", "GroupBox9", 1},
      {"Transportation", "GroupBox10", 1}, {"Beauty Services", "GroupBox6", 2},
      {"Planning", "GroupBox2", 2},
      {"Music and Flowers", "GroupBox11", 2}, {"Wedding Rings", "GroupBox12", 2},
      {"Favors - Gifts", "GroupBox13", 2},
  };
  Integer next_top[3] = {GroupBox1->Top() + GroupBox1->Height() + 4, 4, 4};
  const auto& kinds = SuggestionKinds();
  // Each group named in SuggestionKinds has to appear in this list. CalculateClick goes through
  // all the check boxes and memos, and a kind whose group is absent here would leave its two
  // pointers null.
  for (const Placement& p : groups) {
    int rows = 0;
    for (const TSuggestionKind& k : kinds) rows += std::string(k.group) == p.group;
    TGroupBox* g = Group(this, p.name, p.group, col[p.column], next_top[p.column], rows);
    // Each column keeps its own next free position. Printing, with three rows, starts at 70 and is
    // 83 high, so Bride's Attire starts at 157.
    next_top[p.column] += g->Height() + 4;
    int row = 0;
    for (int n = 0; n < kSuggestionKinds; ++n) {
      if (std::string(kinds[n].group) != p.group) continue;
      const Integer y = 18 + row++ * 21;
      CheckBoxes[n] = MakeCaptioned<TCheckBox>(g, "CheckBox" + std::to_string(n), kinds[n].caption, 8, y, 176, 17);
      CheckBoxes[n]->SetChecked(true);
      Memos[n] = AmountMemo(g, "Memo" + std::to_string(n), 182, y - 1, true);
    }
  }
  TGroupBox* misc = Group(this, "GroupBox5", "Miscellaneous", col[0], next_top[0], 1);
  next_top[0] += misc->Height() + 4;
  MiscCheckBox = MakeCaptioned<TCheckBox>(misc, "MiscCheckBox", "Misc.:", 8, 18, 170, 17);
  MiscCheckBox->SetChecked(true);
  MiscCheckBox->SetParentFont(false);
  SetDesignFont(*MiscCheckBox->Font());
  MiscCheckBox->Font()->SetColor(clBlue);
  MiscMemo = AmountMemo(misc, "MiscMemo", 182, 17, false);

  Calculate = MakeCaptioned<TButton>(this, "Calculate", "&Calculate", col[2], next_top[2] + 8, 88, 27);
  Calculate->SetDefault(true);
  Calculate->OnClick = [this](TObject*) { CalculateClick(); };
  ToDoPrintBtn = MakeCaptioned<TBitBtn>(this, "ToDoPrintBtn", "&Print", col[2] + 94, next_top[2] + 8, 88, 27);
  SetButtonGlyph(ToDoPrintBtn, "GL_PRINT");
  ToDoPrintBtn->OnClick = [this](TObject*) { ToDoPrintBtnClick(); };
  Done = MakeCaptioned<TButton>(this, "Done", "Do&ne", col[2] + 188, next_top[2] + 8, 88, 27);
  Done->SetCancel(true);
  Done->SetModalResult(mrOk);
  PrintDialog1 = new TPrintDialog(this);
  PrintDialog1->SetName("PrintDialog1");
  SetClientWidth(col[2] + 276 + 8);
  SetClientHeight(396);
}

void TSuggestBudgetForm::DoShow() {
  FormShow();
  TForm::DoShow();
}

// Each show replaces the size set in the constructor. The groups are looked up by component name,
// so one renamed there must be renamed here. With the present rows the height is 83 + 83 + 62 + 62
// + 90 = 380.
void TSuggestBudgetForm::FormShow() {
  SetLeft(0);
  SetTop(0);
  auto* g1 = static_cast<TControl*>(FindComponent("GroupBox1"));
  auto* g6 = static_cast<TControl*>(FindComponent("GroupBox6"));
  auto* g7 = static_cast<TControl*>(FindComponent("GroupBox7"));
  auto* g8 = static_cast<TControl*>(FindComponent("GroupBox8"));
  auto* g9 = static_cast<TControl*>(FindComponent("GroupBox9"));
  auto* g10 = static_cast<TControl*>(FindComponent("GroupBox10"));
  SetWidth(g1->Width() + g7->Width() + g6->Width() + 40);
  SetHeight(g7->Height() + g8->Height() + g9->Height() + g10->Height() + 90);
}

void TSuggestBudgetForm::CalculateClick() {
  std::array<bool, kSuggestionKinds> checked{};
  for (int n = 0; n < kSuggestionKinds; ++n) checked[n] = CheckBoxes[n]->Checked();
  auto first_line = [](TMemo* m) { return m->Lines()->Count() > 0 ? m->Lines()->Strings(0) : std::string(); };
  const TSuggestion s =
      SplitSuggestedBudget(checked, first_line(TotalMemo), MiscCheckBox->Checked(), first_line(MiscMemo));
  if (!s.message.empty()) {
    ShowMessage(s.message);
    return;
  }
  if (!s.changed) return;
  // Un-checked kinds are written too, with zero cents, so a figure from an earlier calculation
  // does not linger beside a cleared box.
  for (int n = 0; n < kSuggestionKinds; ++n)
    Memos[n]->SetTextValue(FormatSettings().CurrencyString +
                           FormatFloat("###,###.00", static_cast<double>(s.cents[n]) / 100.0));
}

void TSuggestBudgetForm::ToDoPrintBtnClick() {
  if (!PrintDialog1->Execute()) return;
  for (TControl* b : {static_cast<TControl*>(Calculate), static_cast<TControl*>(ToDoPrintBtn),
                      static_cast<TControl*>(Done)})
    b->SetVisible(false);
  // The step that shows the buttons again is set up before printing starts, so that an error while
  // printing does not leave the window without them.
  TCleanup shown([&] {
    for (TControl* b : {static_cast<TControl*>(Calculate), static_cast<TControl*>(ToDoPrintBtn),
                        static_cast<TControl*>(Done)})
      b->SetVisible(true);
  });
  // Lets the window redraw without the buttons before it is printed.
  Application()->ProcessMessages();
  PrintFormToFit(*this, "Velmora Budget Suggestions");
  shown.Close();
}

}  // namespace planner
