// Random rich-text documents for round-trip and fuzz tests: runs in the
// fonts and character sets the editor meets, paragraphs with every property,
// tabs, bullets, colours and pictures. Seeded, so a failure repeats.
#pragma once

#include <random>

#include "platform/rtf/document.h"

namespace rtftest {

// All choices come from one random engine, so a document depends on the seed and on the exact
// order of draws. Adding, removing or moving a draw changes what a known seed produces from that
// point on, including later documents from the same generator.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(unsigned seed) : rng_(seed) {}

  rtf::Document Make(int max_paragraphs = 6) {
    rtf::Document d;
    int n = Int(0, max_paragraphs);
    for (int i = 0; i < n; ++i) d.paragraphs.push_back(MakeParagraph());
    d.Normalize();
    return d;
  }

  // Both ends are included, and lo must not be above hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Draws 1 to 100, so Chance(30) is true for 1 to 30.
  bool Chance(int percent) { return Int(1, 100) <= percent; }

 private:
  struct Font {
    const char* name;
    int charset;
    int pitch;
    rtf::FontFamily family;
  };

  rtf::Paragraph MakeParagraph() {
    rtf::Paragraph p;
    rtf::ParaFormat& f = p.format;
    f.alignment = static_cast<rtf::Alignment>(Int(0, 3));
    if (Chance(50)) f.left_indent = Int(0, 8000);
    if (Chance(30)) f.right_indent = Int(0, 3000);
    // Relies on left_indent being drawn already: the first line may hang back by at most that
    // much, so the two never add up to less than zero.
    if (Chance(40)) f.first_indent = Int(-f.left_indent, 2000);
    if (Chance(30)) f.space_before = Int(0, 600);
    if (Chance(30)) f.space_after = Int(0, 600);
    // Values 3 and 4 both reach the default, so multiple spacing comes up in two draws of five.
    switch (Int(0, 4)) {
      case 0: break;
      case 1: f.line_spacing = Int(1, 1000); break;
      case 2: f.line_spacing = -Int(1, 1000); break;
      default: f.line_spacing = 120 * Int(1, 6); f.line_multiple = true; break;
    }
    int tabs = Chance(40) ? Int(1, 5) : 0;
    for (int i = 0; i < tabs; ++i) {
      rtf::TabStop t;
      t.kind = static_cast<rtf::TabStop::Kind>(Int(0, 4));
      // A bar tab gets no leader; the other kinds draw one.
      t.leader = t.kind == rtf::TabStop::Bar ? rtf::TabStop::None : static_cast<rtf::TabStop::Leader>(Int(0, 5));
      // Positions are drawn independently, so stops may be out of order or share a position.
      t.position = Int(0, 12000);
      f.tabs.push_back(t);
    }
    f.bullet = Chance(20);
    int runs = Int(0, 5);
    for (int i = 0; i < runs; ++i) p.runs.push_back(MakeRun());
    return p;
  }

  rtf::Run MakeRun() {
    // Arial appears under three character sets, so a font is told apart by more than its name. An
    // empty name and a non-ASCII one are included too.
    static const Font kFonts[] = {
        {"Arial", 0, 2, rtf::FontFamily::Swiss},          {"Times New Roman", 0, 2, rtf::FontFamily::Roman},
        {"Courier New", 0, 1, rtf::FontFamily::Modern},   {"Arial", 161, 2, rtf::FontFamily::Swiss},
        {"Arial", 204, 0, rtf::FontFamily::Swiss},        {"Tahoma", 238, 2, rtf::FontFamily::Nil},
        {"Symbol", 2, 2, rtf::FontFamily::Tech},          {"Geneva", 77, 0, rtf::FontFamily::Swiss},
        {"MS Mincho", 128, 1, rtf::FontFamily::Modern},   {"", 0, 0, rtf::FontFamily::Nil},
        {"Caf\xC3\xA9 Script", 0, 2, rtf::FontFamily::Script},
    };
    rtf::Run r;
    const Font& font = kFonts[Int(0, std::size(kFonts) - 1)];
    rtf::CharFormat& c = r.format;
    c.font_name = font.name;
    c.charset = font.charset;
    c.pitch = font.pitch;
    c.family = font.family;
    c.size = Chance(50) ? 24 : Int(2, 200);
    c.bold = Chance(30);
    c.italic = Chance(30);
    c.underline = Chance(20);
    c.strike = Chance(10);
    c.protect = Chance(10);
    c.hidden = Chance(5);
    if (Chance(40)) c.color = Int(0, 0xFFFFFF);
    if (Chance(10)) c.offset = Int(-12, 12);
    if (Chance(10)) c.script = static_cast<rtf::CharFormat::Script>(Int(1, 2));
    // A picture run ends here: its text is the single object character, and it keeps the character
    // format drawn above.
    if (Chance(8)) {
      auto pict = std::make_shared<rtf::Picture>();
      pict->kind = static_cast<rtf::Picture::Kind>(Int(0, 5));
      if (pict->kind == rtf::Picture::Dib || pict->kind == rtf::Picture::Wbitmap) pict->metafile_mode = 0;
      if (pict->kind == rtf::Picture::Wmf) pict->metafile_mode = 8;
      int n = Int(0, 40);
      // The bytes are random and may be none at all, so they are not a valid image of the chosen
      // kind.
      for (int i = 0; i < n; ++i) pict->data += static_cast<char>(Int(0, 255));
      pict->width = Int(1, 500);
      pict->height = Int(1, 500);
      if (Chance(50)) {
        pict->goal_width = Int(1, 9000);
        pict->goal_height = Int(1, 9000);
      }
      if (Chance(20)) pict->scale_x = Int(1, 400);
      r.picture = pict;
      r.text = std::u16string(1, rtf::kObjectChar);
      return r;
    }
    int len = Int(1, 12);
    for (int i = 0; i < len; ++i) {
      // Adds two code units for one step, so a run of len 12 can hold up to 24.
      if (Chance(3)) r.text += u"\U0001F600";  // a surrogate pair
      else r.text += Char(font.charset);
    }
    return r;
  }

  // Half the draws take plain text mixed with characters RTF treats specially, such as braces and
  // backslash. Charset 2 may also give U+F020 to U+F0FF; for other sets that case falls through to
  // the wide characters. The - 2 skips the literal's closing null.
  char16_t Char(int charset) {
    static const char16_t kAny[] = u"aZ 09.,;:!?'\"{}\\\t\v-_~*\u0001\u007F";
    static const char16_t kWide[] = u"\u00E9\u00FC\u20AC\u2014\u201C\u00A0\u00AD\u03B1\u0416\u0161\u4E2D\u3042\uFFFD";
    switch (Int(0, 5)) {
      case 0:
      case 1:
      case 2: return kAny[Int(0, std::size(kAny) - 2)];
      case 3: if (charset == 2) return static_cast<char16_t>(0xF020 + Int(0, 0xDF)); [[fallthrough]];
      case 4: return kWide[Int(0, std::size(kWide) - 2)];
      default: return static_cast<char16_t>(Int(0x41, 0x5A));
    }
  }

  std::mt19937 rng_;
};

}  // namespace rtftest
