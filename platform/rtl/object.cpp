/*
 * Answers class questions by walking from a class's record up the parent links to the root,
 * matching by record address or by name.
 */
#include "platform/rtl/object.h"

#include <cctype>

namespace {

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  // True only if both names end together, so "TBit" does not match "TBits".
  return *a == *b;
}

}  // namespace

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->parent)
    if (c == other) return true;
  return false;
}

bool TClassInfo::InheritsFrom(const char* class_name) const {
  for (const TClassInfo* c = this; c; c = c->parent)
    if (SameNameIgnoringCase(c->name, class_name)) return true;
  return false;
}

TObject::~TObject() = default;

const TClassInfo* TObject::StaticClassInfo() {
  static const TClassInfo info{"TObject", nullptr};
  return &info;
}
