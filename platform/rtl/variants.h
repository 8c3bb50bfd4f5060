// Variant: a value that carries its type, as field values, lookup keys and
// query parameters travel. Copies are deep (arrays included).
//
// Conversions: numbers, dates, Booleans and text convert among themselves
// (text through the parsers under the current format settings; True is -1 as
// a number, "True"/"False" as text); Empty is 0, "" or False. Null and arrays
// convert to nothing: EVariantError "Invalid variant type conversion", as does
// text that does not read as the wanted type. VarToStr gives "" for Null.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/types.h"

using TVarType = Word;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
  Variant(Byte v) : type_(varByte), int_(v) {}
  Variant(SmallInt v) : type_(varSmallint), int_(v) {}
  Variant(Integer v) : type_(varInteger), int_(v) {}
  Variant(Int64 v) : type_(varInt64), int_(v) {}
  Variant(long long v) : type_(varInt64), int_(static_cast<Int64>(v)) {}
  Variant(Cardinal v) : type_(varInt64), int_(v) {}
  Variant(float v) : type_(varSingle), double_(v) {}
  Variant(double v) : type_(varDouble), double_(v) {}
  Variant(Currency v) : type_(varCurrency), int_(v.Raw()) {}
  Variant(const char* v) : type_(varString), str_(v ? v : "") {}
  Variant(std::string v) : type_(varString), str_(std::move(v)) {}

  static Variant Null();
  // A date-time (a TDateTime is a double, so it needs saying).
  static Variant FromDate(TDateTime value);
  // Text tagged as a wide string; held as ANSI like every string.
  static Variant FromOleStr(std::string value);
  // A variant array with bounds [low, high] of element type varVariant (the
  // only kind used), every element Empty.
  static Variant CreateArray(int low, int high);

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsArray() const { return (type_ & varArray) != 0; }

  // Conversions (see the top of this file).
  Integer AsInteger() const;
  Int64 AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;

  // Arrays: EVariantError "Variant is not an array" on others, "Variant array
  // index out of bounds" outside the bounds.
  int LowBound() const;
  int HighBound() const;
  const Variant& operator[](int index) const;
  Variant& operator[](int index);

  // Same type class and value: numbers (and dates) compare as numbers, text
  // as bytes, Null equals Null, Empty equals Empty; number against text compares
  // the text read as a number. Arrays compare element by element.
  bool operator==(const Variant& other) const;

 private:
  TVarType type_ = varEmpty;
  Int64 int_ = 0;
  double double_ = 0;
  std::string str_;
  std::vector<Variant> items_;
  int low_ = 0;
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }

inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
// Null or Empty.
inline bool VarIsClear(const Variant& v) { return v.IsNull() || v.IsEmpty(); }
std::string VarToStr(const Variant& v);
// Text of a variant whose Null should read as `if_null`.
std::string VarToStrDef(const Variant& v, const std::string& if_null);
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime value);

// A one-dimensional array of variants, bounds [low, high]; the element type
// must be varVariant.
Variant VarArrayCreate(int low, int high, TVarType element_type = varVariant);
// An array [0, n-1] holding the given values.
Variant VarArrayOf(const std::vector<Variant>& values);
int VarArrayLowBound(const Variant& v, int dim = 1);
int VarArrayHighBound(const Variant& v, int dim = 1);
int VarArrayDimCount(const Variant& v);
// A copy of the variant converted to another simple type.
Variant VarAsType(const Variant& v, TVarType type);
