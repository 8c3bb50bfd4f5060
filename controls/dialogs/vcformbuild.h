// What the library's search forms (locate, filter) build their windows and
// field lists with.
#pragma once

#include <string>

#include "controls/base/vcstr.h"
#include "gui/wincontrol.h"

namespace vcforms {

// A new control of class C on Parent at the given bounds.
template <class C>
C* Make(TWinControl* Parent, Integer Left, Integer Top, Integer Width, Integer Height) {
  auto* c = new C(Parent);
  c->SetParent(Parent);
  c->SetBounds(Left, Top, Width, Height);
  return c;
}

// A field's display label as the field lists show it: "~" stands for a blank.
inline std::string Blanked(const std::string& Label) { return strReplaceChar(Label, '~', ' '); }

}  // namespace vcforms
