// The drawing surface of controls, bitmaps and the printer.
//
// Every drawing call becomes one TCanvasOp that carries all it needs (the
// points, the text, and the font, pen and brush as they were), handed to
// Emit. A screen or bitmap canvas renders it at once; the printer's canvas
// records it and renders the whole job later. Coordinates are integer device
// pixels with the platform's conventions: rectangles exclude their right and
// bottom edges, text is placed by the top of its cell.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/graphics.h"
#include "gui/native.h"
#include "platform/rtl/scope.h"

class TGraphic;
class TCanvas;

// Handle of a device context: the canvas itself.
using HDC = TCanvas*;

// Text alignment (SetTextAlign).
enum : Cardinal {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
  TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24
};
// Background modes (SetBkMode).
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// Raster operations of BitBlt, StretchBlt, PatBlt and CopyMode.
enum : Cardinal {
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062
};
using TCopyMode = Cardinal;
// Not a platform raster operation: the image is laid over what lies beneath,
// its transparent pixels leaving it as it is (masked bitmaps, image lists).
constexpr Cardinal ROP_BLEND = 0;

// Device capabilities (GetDeviceCaps).
enum : int {
  TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
  NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, PHYSICALWIDTH = 110,
  PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113
};
enum : int { DT_RASDISPLAY = 1, DT_RASPRINTER = 2 };

// An image carried by a drawing operation (shared, immutable once recorded).
struct TOpImage;

enum class TCanvasOpKind { Text, Line, Rectangle, FillRect, FrameRect, Ellipse, Polygon, Polyline,
                           Image, FocusRect, Pixel, Raster };

struct TCanvasOp {
  TCanvasOpKind kind = TCanvasOpKind::Line;
  std::vector<TPoint> points;  // line ends, polygon corners; text origin (top-left of its cell)
  TRect rect;                  // shape bounds, destination of images, filled area
  std::string text;
  // Attributes at the time of the call.
  std::string font_name;
  Integer font_height = 0;
  Integer font_size = 0;
  TFontStyles font_style;
  TColor font_color = clBlack;
  Integer font_orientation = 0;
  TColor pen_color = clBlack;
  Integer pen_width = 1;
  TPenStyle pen_style = psSolid;
  TPenMode pen_mode = pmCopy;
  TColor brush_color = clWhite;
  TBrushStyle brush_style = bsSolid;
  bool opaque = false;          // text drawn on a filled background (brush colour)
  bool clipped = false;         // drawing limited to clip
  TRect clip;
  Cardinal rop = SRCCOPY;       // images and raster fills
  std::shared_ptr<const TOpImage> image;
  Integer image_width = 0;      // source pixel size of an image
  Integer image_height = 0;
  // The pixels' hash, set where operations are recorded (a printer's canvas):
  // drawing at once needs none.
  unsigned long long image_hash = 0;

  // One line describing the operation exactly (kind, geometry, text and the
  // attributes that matter to it): the form print recordings are kept and
  // compared in.
  std::string Describe() const;
};

class TCanvas : public TObject {
  VELMORA_CLASS(TCanvas, TObject)
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* Font() { return &font_; }
  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  HDC Handle() { return this; }
  TCopyMode CopyMode() const { return copy_mode_; }
  void SetCopyMode(TCopyMode mode) { copy_mode_ = mode; }
  TPoint PenPos() const { return pen_pos_; }
  void SetPenPos(TPoint p) { pen_pos_ = p; }
  // Pixels per inch of the device (fonts set on this canvas use it).
  Integer PixelsPerInchX() const { return ppi_x_; }
  Integer PixelsPerInchY() const { return ppi_y_; }

  void MoveTo(Integer x, Integer y) { pen_pos_ = {x, y}; }
  void LineTo(Integer x, Integer y);
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void TextOut(Integer x, Integer y, const std::string& text);
  void TextRect(const TRect& r, Integer x, Integer y, const std::string& text);
  Integer TextWidth(const std::string& text) const;
  Integer TextHeight(const std::string& text) const;
  TPoint TextExtent(const std::string& text) const { return {TextWidth(text), TextHeight(text)}; }
  void Draw(Integer x, Integer y, const TGraphic* graphic);
  void StretchDraw(const TRect& r, const TGraphic* graphic);
  // Copies `source_rect` of another canvas into `dest` with CopyMode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& source_rect);
  TColor Pixel(Integer x, Integer y);
  void SetPixel(Integer x, Integer y, TColor color);

  // The device-context state the Win32 calls change (SetBkMode, SetTextColor,
  // SetBkColor, SetTextAlign). Brush and font changes reset them, as
  // re-selecting the platform's objects does.
  int BkMode() const;
  void SetBkMode(int mode) { bk_mode_ = mode; }
  TColor BkColor() const { return bk_color_ != clNone ? bk_color_ : brush_.Color(); }
  void SetBkColor(TColor c) { bk_color_ = c; }
  TColor TextColor() const { return text_color_ != clNone ? text_color_ : font_.Color(); }
  void SetTextColor(TColor c) { text_color_ = c; }
  Cardinal TextAlign() const { return text_align_; }
  void SetTextAlign(Cardinal align) { text_align_ = align; }
  // Limits later drawing to `r` (an empty rectangle lifts the limit).
  void SetClipRect(const TRect& r);
  bool HasClipRect() const { return clipped_; }
  TRect ClipRect() const;

  // Draws `image` into `dest` from its `source` part with a raster operation
  // (the bitmap transfers of BitBlt and StretchBlt).
  void DrawImagePart(const TRect& dest, const TNativeImage& image, const TRect& source, Cardinal rop);
  // Fills `r` with the brush through a raster operation (PatBlt).
  void PatternFill(const TRect& r, Cardinal rop);

  // Backend: the painter drawing happens on, or null (then drawing is skipped
  // but measuring still works).
  // (native.h: Painter, AttachPainter and Grab compile in the backend only.)
  template <class K = TToolkit>
  typename K::Painter* Painter() { return K::Of(NativePainter()); }
  template <class K = TToolkit>
  void AttachPainter(typename K::Painter* painter) { painter_ = K::Native(painter); }
  virtual TNativePainter* NativePainter() { return painter_; }
  // The pixels under `r`, for copies out of this canvas (empty when the
  // canvas has no readable pixels).
  template <class K = TToolkit>
  typename K::Image Grab(const TRect& r) {
    typename K::Image image;
    GrabInto(r, *K::Native(&image));
    return image;
  }
  virtual void GrabInto(const TRect& r, TNativeImage& into);
  // GetDeviceCaps for this device: a screen-like device of the canvas's
  // resolution unless a subclass (the printer) says otherwise.
  virtual Integer DeviceCaps(int index) const;
  // Renders one operation on a painter.
  static void Render(TNativePainter& painter, const TCanvasOp& op);

 protected:
  // Delivers an operation: rendered at once here; recorded by the printer.
  virtual void Emit(const TCanvasOp& op);
  void SetPixelsPerInch(Integer x, Integer y);
  // Scale from the font's Y resolution to X pixels (for anisotropic devices).
  double XScale() const { return static_cast<double>(ppi_x_) / ppi_y_; }

 private:
  TCanvasOp Op(TCanvasOpKind kind) const;
  void StateChanged();

  TFont font_;
  TPen pen_;
  TBrush brush_;
  TPoint pen_pos_;
  TCopyMode copy_mode_ = SRCCOPY;
  int bk_mode_ = 0;  // 0: follow the brush
  TColor bk_color_ = clNone;
  TColor text_color_ = clNone;
  Cardinal text_align_ = TA_LEFT | TA_TOP;
  bool clipped_ = false;
  TRect clip_;
  Integer ppi_x_ = 96;
  Integer ppi_y_ = 96;
  TNativePainter* painter_ = nullptr;
};

template <class K>
struct TAttachPainter {
  TCanvas* canvas;
  typename K::Painter* painter;
  void operator()() const { canvas->AttachPainter<K>(painter); }
};

// `painter` attached to the canvas for the scope; at its end the canvas gets
// the painter it had before back (none, for a canvas drawn on only here).
template <class K = TToolkit>
class TPainterAttached : public TCleanup<TAttachPainter<K>> {
 public:
  TPainterAttached(TCanvas& canvas, typename K::Painter* painter)
      : TCleanup<TAttachPainter<K>>(Attach(canvas, painter)) {}

 private:
  static TAttachPainter<K> Attach(TCanvas& canvas, typename K::Painter* painter) {
    TAttachPainter<K> before{&canvas, canvas.template Painter<K>()};
    canvas.template AttachPainter<K>(painter);
    return before;
  }
};
