/*
 * Puts text, pictures and named byte formats on the platform clipboard and reads them back through
 * Qt. RegisterClipboardFormat hands out numbers from 0xC000 up, by position in a name list that
 * lasts for the process; MimeOf turns such a number back into the MIME type the data travels
 * under. HasFormat, FormatData and SetFormatData go through that mapping, so a name has to be
 * registered before its bytes can be stored or found.
 */
#include "gui/clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <map>
#include <vector>

#include "gui/qtbridge.h"

namespace {

std::vector<std::string>& FormatNames() {
  static std::vector<std::string> names;
  return names;
}

constexpr Word kFirstRegistered = 0xC000;

// An empty result means the number was never handed out, and callers treat it as no such format.
// The range test comes before i is used, as the subtraction wraps for smaller numbers.
QString MimeOf(Word format) {
  size_t i = static_cast<size_t>(format - kFirstRegistered);
  if (format < kFirstRegistered || i >= FormatNames().size()) return {};
  const std::string& name = FormatNames()[i];
  if (name == "Rich Text Format") return "text/rtf";
  return "application/x-velmora-" + QString::fromStdString(name);
}

QClipboard* Board() { return QGuiApplication::clipboard(); }

}  // namespace

// The first name gets 0xC000, the next 0xC001.
Word RegisterClipboardFormat(const std::string& name) {
  auto& names = FormatNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Word>(kFirstRegistered + i);
  names.push_back(name);
  return static_cast<Word>(kFirstRegistered + names.size() - 1);
}

std::string TClipboard::AsText() const { return qtbridge::FromQString(Board()->text()); }

void TClipboard::SetAsText(const std::string& text) { Board()->setText(qtbridge::ToQString(text)); }

bool TClipboard::HasFormat(Word format) const {
  const QMimeData* data = Board()->mimeData();
  if (!data) return false;
  switch (format) {
    case CF_TEXT: case CF_UNICODETEXT: return data->hasText();
    case CF_BITMAP: case CF_DIB: return data->hasImage();
    case CF_METAFILEPICT: case CF_ENHMETAFILE: return false;
    default: {
      QString mime = MimeOf(format);
      return !mime.isEmpty() && data->hasFormat(mime);
    }
  }
}

void TClipboard::Clear() { Board()->clear(); }

void TClipboard::Assign(const TGraphic& graphic) { Board()->setImage(graphic.ToImage()); }

void TClipboard::AssignTo(TBitmap& bitmap) const {
  QImage img = Board()->image();
  if (img.isNull()) throw EInvalidGraphic("The clipboard holds no picture");
  bitmap.Image() = img.convertToFormat(QImage::Format_RGB32);
}

void TClipboard::AssignTo(TPicture& picture) const {
  TBitmap b;
  AssignTo(b);
  picture.SetGraphic(&b);
}

std::string TClipboard::FormatData(Word format) const {
  const QMimeData* data = Board()->mimeData();
  QString mime = MimeOf(format);
  if (!data || mime.isEmpty()) return {};
  QByteArray bytes = data->data(mime);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TClipboard::SetFormatData(Word format, const std::string& bytes) {
  QString mime = MimeOf(format);
  if (mime.isEmpty()) return;
  auto* data = new QMimeData;
  // setMimeData replaces the whole content, so the formats already there are copied over first;
  // the clipboard then owns data.
  if (const QMimeData* old = Board()->mimeData())
    for (const QString& f : old->formats()) data->setData(f, old->data(f));
  data->setData(mime, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  Board()->setMimeData(data);
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
