/*
 * Resolves stored colours to RGB, holds the attributes of fonts, pens and brushes, and does
 * rectangle arithmetic. The attribute setters compare first and return early when nothing would
 * change; otherwise they store the value and call Changed, which runs OnChange if one is set.
 * Assign copies the fields directly, so a listener hears one change for the whole copy, even when
 * the values were equal. A font stores its height in pixels, and point sizes are worked out from
 * it through MulDiv.
 */
#include "gui/graphics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// The classic desktop scheme, by system colour index.
constexpr Integer kSysColors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // background
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application work space
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(223, 223, 223),  // 3-D light
    RGB(0, 0, 0),        // tool-tip text
    RGB(255, 255, 225),  // tool-tip background
};

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 may have; hence the
  // cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Integer GetSysColor(int index) {
  // COLOR_ENDCOLORS is itself the last valid index (24 in a table of 25), so the test is > and not
  // >=.
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  return kSysColors[index];
}

Integer ColorToRGB(TColor color) {
  // The top bit of a system colour makes it negative, and its low byte is the index: clBtnFace is
  // $8000000F, so index 15, RGB(192, 192, 192).
  if (color < 0) return GetSysColor(static_cast<int>(static_cast<Cardinal>(color) & 0xFF));
  // Must come before the mask below, which would turn clNone ($1FFFFFFF) into white.
  if (color == clNone || color == clDefault) return 0;
  return color & 0xFFFFFF;
}

Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) return -1;
  // The product is taken in 64 bits, since two 32-bit factors can overflow 32.
  long long p = static_cast<long long>(a) * b;
  long long q = p / c;
  long long r = p % c;
  // The sign comes from the operands because the quotient may be 0 and have none: MulDiv(-1, 1, 2)
  // has q = 0 and r = -1, and gives -1.
  if (std::llabs(r) * 2 >= std::llabs(static_cast<long long>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<Integer>(q);
}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;

void TFont::SetName(const std::string& name) {
  if (name.empty() || name == name_) return;
  name_ = name;
  Changed();
}

// Height -11 at 96 pixels per inch gives 792 / 96 = 8.25, so 8 points; SetSize(8) gives 10.67 and
// so -11 again.
Integer TFont::Size() const { return -MulDiv(height_, 72, pixels_per_inch_); }

void TFont::SetSize(Integer points) { SetHeight(-MulDiv(points, pixels_per_inch_, 72)); }

void TFont::SetHeight(Integer pixels) {
  if (pixels == height_) return;
  height_ = pixels;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == pitch_) return;
  pitch_ = pitch;
  Changed();
}

void TFont::SetOrientation(Integer tenths) {
  if (tenths == orientation_) return;
  orientation_ = tenths;
  Changed();
}

// The receiver keeps its own resolution. A source of 8 points at 96 pixels per inch becomes height
// -13 in a font at 120, since 8 * 120 / 72 is 13.33.
void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  name_ = source.name_;
  // Across devices the point size is what is kept.
  height_ = source.pixels_per_inch_ == pixels_per_inch_ ? source.height_
                                                        : -MulDiv(source.Size(), pixels_per_inch_, 72);
  style_ = source.style_;
  color_ = source.color_;
  charset_ = source.charset_;
  pitch_ = source.pitch_;
  orientation_ = source.orientation_;
  Changed();
}

// The resolution counts too, so a font assigned from a device of another resolution does not
// compare equal to its source.
bool TFont::SameAs(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && pixels_per_inch_ == o.pixels_per_inch_ &&
         style_ == o.style_ && color_ == o.color_ && charset_ == o.charset_ && pitch_ == o.pitch_ &&
         orientation_ == o.orientation_;
}

std::string SubstituteFontFamily(const std::string& name) {
  static const struct { const char* from; const char* to; } kTable[] = {
      {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},  {"microsoft sans serif", "Liberation Sans"},
      {"ms shell dlg", "Liberation Sans"},   {"ms shell dlg 2", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},         {"system", "Liberation Sans"},
      {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
      {"ms serif", "Liberation Serif"},      {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},        {"fixedsys", "Liberation Mono"},
      {"arial narrow", "Liberation Sans Narrow"},
  };
  // The whole name is matched without regard to case; a name not in the table goes back with its
  // own spelling.
  std::string key = Lower(name);
  for (const auto& e : kTable)
    if (key == e.from) return e.to;
  return name;
}

void TPen::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}
void TPen::SetWidth(Integer width) {
  // Clamped before the comparison, so a negative width on a pen of width 0 raises no change.
  if (width < 0) width = 0;
  if (width == width_) return;
  width_ = width;
  Changed();
}
void TPen::SetStyle(TPenStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}
void TPen::SetMode(TPenMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Changed();
}
void TPen::Assign(const TPen& s) {
  if (&s == this) return;
  color_ = s.color_;
  width_ = s.width_;
  style_ = s.style_;
  mode_ = s.mode_;
  Changed();
}

void TBrush::SetColor(TColor color) {
  // The same colour on a clear brush still counts as a change, because the brush turns solid.
  if (color == color_ && style_ != bsClear) return;
  color_ = color;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}
void TBrush::Assign(const TBrush& s) {
  if (&s == this) return;
  color_ = s.color_;
  style_ = s.style_;
  Changed();
}

bool PtInRect(const TRect& r, const TPoint& p) {
  // Right and bottom edges are outside: a rectangle from 0 to 10 holds 0 and 9 but not 10.
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}
bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
bool IntersectRect(TRect& d, const TRect& a, const TRect& b) {
  // Built in a local first, so d may be the same rectangle as a or b.
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (IsRectEmpty(r)) {
    d = TRect{};
    return false;
  }
  d = r;
  return true;
}
bool UnionRect(TRect& d, const TRect& a, const TRect& b) {
  // An empty rectangle is left out, so its position cannot stretch the result; with both empty, d
  // takes b and the result is false.
  if (IsRectEmpty(a)) d = b;
  else if (IsRectEmpty(b)) d = a;
  else d = TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
  return !IsRectEmpty(d);
}
// Negative amounts shrink. A width of 4 with dx -3 leaves Right before Left, which IsRectEmpty
// reports as empty.
void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx;
  r.Right += dx;
  r.Top -= dy;
  r.Bottom += dy;
}
void OffsetRect(TRect& r, int dx, int dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
}
