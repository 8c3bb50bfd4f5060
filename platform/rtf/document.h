// The rich-text document model the RTF reader fills and the writer writes:
// paragraphs of runs, each run a stretch of text in one character format, or
// one embedded picture or object. Text is UTF-16, as the editor counts it:
// a tab is U+0009, a line break inside a paragraph U+000B, and a picture or
// an object is the one character U+FFFC.
//
// Measures are twips (1/1440 inch) except the font size, which RTF keeps in
// half points. Values are plain data and compare by value, so a document read
// back from what the writer wrote can be compared with the one written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtf {

constexpr char16_t kObjectChar = u'\uFFFC';
constexpr char16_t kLineBreak = u'\v';
constexpr std::int32_t kAutoColor = -1;
// Paragraph measures are kept within this many twips either way (over eleven
// thousand inches), so that sums of them cannot overflow.
constexpr int kMaxMeasure = 1 << 24;
// The largest size a picture or object is shown at: 100 inches, in twips.
constexpr int kMaxShownTwips = 144000;

// Font families of the font table (\fnil, \froman, ...).
enum class FontFamily : std::uint8_t { Nil, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct CharFormat {
  std::string font_name;  // UTF-8; empty when the text names no font
  int charset = 0;        // \fcharset: 0 ANSI, 1 default, 2 Symbol, 77 Mac, 161 Greek ...
  int pitch = 0;          // \fprq: 0 default, 1 fixed, 2 variable
  FontFamily family = FontFamily::Nil;
  int size = 24;          // half points (\fs)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool protect = false;
  bool hidden = false;
  std::int32_t color = kAutoColor;  // 0x00BBGGRR, or automatic
  int offset = 0;         // half points raised (negative: lowered), \up and \dn
  enum Script : std::uint8_t { Normal, Super, Sub } script = Normal;

  bool operator==(const CharFormat&) const = default;
};

enum class Alignment : std::uint8_t { Left, Center, Right, Justify };

struct TabStop {
  enum Kind : std::uint8_t { Left, Center, Right, Decimal, Bar } kind = Left;
  enum Leader : std::uint8_t { None, Dots, Hyphens, Underline, Thick, Equals } leader = None;
  int position = 0;  // twips from the left margin

  bool operator==(const TabStop&) const = default;
};

struct ParaFormat {
  Alignment alignment = Alignment::Left;
  int left_indent = 0;   // \li
  int right_indent = 0;  // \ri
  int first_indent = 0;  // \fi: first line relative to the left indent
  int space_before = 0;  // \sb
  int space_after = 0;   // \sa
  // \sl: 0 single; positive "at least", negative "exactly"; with \slmult1 a
  // multiple of single spacing in 240ths.
  int line_spacing = 0;
  bool line_multiple = false;
  std::vector<TabStop> tabs;
  bool bullet = false;

  bool operator==(const ParaFormat&) const = default;
};

// A picture (\pict): its data as decoded bytes and the sizes RTF gives it.
struct Picture {
  enum Kind : std::uint8_t { Png, Jpeg, Dib, Wbitmap, Wmf, Emf, Other } kind = Png;
  std::string data;    // the image bytes (for Dib: the bitmap info header onwards)
  int width = 0;       // \picw, \pich: source size (pixels, or 1/100 mm for metafiles)
  int height = 0;
  int goal_width = 0;  // \picwgoal, \pichgoal: shown size in twips (0: from the source)
  int goal_height = 0;
  int scale_x = 100;   // \picscalex, \picscaley: percent
  int scale_y = 100;
  int metafile_mode = 0;  // \wmetafileN, \dibitmapN, \wbitmapN parameter
  // The group as it was read, written back unchanged while the picture is.
  std::string source;

  // The size shown, in twips: the goal size scaled; for a picture without a
  // goal, the source size at 96 pixels per inch (metafiles: from 1/100 mm);
  // at most kMaxShownTwips, never negative.
  int ShownWidth() const;
  int ShownHeight() const;

  bool operator==(const Picture& o) const {
    return kind == o.kind && data == o.data && width == o.width && height == o.height &&
           goal_width == o.goal_width && goal_height == o.goal_height && scale_x == o.scale_x &&
           scale_y == o.scale_y && metafile_mode == o.metafile_mode;
  }
};

// An embedded or linked object (\object): its group kept byte for byte, with
// what the reader learnt from it to show it.
struct Object {
  std::string source;      // the whole group, from "{" to "}"
  std::string class_name;  // \objclass
  bool linked = false;     // \objlink
  int width = 0;           // \objw, \objh in twips
  int height = 0;
  std::shared_ptr<const Picture> result;  // the \result picture, when there is one

  bool operator==(const Object& o) const { return source == o.source; }
};

struct Run {
  CharFormat format;
  std::u16string text;  // for a picture or an object: kObjectChar
  std::shared_ptr<const Picture> picture;
  std::shared_ptr<const Object> object;

  bool IsEmbedded() const { return picture || object; }
  bool operator==(const Run& o) const;
};

struct Paragraph {
  ParaFormat format;
  std::vector<Run> runs;

  // The paragraph's text (pictures and objects as kObjectChar).
  std::u16string Text() const;
  bool operator==(const Paragraph&) const = default;
};

struct Document {
  std::vector<Paragraph> paragraphs;

  // Merges neighbouring text runs of one format and drops empty ones: the
  // form the reader produces, so generated documents compare with read ones.
  void Normalize();
  bool operator==(const Document&) const = default;
};

// The text as a reader sees it, UTF-8: paragraphs separated by CR LF, line
// breaks as CR LF, tabs kept, pictures and objects left out.
std::string PlainTextUtf8(const Document& doc);
// The same in Windows-1252 (characters it lacks become "?").
std::string PlainTextAnsi(const Document& doc);
// UTF-16 to UTF-8 (lone surrogates become U+FFFD) and back.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace rtf
