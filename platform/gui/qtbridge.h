// Backend only: the meeting point of our GUI classes and Qt. Only platform/gui's
// .cpp files include this header; public headers stay free of Qt.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "platform/gui/graphics.h"

class TBitmap;
class TGraphic;

// The pixels carried by a recorded image operation.
struct TOpImage {
  QImage image;
};

namespace qtbridge {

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

}  // namespace qtbridge
