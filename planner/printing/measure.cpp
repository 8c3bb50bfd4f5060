/*
 * Converts inch measures between typed text, decimals and device pixels. Leaving an edit runs
 * DBEdit4Exit, which has ParseWholeDashFraction turn a fraction into its decimal. Painters read
 * measure texts through MeasureOrDefault, which falls back without a report. NudgeMarginEdit steps
 * a margin and also stores the new text in the record.
 */
#include "planner/printing/measure.h"

#include <cmath>

#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/numconv.h"

namespace planner {

const char* const kDashMissingMessage = "Dash Missing, e.g., 6-1/2 or 0-1/2 when no whole number";

// For "6-1/2" the first dash splits off 6 and the slash parts 1 from 2, giving 6 + 0.5 = 6.5.
// "-1/2" has an empty whole part and raises, so a negative measure has to be typed as a decimal.
TFractionResult ParseWholeDashFraction(const std::string& text, std::string& value) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return TFractionResult::NotFraction;
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return TFractionResult::DashMissing;
  // A dash after the slash leaves no numerator: the conversion refuses it.
  const std::string whole_text = text.substr(0, dash);
  const std::string numerator_text = dash < slash ? text.substr(dash + 1, slash - dash - 1) : std::string();
  const std::string denominator_text = text.substr(slash + 1, 256);
  const Integer whole = StrToInt(whole_text);
  const Integer numerator = StrToInt(numerator_text);
  const Integer denominator = StrToInt(denominator_text);
  // Floating-point division by zero would yield infinity or NaN rather than an exception, so zero
  // is caught before it.
  if (denominator == 0) throw EZeroDivide("Floating point division by zero");
  const float quotient = static_cast<float>(static_cast<double>(numerator) / denominator);
  const float sum = static_cast<float>(whole + static_cast<double>(quotient));
  value = FloatToStr(sum);
  return TFractionResult::Converted;
}

std::string NudgedMargin(const std::string& text, bool up) {
  double v = 0;
  if (!TryStrToFloat(text, v)) v = 0;
  return FloatToStr(up ? v + 0.125 : v - 0.125);
}

std::string FormatComputedMargin(double inches) { return FormatFloat("##.###", inches); }

double MeasureOrDefault(const std::string& text, double fallback) {
  double v = 0;
  return TryStrToFloat(text, v) ? v : fallback;
}

Integer InchesToPixels(double inches, Integer pixels_per_inch) {
  const double px = std::trunc(inches * pixels_per_inch);
  // A measure no sheet can hold must not wrap around into a small number.
  if (px > 1e9) return 1000000000;
  if (px < -1e9) return -1000000000;
  // The limits above also keep this cast defined: C++ gives no meaning to converting a double
  // beyond the integer's range.
  return static_cast<Integer>(px);
}

void DBEdit4Exit(TObject* Sender) {
  auto* edit = dynamic_cast<TDBEdit*>(Sender);
  if (!edit) return;
  std::string value;
  try {
    switch (ParseWholeDashFraction(edit->Text(), value)) {
      case TFractionResult::NotFraction:
        return;
      case TFractionResult::DashMissing:
        ShowMessage(kDashMissingMessage);
        edit->SetTextValue("0");
        // Comes after the message box, so the focus ends on the edit the user was leaving.
        edit->SetFocus();
        return;
      case TFractionResult::Converted:
        edit->SetTextValue(value);
        return;
    }
  } catch (const Exception& e) {
    Application()->ShowException(e);
  }
}

void NudgeMarginEdit(TDBEdit* Edit, bool Up) {
  if (!Edit || !Edit->DataSource() || !Edit->DataSource()->DataSet()) return;
  TDataSet* set = Edit->DataSource()->DataSet();
  // Steps the text shown, not the stored field, so a value typed but not yet saved counts.
  const std::string text = NudgedMargin(Edit->Text(), Up);
  set->Edit();
  if (TField* f = Edit->Field()) f->SetAsString(text);
  Edit->SetTextValue(text);
  set->Post();
}

}  // namespace planner
