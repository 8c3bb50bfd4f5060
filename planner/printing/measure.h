// Print measures: the inch values of every print layout, held as text in the
// settings record. A measure is stored as a decimal in the locale's notation
// ("6.5", "3.125", "-0.125"); the user may also type whole-dash-fraction
// ("6-1/2", "0-1/2"), which the edit replaces by the decimal when it is left.
// Margins the program computes are written "##.###" (".4", "1.235").
#pragma once

#include <string>

#include "platform/classes/classes.h"
#include "platform/rtl/exceptions.h"

class TDBEdit;

namespace planner {

// What the whole-dash-fraction reading of a text found.
enum class TFractionResult {
  NotFraction,  // no "/": the text is taken as a decimal and left alone
  DashMissing,  // a "/" without a "-": the user is told how to type it
  Converted     // the decimal is in `value`
};

extern const char* const kDashMissingMessage;

// Reads "whole-numerator/denominator". A part that is not an integer raises
// EConvertError; a zero denominator raises EZeroDivide. The quotient and the
// sum are taken in single precision, and `value` is written in the general
// float format ("6-1/3" gives "6.33333349227905").
TFractionResult ParseWholeDashFraction(const std::string& text, std::string& value);

// The text an arrow button makes of a margin: a step of an eighth of an inch
// up or down; a text that is not a decimal counts as 0. No bounds.
std::string NudgedMargin(const std::string& text, bool up);

// A computed margin in the "##.###" form.
std::string FormatComputedMargin(double inches);

// A measure as the painters read it: a decimal, or `fallback` when the text
// is not one (nothing is reported).
double MeasureOrDefault(const std::string& text, double fallback);

// Inches to device pixels, truncated towards zero.
Integer InchesToPixels(double inches, Integer pixels_per_inch);

// On leaving a measure edit: converts a typed fraction in place. Any sender
// other than a data-aware edit is ignored. Conversion errors are shown in a
// message box and leave the text as typed.
void DBEdit4Exit(TObject* Sender);

// An arrow button's step on a margin edit: the edit's record goes into edit
// mode, takes the stepped value and is posted.
void NudgeMarginEdit(TDBEdit* Edit, bool Up);

}  // namespace planner
