/*
 * Fills a rectangle and draws a text into it, aligned and optionally wrapped or shortened with an
 * ellipsis.
 */
#include "controls/base/vctextlines.h"

#include "gui/windraw.h"

void vcWriteTextLines(TCanvas* Canvas, const TRect& Rect, Integer DX, Integer DY, const std::string& Text,
                      TAlignment Alignment, TvcWriteTextOptions Options) {
  if (Canvas == nullptr) return;
  const Integer width = Rect.Width();
  const Integer height = Rect.Height();
  TRect text;
  Cardinal flags = DT_EXPANDTABS | DT_NOPREFIX;
  switch (Alignment) {
    case taRightJustify:
      text = TRect{DX, DY, width - 2, height - 1};
      flags |= DT_RIGHT;
      break;
    case taCenter:
      // Centring ignores the exact DX; it merely chooses a left margin of 2 or 0.
      text = TRect{DX > 3 ? 2 : 0, DY, width, height - 1};
      flags |= DT_CENTER;
      break;
    default:
      text = TRect{DX, DY, width, height - 1};
      flags |= DT_LEFT;
      break;
  }
  text.Left += Rect.Left, text.Right += Rect.Left, text.Top += Rect.Top, text.Bottom += Rect.Top;
  if (Options & vcWto(wtoAmpersandToUnderline)) flags &= ~static_cast<Cardinal>(DT_NOPREFIX);
  if (Options & vcWto(wtoWordWrap)) {
    flags |= DT_WORDBREAK;
    TRect one{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing, and the return value is the height of one line.
    const Integer line = DrawText(Canvas->Handle(), " ", one, DT_CALCRECT | DT_SINGLELINE);
    // Wrapping needs room for two full lines: with 16-pixel lines, a text height of 31 stays
    // unwrapped and 32 wraps. An ellipsis request also turns wrapping off.
    if (text.Height() < 2 * line || (Options & vcWto(wtoEllipsis))) flags &= ~static_cast<Cardinal>(DT_WORDBREAK);
  }
  if (Options & vcWto(wtoEllipsis)) flags |= DT_END_ELLIPSIS;
  Canvas->FillRect(Rect);
  // The background is already filled, so the text is drawn transparently over it, and the previous
  // mode is restored for later drawing.
  const int old_mode = SetBkMode(Canvas->Handle(), TRANSPARENT);
  DrawText(Canvas->Handle(), Text, text, flags);
  SetBkMode(Canvas->Handle(), old_mode);
}
