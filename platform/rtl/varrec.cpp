/*
 * Reads an argument as a double; text kinds yield 0.
 */
#include "platform/rtl/varrec.h"

double TVarRec::AsDouble() const {
  switch (kind_) {
    case Kind::Extended:
    case Kind::Currency:
      return double_;
    default:
      return static_cast<double>(int_);
  }
}
