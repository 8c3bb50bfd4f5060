// Backend only: the meeting point of our GUI classes and Qt. Only gui's
// .cpp files include this header; public headers stay free of Qt.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include "gui/graphics.h"
#include "gui/native.h"

class TBitmap;
class TGraphic;

// The pixels carried by a recorded image operation.
struct TOpImage {
  QImage image;
};

// The toolkit's class behind each opaque handle of the public headers, and
// the conversions both ways (a handle is the toolkit object's own address).
struct TToolkit {
  using Widget = QWidget;
  using Painter = QPainter;
  using Image = QImage;
  using Menu = QMenu;
  static QWidget* Of(TNativeWidget* w) { return reinterpret_cast<QWidget*>(w); }
  static QPainter* Of(TNativePainter* p) { return reinterpret_cast<QPainter*>(p); }
  static QImage* Of(TNativeImage* i) { return reinterpret_cast<QImage*>(i); }
  static const QImage* Of(const TNativeImage* i) { return reinterpret_cast<const QImage*>(i); }
  static QMenu* Of(TNativeMenu* m) { return reinterpret_cast<QMenu*>(m); }
  static TNativeWidget* Native(const QWidget* w) { return reinterpret_cast<TNativeWidget*>(const_cast<QWidget*>(w)); }
  static TNativePainter* Native(QPainter* p) { return reinterpret_cast<TNativePainter*>(p); }
  static TNativeImage* Native(QImage* i) { return reinterpret_cast<TNativeImage*>(i); }
  static const TNativeImage* Native(const QImage* i) { return reinterpret_cast<const TNativeImage*>(i); }
  static TNativeMenu* Native(QMenu* m) { return reinterpret_cast<TNativeMenu*>(m); }
};

class QPrinter;

namespace qtbridge {

inline QWidget* AsQt(TNativeWidget* w) { return TToolkit::Of(w); }
inline QPainter& AsQt(TNativePainter& p) { return *TToolkit::Of(&p); }
inline QImage& AsQt(TNativeImage& i) { return *TToolkit::Of(&i); }
inline const QImage& AsQt(const TNativeImage& i) { return *TToolkit::Of(&i); }
inline QMenu* AsQt(TNativeMenu* m) { return TToolkit::Of(m); }
inline TNativeWidget* AsNative(const QWidget* w) { return TToolkit::Native(w); }
inline TNativePainter& AsNative(QPainter& p) { return *TToolkit::Native(&p); }
inline TNativeImage& AsNative(QImage& i) { return *TToolkit::Native(&i); }
inline const TNativeImage& AsNative(const QImage& i) { return *TToolkit::Native(&i); }
inline TNativeMenu* AsNative(QMenu* m) { return TToolkit::Native(m); }


// Windows-1252 bytes to and from Qt text. Characters outside Windows-1252 become '?'.
QString ToQString(const std::string& ansi);
std::string FromQString(const QString& text);
// One character: the Windows-1252 byte for a Unicode character, or '?'.
char AnsiChar(char32_t ch);
char32_t UnicodeChar(unsigned char ansi);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
// The Qt font drawn for a TFont: substituted family, pixel size from Height.
QFont ToQFont(const TFont& font);
// Pixel font of given attributes (the recording keeps these values).
QFont MakeQFont(const std::string& name, Integer height, TFontStyles style);

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
inline TRect FromQRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// The pixels of a bitmap (ARGB32 or RGB32); the bitmap's canvas stops
// painting first so the image can be read or replaced.
QImage& BitmapImage(TBitmap& bitmap);
// Any graphic as an image (empty when the graphic is empty).
QImage GraphicImage(const TGraphic& graphic);

// 64-bit FNV-1a over an image's size and pixels (as ARGB32).
unsigned long long ImageHash(const QImage& image);

// Readies `printer` for the printer set-up dialog from the program's printer:
// its orientation and sheet, and its measures in the user's measurement
// system (inches unless the environment's locale measures metric).
void PreparePageSetup(QPrinter& printer);

// The scroll code (SB_LINEDOWN ... SB_THUMBTRACK) of a Qt scroll bar's
// action (QAbstractSlider::SliderAction), or -1 for an action that has none.
int ScrollCodeOfSliderAction(int action);

}  // namespace qtbridge
