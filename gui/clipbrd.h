// The clipboard: text, bitmaps and named formats (rich text among them).
#pragma once

#include <string>

#include "gui/images.h"

enum : Word {
  CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_DIB = 8, CF_UNICODETEXT = 13, CF_ENHMETAFILE = 14
};
// A named format ("Rich Text Format" is text/rtf); the same name gives the same number.
Word RegisterClipboardFormat(const std::string& name);

class TClipboard : public TObject {
  VELMORA_CLASS(TClipboard, TObject)
 public:
  std::string AsText() const;
  void SetAsText(const std::string& text);
  bool HasFormat(Word format) const;
  void Clear();
  // A picture onto the clipboard, and the clipboard's bitmap into a picture
  // (raises EInvalidGraphic when it holds none).
  void Assign(const TGraphic& graphic);
  void AssignTo(TPicture& picture) const;
  void AssignTo(TBitmap& bitmap) const;
  // Bytes of a registered format.
  std::string FormatData(Word format) const;
  void SetFormatData(Word format, const std::string& bytes);
};

TClipboard* Clipboard();
