#include "platform/rtl/varrec.h"

double TVarRec::AsDouble() const {
  switch (kind_) {
    case Kind::Extended:
      return double_;
    case Kind::Currency:
      return AsCurrency().ToDouble();
    default:
      return static_cast<double>(int_);
  }
}
