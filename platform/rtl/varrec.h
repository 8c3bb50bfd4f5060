// TVarRec: one element of the argument lists of Format and of the exception
// constructors that format their message: Format("%s_%d", {name, n}).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/types.h"

// A Currency argument is defined with Currency (currency.cpp): the exceptions
// take argument lists, and Currency's arithmetic raises exceptions.
class Currency;

class TVarRec {
 public:
  enum class Kind { Integer, Int64, Extended, Currency, String, Char, Boolean, Pointer };

  TVarRec(int v) : kind_(Kind::Integer), int_(v) {}
  TVarRec(unsigned v) : kind_(Kind::Int64), int_(v) {}
  TVarRec(long v) : kind_(Kind::Int64), int_(v) {}
  TVarRec(long long v) : kind_(Kind::Int64), int_(v) {}
  TVarRec(unsigned long v) : kind_(Kind::Int64), int_(static_cast<Int64>(v)) {}
  TVarRec(unsigned long long v) : kind_(Kind::Int64), int_(static_cast<Int64>(v)) {}
  TVarRec(short v) : kind_(Kind::Integer), int_(v) {}
  TVarRec(unsigned short v) : kind_(Kind::Integer), int_(v) {}
  TVarRec(signed char v) : kind_(Kind::Integer), int_(v) {}
  TVarRec(unsigned char v) : kind_(Kind::Integer), int_(v) {}
  TVarRec(double v) : kind_(Kind::Extended), double_(v) {}
  TVarRec(float v) : kind_(Kind::Extended), double_(v) {}
  TVarRec(Currency v);
  TVarRec(char v) : kind_(Kind::Char), str_(1, v) {}
  TVarRec(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
  TVarRec(const char* v) : kind_(Kind::String), str_(v ? v : "") {}
  TVarRec(std::string v) : kind_(Kind::String), str_(std::move(v)) {}
  TVarRec(std::string_view v) : kind_(Kind::String), str_(v) {}
  TVarRec(const void* v) : kind_(Kind::Pointer), int_(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(v))) {}

  Kind kind() const { return kind_; }
  bool IsInteger() const { return kind_ == Kind::Integer || kind_ == Kind::Int64; }
  bool IsFloat() const { return kind_ == Kind::Extended || kind_ == Kind::Currency; }
  bool IsText() const { return kind_ == Kind::String || kind_ == Kind::Char; }
  Int64 AsInt64() const { return int_; }
  double AsDouble() const;
  Currency AsCurrency() const;
  const std::string& AsString() const { return str_; }

 private:
  Kind kind_;
  Int64 int_ = 0;
  double double_ = 0;  // also a Currency's value
  std::string str_;
};
