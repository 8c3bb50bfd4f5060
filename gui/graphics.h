// Colours, fonts, pens and brushes: the drawing attributes every canvas, control
// and printed page uses.
//
// TColor is the platform's 32-bit colour in blue-green-red order ($00BBGGRR).
// System colours are $80000000 + the system colour index; they are stored as
// they are (settings and map files keep the integer) and turned into RGB only
// when something is drawn (ColorToRGB). Fonts keep the family name they were
// given; the substitution to an installed family happens at drawing time.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

// A small set of enumeration values (up to 32), the stand-in for the
// platform's Pascal sets: Style = {fsBold}, Contains(fsBold), Include, Exclude.
template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TEnumSet& Include(E v) { bits_ |= Bit(v); return *this; }
  constexpr TEnumSet& Exclude(E v) { bits_ &= ~Bit(v); return *this; }
  constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TEnumSet operator*(TEnumSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TEnumSet&) const = default;
  constexpr Cardinal Bits() const { return bits_; }
  static constexpr TEnumSet FromBits(Cardinal bits) { TEnumSet s; s.bits_ = bits; return s; }

 private:
  static constexpr Cardinal Bit(E v) { return Cardinal{1} << static_cast<unsigned>(v); }
  Cardinal bits_ = 0;
};

using TColor = Integer;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u + static_cast<unsigned>(index)); }

// System colour indices (the platform's COLOR_ constants).
enum : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_ENDCOLORS = COLOR_INFOBK
};

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = clSilver, clDkGray = clGray, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor clScrollBar = SystemColor(COLOR_SCROLLBAR), clBackground = SystemColor(COLOR_BACKGROUND),
                 clActiveCaption = SystemColor(COLOR_ACTIVECAPTION),
                 clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION), clMenu = SystemColor(COLOR_MENU),
                 clWindow = SystemColor(COLOR_WINDOW), clWindowFrame = SystemColor(COLOR_WINDOWFRAME),
                 clMenuText = SystemColor(COLOR_MENUTEXT), clWindowText = SystemColor(COLOR_WINDOWTEXT),
                 clCaptionText = SystemColor(COLOR_CAPTIONTEXT), clActiveBorder = SystemColor(COLOR_ACTIVEBORDER),
                 clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER),
                 clAppWorkSpace = SystemColor(COLOR_APPWORKSPACE), clHighlight = SystemColor(COLOR_HIGHLIGHT),
                 clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT), clBtnFace = SystemColor(COLOR_BTNFACE),
                 clBtnShadow = SystemColor(COLOR_BTNSHADOW), clGrayText = SystemColor(COLOR_GRAYTEXT),
                 clBtnText = SystemColor(COLOR_BTNTEXT),
                 clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT),
                 clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT), cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW),
                 cl3DLight = SystemColor(COLOR_3DLIGHT), clInfoText = SystemColor(COLOR_INFOTEXT),
                 clInfoBk = SystemColor(COLOR_INFOBK);

constexpr Integer RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int GetRValue(Integer c) { return c & 0xFF; }
constexpr int GetGValue(Integer c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(Integer c) { return (c >> 16) & 0xFF; }

// The RGB value ($00BBGGRR) of a colour: system colours from the fixed
// classic scheme (so that drawing is the same on every desktop), clNone and
// clDefault as black. Plain colours come back unchanged.
Integer ColorToRGB(TColor color);
// RGB of a system colour index; the classic scheme.
Integer GetSysColor(int index);

// --- Fonts ---------------------------------------------------------------------------------------

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = Byte;
constexpr TFontCharset DEFAULT_CHARSET = 1, ANSI_CHARSET = 0, SYMBOL_CHARSET = 2;

// MulDiv as the platform rounds it: a * b / c, halves away from zero; -1 when c is 0.
Integer MulDiv(Integer a, Integer b, Integer c);

class TGraphicsObject : public TObject {
  VELMORA_CLASS(TGraphicsObject, TObject)
 public:
  TEvent<void(TObject*)> OnChange;

 protected:
  void Changed();
};

// A font. Height is the master value, in pixels of the device whose
// PixelsPerInch the font carries: negative is the character height (the em),
// positive the cell height. Size is in points: -Height * 72 / PixelsPerInch.
class TFont : public TGraphicsObject {
  VELMORA_CLASS(TFont, TGraphicsObject)
 public:
  TFont();

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  Integer Size() const;
  void SetSize(Integer points);
  Integer Height() const { return height_; }
  void SetHeight(Integer pixels);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  Integer PixelsPerInch() const { return pixels_per_inch_; }
  // Changes the device resolution without rescaling Height (as the platform does).
  void SetPixelsPerInch(Integer ppi) { pixels_per_inch_ = ppi > 0 ? ppi : 96; }
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);
  // Text direction in tenths of a degree, counter-clockwise (the escapement of rotated text).
  Integer Orientation() const { return orientation_; }
  void SetOrientation(Integer tenths);

  // Takes every attribute of `source`; the point size is kept across devices
  // of different resolution.
  void Assign(const TFont& source);
  bool SameAs(const TFont& other) const;

 private:
  std::string name_ = "MS Sans Serif";
  Integer height_ = -11;
  Integer pixels_per_inch_ = 96;
  TFontStyles style_;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
  Integer orientation_ = 0;
};

// The installed family drawn for a requested font name: the Windows families
// map to metric-compatible ones (Arial -> Liberation Sans, ...); other names
// are passed on to the font matcher as they are.
std::string SubstituteFontFamily(const std::string& name);

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };

class TPen : public TGraphicsObject {
  VELMORA_CLASS(TPen, TGraphicsObject)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  Integer Width() const { return width_; }
  void SetWidth(Integer width);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode);
  void Assign(const TPen& source);

 private:
  TColor color_ = clBlack;
  Integer width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBrush : public TGraphicsObject {
  VELMORA_CLASS(TBrush, TGraphicsObject)
 public:
  TColor Color() const { return color_; }
  // Setting a colour makes a clear brush solid again, as on the platform.
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);
  void Assign(const TBrush& source);

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

struct TPoint {
  Integer X = 0;
  Integer Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  Integer Width() const { return Right - Left; }
  Integer Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
};

inline TPoint Point(Integer x, Integer y) { return {x, y}; }
inline TRect Rect(Integer l, Integer t, Integer r, Integer b) { return {l, t, r, b}; }
inline TRect Bounds(Integer l, Integer t, Integer w, Integer h) { return {l, t, l + w, t + h}; }
bool PtInRect(const TRect& r, const TPoint& p);
bool IsRectEmpty(const TRect& r);
// Intersection; false (and an empty rect) when the two do not overlap.
bool IntersectRect(TRect& dest, const TRect& a, const TRect& b);
bool UnionRect(TRect& dest, const TRect& a, const TRect& b);
void InflateRect(TRect& r, int dx, int dy);
void OffsetRect(TRect& r, int dx, int dy);
