/*
 * Converts text, colours, fonts and scroll actions between the GUI classes' values and Qt's, and
 * computes a hash of an image. Text goes character by character through UnicodeChar and AnsiChar,
 * which read the same kHigh table in opposite directions, so a Windows-1252 byte survives the trip
 * to Qt and back. ToQFont hands a TFont's attributes to MakeQFont, where the pixel size is
 * settled. The functions keep no state between calls.
 */
#include "gui/qtbridge.h"

#include <QAbstractSlider>
#include <QFontMetrics>

#include "gui/messages.h"

namespace qtbridge {

namespace {
// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes (kept as C1 controls).
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

char32_t UnicodeChar(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return b;
}

char AnsiChar(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<char>(ch);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == ch) return static_cast<char>(0x80 + i);
  // Reached when no table entry matched: the C1 code of an unassigned byte goes back unchanged, so
  // 0x81 becomes U+0081 and then 0x81 again.
  if (ch >= 0x80 && ch < 0xA0) return static_cast<char>(ch);
  return '?';
}

QString ToQString(const std::string& ansi) {
  QString out;
  out.reserve(static_cast<qsizetype>(ansi.size()));
  for (unsigned char b : ansi) out.append(QChar(static_cast<char16_t>(UnicodeChar(b))));
  return out;
}

std::string FromQString(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // UCS-4 joins a surrogate pair into one character, so an emoji yields one '?' and not two.
  for (char32_t ch : text.toUcs4()) out.push_back(AnsiChar(ch));
  return out;
}

QColor ToQColor(TColor color) {
  Integer rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

QFont MakeQFont(const std::string& name, Integer height, TFontStyles style) {
  QFont f(QString::fromStdString(SubstituteFontFamily(name)));
  f.setStyleHint(QFont::AnyStyle, QFont::PreferDefault);
  int px = height < 0 ? -height : height;
  if (px == 0) px = 13;
  f.setPixelSize(px);
  f.setBold(style.Contains(fsBold));
  f.setItalic(style.Contains(fsItalic));
  f.setUnderline(style.Contains(fsUnderline));
  f.setStrikeOut(style.Contains(fsStrikeOut));
  f.setKerning(false);
  if (height > 0) {
    // A positive height asks for the cell (ascent + descent), not the em.
    QFontMetrics fm(f);
    if (fm.height() > 0 && fm.height() != height) {
      // Scales the em by wanted over measured cell height: for height 20 and a measured 25, 20 *
      // 20 / 25 gives 16. The product is taken in 64 bits, and the size is held at 1 or more
      // because Qt needs a positive pixel size.
      int em = static_cast<int>(static_cast<long long>(px) * height / fm.height());
      f.setPixelSize(em > 0 ? em : 1);
    }
  }
  return f;
}

QFont ToQFont(const TFont& font) { return MakeQFont(font.Name(), font.Height(), font.Style()); }

unsigned long long ImageHash(const QImage& image) {
  unsigned long long h = 1469598103934665603ULL;
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ULL;
  };
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  // The size goes in first, low byte first, so equal pixel bytes shaped 2 by 3 and 3 by 2 still
  // feed different input.
  for (int v : {img.width(), img.height()})
    for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(v >> (8 * i)));
  for (int y = 0; y < img.height(); ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < img.width() * 4; ++x) mix(line[x]);
  }
  return h;
}

int ScrollCodeOfSliderAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return -1;
  }
}

}  // namespace qtbridge
