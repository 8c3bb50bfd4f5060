/*
 * Draws the arrow in code, so no image resource is needed, and has each click pass the captured
 * edit and direction to NudgeMarginEdit.
 */
#include "planner/printcentre/arrows.h"

#include "gui/images.h"
#include "planner/printing/measure.h"

namespace planner {

TBitBtn* MakeNudgeButton(TWinControl* parent, const std::string& name, bool up, Integer left, Integer top,
                         TDBEdit* edit) {
  auto* b = new TBitBtn(parent);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(left, top, 20, 11);
  b->SetCaption("");
  TBitmap glyph;
  // A spare bottom row: its corner pixel is the see-through colour.
  glyph.SetSize(7, 5);
  TCanvas* c = glyph.Canvas();
  c->Brush()->SetColor(clFuchsia);
  c->FillRect(TRect{0, 0, 7, 5});
  c->Brush()->SetColor(clBlack);
  c->Pen()->SetColor(clBlack);
  // The drawing is 7 wide and 4 high, y running from 0 to 3, which leaves row 4 in the fill
  // colour.
  if (up) c->Polygon({{3, 0}, {0, 3}, {6, 3}});
  else c->Polygon({{0, 0}, {6, 0}, {3, 3}});
  glyph.SetTransparentColor(clFuchsia);
  glyph.SetTransparent(true);
  b->SetGlyph(&glyph);
  b->SetHint("Change Value");
  b->SetShowHint(true);
  b->SetTabStop(false);
  // The edit is captured as a plain pointer, so it has to live as long as the button can be
  // clicked.
  b->OnClick = [edit, up](TObject*) { NudgeMarginEdit(edit, up); };
  return b;
}

}  // namespace planner
