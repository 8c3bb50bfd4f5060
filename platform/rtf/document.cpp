/*
 * Sizes pictures, compares runs, tidies paragraphs and flattens a document to plain text.
 * Normalize rewrites the runs in place, while the plain-text path only reads them: it gathers
 * UTF-16 across the paragraphs, converts that to UTF-8, and the ANSI form is then made from the
 * UTF-8.
 */
#include "platform/rtf/document.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "platform/rtl/strings.h"

namespace rtf {

namespace {

template <typename T>
bool SamePointee(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // Two absent values are equal; an absent one never equals a present one.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

namespace {

// A goal or source size scaled, in twips, kept within what any page holds.
int Shown(int goal, int source, int scale, bool metafile) {
  // At 15 twips a pixel, 96 pixels give 1440 twips, one inch; so do 2540 metafile units.
  long long base = goal != 0 ? goal : (metafile ? source * 1440LL / 2540 : source * 15LL);
  // Clamped first, so that the product stays far inside 64 bits.
  base = std::clamp<long long>(base, 0, 100LL * kMaxShownTwips);
  long long shown = base * std::clamp(scale, 0, 100000) / 100;
  return static_cast<int>(std::clamp<long long>(shown, 0, kMaxShownTwips));
}

}  // namespace

int Picture::ShownWidth() const { return Shown(goal_width, width, scale_x, kind == Wmf || kind == Emf); }
int Picture::ShownHeight() const { return Shown(goal_height, height, scale_y, kind == Wmf || kind == Emf); }

// Pictures and objects are compared by content, so runs from separately built documents can be
// equal.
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
      // Dropping empty runs before the format check lets "a", "", "b" merge into "ab" when a and b
      // share a format.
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
  // Aliases the caller's characters without copying; false says no terminating NUL is promised.
  icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  std::string out;
  u.toUTF8String(out);  // lone surrogates become U+FFFD
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}

std::string PlainTextUtf8(const Document& doc) {
  std::u16string text;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    // Written between paragraphs only, so the last one gets no trailing CR LF.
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
