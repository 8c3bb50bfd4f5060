/*
 * Converts, compares and indexes values whose type is known only at run time. The tag type_
 * decides which field counts: int_ for integers, booleans and raw currency, double_ for floats and
 * dates, str_ for text, and items_ with low_ for arrays. The As... methods read the field by tag,
 * several falling back on AsDouble, and raise EVariantError when no conversion fits. Empty
 * converts to zero, false or "", whereas Null is refused by these methods, so callers that may
 * meet Null test for it first. The free Var... functions are thin layers over the class.
 */
#include "platform/rtl/variants.h"

#include <cmath>
#include <limits>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

[[noreturn]] void BadConversion() { throw EVariantError("Invalid variant type conversion"); }

// Booleans count as integers because they share int_. Code that needs a number must go through
// AsInt64 or AsDouble, which turn True into -1.
bool IsIntegerType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varByte || t == varInt64 || t == varBoolean;
}
bool IsFloatType(TVarType t) { return t == varSingle || t == varDouble || t == varDate; }
bool IsTextType(TVarType t) { return t == varString || t == varOleStr; }

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::FromOleStr(std::string value) {
  Variant v(std::move(value));
  v.type_ = varOleStr;
  return v;
}

Variant Variant::CreateArray(int low, int high) {
  // Computed in 64 bits, so extreme bounds cannot overflow. A high bound of low - 1 gives a count
  // of 0 and a valid empty array; anything lower raises.
  const Int64 count = Int64{high} - low + 1;
  if (count < 0) throw EVariantError("Error creating variant array");
  Variant v;
  v.type_ = varArray | varVariant;
  v.low_ = low;
  v.items_.resize(static_cast<size_t>(count));
  return v;
}

double Variant::AsDouble() const {
  if (type_ == varEmpty) return 0;
  if (IsIntegerType(type_)) return type_ == varBoolean ? (int_ ? -1.0 : 0.0) : static_cast<double>(int_);
  if (IsFloatType(type_)) return double_;
  // For currency int_ holds the scaled raw value, so it must pass through Currency to become an
  // amount.
  if (type_ == varCurrency) return Currency::FromRaw(int_).ToDouble();
  if (IsTextType(type_)) {
    double v;
    // Numbers are tried before the words. Null, arrays and unreadable text run on to
    // BadConversion.
    if (TryStrToFloat(str_, v)) return v;
    if (SameText(Trim(str_), "True")) return -1;
    if (SameText(Trim(str_), "False")) return 0;
  }
  BadConversion();
}

Int64 Variant::AsInt64() const {
  if (type_ == varEmpty) return 0;
  if (type_ == varBoolean) return int_ ? -1 : 0;
  if (IsIntegerType(type_)) return int_;
  if (type_ == varCurrency) return Currency::FromRaw(int_).Round();
  if (IsTextType(type_)) {
    Int64 v;
    // Reading whole numbers directly keeps digits a double would lose: "9007199254740993" would
    // otherwise end in 2. Other text, such as "2.5" or "True", goes on through AsDouble.
    if (TryStrToInt64(Trim(str_), v)) return v;
  }
  double d = AsDouble();
  // The limit is 2^63, the first double above the Int64 range. The test must precede Round and
  // also stops NaN and infinities.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) BadConversion();
  return Round(d);
}

Integer Variant::AsInteger() const {
  Int64 v = AsInt64();
  if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max()) BadConversion();
  return static_cast<Integer>(v);
}

Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return Currency::FromRaw(int_);
  if (type_ == varEmpty) return Currency();
  if (IsIntegerType(type_)) {
    try {
      // Goes through AsInt64 rather than int_ so that True becomes -1. An overflow is reported as
      // EVariantError, the same error as other failed conversions.
      return Currency::FromInt64(AsInt64());
    } catch (const EOverflow&) {
      BadConversion();
    }
  }
  if (IsTextType(type_)) {
    Currency c;
    // Direct parsing avoids the detour through a double; text it cannot read, such as "True",
    // still gets a chance in AsDouble.
    if (TryStrToCurr(str_, c)) return c;
  }
  double d = AsDouble();
  try {
    return Currency(d);
  } catch (const EOverflow&) {
    BadConversion();
  }
}

bool Variant::AsBoolean() const {
  if (type_ == varEmpty) return false;
  // Raw currency can be tested unscaled, since it is zero exactly when the amount is.
  if (IsIntegerType(type_) || type_ == varCurrency) return int_ != 0;
  if (IsFloatType(type_)) return double_ != 0;
  if (IsTextType(type_)) {
    std::string t = Trim(str_);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    double d;
    if (TryStrToFloat(t, d)) return d != 0;
  }
  BadConversion();
}

TDateTime Variant::AsDateTime() const {
  if (IsTextType(type_)) {
    TDateTime d;
    // Text must read as a date or a time; there is no fallback to AsDouble. Other types count as
    // days, so the integer 2 means 1900-01-01.
    if (TryStrToDateTime(str_, d) || TryStrToTime(str_, d)) return d;
    BadConversion();
  }
  return AsDouble();
}

std::string Variant::AsString() const {
  switch (type_) {
    case varEmpty:
      return {};
    case varBoolean:
      return int_ ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
      return IntToStr(int_);
    case varSingle:
      // A single carries about seven significant digits; more would show its binary error, such as
      // 0.1 appearing as 0.100000001490116.
      return FloatToStrF(double_, ffGeneral, 7, 0);
    case varDouble:
      return FloatToStr(double_);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(int_));
    case varDate:
      return DateTimeToStr(double_);
    case varString:
    case varOleStr:
      return str_;
    default:
      BadConversion();
  }
}

int Variant::LowBound() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  return low_;
}

int Variant::HighBound() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  // An empty array reports low_ - 1, so a loop from LowBound to HighBound runs zero times.
  return static_cast<int>(low_ + static_cast<Int64>(items_.size()) - 1);
}

const Variant& Variant::operator[](int index) const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  const Int64 offset = Int64{index} - low_;
  if (offset < 0 || offset >= static_cast<Int64>(items_.size())) throw EVariantError("Variant array index out of bounds");
  return items_[static_cast<size_t>(offset)];
}

Variant& Variant::operator[](int index) {
  // Reuses the checks of the const version. Casting const away is valid because this overload is
  // called only on a non-const object.
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

bool Variant::operator==(const Variant& other) const {
  if (IsArray() || other.IsArray()) {
    // Arrays are equal only with the same low bound and equal elements, which are compared by this
    // same operator.
    return IsArray() && other.IsArray() && low_ == other.low_ && items_ == other.items_;
  }
  if (type_ == varNull || other.type_ == varNull) return type_ == other.type_;
  // Empty equals only Empty, although it converts to 0; without this line it would equal the
  // number 0.
  if (type_ == varEmpty || other.type_ == varEmpty) return type_ == other.type_;
  if (IsTextType(type_) && IsTextType(other.type_)) return str_ == other.str_;
  if (type_ == varCurrency && other.type_ == varCurrency) return int_ == other.int_;
  // Compared as Int64, since large values could coincide as doubles. True equals the integer -1,
  // not 1.
  if (IsIntegerType(type_) && IsIntegerType(other.type_)) return AsInt64() == other.AsInt64();
  try {
    // Mixed types meet as doubles, so the text "1.5" equals the number 1.5. Text that is no number
    // makes the two unequal instead of raising.
    return AsDouble() == other.AsDouble();
  } catch (const EVariantError&) {
    return false;
  }
}

// The test for Null comes first because AsString raises on it.
std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

std::string VarToStrDef(const Variant& v, const std::string& if_null) { return v.IsNull() ? if_null : v.AsString(); }

TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

Variant VarFromDateTime(TDateTime value) { return Variant::FromDate(value); }

Variant VarArrayCreate(int low, int high, TVarType element_type) {
  if (element_type != varVariant) throw EVariantError("Error creating variant array");
  return Variant::CreateArray(low, high);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  // An empty vector gives the bounds 0 and -1, hence an empty array.
  Variant v = Variant::CreateArray(0, static_cast<int>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
  return v;
}

int VarArrayLowBound(const Variant& v, int dim) {
  if (dim != 1 || !v.IsArray()) throw EVariantError("Variant array bounds error");
  return v.LowBound();
}

int VarArrayHighBound(const Variant& v, int dim) {
  if (dim != 1 || !v.IsArray()) throw EVariantError("Variant array bounds error");
  return v.HighBound();
}

int VarArrayDimCount(const Variant& v) { return v.IsArray() ? 1 : 0; }

// The result carries the requested type, and the value comes from the matching As... method with
// its errors. Narrow integers are checked after AsInteger, so 300 as varByte raises instead of
// wrapping to 44. Asking for varEmpty or varNull drops the value without converting it.
Variant VarAsType(const Variant& v, TVarType type) {
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: {
      Integer i = v.AsInteger();
      if (i < -32768 || i > 32767) BadConversion();
      return Variant(static_cast<SmallInt>(i));
    }
    case varInteger: return Variant(v.AsInteger());
    case varInt64: return Variant(v.AsInt64());
    case varByte: {
      Integer i = v.AsInteger();
      if (i < 0 || i > 255) BadConversion();
      return Variant(static_cast<Byte>(i));
    }
    case varSingle: {
      double d = v.AsDouble();
      // Beyond the single type's range the conversion has no value.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) BadConversion();
      return Variant(static_cast<float>(d));
    }
    case varDouble: return Variant(v.AsDouble());
    case varCurrency: return Variant(v.AsCurrency());
    case varDate: return Variant::FromDate(v.AsDateTime());
    case varBoolean: return Variant(v.AsBoolean());
    case varString: return Variant(v.AsString());
    case varOleStr: return Variant::FromOleStr(v.AsString());
    default: BadConversion();
  }
}
