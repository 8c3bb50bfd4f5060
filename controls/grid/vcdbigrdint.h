// What the data-aware grid's files share: the indicator glyphs and the
// off-screen bitmap every grid uses, and small drawing helpers. Private to
// vcdbigrd*.cpp.
#pragma once

#include <memory>

#include "controls/grid/vcdbigrd.h"
#include "gui/graphics.h"

// The indicator glyphs are black on white: icBlack draws them with SRCAND
// (white leaves the cell as it is), icYellow swaps white for the cell's
// colour and black for yellow.

struct TvcCustomDBGrid::Shared {
  int users = 0;
  std::unique_ptr<TBitmap> arrow, edit, insert;
  std::unique_ptr<TBitmap> offscreen;

  static Shared& Get() {
    static Shared shared;
    return shared;
  }
  static std::unique_ptr<TBitmap> Load(const char* name) {
    auto bitmap = std::make_unique<TBitmap>();
    try {
      bitmap->LoadFromResourceName(name);
    } catch (const EResNotFound&) {
      // A missing program bitmap leaves the indicator blank; the grid still works.
    }
    return bitmap;
  }
  void Acquire() {
    if (users++ > 0) return;
    arrow = Load("VCDBGARROW");
    edit = Load("VCDBEDIT");
    insert = Load("VCDBINSERT");
    offscreen = std::make_unique<TBitmap>(1, 1);
  }
  void Release() {
    if (--users > 0) return;
    arrow.reset();
    edit.reset();
    insert.reset();
    offscreen.reset();
  }
};

namespace vcgrid {

inline constexpr TColor kDarkGray = static_cast<TColor>(0x808080);

inline TRect MakeRect(Integer l, Integer t, Integer r, Integer b) { return TRect{l, t, r, b}; }

inline bool IsEditState(TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

inline void Line(TCanvas* c, TColor color, Integer x1, Integer y1, Integer x2, Integer y2) {
  c->Pen()->SetColor(color);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

}  // namespace vcgrid
