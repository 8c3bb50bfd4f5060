/*
 * Draws text, edges, standard control faces and block copies on a TCanvas, through functions
 * shaped like their GDI counterparts. An HDC is used as a pointer to a canvas, and a null one
 * makes a call return its failure value without drawing. Text goes through prefix removal, tab
 * expansion, line splitting and ellipsis before it is measured or drawn. Control faces are built
 * from DrawEdge, which lays rings made of one-pixel filled rectangles. The canvas belongs to the
 * caller, so the line and fill helpers put its brush back. The remaining functions carry font
 * settings between TFont and LOGFONT and measure text on a temporary canvas.
 */
#include "gui/windraw.h"

#include <QImage>
#include <algorithm>
#include <vector>

#include "gui/forms.h"
#include "gui/qtbridge.h"

namespace {

// Drops each '&' and copies the character after it unread, so a doubled one survives as a single
// '&': "Save && E&xit" becomes "Save & Exit". An '&' at the very end disappears.
std::string StripPrefix(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size()) out += s[++i];
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string ExpandTabs(const TCanvas& c, const std::string& s) {
  if (s.find('\t') == std::string::npos) return s;
  // Held at 1 or more because the tab stop derived from it is a divisor below.
  Integer avg = std::max<Integer>(1, c.TextWidth("x"));
  Integer stop = 8 * avg;
  std::string out;
  for (char ch : s) {
    if (ch != '\t') {
      out += ch;
      continue;
    }
    Integer w = c.TextWidth(out);
    // The next stop strictly to the right, so a tab adds at least one space even when the text
    // already ends on a stop. With an "x" 6 wide, stops are 48 apart: text 50 wide is padded to
    // 96, text 48 wide also to 96.
    Integer target = (w / stop + 1) * stop;
    while (c.TextWidth(out) < target) out += ' ';
  }
  return out;
}

// Splits into lines at line ends, then (word break) at spaces so each fits `width`.
std::vector<std::string> Lines(const TCanvas& c, const std::string& text, Cardinal format, Integer width) {
  std::vector<std::string> raw;
  // A single line keeps its length: each CR and each LF turns into a space, so a CR LF pair gives
  // two.
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char ch : text)
      if (ch != '\r' && ch != '\n') one += ch;
      else one += ' ';
    raw.push_back(one);
  } else {
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      char ch = text[i];
      if (ch == '\r' || ch == '\n') {
        raw.push_back(cur);
        cur.clear();
        // CR LF is one line end; without the skip the LF would add an empty line.
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        continue;
      }
      cur += ch;
    }
    // Pushed even when empty, so the result has at least one line and empty text still measures
    // one line high.
    raw.push_back(cur);
  }
  if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return raw;
  std::vector<std::string> out;
  for (const std::string& line : raw) {
    if (c.TextWidth(line) <= width) {
      out.push_back(line);
      continue;
    }
    std::string cur;
    size_t i = 0;
    while (i < line.size()) {
      size_t j = i;
      while (j < line.size() && line[j] == ' ') ++j;
      size_t k = j;
      while (k < line.size() && line[k] != ' ') ++k;
      // A step takes the spaces before a word together with the word, so the spacing inside a line
      // is kept. With room for five equal characters, "aa bb cc" grows to "aa bb", then "aa bb cc"
      // is too wide: "aa bb" is stored and "cc" starts the next line.
      std::string candidate = cur + line.substr(i, k - i);
      // With nothing collected yet the piece is accepted whatever its width: a word wider than the
      // line is not split, it sticks out.
      if (!cur.empty() && c.TextWidth(candidate) > width) {
        out.push_back(cur);
        // Starts from j, not i, which drops the spaces at the break so that the new line begins
        // with its word.
        cur = line.substr(j, k - j);
      } else {
        cur = candidate;
      }
      i = k;
    }
    // Trailing spaces do not take a line of their own.
    while (!cur.empty() && cur.back() == ' ' && c.TextWidth(cur) > width) cur.pop_back();
    out.push_back(cur);
  }
  return out;
}

// Shortens from the end until the text and the three dots fit together. If even the dots are too
// wide, they are returned alone and exceed the width.
std::string EndEllipsis(const TCanvas& c, const std::string& s, Integer width) {
  if (c.TextWidth(s) <= width) return s;
  std::string cut = s;
  while (!cut.empty() && c.TextWidth(cut + "...") > width) cut.pop_back();
  return cut + "...";
}

// Covers x1 up to but not including x2; an empty or reversed span draws nothing. It fills with the
// brush, so the caller's pen plays no part.
void HLine(TCanvas& c, Integer x1, Integer x2, Integer y, TColor color) {
  if (x2 <= x1) return;
  TBrush saved;
  saved.Assign(*c.Brush());
  c.Brush()->SetColor(color);
  c.FillRect(Rect(x1, y, x2, y + 1));
  c.Brush()->Assign(saved);
}

void VLine(TCanvas& c, Integer x, Integer y1, Integer y2, TColor color) {
  if (y2 <= y1) return;
  TBrush saved;
  saved.Assign(*c.Brush());
  c.Brush()->SetColor(color);
  c.FillRect(Rect(x, y1, x + 1, y2));
  c.Brush()->Assign(saved);
}

// One ring of a 3-D edge: `light` on the top and left, `dark` on the bottom and right.
void Ring(TCanvas& c, const TRect& r, TColor light, TColor dark, Cardinal flags) {
  // The light lines stop one pixel short, leaving the top right and bottom left corners to the
  // dark sides. In a 10 by 10 ring the top covers x 0 to 8, the bottom x 0 to 9.
  if (flags & BF_TOP) HLine(c, r.Left, r.Right - 1, r.Top, light);
  if (flags & BF_LEFT) VLine(c, r.Left, r.Top, r.Bottom - 1, light);
  if (flags & BF_BOTTOM) HLine(c, r.Left, r.Right, r.Bottom - 1, dark);
  if (flags & BF_RIGHT) VLine(c, r.Right - 1, r.Top, r.Bottom - 1, dark);
}

void FillWith(TCanvas& c, const TRect& r, TColor color) {
  TBrush saved;
  saved.Assign(*c.Brush());
  c.Brush()->SetColor(color);
  c.FillRect(r);
  c.Brush()->Assign(saved);
}

// A filled triangle pointing `dir` (0 up, 1 down, 2 left, 3 right) centred in r.
void Arrow(TCanvas& c, const TRect& r, int dir, TColor color, Integer offset) {
  // A quarter of the shorter side, but at least 2 so a small button still shows an arrow. A 16 by
  // 16 face gives 4 lines, 1, 3, 5 and 7 pixels long from the tip.
  Integer size = std::max<Integer>(2, std::min(r.Width(), r.Height()) / 4);
  Integer cx = r.Left + r.Width() / 2 + offset, cy = r.Top + r.Height() / 2 + offset;
  for (Integer i = 0; i < size; ++i) {
    switch (dir) {
      case 0: HLine(c, cx - i, cx + i + 1, cy - size / 2 + i, color); break;
      case 1: HLine(c, cx - (size - 1 - i), cx + (size - 1 - i) + 1, cy - size / 2 + i, color); break;
      case 2: VLine(c, cx - size / 2 + i, cy - i, cy + i + 1, color); break;
      default: VLine(c, cx - size / 2 + i, cy - (size - 1 - i), cy + (size - 1 - i) + 1, color); break;
    }
  }
}

}  // namespace

// Returns the text height, and changes rect only for DT_CALCRECT. The steps depend on their order:
// prefixes go first so that an '&' takes no width, and the ellipsis comes before measuring so that
// the measured width is that of the shortened text.
Integer DrawText(HDC dc, const std::string& text, TRect& rect, Cardinal format) {
  if (!dc) return 0;
  TCanvas& c = *dc;
  std::string s = (format & DT_NOPREFIX) ? text : StripPrefix(text);
  if (format & DT_EXPANDTABS) s = ExpandTabs(c, s);
  std::vector<std::string> lines = Lines(c, s, format, rect.Width());
  // The three flags act alike here: each line is cut at its end, separately from the others.
  if ((format & DT_END_ELLIPSIS) || (format & DT_WORD_ELLIPSIS) || (format & DT_PATH_ELLIPSIS))
    for (std::string& l : lines) l = EndEllipsis(c, l, rect.Width());
  Integer line_height = c.TextHeight("Wg");
  Integer total = line_height * static_cast<Integer>(lines.size());
  // Measures without drawing. Left and Top stay; Right is set to the widest line, so it can move
  // either way, and Bottom to the full height.
  if (format & DT_CALCRECT) {
    Integer widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, c.TextWidth(l));
    rect.Right = rect.Left + widest;
    rect.Bottom = rect.Top + total;
    return total;
  }
  Integer y = rect.Top;
  // Vertical placement applies to single-line text only; several lines start at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect.Top + (rect.Height() - line_height) / 2;
    else if (format & DT_BOTTOM) y = rect.Bottom - line_height;
  }
  Cardinal saved_align = c.TextAlign();
  // The x and y computed below are the top left corner of each line, so the caller's own alignment
  // must not act on them as well.
  c.SetTextAlign(TA_LEFT | TA_TOP);
  bool was_clipped = c.HasClipRect();
  TRect old_clip = c.ClipRect();
  if (!(format & DT_NOCLIP)) {
    TRect clip = rect;
    // Narrows the caller's clip instead of replacing it, so text stays inside both rectangles.
    if (was_clipped) IntersectRect(clip, rect, old_clip);
    c.SetClipRect(IsRectEmpty(clip) ? Rect(rect.Left, rect.Top, rect.Left, rect.Top) : clip);
    // Nothing would be visible, so this leaves early; clip and alignment have to be put back here
    // too.
    if (IsRectEmpty(clip)) {
      c.SetClipRect(was_clipped ? old_clip : TRect{});
      c.SetTextAlign(saved_align);
      return total;
    }
  }
  for (const std::string& l : lines) {
    Integer w = c.TextWidth(l);
    Integer x = rect.Left;
    if (format & DT_CENTER) x = rect.Left + (rect.Width() - w) / 2;
    else if (format & DT_RIGHT) x = rect.Right - w;
    // The pen position is kept across TextOut, so drawing text does not shift where the caller's
    // next line starts.
    TPoint keep = c.PenPos();
    c.TextOut(x, y, l);
    c.SetPenPos(keep);
    y += line_height;
  }
  c.SetClipRect(was_clipped ? old_clip : TRect{});
  c.SetTextAlign(saved_align);
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) return (rect.Height() - line_height) / 2 + line_height;
    if (format & DT_BOTTOM) return rect.Height();
  }
  return total;
}

// Draws up to two nested rings, then optionally the middle. With EDGE_RAISED, BF_RECT and
// BF_ADJUST a rectangle of 0, 0, 20, 20 comes back as 2, 2, 18, 18; without BF_ADJUST the caller's
// rectangle is untouched.
bool DrawEdge(HDC dc, TRect& rect, Cardinal edge, Cardinal flags) {
  if (!dc) return false;
  TCanvas& c = *dc;
  TRect r = rect;
  Cardinal outer = edge & BDR_OUTER;
  Cardinal inner = edge & BDR_INNER;
  if (flags & BF_MONO) {
    if (outer) Ring(c, r, clWindowFrame, clWindowFrame, flags);
  } else if (flags & BF_FLAT) {
    if (outer) Ring(c, r, clBtnShadow, clBtnShadow, flags);
  } else if (outer == BDR_RAISEDOUTER) {
    // BF_SOFT exchanges the two light colours between the outer and the inner raised ring; the
    // sunken rings ignore it.
    Ring(c, r, (flags & BF_SOFT) ? clBtnHighlight : cl3DLight, cl3DDkShadow, flags);
  } else if (outer == BDR_SUNKENOUTER) {
    Ring(c, r, clBtnShadow, clBtnHighlight, flags);
  }
  if (outer) {
    // Only sides that were asked for move inwards, so the inner ring and the middle reach the full
    // edge on an open side.
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
  }
  if (!(flags & (BF_MONO | BF_FLAT))) {
    if (inner == BDR_RAISEDINNER) Ring(c, r, (flags & BF_SOFT) ? cl3DLight : clBtnHighlight, clBtnShadow, flags);
    else if (inner == BDR_SUNKENINNER) Ring(c, r, cl3DDkShadow, cl3DLight, flags);
  } else if (inner) {
    Ring(c, r, clBtnFace, clBtnFace, flags);
  }
  if (inner) {
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
  }
  if (flags & BF_MIDDLE) FillWith(c, r, (flags & BF_MONO) ? clWindow : clBtnFace);
  if (flags & BF_ADJUST) rect = r;
  return true;
}

bool DrawFrameControl(HDC dc, TRect& rect, Cardinal kind, Cardinal state) {
  if (!dc) return false;
  TCanvas& c = *dc;
  bool pushed = state & DFCS_PUSHED;
  bool inactive = state & DFCS_INACTIVE;
  bool flat = state & DFCS_FLAT;
  // The low bits of state name the kind of button; the mask keeps modifiers such as DFCS_PUSHED
  // out of the comparison.
  if (kind == DFC_BUTTON && (state & 0x1F) == DFCS_BUTTONPUSH) {
    TRect r = rect;
    // BF_ADJUST works on the copy r; the caller's rect takes the inner area only with
    // DFCS_ADJUSTRECT.
    if (flat) DrawEdge(dc, r, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_MIDDLE | BF_ADJUST);
    else if (pushed) DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST | BF_FLAT);
    else DrawEdge(dc, r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    if (state & DFCS_ADJUSTRECT) rect = r;
    return true;
  }
  if (kind == DFC_BUTTON) {
    // Check boxes and radio buttons: a 13-pixel box centred in the rectangle.
    Integer size = std::min<Integer>(13, std::min(rect.Width(), rect.Height()));
    TRect box = Bounds(rect.Left + (rect.Width() - size) / 2, rect.Top + (rect.Height() - size) / 2, size, size);
    bool checked = state & DFCS_CHECKED;
    TColor fill = (pushed || inactive) ? clBtnFace : clWindow;
    TColor mark = inactive ? clBtnShadow : clWindowText;
    if (state & DFCS_BUTTONRADIO) {
      TBrush sb;
      // Ellipse uses both brush and pen, so both are saved here and restored once the circle and
      // its dot are drawn.
      sb.Assign(*c.Brush());
      TPen sp;
      sp.Assign(*c.Pen());
      c.Brush()->SetColor(fill);
      c.Pen()->SetColor(clBtnShadow);
      c.Ellipse(box.Left, box.Top, box.Right, box.Bottom);
      if (checked) {
        c.Brush()->SetColor(mark);
        c.Pen()->SetColor(mark);
        // Four pixels in on each side: a 13-pixel circle gets a 5-pixel dot.
        c.Ellipse(box.Left + 4, box.Top + 4, box.Right - 4, box.Bottom - 4);
      }
      c.Brush()->Assign(sb);
      c.Pen()->Assign(sp);
      return true;
    }
    TRect r = box;
    if (flat) {
      Ring(c, r, clBtnShadow, clBtnShadow, BF_RECT);
      InflateRect(r, -1, -1);
    } else {
      DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    // r is already inside the border: a 13-pixel box leaves 9 by 9 after the sunken edge, or 11 by
    // 11 when flat.
    FillWith(c, r, fill);
    if (checked) {
      // The check mark: seven columns, three pixels high, down then up.
      Integer x = r.Left + (r.Width() - 7) / 2;
      // The mark is 7 high as well as 7 wide: the largest drop of 4 plus the 3 pixels of a column.
      // In a 9-pixel interior that leaves a margin of 1 all round.
      Integer y = r.Top + (r.Height() - 7) / 2;
      static const int kDrop[7] = {2, 3, 4, 3, 2, 1, 0};
      for (int i = 0; i < 7; ++i) VLine(c, x + i, y + kDrop[i], y + kDrop[i] + 3, mark);
    }
    return true;
  }
  if (kind == DFC_SCROLL && (state & 0xFF) == DFCS_SCROLLSIZEGRIP) {
    // The grip in the corner: three ridges across it, each a light line
    // above two dark ones, on the face colour.
    FillWith(c, rect, clBtnFace);
    Integer size = std::min(rect.Width(), rect.Height());
    TColor light = ColorToRGB(clBtnHighlight), dark = ColorToRGB(clBtnShadow);
    for (Integer dy = 0; dy < size; ++dy)
      for (Integer dx = 0; dx + dy < size; ++dx) {
        Integer d = dx + dy;  // the distance from the corner along the diagonal
        // Counted from the bottom right corner, distances 0, 4, 8 and so on keep the face colour
        // as gaps; 1 and 2 are dark and 3 is light, and the pattern repeats every four.
        if (d % 4 == 0) continue;
        c.SetPixel(rect.Right - 1 - dx, rect.Bottom - 1 - dy, d % 4 == 3 ? light : dark);
      }
    return true;
  }
  if (kind == DFC_SCROLL) {
    TRect r = rect;
    if (flat) DrawEdge(dc, r, pushed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_MIDDLE | BF_ADJUST);
    else if (pushed) DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST | BF_FLAT);
    else DrawEdge(dc, r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    // Down is also the direction for a state that matches none of the cases.
    int dir = 1;
    switch (state & 0xFF) {
      case DFCS_SCROLLUP: dir = 0; break;
      case DFCS_SCROLLDOWN: case DFCS_SCROLLCOMBOBOX: dir = 1; break;
      case DFCS_SCROLLLEFT: dir = 2; break;
      case DFCS_SCROLLRIGHT: dir = 3; break;
      default: break;
    }
    Integer shift = pushed ? 1 : 0;
    // The highlight copy lies one pixel further down and right and must come first; the shadow
    // arrow then covers most of it, which gives the engraved look of a disabled arrow.
    if (inactive) Arrow(c, r, dir, clBtnHighlight, shift + 1);
    Arrow(c, r, dir, inactive ? clBtnShadow : clBtnText, shift);
    return true;
  }
  // Caption and menu glyphs: a raised button face.
  TRect r = rect;
  // Kinds other than buttons and scroll arrows share this plain face; state has no effect on it
  // and rect stays as it was.
  DrawEdge(dc, r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  return true;
}

bool DrawFocusRect(HDC dc, const TRect& rect) {
  if (!dc) return false;
  dc->DrawFocusRect(rect);
  return true;
}

bool PatBlt(HDC dc, Integer x, Integer y, Integer w, Integer h, Cardinal rop) {
  if (!dc) return false;
  dc->PatternFill(Bounds(x, y, w, h), rop);
  return true;
}

bool StretchBlt(HDC dest, Integer x, Integer y, Integer w, Integer h, HDC source, Integer sx, Integer sy,
                Integer sw, Integer sh, Cardinal rop) {
  if (!dest) return false;
  // These operations do not read a source, so they are handled before the source check and work
  // with a null one.
  if (rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS) {
    dest->PatternFill(Bounds(x, y, w, h), rop);
    return true;
  }
  if (!source) return false;
  QImage img = source->Grab(Bounds(sx, sy, sw, sh));
  if (img.isNull()) return false;
  // The grabbed image holds just the requested part, so it is drawn from 0, 0 over its whole size;
  // scaling comes from the difference to w and h.
  dest->DrawImagePart(Bounds(x, y, w, h), qtbridge::AsNative(img), Rect(0, 0, img.width(), img.height()), rop);
  return true;
}

bool BitBlt(HDC dest, Integer x, Integer y, Integer w, Integer h, HDC source, Integer sx, Integer sy, Cardinal rop) {
  return StretchBlt(dest, x, y, w, h, source, sx, sy, w, h, rop);
}

// Like the three setters after it, returns the previous value so that the caller can put it back
// later.
int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->BkMode();
  dc->SetBkMode(mode);
  return old;
}

TColor SetBkColor(HDC dc, TColor color) {
  if (!dc) return clNone;
  TColor old = dc->BkColor();
  dc->SetBkColor(color);
  return old;
}

TColor SetTextColor(HDC dc, TColor color) {
  if (!dc) return clNone;
  TColor old = dc->TextColor();
  dc->SetTextColor(color);
  return old;
}

Cardinal SetTextAlign(HDC dc, Cardinal align) {
  if (!dc) return 0;
  Cardinal old = dc->TextAlign();
  dc->SetTextAlign(align);
  return old;
}

LOGFONT GetLogFont(const TFont& f) {
  LOGFONT lf;
  lf.lfHeight = f.Height();
  lf.lfEscapement = f.Orientation();
  lf.lfOrientation = f.Orientation();
  // Weight is reduced to two values, bold or normal, since the style holds no finer grade.
  // CreateFontIndirect reads either back correctly through its threshold of 600.
  lf.lfWeight = f.Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = f.Style().Contains(fsItalic) ? 1 : 0;
  lf.lfUnderline = f.Style().Contains(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = f.Style().Contains(fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = f.Charset();
  lf.lfFaceName = f.Name();
  return lf;
}

bool SystemParametersInfo(Cardinal action, NONCLIENTMETRICS* metrics) {
  if (action != SPI_GETNONCLIENTMETRICS || !metrics) return false;
  *metrics = NONCLIENTMETRICS();
  TFont font;  // the default font is the system's 8-point sans serif
  metrics->lfMenuFont = GetLogFont(font);
  metrics->lfStatusFont = metrics->lfMenuFont;
  metrics->lfMessageFont = metrics->lfMenuFont;
  // Made bold only after the menu, status and message fonts were taken, so the caption font alone
  // is bold.
  font.SetStyle({fsBold});
  metrics->lfCaptionFont = GetLogFont(font);
  metrics->iScrollWidth = metrics->iScrollHeight = GetSystemMetrics(SM_CXVSCROLL);
  // As in Windows, the system metric is one pixel larger than the matching field, here and for the
  // caption.
  metrics->iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
  metrics->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  return true;
}

// An empty face name or a zero height leaves the font's own value; style, character set and
// orientation are overwritten in any case. The angle is read from lfEscapement, and lfOrientation
// is ignored.
void CreateFontIndirect(TFont& f, const LOGFONT& lf) {
  TFontStyles style;
  if (lf.lfWeight >= 600) style.Include(fsBold);
  if (lf.lfItalic) style.Include(fsItalic);
  if (lf.lfUnderline) style.Include(fsUnderline);
  if (lf.lfStrikeOut) style.Include(fsStrikeOut);
  if (!lf.lfFaceName.empty()) f.SetName(lf.lfFaceName);
  if (lf.lfHeight != 0) f.SetHeight(lf.lfHeight);
  f.SetStyle(style);
  f.SetCharset(lf.lfCharSet);
  f.SetOrientation(lf.lfEscapement);
}

// Uses the same sample text as DrawText, so the result matches the height of one line there for
// the same font.
Integer MeasureHeight(const TFont& font) {
  TCanvas c;
  c.SetFont(font);
  return c.TextHeight("Wg");
}

Integer MeasureWidth(const TFont& font, const std::string& s) {
  TCanvas c;
  c.SetFont(font);
  return c.TextWidth(s);
}

// Draws two nested one-pixel frames with the pen and leaves the interior alone. The pen keeps the
// last colour and position afterwards, unlike the brush in the fill helpers.
void DrawEdge3D(TCanvas& c, const TRect& r, bool raised) {
  TColor tl1 = raised ? clBtnHighlight : clBtnShadow;
  TColor br1 = raised ? cl3DDkShadow : clBtnHighlight;
  TColor tl2 = raised ? clBtnFace : cl3DDkShadow;
  TColor br2 = raised ? clBtnShadow : clBtnFace;
  auto frame = [&](const TRect& q, TColor tl, TColor br) {
    c.Pen()->SetColor(tl);
    c.MoveTo(q.Left, q.Bottom - 1);
    c.LineTo(q.Left, q.Top);
    c.LineTo(q.Right - 1, q.Top);
    c.Pen()->SetColor(br);
    c.LineTo(q.Right - 1, q.Bottom - 1);
    // Runs to Left - 1 because LineTo, as in GDI, leaves out its end point; stopping at Left would
    // leave the bottom left corner in the top-left colour.
    c.LineTo(q.Left - 1, q.Bottom - 1);
  };
  frame(r, tl1, br1);
  frame(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), tl2, br2);
}

