/*
 * Turns a Document into one RTF string in two passes. The first pass walks the runs and gives each
 * distinct font and colour a number. The second writes the header tables, then the paragraphs and
 * their runs, looking the same numbers up again. The order matters because the tables stand before
 * the text that refers to them, so nothing may gain a new number once the header is out. All
 * output is appended to one shared string, and run text is encoded in the code page of its font's
 * character set.
 */
#include "platform/rtf/writer.h"

#include <map>
#include <tuple>

#include "platform/rtf/codepage.h"

namespace rtf {

namespace {

// Indexed by the numeric value of FontFamily, so the order here must follow that enumeration.
const char* const kFamilyWords[] = {"\\fnil", "\\froman", "\\fswiss", "\\fmodern",
                                    "\\fscript", "\\fdecor", "\\ftech", "\\fbidi"};

using FontKey = std::tuple<std::string, int, int, int>;

// Two fonts with the same name but different character sets are separate table entries, because
// the character set decides how the bytes of a run are read.
FontKey KeyOf(const CharFormat& f) { return {f.font_name, f.charset, f.pitch, static_cast<int>(f.family)}; }

// Keeps a reference to the document, which must outlive the writer.
class Writer {
 public:
  explicit Writer(const Document& doc) : doc_(doc) {}

  std::string Write() {
    CollectTables();
    // \deff0 names font 0, which CollectTables makes sure exists even in a document without runs.
    out_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033";
    out_ += "{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i) {
      const auto& [name, charset, pitch, family] = fonts_[i];
      out_ += "{\\f" + std::to_string(i) + kFamilyWords[family & 7];
      if (pitch) out_ += "\\fprq" + std::to_string(pitch);
      out_ += "\\fcharset" + std::to_string(charset) + " ";
      // Names of charset 2 fonts are ordinary letters, not symbols, so they are written in 1252
      // and stay readable in the table.
      Text(FromUtf8(name), charset == 2 ? 1252 : CodePageOfCharset(charset, 1252));
      out_ += ";}";
    }
    out_ += "}\r\n";
    if (!colors_.empty()) {
      // The empty entry before the first colour is number 0, the automatic colour. Explicit
      // colours therefore count from 1, as ColorIndex numbers them.
      out_ += "{\\colortbl ;";
      for (std::int32_t c : colors_) {
        // Red is the lowest byte: 0x336699 gives \red153\green102\blue51.
        out_ += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
                std::to_string((c >> 16) & 0xFF) + ";";
      }
      out_ += "}\r\n";
    }
    out_ += "\\viewkind4\\uc1";
    for (const Paragraph& p : doc_.paragraphs) WriteParagraph(p);
    out_ += "}\r\n";
    // out_ is a member, so without the move the whole text would be copied.
    return std::move(out_);
  }

 private:
  // Adds unknown fonts while the tables are collected. During writing it must only find them,
  // since a number given then would have no entry in the font table.
  int FontIndex(const CharFormat& f) {
    FontKey key = KeyOf(f);
    auto it = font_index_.find(key);
    if (it != font_index_.end()) return it->second;
    int i = static_cast<int>(fonts_.size());
    fonts_.push_back(key);
    font_index_.emplace(key, i);
    return i;
  }

  int ColorIndex(std::int32_t c) {
    if (c == kAutoColor) return 0;
    auto it = color_index_.find(c);
    if (it != color_index_.end()) return it->second;
    colors_.push_back(c);
    // Taken after the push, so the first colour gets 1 and 0 stays free for the automatic colour.
    int i = static_cast<int>(colors_.size());
    color_index_.emplace(c, i);
    return i;
  }

  void CollectTables() {
    bool bullets = false;
    for (const Paragraph& p : doc_.paragraphs) {
      bullets = bullets || p.format.bullet;
      for (const rtf::Run& r : p.runs) {
        FontIndex(r.format);
        ColorIndex(r.format.color);
      }
    }
    if (fonts_.empty()) FontIndex(CharFormat{});
    // Bullets are drawn in Symbol even when no run uses that font, so it needs its own table
    // entry. WriteParagraph refers to it through symbol_font_.
    if (bullets) {
      CharFormat symbol;
      symbol.font_name = "Symbol";
      symbol.charset = 2;
      symbol.family = FontFamily::Tech;
      symbol_font_ = FontIndex(symbol);
    }
  }

  void Number(const char* word, int n) {
    out_ += word;
    out_ += std::to_string(n);
  }

  void WriteParagraph(const Paragraph& p) {
    const ParaFormat& f = p.format;
    // \pard resets the paragraph properties, so nothing carries over from the paragraph before and
    // only values other than the defaults need writing.
    out_ += "\r\n\\pard";
    switch (f.alignment) {
      case Alignment::Left: break;
      case Alignment::Center: out_ += "\\qc"; break;
      case Alignment::Right: out_ += "\\qr"; break;
      case Alignment::Justify: out_ += "\\qj"; break;
    }
    if (f.left_indent) Number("\\li", f.left_indent);
    if (f.right_indent) Number("\\ri", f.right_indent);
    if (f.first_indent) Number("\\fi", f.first_indent);
    if (f.space_before) Number("\\sb", f.space_before);
    if (f.space_after) Number("\\sa", f.space_after);
    // The two words go out as a pair, because \slmult says how the number of \sl is to be read.
    if (f.line_spacing || f.line_multiple) {
      Number("\\sl", f.line_spacing);
      Number("\\slmult", f.line_multiple ? 1 : 0);
    }
    for (const TabStop& t : f.tabs) {
      static const char* const kLeaders[] = {"", "\\tldot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq"};
      static const char* const kKinds[] = {"", "\\tqc", "\\tqr", "\\tqdec", ""};
      // Leader and kind are prefixes of the position that follows, so they must come before \tx or
      // \tb. Both values index the arrays directly: leader must lie in 0 to 5 and kind in 0 to 4.
      out_ += kLeaders[t.leader];
      out_ += kKinds[t.kind];
      Number(t.kind == TabStop::Bar ? "\\tb" : "\\tx", t.position);
    }
    // The bullet is given twice: \pntext is ready-made text for readers without \pn, and the \pn
    // group describes the bullet for those that know it.
    if (f.bullet) {
      std::string sym = std::to_string(symbol_font_);
      out_ += "{\\pntext\\f" + sym + "\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + sym + "\\pnindent0{\\pntxtb\\'b7}}";
    }
    for (const rtf::Run& r : p.runs) WriteRun(r);
    out_ += "\\par";
  }

  void WriteRun(const rtf::Run& r) {
    const CharFormat& c = r.format;
    // \plain clears the character properties of the previous run, so only differences from its
    // defaults follow. The size is in half-points, and 24 is the default of 12 points.
    Number("\\plain\\f", FontIndex(c));
    if (c.size != 24) Number("\\fs", c.size);
    if (c.bold) out_ += "\\b";
    if (c.italic) out_ += "\\i";
    if (c.underline) out_ += "\\ul";
    if (c.strike) out_ += "\\strike";
    if (c.protect) out_ += "\\protect";
    if (c.hidden) out_ += "\\v";
    if (c.color != kAutoColor) Number("\\cf", ColorIndex(c.color));
    if (c.offset > 0) Number("\\up", c.offset);
    // \dn takes a positive distance: an offset of -6 becomes \dn6.
    if (c.offset < 0) Number("\\dn", -c.offset);
    if (c.script == CharFormat::Super) out_ += "\\super";
    if (c.script == CharFormat::Sub) out_ += "\\sub";
    // This must come before the text, as it still belongs to the run's formatting.
    if (!r.IsEmbedded()) Associated(c, r.text);
    if (r.object) {
      out_ += r.object->source;
    } else if (r.picture) {
      WritePicture(*r.picture);
    } else {
      // The blank ends the last control word and is not part of the text. Without it, text
      // starting with a digit would run into the number before it: "\f1" and "23" would read as
      // font 123.
      out_ += ' ';
      Text(r.text, CodePageOfCharset(c.charset, 1252));
    }
    // Some readers lose raised or lowered text that is still raised or
    // lowered at the paragraph end.
    if (c.script != CharFormat::Normal) out_ += "\\nosupersub";
  }

  // Right-to-left and East Asian text takes its font, size and style from
  // the associated properties in word processors: the run's own are given
  // for its kind of text as well.
  void Associated(const CharFormat& c, std::u16string_view text) {
    // The first character of either kind decides for the whole run; a run with neither gets no
    // associated properties.
    const char* kind = nullptr;
    for (char16_t ch : text) {
      if ((ch >= 0x0590 && ch <= 0x08FF) || (ch >= 0xFB1D && ch <= 0xFDFF) || (ch >= 0xFE70 && ch <= 0xFEFE)) {
        kind = "\\rtlch";
        break;
      }
      if ((ch >= 0x1100 && ch <= 0x11FF) || (ch >= 0x2E80 && ch <= 0xA4CF) || (ch >= 0xAC00 && ch <= 0xD7AF) ||
          (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFE30 && ch <= 0xFE4F) ||
          (ch >= 0xFF00 && ch <= 0xFFEF)) {
        kind = "\\dbch";
        break;
      }
    }
    if (!kind) return;
    out_ += kind;
    Number("\\af", FontIndex(c));
    Number("\\afs", c.size);
    if (c.bold) out_ += "\\ab";
    if (c.italic) out_ += "\\ai";
  }

  void Text(std::u16string_view text, int cp) {
    std::string bytes;
    for (char16_t ch : text) {
      // The escaped characters are bytes of the font's code page: in the
      // Symbol font they would read as its characters, so \u writes them.
      bool symbol = cp == kSymbolCodePage;
      switch (ch) {
        case u'\\': out_ += symbol ? "\\u92?" : "\\\\"; continue;
        case u'{': out_ += symbol ? "\\u123?" : "\\{"; continue;
        case u'}': out_ += symbol ? "\\u125?" : "\\}"; continue;
        case u'\t': out_ += "\\tab "; continue;
        case kLineBreak: out_ += "\\line "; continue;
        default: break;
      }
      // Symbol text skips this shortcut, since the same byte means another character in that font.
      if (ch >= 0x20 && ch < 0x7F && cp != kSymbolCodePage) {
        out_ += static_cast<char>(ch);
      } else if (EncodeChar(cp, ch, bytes)) {
        for (char b : bytes) {
          auto u = static_cast<unsigned char>(b);
          // A double-byte page can yield a second byte that equals a backslash or brace, such as
          // 83 5c in Japanese text. Such bytes go out as \'hh, or they would be read as RTF
          // syntax.
          if (u >= 0x20 && u < 0x7F && b != '\\' && b != '{' && b != '}') {
            out_ += b;
          } else {
            static const char kHex[] = "0123456789abcdef";
            out_ += "\\'";
            out_ += kHex[u >> 4];
            out_ += kHex[u & 15];
          }
        }
      } else {
        Number("\\u", ch >= 0x8000 ? static_cast<int>(ch) - 65536 : static_cast<int>(ch));
        out_ += '?';
      }
    }
  }

  void WritePicture(const Picture& p) {
    // A picture that still has its RTF is copied unchanged, and the other fields are not
    // consulted.
    if (!p.source.empty()) {
      out_ += p.source;
      return;
    }
    out_ += "{\\pict";
    switch (p.kind) {
      case Picture::Png: out_ += "\\pngblip"; break;
      case Picture::Jpeg: out_ += "\\jpegblip"; break;
      case Picture::Dib: Number("\\dibitmap", p.metafile_mode); break;
      case Picture::Wbitmap: Number("\\wbitmap", p.metafile_mode); break;
      case Picture::Wmf: Number("\\wmetafile", p.metafile_mode); break;
      case Picture::Emf: out_ += "\\emfblip"; break;
      case Picture::Other: out_ += "\\macpict"; break;
    }
    Number("\\picw", p.width);
    Number("\\pich", p.height);
    if (p.goal_width) Number("\\picwgoal", p.goal_width);
    if (p.goal_height) Number("\\pichgoal", p.goal_height);
    if (p.scale_x != 100) Number("\\picscalex", p.scale_x);
    if (p.scale_y != 100) Number("\\picscaley", p.scale_y);
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < p.data.size(); ++i) {
      // Breaks the line every 64 bytes, or 128 hex digits. The break at i = 0 also separates the
      // last control word from the data; without it the first hex digits would extend that word's
      // number.
      if (i % 64 == 0) out_ += "\r\n";
      auto u = static_cast<unsigned char>(p.data[i]);
      out_ += kHex[u >> 4];
      out_ += kHex[u & 15];
    }
    out_ += "}";
  }

  const Document& doc_;
  std::string out_;
  // The position is the \f number; font_index_ maps the same keys back to it.
  std::vector<FontKey> fonts_;
  std::map<FontKey, int> font_index_;
  // The colour at position i has number i + 1; color_index_ holds that number.
  std::vector<std::int32_t> colors_;
  std::map<std::int32_t, int> color_index_;
  int symbol_font_ = 0;
};

}  // namespace

std::string WriteRtf(const Document& doc) { return Writer(doc).Write(); }

}  // namespace rtf
