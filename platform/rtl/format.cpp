/*
 * Turns a format string and a list of typed arguments into text. One pass copies literal
 * characters and, at a percent sign, reads index, width and precision, takes an argument, converts
 * it by its type letter and pads the result. The argument position is shared: a "*" moves it
 * forward just as a value does, and an explicit index resets it. The formatting constructors of
 * Exception run their message through the same code.
 */
#include "platform/rtl/format.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

// Builds its message by concatenation and so uses the plain string constructor; the formatting one
// would call Format again on the text just rejected.
[[noreturn]] void Invalid(const std::string& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

}  // namespace

std::string Format(const std::string& format, const std::vector<TVarRec>& args, const TFormatSettings& fs) {
  std::string out;
  size_t next_arg = 0;
  const size_t n = format.size();
  auto take = [&]() -> const TVarRec& {
    if (next_arg >= args.size()) Invalid(format);
    return args[next_arg++];
  };
  // A number or "*" from the format; -1 when neither is there.
  auto number = [&](size_t& i) -> int {
    if (i < n && format[i] == '*') {
      ++i;
      const TVarRec& a = take();
      if (!a.IsInteger()) Invalid(format);
      // The same bound as a written width: a runaway argument must not
      // ask for gigabytes of padding.
      Int64 v = a.AsInt64();
      if (v > 100000) Invalid(format);
      // A negative argument counts as no number, so "%*d" with -5 as its width is not padded.
      return v < 0 ? -1 : static_cast<int>(v);
    }
    if (i >= n || format[i] < '0' || format[i] > '9') return -1;
    int v = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      v = v * 10 + (format[i++] - '0');
      // Testing after each digit keeps v at or below 100000 before the next multiplication, so a
      // long run of digits cannot overflow int.
      if (v > 100000) Invalid(format);
    }
    return v;
  };

  for (size_t i = 0; i < n; ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    ++i;
    if (i >= n) Invalid(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    // This number may be an index or a width; the ":" after it decides. In "%1:8s" the 1 is an
    // index and the 8 is read later, while in "%8s" the 8 is already the width.
    int value = number(i);
    if (i < n && format[i] == ':') {
      if (value < 0) Invalid(format);
      // Later specifiers continue from here: after "%1:s" a plain "%s" takes argument 2, counting
      // from 0.
      next_arg = static_cast<size_t>(value);
      ++i;
      value = -1;
    }
    bool left = false;
    if (value < 0 && i < n && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = value >= 0 ? value : number(i);
    int precision = -1;
    if (i < n && format[i] == '.') {
      ++i;
      precision = number(i);
      // A "." without digits means precision 0, not -1, the mark for none given: "%.f" asks for no
      // decimals, "%f" for two.
      if (precision < 0) precision = 0;
    }
    if (i >= n) Invalid(format);
    char type = static_cast<char>(format[i] | 0x20);
    // Taken after any "*", so "%*.*f" expects width, precision and value in that order.
    const TVarRec& arg = take();
    std::string text;
    switch (type) {
      case 'd':
      case 'u': {
        if (!arg.IsInteger()) Invalid(format);
        Int64 v = arg.AsInt64();
        unsigned long long magnitude;
        bool negative = false;
        // With "%u" a negative value shows its bit pattern at its own width: -1 gives 4294967295
        // as an Integer and 18446744073709551615 as a 64-bit value.
        if (type == 'u' && v < 0)
          magnitude = arg.kind() == TVarRec::Kind::Integer ? static_cast<std::uint32_t>(v) : static_cast<unsigned long long>(v);
        else if (v < 0)
          negative = true, magnitude = 0ULL - static_cast<unsigned long long>(v);
        else
          magnitude = static_cast<unsigned long long>(v);
        std::string digits = std::to_string(magnitude);
        // Zeros go in before the sign, which is therefore not counted: -42 with "%.5d" gives
        // "-00042".
        if (precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        text = (negative ? "-" : "") + digits;
        break;
      }
      case 'x': {
        if (!arg.IsInteger()) Invalid(format);
        text = arg.kind() == TVarRec::Kind::Integer ? IntToHex(static_cast<Integer>(arg.AsInt64()), std::max(precision, 0))
                                                    : IntToHex(arg.AsInt64(), std::max(precision, 0));
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (!arg.IsFloat() && !arg.IsInteger()) Invalid(format);
        // Currency goes to the currency routines for f, n, m and for g without a precision; e, and
        // g with a precision, use the double.
        bool is_currency = arg.kind() == TVarRec::Kind::Currency;
        double v = arg.AsDouble();
        switch (type) {
          case 'e':
            text = FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
            break;
          case 'f':
            text = is_currency ? CurrToStrF(arg.AsCurrency(), ffFixed, precision < 0 ? 2 : precision, fs)
                               : FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
            break;
          case 'g':
            text = is_currency && precision < 0 ? CurrToStr(arg.AsCurrency(), fs)
                                                : FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 0, fs);
            break;
          case 'n':
            text = is_currency ? CurrToStrF(arg.AsCurrency(), ffNumber, precision < 0 ? 2 : precision, fs)
                               : FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
            break;
          default: {
            int digits = precision < 0 ? fs.CurrencyDecimals : precision;
            text = is_currency ? CurrToStrF(arg.AsCurrency(), ffCurrency, digits, fs)
                               : FloatToStrF(v, ffCurrency, 18, digits, fs);
          }
        }
        break;
      }
      case 's':
        if (!arg.IsText()) Invalid(format);
        text = arg.AsString();
        if (precision >= 0 && precision < static_cast<int>(text.size())) text.resize(static_cast<size_t>(precision));
        break;
      case 'p':
        if (arg.kind() != TVarRec::Kind::Pointer) Invalid(format);
        text = IntToHex(arg.AsInt64(), 16);
        break;
      default:
        Invalid(format);
    }
    // Width is a minimum and never cuts text. The size is cast to int because an unsigned
    // comparison would turn a width of -1 into a huge one.
    if (width > static_cast<int>(text.size())) {
      std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

std::string Format(const std::string& format, const std::vector<TVarRec>& args) {
  return Format(format, args, FormatSettings());
}

std::string Format(const std::string& format, std::initializer_list<TVarRec> args) {
  return Format(format, std::vector<TVarRec>(args), FormatSettings());
}

// The exceptions' formatted messages: the constructors are declared with the
// class (exceptions.h) and defined here, so that the exceptions need no Format.
Exception::Exception(const std::string& format, std::initializer_list<TVarRec> args)
    : message_(Format(format, args)) {}

// When format and arguments do not match, Format throws from inside this constructor, so the
// caller gets EConvertError instead of the exception being raised.
Exception::Exception(const std::string& format, const std::vector<TVarRec>& args)
    : message_(Format(format, args)) {}
