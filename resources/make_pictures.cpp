// Draws the program's pictures: every picture named in pictures.txt, at the
// size given there, into one folder as 24-bit bitmaps.
//
//   make_pictures pictures.txt OUTDIR
//
// One hand, one palette: blush rose, sage, warm gold and ivory for the
// ornaments, the clear primary colours of the classic controls for the small
// icons. Everything is drawn anti-aliased on a transparent canvas, then laid
// on the colour it will mostly be seen on; what stays mostly uncovered becomes
// fuchsia, the colour the image lists and pictures mask out.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

// --- The palette ---------------------------------------------------------------------------------
const QColor kRose(196, 82, 110);
const QColor kBlush(238, 170, 184);
const QColor kPetal(248, 214, 220);
const QColor kSage(116, 150, 110);
const QColor kSageDark(74, 110, 72);
const QColor kGold(201, 160, 72);
const QColor kGoldLight(244, 220, 150);
const QColor kInk(40, 40, 48);
const QColor kRed(204, 30, 30);
const QColor kBlue(36, 80, 190);
const QColor kMagenta(200, 40, 170);
const QColor kGreen(30, 150, 60);
const QColor kYellow(250, 210, 40);
const QColor kOutline(60, 50, 50);
// Flatten writes this colour for every pixel it drops, so no kept pixel may carry it; one that
// blends to exactly this value is moved to (254, 0, 254).
const QColor kKey(255, 0, 255);

// --- Shapes shared by the small pictures -----------------------------------------------------------

QPen Pen(const QColor& c, qreal w = 1.0) {
  // Round caps reach half the pen width past each end of a stroke, so strokes near the canvas edge
  // need that much room.
  QPen p(c, w);
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

// A standing figure: a round head over shoulders, the body's top at (cx, top).
void Figure(QPainter& p, qreal cx, qreal top, qreal scale, const QColor& body, const QColor& head = QColor()) {
  // The default argument is an invalid QColor, which selects the skin tone here; every call in
  // this file relies on that.
  const QColor h = head.isValid() ? head : QColor(246, 206, 170);
  p.setPen(Pen(kOutline, 0.8));
  p.setBrush(body);
  QPainterPath torso;
  // The figure is 13 * scale high. With top 1.5 and scale 1.05, the torso runs from 6.75 to 15.15,
  // and the head, 5 * scale across, spans 1.5 to 6.75, so it rests exactly on the shoulders.
  // Change the head radius or the 5.0 offset only together.
  const qreal w = 4.2 * scale, t = top + 5.0 * scale, b = top + 13.0 * scale;
  torso.moveTo(cx - w, b);
  torso.lineTo(cx - w, t + 2.2 * scale);
  torso.quadTo(cx - w, t, cx - w + 2.2 * scale, t);
  torso.lineTo(cx + w - 2.2 * scale, t);
  torso.quadTo(cx + w, t, cx + w, t + 2.2 * scale);
  torso.lineTo(cx + w, b);
  torso.closeSubpath();
  p.drawPath(torso);
  p.setBrush(h);
  p.drawEllipse(QPointF(cx, top + 2.5 * scale), 2.5 * scale, 2.5 * scale);
}

// A figure in a long dress (bride, bridesmaid).
void Dress(QPainter& p, qreal cx, qreal top, const QColor& dress, bool veil) {
  // Unlike Figure this takes no scale: the dress is 11 units wide at the hem and ends 15 units
  // below top, sized for a 16-unit canvas.
  p.setPen(Pen(kOutline, 0.8));
  // The veil goes down first so that the dress and the head cover its inner edge; drawn later it
  // would hide the face.
  if (veil) {
    p.setBrush(QColor(235, 235, 245));
    QPainterPath v;
    v.moveTo(cx - 1.5, top + 1);
    v.quadTo(cx - 6.5, top + 6, cx - 5.5, top + 12);
    v.lineTo(cx, top + 8);
    v.closeSubpath();
    p.drawPath(v);
  }
  p.setBrush(dress);
  QPainterPath d;
  d.moveTo(cx - 2.2, top + 5);
  d.lineTo(cx + 2.2, top + 5);
  d.lineTo(cx + 5.5, top + 15);
  d.lineTo(cx - 5.5, top + 15);
  d.closeSubpath();
  p.drawPath(d);
  p.setBrush(QColor(246, 206, 170));
  p.drawEllipse(QPointF(cx, top + 2.6), 2.4, 2.4);
}

// Draws a round face inside r. Features are placed in fourteenths of the width, so r should be
// square; an invalid fill colour leaves the face as an outline only.
void Smile(QPainter& p, const QRectF& r, const QColor& fill, const QColor& line) {
  p.setPen(Pen(line, 1.0));
  p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
  p.drawEllipse(r);
  p.setBrush(line);
  // Without a pen the eyes keep their exact radii; an outline would thicken them noticeably at
  // this size.
  p.setPen(Qt::NoPen);
  const qreal u = r.width() / 14.0;
  p.drawEllipse(QPointF(r.left() + 4.6 * u, r.top() + 5 * u), 1.1 * u, 1.3 * u);
  p.drawEllipse(QPointF(r.left() + 9.4 * u, r.top() + 5 * u), 1.1 * u, 1.3 * u);
  p.setPen(Pen(line, 1.1 * u));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
  // at 200 and sweeping 140 covers 200 to 340 degrees, the lower part of the ellipse, which gives
  // the upturned mouth.
  p.drawArc(QRectF(r.left() + 3.5 * u, r.top() + 4.5 * u, 7 * u, 5.5 * u), 200 * 16, 140 * 16);
}

// Draws in fixed coordinates of a 16-unit canvas; only colour and stroke width vary.
void CheckMark(QPainter& p, const QColor& c, qreal w = 2.6) {
  p.setPen(Pen(c, w));
  // The tick is an open path, and drawPath would fill it as a triangle if a brush were still set
  // from earlier drawing.
  p.setBrush(Qt::NoBrush);
  QPainterPath m;
  m.moveTo(2.5, 8.5);
  m.lineTo(6.2, 12.5);
  m.lineTo(13.5, 3.5);
  p.drawPath(m);
}

// Both strokes are mirrored about the middle of a 16-unit canvas: the default inset of 3.5 runs
// them from 3.5 to 12.5, and a larger inset gives a smaller cross.
void Cross(QPainter& p, const QColor& c, qreal inset = 3.5, qreal w = 2.6) {
  p.setPen(Pen(c, w));
  p.drawLine(QPointF(inset, inset), QPointF(16 - inset, 16 - inset));
  p.drawLine(QPointF(16 - inset, inset), QPointF(inset, 16 - inset));
}

void Prohibition(QPainter& p) {
  p.setPen(Pen(kRed, 2.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  // The ends lie about 5.9 from the centre (8, 8), inside the ring's painted band of 5.5 to 7.5,
  // so the slash joins the ring without a gap.
  p.drawLine(QPointF(3.8, 3.8), QPointF(12.2, 12.2));
}

// Draws a fish facing left, with every point a fraction of r, so the same shape serves any
// rectangle.
void Fish(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(Pen(kOutline, 0.8));
  p.setBrush(c);
  const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
  QPainterPath f;
  f.moveTo(x, y + 0.5 * h);
  // The control points lie outside r, but the curve does not reach them: its top comes only to
  // about 0.07 h below the upper edge, so the body stays inside the rectangle.
  f.cubicTo(x + 0.2 * w, y - 0.1 * h, x + 0.6 * w, y - 0.05 * h, x + 0.74 * w, y + 0.5 * h);
  f.cubicTo(x + 0.6 * w, y + 1.05 * h, x + 0.2 * w, y + 1.1 * h, x, y + 0.5 * h);
  QPainterPath tail;
  tail.moveTo(x + 0.68 * w, y + 0.5 * h);
  tail.lineTo(x + w, y + 0.1 * h);
  tail.lineTo(x + 0.92 * w, y + 0.5 * h);
  tail.lineTo(x + w, y + 0.9 * h);
  tail.closeSubpath();
  // The tail starts at 0.68 w while the body reaches 0.74 w. Painting the body second hides the
  // joint and its outline.
  p.drawPath(tail);
  p.drawPath(f);
  p.setBrush(kInk);
  p.setPen(Qt::NoPen);
  // Both radii use the width, so the eye stays round when r is not square.
  p.drawEllipse(QPointF(x + 0.2 * w, y + 0.42 * h), 0.07 * w, 0.07 * w);
}

// A bird in flight: two swept wings on a small body.
void Bird(QPainter& p, const QRectF& r, const QColor& c) {
  const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
  QPainterPath b;
  // The first two curves trace the upper edge from left tip to right tip, the last two return
  // along the lower edge. At the middle the edges are at 0.75 h and h, which leaves the body
  // between them.
  b.moveTo(x, y + 0.2 * h);
  b.quadTo(x + 0.3 * w, y + 0.25 * h, x + 0.5 * w, y + 0.75 * h);
  b.quadTo(x + 0.7 * w, y + 0.25 * h, x + w, y + 0.2 * h);
  b.quadTo(x + 0.7 * w, y + 0.6 * h, x + 0.5 * w, y + h);
  b.quadTo(x + 0.3 * w, y + 0.6 * h, x, y + 0.2 * h);
  p.setPen(Pen(c.darker(130), 0.8));
  p.setBrush(c);
  p.drawPath(b);
}

// Draws a six-pointed star as two outlined triangles whose corners lie at distance r from c. There
// is no fill, so whatever is behind shows through.
void Star6(QPainter& p, const QPointF& c, qreal r, const QColor& line) {
  p.setPen(Pen(line, 1.2));
  p.setBrush(Qt::NoBrush);
  for (int t = 0; t < 2; ++t) {
    QPolygonF tri;
    for (int i = 0; i < 3; ++i) {
      // The y axis points down, so -90 degrees is straight up. The first triangle has corners at
      // -90, 30 and 150 degrees, the second at -30, 90 and 210, which is the same shape turned by
      // 60.
      const qreal a = qDegreesToRadians(-90.0 + 120.0 * i + 60.0 * t);
      tri << QPointF(c.x() + r * qCos(a), c.y() + r * qSin(a));
    }
    p.drawPolygon(tri);
  }
}

// Draws a sheet with its top right corner cut off. The cut is a fixed 3 units whatever the size,
// so r must be clearly larger than that.
void Page(QPainter& p, const QRectF& r) {
  p.setPen(Pen(kOutline, 0.9));
  p.setBrush(QColor(255, 255, 250));
  QPainterPath pg;
  pg.moveTo(r.left(), r.top());
  pg.lineTo(r.right() - 3, r.top());
  pg.lineTo(r.right(), r.top() + 3);
  pg.lineTo(r.right(), r.bottom());
  pg.lineTo(r.left(), r.bottom());
  pg.closeSubpath();
  p.drawPath(pg);
}

void Lines(QPainter& p, qreal x0, qreal x1, qreal y0, int n, qreal step, const QColor& c) {
  p.setPen(Pen(c, 1.0));
  // Draws n horizontal strokes, the first at y0. For example y0 = 4.5, n = 4 and step = 2.5 give
  // lines at 4.5, 7, 9.5 and 12; n = 0 draws nothing.
  for (int i = 0; i < n; ++i) p.drawLine(QPointF(x0, y0 + i * step), QPointF(x1, y0 + i * step));
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
  p.setPen(Pen(c, 2.0));
  p.drawLine(from, to);
  // The head follows the shaft's direction: its two back corners lie 4 units behind the tip,
  // turned 0.6 radians to either side. From (10, 3.5) to (15, 3.5) the angle is 0 and the corners
  // fall at about (11.7, 5.8) and (11.7, 1.2).
  const qreal a = qAtan2(to.y() - from.y(), to.x() - from.x());
  QPolygonF head;
  head << to << QPointF(to.x() - 4 * qCos(a - 0.6), to.y() - 4 * qSin(a - 0.6))
       << QPointF(to.x() - 4 * qCos(a + 0.6), to.y() - 4 * qSin(a + 0.6));
  p.setBrush(c);
  p.setPen(Pen(c, 1.0));
  p.drawPolygon(head);
}

// Uses fixed coordinates, 12 by 13 units from (1.5, 1.5). Callers wanting another size or place
// transform the painter first, and that scales the outlines as well.
void Disk(QPainter& p) {
  p.setPen(Pen(kOutline, 0.9));
  p.setBrush(QColor(70, 90, 150));
  p.drawRoundedRect(QRectF(1.5, 1.5, 12, 13), 1.2, 1.2);
  p.setBrush(QColor(240, 240, 240));
  p.drawRect(QRectF(4, 1.5, 7, 5));
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(QRectF(4, 9.5, 7, 5));
}

void Plus(QPainter& p, QPointF c, const QColor& col) {
  p.setPen(Pen(col, 2.0));
  p.drawLine(QPointF(c.x() - 2.8, c.y()), QPointF(c.x() + 2.8, c.y()));
  p.drawLine(QPointF(c.x(), c.y() - 2.8), QPointF(c.x(), c.y() + 2.8));
}

void Magnifier(QPainter& p) {
  p.setPen(Pen(kOutline, 1.4));
  p.setBrush(QColor(210, 230, 250));
  p.drawEllipse(QRectF(1.5, 1.5, 8.5, 8.5));
  p.setPen(Pen(QColor(120, 80, 40), 2.6));
  // The lens is centred on (5.75, 5.75) with radius 4.25, so its rim crosses the diagonal near
  // 8.76. Starting the handle at 9 makes the two touch.
  p.drawLine(QPointF(9, 9), QPointF(14, 14));
}

// A rose seen from above: rings of petals, darker towards the heart.
void Rose(QPainter& p, QPointF c, qreal r, const QColor& base) {
  // Rings are painted from the outside in, with radii of 1, 0.78, 0.56 and 0.34 times r, each over
  // the one before. Reversing the order would bury the inner petals.
  for (int ring = 0; ring < 4; ++ring) {
    const qreal rr = r * (1.0 - ring * 0.22);
    // The rings alternate between 5 and 6 petals, and each starts 0.55 radians further round, so
    // petal edges do not line up from ring to ring.
    const int petals = 5 + (ring % 2);
    const QColor col = base.darker(100 + ring * 14);
    for (int i = 0; i < petals; ++i) {
      const qreal a = 2 * M_PI * i / petals + ring * 0.55;
      // Petal centres sit 0.35 rr out and their radius is 0.62 rr. The ring therefore reaches 0.97
      // rr, keeping the fills within r, and the petals overlap in the middle instead of leaving a
      // hole.
      QPointF pc(c.x() + 0.35 * rr * qCos(a), c.y() + 0.35 * rr * qSin(a));
      QRadialGradient g(pc, rr * 0.75);
      g.setColorAt(0, col.lighter(118));
      g.setColorAt(1, col);
      p.setBrush(g);
      // The outline grows with the flower but never falls under 0.6: a radius of 38 gives 0.95,
      // while anything up to 24 uses the minimum.
      p.setPen(QPen(col.darker(125), qMax<qreal>(0.6, r / 40)));
      p.drawEllipse(pc, rr * 0.62, rr * 0.62);
    }
  }
  p.setBrush(base.darker(160));
  p.setPen(Qt::NoPen);
  p.drawEllipse(c, r * 0.12, r * 0.12);
}

// Draws a leaf with its stalk end at base. It is built along the x axis and then turned, so angle
// 0 points right and, with y pointing down, negative angles point upwards.
void Leaf(QPainter& p, QPointF base, qreal len, qreal angle_deg, const QColor& col) {
  // The move and rotation change the painter itself. The matching restore at the end undoes them,
  // and the pen and brush too, or all later shapes would be displaced.
  p.save();
  p.translate(base);
  p.rotate(angle_deg);
  QPainterPath l;
  l.moveTo(0, 0);
  // A quadratic curve reaches only half way to its control point, so the leaf is 0.16 len to
  // either side of the midrib, not 0.32.
  l.quadTo(len * 0.5, -len * 0.32, len, 0);
  l.quadTo(len * 0.5, len * 0.32, 0, 0);
  QLinearGradient g(0, -len * 0.3, 0, len * 0.3);
  g.setColorAt(0, col.lighter(125));
  g.setColorAt(1, col.darker(115));
  p.setBrush(g);
  p.setPen(QPen(col.darker(140), 1.0));
  p.drawPath(l);
  p.setPen(QPen(col.darker(150), 0.8));
  p.drawLine(QPointF(0, 0), QPointF(len * 0.92, 0));
  p.restore();
}

// Draws a gold band whose centre line has radius r, slightly flattened to 0.92 of its height.
void Ring(QPainter& p, QPointF c, qreal r, qreal width) {
  // With r = 34 and width = 7 the gradient radius is 41, and the band, from 30.5 to 37.5, uses
  // only the stretch from about 0.74 to 0.91. It thus shades from near kGold towards the dark
  // edge; the light centre colour falls in the hole.
  QRadialGradient g(c, r + width);
  g.setColorAt(0.0, kGoldLight);
  g.setColorAt(0.7, kGold);
  g.setColorAt(1.0, kGold.darker(140));
  QPainterPath band;
  band.addEllipse(c, r + width / 2, (r + width / 2) * 0.92);
  band.addEllipse(c, r - width / 2, (r - width / 2) * 0.92);
  // Odd-even filling counts the area inside both ellipses as outside, which keeps the middle open
  // so that what lies behind the ring shows through.
  band.setFillRule(Qt::OddEvenFill);
  p.setBrush(g);
  p.setPen(QPen(kGold.darker(160), 1.2));
  p.drawPath(band);
  // A glint.
  p.setPen(QPen(QColor(255, 250, 225), 2.0, Qt::SolidLine, Qt::RoundCap));
  // The arc runs from 110 to 150 degrees, counter-clockwise from the right, placing the highlight
  // at the upper left.
  p.drawArc(QRectF(c.x() - r, c.y() - r * 0.92, 2 * r, 1.84 * r), 110 * 16, 40 * 16);
}

// --- The pictures ---------------------------------------------------------------------------------

using Draw = std::function<void(QPainter&, int, int)>;

// Maps each name that may appear in the list to the function that draws it. Most functions ignore
// the size they are given and draw in 16-unit coordinates without scaling, so the list must give
// them a matching size: a smaller canvas cuts the picture off and a larger one leaves it in the
// top left corner. Painter settings persist between helper calls within a picture, so each shape
// sets the pen and brush it needs.
std::map<std::string, Draw> Pictures() {
  std::map<std::string, Draw> m;

  // Positions follow w and h, but flowers, leaves and rings have fixed pixel sizes, so another
  // canvas size changes how far they overlap.
  m["COVER"] = [](QPainter& p, int w, int h) {
    // A ribbon falling down the picture, the rings at its bend, a spray of roses.
    QPainterPath ribbon;
    ribbon.moveTo(w * 0.78, 0);
    ribbon.cubicTo(w * 0.20, h * 0.25, w * 1.05, h * 0.55, w * 0.35, h * 1.0);
    // The ribbon is an open curve; a brush would fill the area it encloses.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPetal, 14, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(ribbon);
    // Stroking the same path again with a narrow pen lays a darker line along the middle of the
    // 14-wide ribbon.
    p.setPen(QPen(kBlush, 2));
    p.drawPath(ribbon);
    // Sprigs of leaves behind the roses.
    const QPointF heart(w * 0.52, h * 0.63);
    const qreal leaf_angles[] = {-150, -120, -95, -60, -30, 10, 40, 150, 175, 200, 115, 80};
    // Lengths cycle through 70, 88 and 106 and the two greens alternate. The count comes from the
    // array, so an angle can be added or removed without touching the loop.
    for (size_t i = 0; i < sizeof leaf_angles / sizeof *leaf_angles; ++i)
      Leaf(p, heart, 70 + (i % 3) * 18, leaf_angles[i], i % 2 ? kSage : kSageDark);
    // Baby's breath.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
      // Each dot turns about 137.5 degrees from the last, and its distance runs from 30 to 119,
      // which looks scattered yet comes out the same on every run. For i = 3, 111 % 90 is 21, so d
      // is 51.
      const qreal a = i * 2.399963, d = 30 + (i * 37 % 90);
      QPointF pt(heart.x() + d * qCos(a), heart.y() + d * 0.9 * qSin(a));
      p.setBrush(QColor(255, 255, 255));
      p.drawEllipse(pt, 2.6, 2.6);
      p.setBrush(QColor(230, 220, 200));
      p.drawEllipse(pt, 1.0, 1.0);
    }
    // The roses go over the leaves and dots, and among themselves each later one covers an earlier
    // one where they overlap, so the order of these calls decides which stands in front.
    Rose(p, QPointF(heart.x() - 48, heart.y() + 10), 34, kBlush);
    Rose(p, QPointF(heart.x() + 42, heart.y() + 26), 30, kRose.lighter(120));
    Rose(p, QPointF(heart.x() + 6, heart.y() - 30), 38, kRose);
    Rose(p, QPointF(heart.x() - 10, heart.y() + 52), 24, kPetal.darker(104));
    Rose(p, QPointF(heart.x() + 70, heart.y() - 22), 20, kBlush);
    // The rings above the spray.
    Ring(p, QPointF(w * 0.44, h * 0.27), 34, 7);
    Ring(p, QPointF(w * 0.60, h * 0.29), 34, 7);
    // Hearts rising.
    p.setPen(QPen(kRose.darker(110), 1.0));
    for (int i = 0; i < 3; ++i) {
      // Sizes shrink 7, 5.4, 3.8 from left to right, at 0.25, 0.43 and 0.61 of the width; the
      // middle heart sits lower, at 0.16 of the height against 0.12.
      const qreal s = 7 - i * 1.6, x = w * (0.25 + 0.18 * i), y = h * (0.12 + 0.04 * (i % 2));
      QPainterPath hp;
      hp.moveTo(x, y + s * 0.9);
      // The outline starts at the bottom tip, goes up the left lobe to the notch, and the next
      // curve returns down the right lobe to the same tip.
      hp.cubicTo(x - s * 1.6, y - s * 0.2, x - s * 0.5, y - s * 1.2, x, y - s * 0.3);
      hp.cubicTo(x + s * 0.5, y - s * 1.2, x + s * 1.6, y - s * 0.2, x, y + s * 0.9);
      p.setBrush(kBlush);
      p.drawPath(hp);
    }
  };

  // Only horizontal positions follow the width; the vertical ones are fixed pixels. The last text
  // box ends at 72 + 12 = 84, so the canvas must be at least that high.
  m["TITLE"] = [](QPainter& p, int w, int h) {
    QFont f("Liberation Serif");
    f.setItalic(true);
    f.setPixelSize(52);
    p.setFont(f);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kRose.lighter(115));
    g.setColorAt(1, kRose.darker(125));
    // The name is turned into a path because it is then filled with a gradient and outlined like
    // any other shape.
    QPainterPath text;
    const QString name = QStringLiteral("Velmora");
    // addText takes the left end of the baseline, so centring needs the measured width. Measuring
    // with the same font object keeps it centred even if Qt substitutes another font.
    const qreal tw = QFontMetricsF(f).horizontalAdvance(name);
    text.addText((w - tw) / 2, 50, f, name);
    p.setPen(QPen(kRose.darker(150), 0.8));
    p.setBrush(g);
    p.drawPath(text);
    // The flourish: two gold swashes meeting at a small diamond.
    p.setPen(QPen(kGold, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath left, right;
    // The two curves are mirror images: each x fraction on the right is 1 minus the one on the
    // left, with equal heights. Change them in pairs.
    left.moveTo(w * 0.08, 66);
    left.cubicTo(w * 0.25, 58, w * 0.35, 78, w * 0.47, 68);
    right.moveTo(w * 0.92, 66);
    right.cubicTo(w * 0.75, 58, w * 0.65, 78, w * 0.53, 68);
    p.drawPath(left);
    p.drawPath(right);
    QPolygonF diamond;
    // Dividing by 2.0 keeps the half pixel of an odd width. The diamond is centred at y = 68, the
    // height where both swashes end.
    diamond << QPointF(w / 2.0, 62) << QPointF(w / 2.0 + 5, 68) << QPointF(w / 2.0, 74) << QPointF(w / 2.0 - 5, 68);
    p.setBrush(kGoldLight);
    p.setPen(QPen(kGold.darker(130), 1.0));
    p.drawPolygon(diamond);
    QFont s("Liberation Sans");
    s.setPixelSize(9);
    s.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(s);
    p.setPen(kSageDark);
    p.drawText(QRectF(0, 72, w, 12), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("WEDDING PLANNER"));
  };

  // State pictures.
  m["PLACE"] = [](QPainter& p, int, int) { CheckMark(p, kInk, 2.0); };
  m["COUPLE"] = [](QPainter& p, int, int) {
    Figure(p, 5.0, 1.5, 0.95, kRed);
    // Drawn second, so this figure stands in front where the two overlap, from about 7 to 9.
    Figure(p, 11.0, 2.5, 0.95, kRed.darker(115));
  };
  // The smaller figure starts lower so that it stands on nearly the same ground as the adults: 4.5
  // + 13 * 0.8 = 14.9 against 15.15.
  m["KID"] = [](QPainter& p, int, int) { Figure(p, 8, 4.5, 0.8, kRed); };
  m["FEMALE"] = [](QPainter& p, int, int) { Figure(p, 8, 1.5, 1.05, kMagenta); };
  m["MALE"] = [](QPainter& p, int, int) { Figure(p, 8, 1.5, 1.05, kBlue); };
  m["GUEST"] = [](QPainter& p, int, int) { Figure(p, 8, 1.5, 1.05, kGreen); };
  m["MEMBER"] = [](QPainter& p, int, int) { Figure(p, 8, 1.5, 1.05, kInk); };
  m["HAPPY"] = [](QPainter& p, int, int) { Smile(p, QRectF(1.5, 1.5, 13, 13), kYellow, kInk); };
  m["CHECK"] = [](QPainter& p, int, int) { CheckMark(p, kGreen); };
  m["DONT"] = [](QPainter& p, int, int) { Prohibition(p); };
  m["QUESTN"] = [](QPainter& p, int, int) {
    QFont f("Liberation Sans");
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(kBlue);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
  };

  // Image pictures.
  m["FILLER"] = [](QPainter& p, int, int) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    // Gives five dots, at x = 1, 4, 7, 10 and 13.
    for (int x = 1; x < 16; x += 3) p.drawRect(QRectF(x, 7.5, 1.2, 1.2));
  };
  // The white fill matters: with no fill the inside of the face would be uncovered, and Flatten
  // would turn it into the transparent colour.
  m["PNTHAPPY"] = [](QPainter& p, int, int) { Smile(p, QRectF(1.5, 1.5, 13, 13), QColor(255, 255, 255), kInk); };
  m["NOSMOKE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.7));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(2.5, 7, 9, 2.6));
    p.setBrush(QColor(220, 130, 50));
    p.drawRect(QRectF(11.5, 7, 2.5, 2.6));
    // Comes last so that the ring and slash cross over the cigarette.
    Prohibition(p);
  };
  m["WHEELCHR"] = [](QPainter& p, int, int) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
    p.setPen(Pen(QColor(255, 255, 255), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 4), 1.3, 1.3);
    p.drawLine(QPointF(7, 6), QPointF(7, 10));
    p.drawLine(QPointF(7, 10), QPointF(11, 10));
    p.drawLine(QPointF(11, 10), QPointF(12.5, 13));
    // The wheel sweeps from the top through left and bottom to 340 degrees, leaving a gap at the
    // upper right where the legs pass.
    p.drawArc(QRectF(3.5, 7.5, 7, 7), 90 * 16, 250 * 16);
  };
  m["HIGHCHR"] = [](QPainter& p, int, int) {
    p.setPen(Pen(QColor(150, 90, 40), 1.4));
    p.drawLine(QPointF(5, 2), QPointF(5, 9));
    p.drawLine(QPointF(5, 9), QPointF(11, 9));
    p.drawLine(QPointF(4, 15), QPointF(6, 9));
    p.drawLine(QPointF(12, 15), QPointF(10, 9));
    p.drawLine(QPointF(9, 6), QPointF(13, 6));
  };
  m["APPLE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.8));
    // The gradient's centre lies up and to the left of the apple's middle, which puts the
    // highlight there.
    QRadialGradient g(QPointF(6, 7), 8);
    g.setColorAt(0, kRed.lighter(140));
    g.setColorAt(1, kRed);
    p.setBrush(g);
    QPainterPath a;
    a.moveTo(8, 5);
    a.cubicTo(3, 2, 0.5, 8, 3, 12);
    a.cubicTo(4.5, 15, 7, 15, 8, 14);
    a.cubicTo(9, 15, 11.5, 15, 13, 12);
    a.cubicTo(15.5, 8, 13, 2, 8, 5);
    p.drawPath(a);
    p.setPen(Pen(QColor(110, 70, 30), 1.0));
    p.drawLine(QPointF(8, 5), QPointF(9, 1.5));
    Leaf(p, QPointF(9, 3), 4.5, -20, kGreen);
  };
  m["FISH"] = [](QPainter& p, int, int) { Fish(p, QRectF(0.5, 3, 15, 10), kYellow); };
  m["BIRD"] = [](QPainter& p, int, int) { Bird(p, QRectF(0.5, 3, 15, 10), QColor(70, 110, 170)); };
  m["FISHBIRD"] = [](QPainter& p, int, int) {
    Bird(p, QRectF(4, 0.5, 11, 7), QColor(70, 110, 170));
    Fish(p, QRectF(0.5, 8, 12, 7.5), kYellow);
  };
  m["KOSHER"] = [](QPainter& p, int, int) { Star6(p, QPointF(8, 8.3), 7.0, kBlue); };

  // Payers.
  m["BRIDES"] = [](QPainter& p, int, int) {
    Figure(p, 4, 3, 0.8, kBlush);
    Figure(p, 12, 3, 0.8, kBlush);
    // The larger middle figure is drawn last so that it overlaps the two beside it.
    Figure(p, 8, 1, 0.9, kRose);
  };
  m["GROOMS"] = [](QPainter& p, int, int) {
    Figure(p, 4, 3, 0.8, QColor(120, 150, 220));
    Figure(p, 12, 3, 0.8, QColor(120, 150, 220));
    Figure(p, 8, 1, 0.9, kBlue);
  };
  m["BRIDE"] = [](QPainter& p, int, int) { Dress(p, 8.5, 0.5, QColor(252, 252, 255), true); };
  m["GROOM"] = [](QPainter& p, int, int) {
    Figure(p, 8, 1, 1.05, kInk);
    p.setPen(Pen(QColor(255, 255, 255), 1.0));
    // The torso starts at 1 + 5 * 1.05 = 6.25, so the white stripe begins just below the collar;
    // it has to follow Figure or the body would cover it.
    p.drawLine(QPointF(8, 7), QPointF(8, 10));
  };
  m["BRDGRM"] = [](QPainter& p, int, int) {
    Dress(p, 5, 0.5, QColor(252, 252, 255), true);
    Figure(p, 11.5, 1.5, 0.95, kInk);
  };
  m["BRDATTND"] = [](QPainter& p, int, int) { Dress(p, 8, 0.5, kBlush, false); };
  m["GRMATTND"] = [](QPainter& p, int, int) { Figure(p, 8, 1, 1.05, QColor(128, 128, 136)); };

  // Guest page sheets.
  m["MENUS"] = [](QPainter& p, int w, int h) {
    // Only the plate follows the canvas size. Cutlery and glass have fixed places that suit a
    // width of about 96: the plate then spans 16 to 80, with the fork at 8 and the knife at 88.
    const QPointF c(w * 0.5, h * 0.56);
    QRadialGradient g(c, 34);
    g.setColorAt(0, QColor(255, 255, 252));
    g.setColorAt(0.8, QColor(246, 242, 232));
    g.setColorAt(1, kGold);
    p.setPen(QPen(kGold.darker(120), 1.2));
    p.setBrush(g);
    p.drawEllipse(c, 32, 32);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGold, 1.0));
    p.drawEllipse(c, 22, 22);
    Rose(p, c, 9, kBlush);
    // Fork on the left, knife on the right.
    p.setPen(QPen(QColor(150, 150, 160), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 36), QPointF(8, 88));
    for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(8 + i * 3, 24), QPointF(8 + i * 3, 36));
    p.drawLine(QPointF(88, 26), QPointF(88, 88));
    p.setPen(QPen(QColor(190, 190, 200), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(89, 28), QPointF(89, 55));
    // A glass.
    p.setPen(QPen(QColor(120, 140, 160), 1.2));
    // With alpha 160 the glass is partly see-through, and Flatten later mixes the ground colour
    // into it.
    p.setBrush(QColor(220, 235, 250, 160));
    QPainterPath glass;
    glass.moveTo(72, 4);
    glass.lineTo(86, 4);
    glass.quadTo(86, 18, 79, 20);
    glass.lineTo(79, 26);
    glass.lineTo(84, 28);
    glass.lineTo(74, 28);
    glass.lineTo(79, 26);
    glass.lineTo(79, 20);
    glass.quadTo(72, 18, 72, 4);
    p.drawPath(glass);
  };
  m["LODGING"] = [](QPainter& p, int w, int h) {
    // A crescent moon and stars over a small inn with lit windows, drawn on 96 x 96.
    p.scale(w / 96.0, h / 96.0);
    // From here on coordinates are in the 96-unit space set up by the scale. Keeping the real w
    // would scale the ground line's end twice: at w = 48 it would stop at 22 pixels instead of 46.
    w = h = 96;
    p.setPen(Qt::NoPen);
    p.setBrush(kGoldLight);
    QPainterPath moon;
    moon.addEllipse(QPointF(20, 18), 12, 12);
    QPainterPath bite;
    bite.addEllipse(QPointF(26, 14), 11, 11);
    // Cutting a second, shifted circle out of the first leaves the crescent; the removed part
    // stays uncovered rather than painted over.
    p.drawPath(moon.subtracted(bite));
    for (QPointF s : {QPointF(44, 10), QPointF(62, 20), QPointF(82, 8)}) {
      p.setPen(QPen(kGold, 1.2));
      p.drawLine(s + QPointF(-3, 0), s + QPointF(3, 0));
      p.drawLine(s + QPointF(0, -3), s + QPointF(0, 3));
    }
    p.setPen(QPen(kOutline, 1.2));
    p.setBrush(QColor(232, 222, 200));
    p.drawRect(QRectF(18, 50, 60, 40));
    QPolygonF roof;
    roof << QPointF(12, 52) << QPointF(48, 28) << QPointF(84, 52);
    p.setBrush(kRose.darker(115));
    p.drawPolygon(roof);
    p.setBrush(kYellow);
    for (qreal x : {26.0, 60.0}) p.drawRect(QRectF(x, 58, 10, 10));
    p.setBrush(QColor(120, 80, 50));
    p.drawRect(QRectF(42, 66, 12, 24));
    p.setPen(QPen(kSageDark, 2.0));
    p.drawLine(QPointF(4, 91), QPointF(w - 4, 91));
  };

  // Button glyphs.
  m["GL_OPEN"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(230, 190, 90));
    p.drawRect(QRectF(1.5, 4.5, 11, 9));
    p.setBrush(QColor(250, 215, 120));
    QPolygonF flap;
    flap << QPointF(3.5, 7.5) << QPointF(15, 7.5) << QPointF(12.5, 13.5) << QPointF(1.5, 13.5);
    p.drawPolygon(flap);
  };
  m["GL_SAVE"] = [](QPainter& p, int, int) { Disk(p); };
  m["GL_NEW"] = [](QPainter& p, int, int) {
    Page(p, QRectF(2.5, 1.5, 10, 13));
    p.setPen(Pen(kGold, 1.3));
    p.drawLine(QPointF(12, 1), QPointF(12, 6));
    p.drawLine(QPointF(9.5, 3.5), QPointF(14.5, 3.5));
  };
  m["GL_DELETE"] = [](QPainter& p, int, int) { Cross(p, kRed); };
  m["GL_FIND"] = [](QPainter& p, int, int) { Magnifier(p); };
  m["GL_FINDNEXT"] = [](QPainter& p, int, int) {
    Magnifier(p);
    Arrow(p, QPointF(10, 3.5), QPointF(15, 3.5), kGreen);
  };
  m["GL_PRINT"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(190, 190, 200));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    p.setPen(Pen(kGreen, 1.0));
    // A point takes its size from the pen, so this is a round dot one unit across.
    p.drawPoint(QPointF(12.5, 8.5));
  };
  m["GL_DONE"] = [](QPainter& p, int, int) { CheckMark(p, kGreen); };
  m["GL_CANCEL"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kRed, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // The larger inset keeps the cross, from 5.2 to 10.8, clear of the circle around it.
    Cross(p, kRed, 5.2, 1.8);
  };
  m["GL_FONT"] = [](QPainter& p, int, int) {
    QFont f("Liberation Serif");
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(kBlue);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
    p.setPen(Pen(kRed, 1.2));
    p.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
  };
  m["GL_PASTE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(4.5, 1, 4, 3));
    Page(p, QRectF(6.5, 6.5, 8, 8.5));
  };
  m["GL_LABEL"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(255, 250, 230));
    QPolygonF tag;
    tag << QPointF(1.5, 4.5) << QPointF(11, 4.5) << QPointF(14.5, 8) << QPointF(11, 11.5) << QPointF(1.5, 11.5);
    p.drawPolygon(tag);
    Lines(p, 3.5, 9.5, 6.8, 2, 2.5, kBlue);
  };
  m["GL_PICTURE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(200, 225, 250));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    QPolygonF hill;
    hill << QPointF(2, 13) << QPointF(6.5, 7) << QPointF(9.5, 10.5) << QPointF(11.5, 8.5) << QPointF(14, 13);
    p.drawPolygon(hill);
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(11, 5.5), 1.5, 1.5);
  };
  m["GL_BACKUP"] = [](QPainter& p, int, int) {
    p.save();
    // Shrinks the disk to about 1.2 to 10.8 across and 1.2 to 11.6 down, which frees the right
    // side for the arrow. The arrow is drawn after restore and so keeps its full size.
    p.scale(0.8, 0.8);
    Disk(p);
    p.restore();
    Arrow(p, QPointF(9, 12), QPointF(15, 6), kGreen);
  };
  m["GL_RESTORE"] = [](QPainter& p, int, int) {
    p.save();
    // Moving before scaling keeps the offset at a full 3.5 units; in the other order it would
    // shrink to 2.73. The disk ends up between about 4.7 and 14 across.
    p.translate(3.5, 3.5);
    p.scale(0.78, 0.78);
    Disk(p);
    p.restore();
    Arrow(p, QPointF(1, 1.5), QPointF(6.5, 7), kBlue);
  };
  m["GL_EXPORT"] = [](QPainter& p, int, int) {
    Page(p, QRectF(1.5, 1.5, 9, 13));
    Lines(p, 3.5, 8.5, 5, 3, 2.5, QColor(150, 150, 160));
    // Starts on the page and points out past its right edge at 10.5; GL_IMPORT mirrors this with
    // an arrow entering from the left.
    Arrow(p, QPointF(7, 9), QPointF(15, 9), kGreen);
  };
  m["GL_IMPORT"] = [](QPainter& p, int, int) {
    Page(p, QRectF(5.5, 1.5, 9, 13));
    Lines(p, 7.5, 12.5, 5, 3, 2.5, QColor(150, 150, 160));
    Arrow(p, QPointF(0.5, 9), QPointF(9, 9), kBlue);
  };
  m["GL_MERGE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kBlue, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath a, b;
    a.moveTo(2, 2);
    a.cubicTo(2, 7, 8, 6, 8, 10);
    b.moveTo(14, 2);
    b.cubicTo(14, 7, 8, 6, 8, 10);
    p.drawPath(a);
    p.drawPath(b);
    // Both curves end at (8, 10), and the shaft starts one unit higher, so it covers the place
    // where they meet.
    Arrow(p, QPointF(8, 9), QPointF(8, 15), kBlue);
  };
  m["GL_TABLE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(245, 240, 225));
    p.drawEllipse(QRectF(1.5, 5.5, 10, 7));
    p.setBrush(kBlush);
    for (QPointF s : {QPointF(6.5, 3), QPointF(6.5, 15), QPointF(0.5, 9), QPointF(12.5, 9)}) p.drawEllipse(s, 1.4, 1.4);
    Plus(p, QPointF(12.5, 3.5), kGreen);
  };
  m["GL_GUEST"] = [](QPainter& p, int, int) {
    Figure(p, 6, 2, 1.0, kGreen);
    Plus(p, QPointF(12.5, 4), kGreen.darker(120));
  };
  m["GL_SAMEADDR"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(QColor(232, 222, 200));
    p.drawRect(QRectF(8.5, 6.5, 6.5, 8));
    QPolygonF roof;
    roof << QPointF(7, 7) << QPointF(11.75, 2.5) << QPointF(16, 7);
    p.setBrush(kRose);
    p.drawPolygon(roof);
    Figure(p, 5, 2.5, 0.95, kGreen);
  };
  m["GL_TREE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(QColor(245, 240, 225));
    p.drawEllipse(QRectF(1, 1, 6, 5));
    p.drawEllipse(QRectF(9, 10, 6, 5));
    p.setPen(Pen(QColor(130, 130, 130), 1.0));
    p.drawLine(QPointF(4, 6), QPointF(4, 12));
    p.drawLine(QPointF(4, 12), QPointF(9, 12));
    p.drawLine(QPointF(4, 9), QPointF(9, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(11, 4), 1.5, 1.5);
    p.drawEllipse(QPointF(14, 4), 1.5, 1.5);
  };
  m["GL_STATS"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.8));
    const QColor cols[] = {kBlue, kGreen, kRose, kGold};
    // Runs parallel to cols, so both need one entry per bar. As y grows downward, each bar's top
    // is 14.5 minus its height, which stands them all on one baseline.
    const qreal hs[] = {6, 11, 8, 13};
    for (int i = 0; i < 4; ++i) {
      p.setBrush(cols[i]);
      p.drawRect(QRectF(1.5 + i * 3.5, 14.5 - hs[i], 2.6, hs[i]));
    }
  };
  m["GL_SETUP"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(kGold);
    p.drawEllipse(QRectF(1, 5, 9, 9));
    p.setPen(Pen(QColor(255, 250, 220), 1.2));
    p.drawText(QRectF(1, 5, 9, 9), Qt::AlignCenter, QStringLiteral("$"));
    p.setPen(Pen(QColor(110, 110, 120), 1.6));
    const QPointF c(11.5, 4.5);
    for (int i = 0; i < 6; ++i) {
      const qreal a = i * M_PI / 3;
      // Six teeth, 60 degrees apart, run from 2 to 4 units out; the hub circle of radius 2.2 then
      // joins their inner ends.
      p.drawLine(c + QPointF(2 * qCos(a), 2 * qSin(a)), c + QPointF(4 * qCos(a), 4 * qSin(a)));
    }
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 2.2, 2.2);
  };
  m["GL_SUGGEST"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    QRadialGradient g(QPointF(7, 5), 6);
    g.setColorAt(0, QColor(255, 255, 220));
    g.setColorAt(1, kYellow);
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 0.5, 10, 10));
    p.setBrush(QColor(170, 170, 180));
    p.drawRect(QRectF(5.5, 10.5, 5, 4));
  };
  m["GL_REMOVE"] = [](QPainter& p, int, int) {
    Figure(p, 6, 2, 1.0, QColor(128, 128, 136));
    p.setPen(Pen(kRed, 2.0));
    p.drawLine(QPointF(10, 4), QPointF(15, 4));
  };
  m["GL_NONE"] = [](QPainter& p, int, int) {
    QPen pen(QColor(130, 130, 130), 1.0, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
  };
  m["GL_WEB"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kBlue.darker(110), 1.0));
    p.setBrush(QColor(190, 220, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
    p.drawLine(QPointF(3, 11.5), QPointF(13, 11.5));
  };
  m["GL_MAP"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.8));
    QPolygonF a, b, c;
    // Neighbouring panels repeat the same two corner points on their common edge, so the folds
    // close without gaps. Move such a point in both polygons.
    a << QPointF(1, 3) << QPointF(5.5, 1.5) << QPointF(5.5, 13.5) << QPointF(1, 15);
    b << QPointF(5.5, 1.5) << QPointF(10.5, 3) << QPointF(10.5, 15) << QPointF(5.5, 13.5);
    c << QPointF(10.5, 3) << QPointF(15, 1.5) << QPointF(15, 13.5) << QPointF(10.5, 15);
    p.setBrush(QColor(235, 230, 200));
    p.drawPolygon(a);
    p.setBrush(QColor(215, 235, 205));
    p.drawPolygon(b);
    p.setBrush(QColor(235, 230, 200));
    p.drawPolygon(c);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(8, 6), 2, 2);
    p.drawLine(QPointF(8, 8), QPointF(8, 11));
  };
  m["GL_ENVELOPE"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(255, 252, 240));
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
    p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
  };
  m["GL_CARD"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(255, 252, 245));
    QPolygonF card;
    card << QPointF(2, 3) << QPointF(8, 1.5) << QPointF(14, 3) << QPointF(14, 14.5) << QPointF(8, 13) << QPointF(2, 14.5);
    p.drawPolygon(card);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kRose);
    QPainterPath hp;
    hp.moveTo(11, 10.5);
    hp.cubicTo(8.5, 8.5, 9.5, 5.5, 11, 7);
    hp.cubicTo(12.5, 5.5, 13.5, 8.5, 11, 10.5);
    p.drawPath(hp);
  };
  m["GL_REPORT"] = [](QPainter& p, int, int) {
    Page(p, QRectF(2.5, 1.5, 11, 13));
    Lines(p, 4.5, 11.5, 4.5, 4, 2.5, kBlue);
  };
  m["GL_FILTER"] = [](QPainter& p, int, int) {
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(180, 200, 230));
    QPolygonF f;
    f << QPointF(1.5, 2) << QPointF(14.5, 2) << QPointF(9.5, 8) << QPointF(9.5, 14) << QPointF(6.5, 12.5)
      << QPointF(6.5, 8);
    p.drawPolygon(f);
  };
  return m;
}

// Lays the anti-aliased drawing on the colour it will mostly be seen on and
// keys out what is mostly uncovered.
QImage Flatten(const QImage& drawn, const QColor& ground, int keep_alpha) {
  // The result has no alpha channel, so transparency survives only as the key colour. The corner
  // pixel is overwritten after the loop, whatever was drawn there, and the image must therefore
  // not be empty; main rejects such sizes.
  QImage out(drawn.size(), QImage::Format_RGB888);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb px = drawn.pixel(x, y);
      const int a = qAlpha(px);
      // A masked picture knows only shown or hidden, so soft edges must fall to one side. With
      // keep_alpha = 96, alpha 95 becomes the key and alpha 96 is blended with the ground.
      if (a < keep_alpha) {
        out.setPixelColor(x, y, kKey);
        continue;
      }
      QColor c = QColor::fromRgba(px);
      // Weights drawing and ground by coverage, rounding down. Red 204 over ground 236 at alpha
      // 128 gives (204 * 128 + 236 * 127) / 255 = 219; at alpha 255 the drawn value comes through
      // unchanged.
      auto mix = [&](int f, int g) { return (f * a + g * (255 - a)) / 255; };
      QColor o(mix(c.red(), ground.red()), mix(c.green(), ground.green()), mix(c.blue(), ground.blue()));
      if (o == kKey) o = QColor(254, 0, 254);  // never the key by accident
      out.setPixelColor(x, y, o);
    }
  // The bottom-left pixel names the transparent colour.
  out.setPixelColor(0, drawn.height() - 1, kKey);
  return out;
}

}  // namespace

// Returns 2 for wrong arguments and 1 for the first failure, which ends the run; bitmaps written
// before that stay in the folder.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_pictures pictures.txt OUTDIR\n");
    return 2;
  }
  // Qt needs the application object before any font or text is used, and it must outlive all
  // drawing.
  QGuiApplication app(argc, argv);
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "make_pictures: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto pictures = Pictures();
  std::string line;
  int made = 0;
  while (std::getline(list, line)) {
    // Only truly empty lines and those with # in the first column are skipped; a line of blanks
    // goes on to be reported as bad.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name;
    int w = 0, h = 0;
    // Expects a name, a width and a height, such as GL_OPEN 16 16. Anything after the height is
    // ignored, and zero or negative sizes are refused before a canvas is made from them.
    if (!(in >> name >> w >> h) || w <= 0 || h <= 0) {
      std::fprintf(stderr, "make_pictures: bad line: %s\n", line.c_str());
      return 1;
    }
    auto it = pictures.find(name);
    if (it == pictures.end()) {
      std::fprintf(stderr, "make_pictures: no drawing for %s\n", name.c_str());
      return 1;
    }
    QImage canvas(w, h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it must be cleared; alpha 0 everywhere is what lets
    // Flatten recognise uncovered pixels.
    canvas.fill(Qt::transparent);
    {
      // The enclosing block ends the painter before the canvas is read. A new painter for each
      // picture also means that no pen, font or transform carries over from the one before.
      QPainter p(&canvas);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      it->second(p, w, h);
    }
    // Large pictures sit on white pages; small ones on white trees and grey buttons alike.
    const bool large = w > 32 || h > 32;
    // The low limit of 10 keeps the soft edges of large pictures, whose ground is known to be
    // white; 96 trims faint fringes from small ones that appear on several grounds. A 32 by 32
    // picture still counts as small.
    const QImage out = Flatten(canvas, large ? QColor(255, 255, 255) : QColor(236, 234, 230), large ? 10 : 96);
    // The folder must already exist, since saving does not create it. A name listed twice is
    // written twice, the later size replacing the earlier.
    const std::string path = std::string(argv[2]) + "/" + name + ".bmp";
    if (!out.save(QString::fromStdString(path), "BMP")) {
      std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    ++made;
  }
  std::printf("make_pictures: %d pictures\n", made);
  return 0;
}
