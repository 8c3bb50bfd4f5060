// Format: printf-style formatting with the platform's specifiers.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type
//
// index, width and precision may be "*" (taken from the next argument).
// Types: d u (integers; precision = minimum digits), x (hexadecimal, upper
// case), e f g n m (floating point and Currency: exponent, fixed, general,
// number with thousands, money), s (text; precision = maximum length),
// p (pointer), %% (a percent sign). "-" justifies left within the width.
// The number types read the current format settings (separators, currency).
// A mismatched or missing argument raises EConvertError
// "Format '<format>' invalid or incompatible with argument".
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/varrec.h"

struct TFormatSettings;

std::string Format(const std::string& format, std::initializer_list<TVarRec> args);
std::string Format(const std::string& format, const std::vector<TVarRec>& args);
std::string Format(const std::string& format, const std::vector<TVarRec>& args,
                   const TFormatSettings& settings);
