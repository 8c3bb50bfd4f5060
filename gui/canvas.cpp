/*
 * Turns drawing calls into self-contained operation records and paints those records with
 * QPainter. A drawing method takes a snapshot of font, pen, brush and clip through Op, adds its
 * geometry, and passes the record to Emit, which gives it to Render if the canvas has a painter.
 * Render works from the record alone, so later changes to the canvas do not affect it, and
 * Describe writes the same record as one line of text. Between calls the canvas keeps the pen
 * position, the clip and the text and background settings; a change of font or brush resets the
 * settings tied to it. Reading pixels back goes through Grab, and callers must expect a null image
 * from it.
 */
#include "gui/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <cmath>
#include <cstdio>

#include "gui/images.h"
#include "gui/qtbridge.h"

namespace {

// Eight digits are written in spite of the name, with the value taken as unsigned so that negative
// colours keep the same width: 255 becomes 000000FF.
std::string Hex6(TColor c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(c));
  return buf;
}

std::string StyleText(TFontStyles s) {
  std::string out;
  if (s.Contains(fsBold)) out += 'B';
  if (s.Contains(fsItalic)) out += 'I';
  if (s.Contains(fsUnderline)) out += 'U';
  if (s.Contains(fsStrikeOut)) out += 'S';
  // Letters come in a fixed order, so bold and underlined is BU; a dash stands for no style and
  // keeps the field from being empty.
  return out.empty() ? "-" : out;
}

std::string RectText(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Quotes and backslashes are escaped so that the closing quote of a field can be told from one
    // inside the text.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Maps Windows raster codes to Qt's modes, with the image as source. Codes not listed fall back to
// ordinary painting; Render does not ask for SRCCOPY at all.
QPainter::CompositionMode ModeForRop(Cardinal rop) {
  switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
    case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
    case PATINVERT: return QPainter::RasterOp_SourceXorDestination;
    case DSTINVERT: return QPainter::RasterOp_NotDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

QPen MakePen(const TCanvasOp& op) {
  if (op.pen_style == psClear) return QPen(Qt::NoPen);
  QPen pen(qtbridge::ToQColor(op.pen_color));
  pen.setWidth(op.pen_width);
  // A cosmetic pen ignores the painter's scale, so thin lines stay one device pixel wide while
  // wider pens grow with the drawing.
  pen.setCosmetic(op.pen_width <= 1);
  // Other caps would lengthen a line by half the pen's width at both ends, which for a width of 4
  // is 2 pixels each.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  switch (op.pen_style) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
  return pen;
}

QBrush MakeBrush(const TCanvasOp& op) {
  QColor c = qtbridge::ToQColor(op.brush_color);
  switch (op.brush_style) {
    case bsClear: return QBrush(Qt::NoBrush);
    // Hatch brushes paint only their lines; with Qt's default transparent background mode the gaps
    // leave the surface as it was.
    case bsHorizontal: return QBrush(c, Qt::HorPattern);
    case bsVertical: return QBrush(c, Qt::VerPattern);
    case bsFDiagonal: return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(c, Qt::BDiagPattern);
    case bsCross: return QBrush(c, Qt::CrossPattern);
    case bsDiagCross: return QBrush(c, Qt::DiagCrossPattern);
    default: return QBrush(c);
  }
}

// The mode stays set on the painter until Render restores it, and it governs the fill of a shape
// as well as its outline, since both are drawn in one call. Pen modes not listed paint normally.
void ApplyPenMode(QPainter& p, const TCanvasOp& op) {
  switch (op.pen_mode) {
    case pmXor: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case pmNot: p.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    case pmNotXor: p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    case pmMerge: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case pmMask: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    default: break;
  }
}

}  // namespace

// Each kind lists only the attributes that its painting uses, so a changed brush does not alter
// the text of a line. Text reads the first point and Line the first two, which must therefore be
// filled in.
std::string TCanvasOp::Describe() const {
  std::string s;
  auto pen = [&] {
    return " pen=" + Hex6(pen_color) + "/" + std::to_string(pen_width) + "/" + std::to_string(pen_style);
  };
  auto brush = [&] { return " brush=" + Hex6(brush_color) + "/" + std::to_string(brush_style); };
  switch (kind) {
    case TCanvasOpKind::Text:
      s = "text " + std::to_string(points[0].X) + "," + std::to_string(points[0].Y) + " " + Quoted(text) +
          " font=" + Quoted(font_name) + " size=" + std::to_string(font_size) + " height=" +
          std::to_string(font_height) + " style=" + StyleText(font_style) + " color=" + Hex6(font_color);
      if (font_orientation != 0) s += " angle=" + std::to_string(font_orientation);
      if (opaque) s += " opaque=" + Hex6(brush_color);
      break;
    case TCanvasOpKind::Line:
      s = "line " + std::to_string(points[0].X) + "," + std::to_string(points[0].Y) + " " +
          std::to_string(points[1].X) + "," + std::to_string(points[1].Y) + pen();
      break;
    case TCanvasOpKind::Rectangle: s = "rectangle " + RectText(rect) + pen() + brush(); break;
    case TCanvasOpKind::Ellipse: s = "ellipse " + RectText(rect) + pen() + brush(); break;
    case TCanvasOpKind::FillRect: s = "fillrect " + RectText(rect) + brush(); break;
    case TCanvasOpKind::FrameRect: s = "framerect " + RectText(rect) + brush(); break;
    case TCanvasOpKind::FocusRect: s = "focusrect " + RectText(rect); break;
    case TCanvasOpKind::Polygon:
    case TCanvasOpKind::Polyline: {
      s = kind == TCanvasOpKind::Polygon ? "polygon" : "polyline";
      for (const TPoint& p : points) s += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
      s += pen();
      if (kind == TCanvasOpKind::Polygon) s += brush();
      break;
    }
    case TCanvasOpKind::Image: {
      char hash[24];
      std::snprintf(hash, sizeof hash, "%016llx", image_hash);
      s = "image " + RectText(rect) + " " + std::to_string(image_width) + "x" + std::to_string(image_height) +
          " hash=" + hash;
      if (rop != SRCCOPY) s += " rop=" + Hex6(static_cast<TColor>(rop));
      break;
    }
    case TCanvasOpKind::Pixel: s = "pixel " + std::to_string(rect.Left) + "," + std::to_string(rect.Top) +
                                   " color=" + Hex6(pen_color); break;
    case TCanvasOpKind::Raster: s = "raster " + RectText(rect) + " rop=" + Hex6(static_cast<TColor>(rop)) + brush(); break;
  }
  // The clip goes at the end for all kinds, and only when one was in force.
  if (clipped) s += " clip=" + RectText(clip);
  return s;
}

TCanvas::TCanvas() {
  // The handlers drop what was set apart from the font or brush as soon as that object changes.
  // With bk_mode_ at 0, BkMode follows the brush style again. They capture this, so they are tied
  // to this canvas object.
  font_.OnChange = [this](TObject*) { text_color_ = clNone; };
  brush_.OnChange = [this](TObject*) {
    bk_mode_ = 0;
    bk_color_ = clNone;
  };
}

TCanvas::~TCanvas() = default;

void TCanvas::SetPixelsPerInch(Integer x, Integer y) {
  ppi_x_ = x > 0 ? x : 96;
  ppi_y_ = y > 0 ? y : 96;
  // Font heights are vertical, so the font takes the vertical resolution; TextWidth makes up for a
  // different horizontal one.
  font_.SetPixelsPerInch(ppi_y_);
}

int TCanvas::BkMode() const {
  if (bk_mode_ != 0) return bk_mode_;
  return brush_.Style() == bsClear ? TRANSPARENT : OPAQUE;
}

void TCanvas::SetClipRect(const TRect& r) {
  // An empty rectangle switches clipping off instead of hiding everything. TextRect writes the two
  // fields itself, so an empty intersection there remains a clip.
  clipped_ = !IsRectEmpty(r);
  clip_ = r;
}

TRect TCanvas::ClipRect() const { return clip_; }

TCanvasOp TCanvas::Op(TCanvasOpKind kind) const {
  TCanvasOp op;
  op.kind = kind;
  op.font_name = font_.Name();
  op.font_height = font_.Height();
  op.font_size = font_.Size();
  op.font_style = font_.Style();
  // The colour comes from TextColor and not straight from the font, so that a separately set text
  // colour can count.
  op.font_color = TextColor();
  op.font_orientation = font_.Orientation();
  op.pen_color = pen_.Color();
  op.pen_width = pen_.Width();
  op.pen_style = pen_.Style();
  op.pen_mode = pen_.Mode();
  op.brush_color = brush_.Color();
  op.brush_style = brush_.Style();
  op.clipped = clipped_;
  op.clip = clip_;
  return op;
}

void TCanvas::Emit(const TCanvasOp& op) {
  // Without a painter the operation is dropped, but the caller still updates its own state;
  // LineTo, for one, moves the pen all the same.
  if (TNativePainter* p = NativePainter()) Render(*p, op);
}

void TCanvas::LineTo(Integer x, Integer y) {
  TCanvasOp op = Op(TCanvasOpKind::Line);
  op.points = {pen_pos_, {x, y}};
  Emit(op);
  // The end becomes the start of the next line, so successive calls draw a connected path.
  pen_pos_ = {x, y};
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  TCanvasOp op = Op(TCanvasOpKind::Rectangle);
  op.rect = {x1, y1, x2, y2};
  Emit(op);
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  TCanvasOp op = Op(TCanvasOpKind::Ellipse);
  op.rect = {x1, y1, x2, y2};
  Emit(op);
}

void TCanvas::FillRect(const TRect& r) {
  TCanvasOp op = Op(TCanvasOpKind::FillRect);
  op.rect = r;
  Emit(op);
}

void TCanvas::FrameRect(const TRect& r) {
  TCanvasOp op = Op(TCanvasOpKind::FrameRect);
  op.rect = r;
  Emit(op);
}

void TCanvas::DrawFocusRect(const TRect& r) {
  TCanvasOp op = Op(TCanvasOpKind::FocusRect);
  op.rect = r;
  Emit(op);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  TCanvasOp op = Op(TCanvasOpKind::Polygon);
  op.points = points;
  Emit(op);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  // One point makes no line, so nothing is recorded; a polygon is turned away only when it has no
  // points.
  if (points.size() < 2) return;
  TCanvasOp op = Op(TCanvasOpKind::Polyline);
  op.points = points;
  Emit(op);
}

Integer TCanvas::TextWidth(const std::string& text) const {
  QFontMetrics fm(qtbridge::ToQFont(font_));
  int w = fm.horizontalAdvance(qtbridge::ToQString(text));
  // With square pixels the measured width is right as it is; otherwise the font, sized for the
  // vertical resolution, needs its width scaled.
  if (ppi_x_ == ppi_y_) return w;
  return static_cast<Integer>(std::lround(w * XScale()));
}

Integer TCanvas::TextHeight(const std::string&) const {
  QFontMetrics fm(qtbridge::ToQFont(font_));
  // The height is that of the font's line and does not depend on the text, so an empty string has
  // it too.
  return fm.height();
}

// The reference point is first turned into the text's top-left corner, which is what the operation
// carries, along with the box that encloses the text. Render therefore needs to know nothing of
// alignment.
void TCanvas::TextOut(Integer x, Integer y, const std::string& text) {
  QFontMetrics fm(qtbridge::ToQFont(font_));
  Integer w = TextWidth(text);
  Integer h = fm.height();
  Cardinal align = text_align_;
  // With TA_UPDATECP the pen position replaces the x and y passed in.
  if (align & TA_UPDATECP) {
    x = pen_pos_.X;
    y = pen_pos_.Y;
  }
  // The alignment is along the text's own direction: for rotated text the
  // offset from the reference point turns with it.
  Integer dx = 0, dy = 0;
  // TA_CENTER is 6 and contains the TA_RIGHT bit, 2, so the whole mask is compared and centring is
  // tested first; otherwise centred text would be set as right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) dx = -(w / 2);
  else if (align & TA_RIGHT) dx = -w;
  // The same overlap exists here: TA_BASELINE is 24 and contains TA_BOTTOM, 8.
  if ((align & TA_BASELINE) == TA_BASELINE) dy = -fm.ascent();
  else if (align & TA_BOTTOM) dy = -h;
  Integer left = x + dx, top = y + dy;
  TRect bounds = {left, top, left + w, top + h};
  if (font_.Orientation() != 0) {
    // Orientation is in tenths of a degree, counterclockwise, while y grows downward. At 900 the
    // cosine is 0 and the sine 1, so turn(w, 0) gives (x, y - w): the text runs straight up.
    const double a = font_.Orientation() / 10.0 * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    auto turn = [&](double u, double v) {
      return TPoint{static_cast<Integer>(std::lround(x + u * c + v * s)),
                    static_cast<Integer>(std::lround(y - u * s + v * c))};
    };
    // The first corner is the text's own top-left and becomes the drawing origin, even where it is
    // not the top-left of the box; the box is the smallest upright one that holds all four
    // corners.
    const TPoint corners[] = {turn(dx, dy), turn(dx + w, dy), turn(dx, dy + h), turn(dx + w, dy + h)};
    left = corners[0].X;
    top = corners[0].Y;
    bounds = {corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const TPoint& p : corners) {
      bounds.Left = std::min(bounds.Left, p.X);
      bounds.Top = std::min(bounds.Top, p.Y);
      bounds.Right = std::max(bounds.Right, p.X);
      bounds.Bottom = std::max(bounds.Bottom, p.Y);
    }
  }
  TCanvasOp op = Op(TCanvasOpKind::Text);
  op.points = {{left, top}};
  op.text = text;
  op.rect = bounds;
  // Rotated text gets no background, because Render would fill the whole upright box and not just
  // the strip behind the letters.
  op.opaque = BkMode() == OPAQUE && font_.Orientation() == 0;
  op.brush_color = BkColor();
  Emit(op);
  // In the ordinary case the pen ends one text width past the reference point, whatever the
  // alignment: with x at 100 and a width of 40 it stands at 140.
  if (align & TA_UPDATECP) pen_pos_ = {left + w, y};
  else pen_pos_ = {x + w, y};
}

void TCanvas::TextRect(const TRect& r, Integer x, Integer y, const std::string& text) {
  // The rectangle is filled (when the brush is not clear) and clips the text.
  bool was_clipped = clipped_;
  TRect old_clip = clip_;
  TRect clip = r;
  // A clip already in force still holds, so the text is limited to the area common to both.
  if (was_clipped) IntersectRect(clip, r, old_clip);
  if (BkMode() == OPAQUE) {
    // The background is emitted before the clip changes; it is bounded by r itself and by the
    // earlier clip. It is solid even when the brush is hatched.
    TCanvasOp fill = Op(TCanvasOpKind::FillRect);
    fill.brush_color = BkColor();
    fill.brush_style = bsSolid;
    fill.rect = r;
    Emit(fill);
  }
  clipped_ = true;
  clip_ = clip;
  int saved = bk_mode_;
  // TextOut must not fill a second background behind the letters. The field is set directly, since
  // a change to the brush would also wipe bk_mode_ and bk_color_.
  bk_mode_ = TRANSPARENT;
  TextOut(x, y, text);
  bk_mode_ = saved;
  clipped_ = was_clipped;
  clip_ = old_clip;
}

void TCanvas::Draw(Integer x, Integer y, const TGraphic* graphic) {
  // Null and empty graphics draw nothing; for others the graphic itself decides in DrawOn how it
  // is put on the canvas.
  if (!graphic || graphic->Empty()) return;
  graphic->DrawOn(*this, Rect(x, y, x + graphic->Width(), y + graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->DrawOn(*this, r);
}

void TCanvas::DrawImagePart(const TRect& dest, const TNativeImage& native, const TRect& source, Cardinal rop) {
  const QImage& image = qtbridge::AsQt(native);
  // The operation gets its own copy of the pixels, so later drawing on the image does not change
  // it.
  QImage part = image.copy(qtbridge::ToQRect(source));
  if (rop == MERGECOPY) {
    // Source AND brush: tint the source by the brush colour bit by bit.
    part = part.convertToFormat(QImage::Format_RGB32);
    QRgb b = qtbridge::ToQColor(brush_.Color()).rgb();
    for (int yy = 0; yy < part.height(); ++yy) {
      QRgb* line = reinterpret_cast<QRgb*>(part.scanLine(yy));
      // ANDing keeps only the bits shared with the brush colour: a source of F0F0F0 under a brush
      // of FF0000 gives F00000. The top byte is set to keep the pixel opaque.
      for (int xx = 0; xx < part.width(); ++xx) line[xx] = (line[xx] & b) | 0xFF000000u;
    }
    // The brush is now worked into the pixels, so what remains is a plain copy.
    rop = SRCCOPY;
  }
  TCanvasOp op = Op(TCanvasOpKind::Image);
  op.rect = dest;
  op.rop = rop;
  // Copies of the operation share this image and do not duplicate its pixels.
  auto img = std::make_shared<TOpImage>();
  img->image = part;
  op.image_width = part.width();
  op.image_height = part.height();
  op.image = img;
  Emit(op);
}

void TCanvas::PatternFill(const TRect& r, Cardinal rop) {
  TCanvasOp op = Op(TCanvasOpKind::Raster);
  op.rect = r;
  op.rop = rop;
  Emit(op);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& source_rect) {
  QImage img = source.Grab(source_rect);
  // A canvas that cannot give its pixels back yields a null image, and the copy is then skipped.
  if (img.isNull()) return;
  DrawImagePart(dest, qtbridge::AsNative(img), Rect(0, 0, img.width(), img.height()), copy_mode_);
}

// The base canvas has no pixels to read and answers with a null image, the case that CopyRect and
// Pixel test for.
void TCanvas::GrabInto(const TRect&, TNativeImage& into) { qtbridge::AsQt(into) = QImage(); }

Integer TCanvas::DeviceCaps(int index) const {
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case LOGPIXELSX: return ppi_x_;
    case LOGPIXELSY: return ppi_y_;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case HORZRES: case PHYSICALWIDTH: return 1024;
    case VERTRES: case PHYSICALHEIGHT: return 768;
    // Size in millimetres from 254 tenths per inch: at 96 pixels per inch, 1024 * 254 / 960 is
    // 270.9, which MulDiv rounds to 271.
    case HORZSIZE: return MulDiv(1024, 254, ppi_x_ * 10);
    case VERTSIZE: return MulDiv(768, 254, ppi_y_ * 10);
    default: return 0;
  }
}

TColor TCanvas::Pixel(Integer x, Integer y) {
  QImage img = Grab(Rect(x, y, x + 1, y + 1));
  // clNone tells the caller that the pixel could not be read.
  if (img.isNull() || img.width() < 1) return clNone;
  return qtbridge::FromQColor(QColor(img.pixel(0, 0)));
}

void TCanvas::SetPixel(Integer x, Integer y, TColor color) {
  TCanvasOp op = Op(TCanvasOpKind::Pixel);
  op.rect = {x, y, x + 1, y + 1};
  // The pixel's colour travels in the pen field, where Describe and Render look for it; the
  // canvas's own pen is not changed.
  op.pen_color = color;
  Emit(op);
}

void TCanvas::Render(TNativePainter& native, const TCanvasOp& op) {
  QPainter& p = qtbridge::AsQt(native);
  // Clip, mode, pen and transform set below last for one operation. The cases leave by break so
  // that the restore at the end is reached; a return in between would leave the painter's state
  // stack unbalanced.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Intersecting keeps any clip the painter already had, so an operation can narrow it but not
  // widen it.
  if (op.clipped) p.setClipRect(qtbridge::ToQRect(op.clip), Qt::IntersectClip);
  const QRect r = qtbridge::ToQRect(op.rect);
  switch (op.kind) {
    case TCanvasOpKind::Text: {
      QFont f = qtbridge::MakeQFont(op.font_name, op.font_height, op.font_style);
      p.setFont(f);
      QFontMetrics fm(f);
      // The background has to be filled before the translation, because r is in canvas
      // coordinates.
      if (op.opaque) p.fillRect(r, qtbridge::ToQColor(op.brush_color));
      p.setPen(qtbridge::ToQColor(op.font_color));
      // Moving the origin first makes the rotation turn about the text's top-left corner. Qt takes
      // positive angles as clockwise, hence the minus sign.
      p.translate(op.points[0].X, op.points[0].Y);
      if (op.font_orientation != 0) p.rotate(-op.font_orientation / 10.0);
      // drawText expects the baseline, so the ascent brings the top of the line to the origin.
      p.drawText(0, fm.ascent(), qtbridge::ToQString(op.text));
      break;
    }
    case TCanvasOpKind::Line: {
      if (op.pen_style == psClear) break;
      ApplyPenMode(p, op);
      p.setPen(MakePen(op));
      TPoint a = op.points[0], b = op.points[1];
      if (a == b) break;
      // With a flat cap the end point itself is not drawn, as on the platform.
      p.drawLine(QPoint(a.X, a.Y), QPoint(b.X, b.Y));
      break;
    }
    case TCanvasOpKind::Rectangle:
    case TCanvasOpKind::Ellipse: {
      if (r.width() <= 0 || r.height() <= 0) break;
      ApplyPenMode(p, op);
      QPen pen = MakePen(op);
      p.setBrush(MakeBrush(op));
      if (op.pen_width <= 1 || op.pen_style == psClear) {
        p.setPen(pen);
        // A one-pixel outline in Qt covers one pixel more than the rectangle's width, so a
        // rectangle 10 wide is passed as 9 to stay within its bounds. Without a pen there is only
        // the fill, which takes the full size.
        QRect inner = op.pen_style == psClear ? r : r.adjusted(0, 0, -1, -1);
        if (op.kind == TCanvasOpKind::Rectangle) p.drawRect(inner);
        else p.drawEllipse(inner);
      } else {
        // Wide pens straddle the outline, as on the platform.
        QRectF f(r.left() + 0.5, r.top() + 0.5, r.width() - 1.0, r.height() - 1.0);
        // The rectangle runs through the centres of the outermost pixels, so a pen of 3 reaches
        // one pixel beyond r on each side.
        p.setPen(pen);
        if (op.kind == TCanvasOpKind::Rectangle) p.drawRect(f);
        else p.drawEllipse(f);
      }
      break;
    }
    case TCanvasOpKind::FillRect:
      if (op.brush_style != bsClear && r.width() > 0 && r.height() > 0) p.fillRect(r, MakeBrush(op));
      break;
    case TCanvasOpKind::FrameRect: {
      if (r.width() <= 0 || r.height() <= 0) break;
      QColor c = qtbridge::ToQColor(op.brush_color);
      // Four one-pixel bands in the brush colour, whatever the brush style. QRect's right and
      // bottom name the last pixel inside, so the frame lies within r.
      p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
      p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
      p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
      p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
      break;
    }
    case TCanvasOpKind::FocusRect: {
      // A dotted frame drawn by inverting every other pixel.
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      // Inverting twice restores a pixel, so drawing the same frame again removes it. For that
      // reason no pixel may be hit twice in one pass: the height and width tests skip a coinciding
      // edge, and the vertical loop leaves out the top and bottom rows. The black passed in has no
      // effect in this mode.
      for (int x = r.left(); x <= r.right(); x += 2) {
        p.fillRect(QRect(x, r.top(), 1, 1), Qt::black);
        if (r.height() > 1) p.fillRect(QRect(x, r.bottom(), 1, 1), Qt::black);
      }
      for (int y = r.top() + 2; y < r.bottom(); y += 2) {
        p.fillRect(QRect(r.left(), y, 1, 1), Qt::black);
        if (r.width() > 1) p.fillRect(QRect(r.right(), y, 1, 1), Qt::black);
      }
      break;
    }
    case TCanvasOpKind::Polygon:
    case TCanvasOpKind::Polyline: {
      QPolygon poly;
      for (const TPoint& pt : op.points) poly << QPoint(pt.X, pt.Y);
      ApplyPenMode(p, op);
      p.setPen(MakePen(op));
      if (op.kind == TCanvasOpKind::Polygon) {
        p.setBrush(MakeBrush(op));
        // drawPolygon joins the last point to the first and fills the inside; drawPolyline does
        // neither.
        p.drawPolygon(poly);
      } else {
        p.drawPolyline(poly);
      }
      break;
    }
    case TCanvasOpKind::Image: {
      if (!op.image) break;
      // A plain copy keeps the painter's normal mode, in which transparent pixels of the image let
      // the background through.
      if (op.rop != SRCCOPY) p.setCompositionMode(ModeForRop(op.rop));
      // The image is stretched to r when the sizes differ; with smoothing off, pixels are repeated
      // or dropped and no blended colours appear.
      p.drawImage(r, op.image->image);
      break;
    }
    case TCanvasOpKind::Pixel:
      p.fillRect(r, qtbridge::ToQColor(op.pen_color));
      break;
    case TCanvasOpKind::Raster: {
      switch (op.rop) {
        case BLACKNESS: p.fillRect(r, Qt::black); break;
        case WHITENESS: p.fillRect(r, Qt::white); break;
        case DSTINVERT:
          p.setCompositionMode(QPainter::RasterOp_NotDestination);
          p.fillRect(r, Qt::black);
          break;
        case PATINVERT:
          p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
          // XOR with the brush is its own inverse, so the same fill a second time brings the old
          // pixels back.
          p.fillRect(r, MakeBrush(op));
          break;
        default:
          // Codes without a case of their own are painted as a plain brush fill, and a clear brush
          // then paints nothing.
          if (op.brush_style != bsClear) p.fillRect(r, MakeBrush(op));
          break;
      }
      break;
    }
  }
  p.restore();
}
