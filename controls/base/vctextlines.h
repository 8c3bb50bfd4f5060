// The library's writer of a cell's text: the grid's data cells and the edits
// painted as an image inside a cell both write their text through it, so the
// two look alike.
#pragma once

#include <string>

#include "platform/db/db.h"
#include "gui/canvas.h"

enum TvcWriteTextOption { wtoAmpersandToUnderline, wtoEllipsis, wtoWordWrap, wtoMergeCanvas };
// Bit n for the option of ordinal n.
using TvcWriteTextOptions = unsigned;
constexpr TvcWriteTextOptions vcWto(TvcWriteTextOption o) { return 1u << o; }

// Fills Rect with the canvas's brush and writes Text in it with the canvas's
// font, DX pixels in from the left (2 from the left when centred, right
// aligned 2 pixels short of the right edge) and DY down; tabs expand, "&" is
// shown as it is unless wtoAmpersandToUnderline. wtoWordWrap breaks lines
// when the rectangle holds more than one; wtoEllipsis ends a cut line in "...".
void vcWriteTextLines(TCanvas* Canvas, const TRect& Rect, Integer DX, Integer DY, const std::string& Text,
                      TAlignment Alignment, TvcWriteTextOptions Options);
