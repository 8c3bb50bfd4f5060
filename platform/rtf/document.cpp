#include "platform/rtf/document.h"

#include "platform/rtl/strings.h"

namespace rtf {

namespace {

template <typename T>
bool SamePointee(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

int Picture::ShownWidth() const {
  int base = goal_width;
  if (base == 0) base = (kind == Wmf || kind == Emf) ? width * 1440 / 2540 : width * 15;
  return static_cast<int>(static_cast<long long>(base) * scale_x / 100);
}

int Picture::ShownHeight() const {
  int base = goal_height;
  if (base == 0) base = (kind == Wmf || kind == Emf) ? height * 1440 / 2540 : height * 15;
  return static_cast<int>(static_cast<long long>(base) * scale_y / 100);
}

bool Run::operator==(const Run& o) const {
  return format == o.format && text == o.text && SamePointee(picture, o.picture) &&
         SamePointee(object, o.object);
}

std::u16string Paragraph::Text() const {
  std::u16string s;
  for (const Run& r : runs) s += r.text;
  return s;
}

void Document::Normalize() {
  for (Paragraph& p : paragraphs) {
    std::vector<Run> merged;
    for (Run& r : p.runs) {
      if (!r.IsEmbedded() && r.text.empty()) continue;
      if (!merged.empty() && !r.IsEmbedded() && !merged.back().IsEmbedded() &&
          merged.back().format == r.format) {
        merged.back().text += r.text;
        continue;
      }
      merged.push_back(std::move(r));
    }
    p.runs = std::move(merged);
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  auto cont = [&](size_t k) { return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
    }
  }
  return out;
}

std::string PlainTextUtf8(const Document& doc) {
  std::u16string text;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    if (i > 0) text += u"\r\n";
    for (const Run& r : doc.paragraphs[i].runs) {
      if (r.IsEmbedded()) continue;
      for (char16_t c : r.text) {
        if (c == kLineBreak) text += u"\r\n";
        else text += c;
      }
    }
  }
  return ToUtf8(text);
}

std::string PlainTextAnsi(const Document& doc) { return Utf8ToCp1252(PlainTextUtf8(doc)); }

}  // namespace rtf
