// RTF syntax, as read here: a document is one group "{\rtf1 ...}". Inside a
// group come text bytes, nested groups, control words (a backslash, up to 32
// ASCII letters, an optional signed number of up to 10 digits, and one
// optional space that belongs to the word) and control symbols (a backslash
// and one other character; \'hh is a byte in hexadecimal). Character and
// paragraph properties and the destination (where text goes) belong to the
// group and return to the outer group's values at its end. {\* ...} marks a
// destination that readers who do not know it skip. \binN is followed by N
// raw bytes. \uN is one UTF-16 unit (N signed), followed by \ucN fallback
// bytes that this reader skips. CR and LF between tokens mean nothing.
#include "platform/rtf/reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/rtf/codepage.h"

namespace rtf {

namespace {

enum class Dest : std::uint8_t {
  Text,        // the document's text
  Skip,        // ignored, nested groups too
  FontTable,
  ColorTable,
  Pict,
  Object,      // inside \object: only its class name and result matter
  ObjClass,
  ObjResult,   // only a picture in it matters
  Pn,          // bullet and numbering properties of a paragraph
};

struct FontEntry {
  std::string name;
  int charset = 0;
  bool charset_given = false;
  int pitch = 0;
  FontFamily family = FontFamily::Nil;
};

// The associated character properties (\af, \afs, \ab, \ai) of one kind of
// text, each only when given.
struct Associated {
  int font = -1;
  int size = 0;
  int bold = -1;
  int italic = -1;
};

// The kinds of text the associated properties are for: right-to-left text,
// and the double-byte (East Asian) text.
enum TextKind : std::uint8_t { kWestern, kComplex, kEastAsian };

struct State {
  Dest dest = Dest::Text;
  CharFormat chr;         // font fields and colour filled in when text is written
  int font = -1;          // \f index
  // The associated properties of right-to-left and East Asian text, and the
  // kind of text the next of them are for: the last of \rtlch, \ltrch,
  // \loch, \hich, \dbch given says.
  Associated complex, east_asian;
  TextKind associating = kWestern;
  bool rtl = false;  // \rtlch: all the text that follows is right-to-left
  int color = 0;          // \cf index
  ParaFormat para;
  int uc = 1;
  bool pn_bullet = false;  // within a \pn group
  size_t group_start = 0;  // offset of the group's "{"
  TabStop pending_tab;     // \tq.. and \tl.. wait for their \tx
};

struct PictBuild {
  Picture pict;
  int nibble = -1;
  bool for_object = false;  // an object's \result picture
};

class Reader {
 public:
  Reader(std::string_view in, bool first_paragraph_only) : in_(in), first_only_(first_paragraph_only) {}

  Document Read() {
    size_t start = 0;
    while (start < in_.size() && IsBlank(in_[start])) ++start;
    if (in_.substr(start, 5) != "{\\rtf") Fail("the text is not rich text");
    pos_ = start;
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '{') {
        Flush();
        if (static_cast<int>(stack_.size()) >= kMaxGroupDepth) Fail("groups are nested too deeply");
        State s = stack_.empty() ? State{} : stack_.back();
        s.group_start = pos_;
        skip_ = 0;
        fresh_ = true;
        stack_.push_back(std::move(s));
        ++pos_;
      } else if (c == '}') {
        Flush();
        CloseGroup();
        ++pos_;
        if (stack_.empty()) break;
      } else if (c == '\\') {
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        ++pos_;
        if (c == '\t') {
          Flush();
          Special(u'\t');
        } else if (c != '\0') {
          TextByte(c);
        }
      }
      if (done_) return Finish();
    }
    if (!stack_.empty()) {
      if (first_only_) return Finish();
      Fail("a group is not closed");
    }
    return Finish();
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    throw ERtfError("Cannot read the rich text at byte %d: %s", {static_cast<int>(pos_), why});
  }
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  State& Top() { return stack_.back(); }

  // ---- tokens ----

  void ControlWord() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) Fail("the text ends inside a control word");
    char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    size_t word_start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    if (pos_ - word_start > 32) Fail("a control word is too long");
    std::string_view word = in_.substr(word_start, pos_ - word_start);
    bool has_param = false;
    long long param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() &&
        std::isdigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
      negative = true;
      ++pos_;
    }
    size_t digits = pos_;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      if (pos_ - digits >= 10) Fail("a number is too long");
      param = param * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    if (pos_ > digits) {
      has_param = true;
      if (negative) param = -param;
      if (param > INT32_MAX || param < INT32_MIN) Fail("a number is too large");
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (word != "bin") Flush();
    first_in_group_ = fresh_;
    fresh_ = false;
    Word(word, has_param, static_cast<int>(param));
  }

  void ControlSymbol(char c) {
    if (c != '*') fresh_ = false;
    switch (c) {
      case '\'': {
        if (pos_ + 2 > in_.size()) Fail("the text ends inside a \\' byte");
        int hi = HexValue(in_[pos_]), lo = HexValue(in_[pos_ + 1]);
        if (hi < 0 || lo < 0) Fail("a \\' byte is not hexadecimal");
        pos_ += 2;
        TextByte(static_cast<char>(hi * 16 + lo));
        return;
      }
      case '\\':
      case '{':
      case '}':
        TextByte(c);
        return;
      case '*':
        // Only destinations follow \*: one this reader does not take as a
        // destination is skipped with its group.
        star_ = true;
        return;
      case '\r':
      case '\n':
        Flush();
        Word("par", false, 0);
        return;
      default:
        break;
    }
    Flush();
    switch (c) {
      case '~': Special(u'\u00A0'); break;
      case '-': Special(u'\u00AD'); break;
      case '_': Special(u'\u2011'); break;
      default: break;  // \| \: and others carry nothing we keep
    }
  }

  // A byte of text: skipped after \u, gathered for its code page otherwise.
  void TextByte(char c) {
    fresh_ = false;
    State& s = Top();
    if (skip_ > 0) {
      --skip_;
      return;
    }
    switch (s.dest) {
      case Dest::Text:
        break;
      case Dest::FontTable:
        if (c == ';') {
          EndFontEntry();
        } else {
          font_name_ += c;
        }
        return;
      case Dest::ColorTable:
        if (c == ';') {
          colors_.push_back(color_set_ ? color_ : kAutoColor);
          color_ = 0;
          color_set_ = false;
        }
        return;
      case Dest::Pict:
        PictByte(c);
        return;
      case Dest::ObjClass:
        object_class_ += c;
        return;
      default:
        return;
    }
    int cp = CodePageOf(s);
    if (!pending_.empty() && cp != pending_cp_) Flush();
    pending_cp_ = cp;
    pending_ += c;
  }

  void PictByte(char c) {
    int v = HexValue(c);
    if (v < 0 || picts_.empty()) return;
    PictBuild& b = picts_.back();
    if (b.nibble < 0) {
      b.nibble = v;
    } else {
      b.pict.data += static_cast<char>(b.nibble * 16 + v);
      b.nibble = -1;
    }
  }

  // Decodes the gathered bytes into the text.
  void Flush() {
    if (pending_.empty()) return;
    std::u16string text = DecodeBytes(pending_cp_, pending_);
    pending_.clear();
    AppendText(text);
  }

  // A font's bytes are in the code page of its character set; the ANSI set
  // is Windows-1252 whatever the document's \ansicpg says, as word
  // processors read it. Without a font or a set, the document's page holds.
  int CodePageOfFont(const FontEntry* font) const {
    if (!font || !font->charset_given) return ansi_cp_;
    if (font->charset == 0 && ansi_doc_) return 1252;
    return CodePageOfCharset(font->charset, ansi_cp_);
  }

  // Bytes after \rtlch are in the right-to-left font's code page, after
  // \dbch in the double-byte font's.
  int CodePageOf(const State& s) const {
    int font = s.font;
    if (s.rtl && s.complex.font >= 0) font = s.complex.font;
    else if (s.associating == kEastAsian && s.east_asian.font >= 0) font = s.east_asian.font;
    auto it = fonts_.find(font);
    return CodePageOfFont(it != fonts_.end() ? &it->second : nullptr);
  }

  static TextKind KindOf(char16_t c) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE))
      return kComplex;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFFEF))
      return kEastAsian;
    return kWestern;
  }

  // The format of text of one kind: right-to-left and East Asian text take
  // their associated properties where the text gives them.
  CharFormat FormatOf(const State& s, TextKind kind = kWestern) const {
    if (s.rtl && kind == kWestern) kind = kComplex;
    const Associated* a = kind == kComplex ? &s.complex : kind == kEastAsian ? &s.east_asian : nullptr;
    CharFormat f = FormatOf(s, a && a->font >= 0 ? a->font : s.font);
    if (a) {
      if (a->size > 0) f.size = a->size;
      if (a->bold >= 0) f.bold = a->bold != 0;
      if (a->italic >= 0) f.italic = a->italic != 0;
    }
    return f;
  }

  CharFormat FormatOf(const State& s, int font) const {
    CharFormat f = s.chr;
    if (auto it = fonts_.find(font); it != fonts_.end()) {
      f.font_name = it->second.name;
      f.charset = it->second.charset;
      f.pitch = it->second.pitch;
      f.family = it->second.family;
    }
    f.color = s.color > 0 && static_cast<size_t>(s.color) < colors_.size() ? colors_[static_cast<size_t>(s.color)]
                                                                           : kAutoColor;
    return f;
  }

  // Text goes into runs by its kind, each kind in its own format; blanks and
  // ASCII signs go with the text before them.
  void AppendText(std::u16string_view text) {
    const State& s = Top();
    size_t from = 0;
    TextKind kind = kWestern;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      bool neutral = c < 0x80 && !std::isalnum(static_cast<unsigned char>(c));
      TextKind k = neutral ? kind : KindOf(c);
      if (i > 0 && k != kind) {
        AppendRun(text.substr(from, i - from), FormatOf(s, kind));
        from = i;
      }
      kind = k;
    }
    AppendRun(text.substr(from), FormatOf(s, kind));
  }

  void AppendRun(std::u16string_view text, CharFormat f) {
    if (text.empty()) return;
    const State& s = Top();
    paragraph_.format = s.para;
    if (!paragraph_.runs.empty() && !paragraph_.runs.back().IsEmbedded() && paragraph_.runs.back().format == f) {
      paragraph_.runs.back().text += text;
    } else {
      Run r;
      r.format = std::move(f);
      r.text = text;
      paragraph_.runs.push_back(std::move(r));
    }
  }

  void Special(char16_t c) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (Top().dest == Dest::Text) AppendText(std::u16string_view(&c, 1));
  }

  void EndParagraph() {
    paragraph_.format = Top().para;
    doc_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = Paragraph{};
    if (first_only_) done_ = true;
  }

  // Names are in the document's code page when the font's own has no letters.
  int FontNameCodePage() const {
    return font_entry_.charset_given && font_entry_.charset == 2 ? ansi_cp_ : CodePageOfFont(&font_entry_);
  }

  void EndFontEntry() {
    // A name may mix bytes and \u characters; the bytes are decoded up to
    // each \u, the rest here. Blanks around the name are not part of it.
    font_name_text_ += DecodeBytes(FontNameCodePage(), font_name_);
    size_t first = font_name_text_.find_first_not_of(u' ');
    size_t last = font_name_text_.find_last_not_of(u' ');
    font_entry_.name = first == std::u16string::npos ? std::string()
                                                     : ToUtf8(font_name_text_.substr(first, last - first + 1));
    if (font_index_ >= 0) fonts_[font_index_] = font_entry_;
    font_name_.clear();
    font_name_text_.clear();
    font_entry_ = FontEntry{};
    font_index_ = -1;
  }

  // ---- groups ----

  void CloseGroup() {
    if (stack_.empty()) Fail("a group is closed that was not opened");
    State closed = std::move(stack_.back());
    stack_.pop_back();
    skip_ = 0;
    star_ = false;
    State* outer = stack_.empty() ? nullptr : &stack_.back();
    switch (closed.dest) {
      case Dest::FontTable:
        if (!font_name_.empty() || font_index_ >= 0) {
          if (!outer || outer->dest != Dest::FontTable) EndFontEntry();
        }
        break;
      case Dest::Pn:
        if (outer && outer->dest != Dest::Pn) outer->para.bullet = closed.pn_bullet;
        break;
      case Dest::Pict: {
        if (picts_.empty() || (outer && outer->dest == Dest::Pict)) break;
        PictBuild b = std::move(picts_.back());
        picts_.pop_back();
        b.pict.source = std::string(in_.substr(closed.group_start, pos_ + 1 - closed.group_start));
        auto pict = std::make_shared<const Picture>(std::move(b.pict));
        if (b.for_object) {
          if (!object_result_) object_result_ = pict;
        } else if (outer && outer->dest == Dest::Text) {
          Embed(*outer, std::move(pict), nullptr);
        }
        break;
      }
      case Dest::Object:
        if (outer && outer->dest != Dest::Object && outer->dest != Dest::ObjResult &&
            outer->dest != Dest::ObjClass && object_depth_ == stack_.size()) {
          auto obj = std::make_shared<Object>();
          obj->source = std::string(in_.substr(closed.group_start, pos_ + 1 - closed.group_start));
          obj->class_name = object_class_;
          obj->linked = object_linked_;
          obj->width = object_w_;
          obj->height = object_h_;
          obj->result = object_result_;
          object_depth_ = SIZE_MAX;
          if (outer->dest == Dest::Text) Embed(*outer, nullptr, std::move(obj));
        }
        break;
      default:
        break;
    }
  }

  void Embed(const State& s, std::shared_ptr<const Picture> pict, std::shared_ptr<const Object> obj) {
    Run r;
    r.format = FormatOf(s);
    r.text = std::u16string(1, kObjectChar);
    r.picture = std::move(pict);
    r.object = std::move(obj);
    paragraph_.format = s.para;
    paragraph_.runs.push_back(std::move(r));
  }

  void SetDest(Dest d) {
    Top().dest = d;
    star_ = false;
  }

  // ---- control words ----

  void Word(std::string_view w, bool has, int n) {
    if (stack_.empty()) Fail("a control word stands outside every group");
    State& s = Top();
    bool star = star_;
    star_ = false;

    // \bin takes its bytes whatever the destination.
    if (w == "bin") {
      if (!has || n < 0) Fail("\\bin has no length");
      if (static_cast<size_t>(n) > in_.size() - pos_) Fail("\\bin runs past the end of the text");
      if (s.dest == Dest::Pict && !picts_.empty()) picts_.back().pict.data.append(in_.substr(pos_, static_cast<size_t>(n)));
      pos_ += static_cast<size_t>(n);
      return;
    }
    if (w == "u") {
      if (!has || n < -32768 || n > 65535) Fail("\\u has a bad character number");
      if (skip_ > 0) skip_ = 0;
      if (s.dest == Dest::Text) {
        char16_t unit = static_cast<char16_t>(n < 0 ? n + 65536 : n);
        AppendText(std::u16string_view(&unit, 1));
      } else if (s.dest == Dest::FontTable) {
        font_name_text_ += DecodeBytes(FontNameCodePage(), font_name_);
        font_name_.clear();
        font_name_text_ += static_cast<char16_t>(n < 0 ? n + 65536 : n);
      }
      skip_ = s.uc;
      return;
    }
    skip_ = 0;
    if (s.dest == Dest::Skip) return;
    // The number of fallback bytes after \u counts in every destination.
    if (w == "uc") {
      s.uc = std::clamp(n, 0, 255);
      return;
    }

    // Destinations.
    if (w == "fonttbl") return SetDest(Dest::FontTable);
    if (w == "colortbl") return SetDest(Dest::ColorTable);
    // A picture or an object is written back as the group it was read from,
    // so only a group that starts with it is one.
    if ((w == "pict" || w == "object") && !first_in_group_) return SetDest(Dest::Skip);
    if (w == "pict") {
      if (s.dest == Dest::Text || s.dest == Dest::ObjResult) {
        bool for_object = s.dest == Dest::ObjResult;
        SetDest(Dest::Pict);
        picts_.push_back(PictBuild{});
        picts_.back().for_object = for_object;
      } else {
        SetDest(Dest::Skip);
      }
      return;
    }
    if (w == "object") {
      if (s.dest == Dest::Text && object_depth_ == SIZE_MAX) {
        SetDest(Dest::Object);
        object_depth_ = stack_.size() - 1;
        object_class_.clear();
        object_linked_ = false;
        object_w_ = object_h_ = 0;
        object_result_.reset();
      } else {
        SetDest(Dest::Skip);
      }
      return;
    }
    if (w == "objclass") return SetDest(s.dest == Dest::Object ? Dest::ObjClass : Dest::Skip);
    if (w == "result") return SetDest(s.dest == Dest::Object ? Dest::ObjResult : Dest::Skip);
    if (w == "pn") {
      SetDest(Dest::Pn);
      Top().pn_bullet = false;
      return;
    }
    if (w == "fldinst" || w == "pntext" || w == "listtext" || w == "nonshppict" || w == "stylesheet" ||
        w == "info" || w == "header" || w == "footer" || w == "headerl" || w == "headerr" || w == "headerf" ||
        w == "footerl" || w == "footerr" || w == "footerf" || w == "footnote" || w == "listtable" ||
        w == "listoverridetable" || w == "revtbl" || w == "rsidtbl" || w == "generator" || w == "xmlnstbl" ||
        w == "filetbl" || w == "pgdsctbl" || w == "themedata" || w == "colorschememapping" ||
        w == "latentstyles" || w == "datastore" || w == "objdata" || w == "annotation" || w == "atnid" ||
        w == "atnauthor" || w == "shpinst" || w == "userprops" || w == "bkmkstart" || w == "bkmkend" ||
        w == "template" || w == "docvar" || w == "fldtype" || w == "pnseclvl") {
      return SetDest(Dest::Skip);
    }
    if (w == "field" || w == "fldrslt" || w == "shppict" || w == "shp" || w == "shprslt") return;  // text as is
    if (star) return SetDest(Dest::Skip);

    switch (s.dest) {
      case Dest::FontTable: return FontWord(w, has, n);
      case Dest::ColorTable: return ColorWord(w, n);
      case Dest::Pict: return PictWord(w, has, n);
      case Dest::Object:
        if (w == "objlink" || w == "objautlink") object_linked_ = true;
        else if (w == "objw") object_w_ = n;
        else if (w == "objh") object_h_ = n;
        return;
      case Dest::Pn:
        if (w == "pnlvlblt" || w == "pnlvlbody") s.pn_bullet = true;
        else if (w == "pnlvlcont") s.pn_bullet = false;
        return;
      case Dest::Text:
        break;
      default:
        return;
    }
    if (!HeaderWord(w, has, n) && !CharWord(s, w, has, n) && !ParaWord(s, w, has, n)) SpecialWord(w);
  }

  bool HeaderWord(std::string_view w, bool has, int n) {
    if (w == "ansi") ansi_cp_ = 1252, ansi_doc_ = true;
    else if (w == "mac") ansi_cp_ = 10000, ansi_doc_ = false;
    else if (w == "pc") ansi_cp_ = 437, ansi_doc_ = false;
    else if (w == "pca") ansi_cp_ = 850, ansi_doc_ = false;
    else if (w == "ansicpg") ansi_cp_ = has && n > 0 ? n : 1252;
    else if (w == "deff") {
      deff_ = n;
      if (!stack_.empty()) stack_.front().font = n;
      for (State& st : stack_) if (st.font < 0) st.font = n;
    } else if (w == "uc") Top().uc = std::clamp(n, 0, 255);
    else return false;
    return true;
  }

  bool CharWord(State& s, std::string_view w, bool has, int n) {
    bool on = !has || n != 0;
    CharFormat& c = s.chr;
    Associated* a = s.associating == kComplex ? &s.complex : s.associating == kEastAsian ? &s.east_asian : nullptr;
    if (w == "plain") {
      c = CharFormat{};
      s.font = deff_;
      s.color = 0;
      s.complex = s.east_asian = Associated{};
      s.associating = kWestern;
      s.rtl = false;
    } else if (w == "rtlch") {
      s.rtl = true;
      s.associating = kComplex;
    } else if (w == "ltrch") {
      s.rtl = false;
      s.associating = kWestern;
    } else if (w == "dbch") s.associating = kEastAsian;
    else if (w == "loch" || w == "hich") s.associating = kWestern;
    else if (w == "af" || w == "afs" || w == "ab" || w == "ai") {
      // Given for Western text they are no more than what \f, \fs, \b and
      // \i already say.
      if (!a) return true;
      if (w == "af") a->font = has ? n : deff_;
      else if (w == "afs") a->size = has && n > 0 ? std::min(n, 3276) : 24;
      else if (w == "ab") a->bold = on;
      else a->italic = on;
    } else if (w == "b") c.bold = on;
    else if (w == "i") c.italic = on;
    else if (w == "ulnone") c.underline = false;
    else if (w.substr(0, 2) == "ul" && w != "ulc") c.underline = on;
    else if (w == "strike" || w == "striked") c.strike = on;
    else if (w == "protect") c.protect = on;
    else if (w == "v") c.hidden = on;
    else if (w == "fs") c.size = has && n > 0 ? std::min(n, 3276) : 24;
    else if (w == "f") s.font = has ? n : deff_;
    else if (w == "cf") s.color = n;
    else if (w == "up") c.offset = has ? std::clamp(n, -32767, 32767) : 6;
    else if (w == "dn") c.offset = -(has ? std::clamp(n, -32767, 32767) : 6);
    else if (w == "super") c.script = CharFormat::Super;
    else if (w == "sub") c.script = CharFormat::Sub;
    else if (w == "nosupersub") c.script = CharFormat::Normal;
    else return false;
    return true;
  }

  bool ParaWord(State& s, std::string_view w, bool has, int n) {
    ParaFormat& p = s.para;
    n = std::clamp(n, -kMaxMeasure, kMaxMeasure);
    if (w == "pard") p = ParaFormat{};
    else if (w == "ql") p.alignment = Alignment::Left;
    else if (w == "qc") p.alignment = Alignment::Center;
    else if (w == "qr") p.alignment = Alignment::Right;
    else if (w == "qj") p.alignment = Alignment::Justify;
    else if (w == "li") p.left_indent = n;
    else if (w == "ri") p.right_indent = n;
    else if (w == "fi") p.first_indent = n;
    else if (w == "sb") p.space_before = n;
    else if (w == "sa") p.space_after = n;
    else if (w == "sl") p.line_spacing = n;
    else if (w == "slmult") p.line_multiple = n != 0;
    else if (w == "ls") p.bullet = has && n > 0;
    else if (w == "tqr") s.pending_tab.kind = TabStop::Right;
    else if (w == "tqc") s.pending_tab.kind = TabStop::Center;
    else if (w == "tqdec") s.pending_tab.kind = TabStop::Decimal;
    else if (w == "tldot") s.pending_tab.leader = TabStop::Dots;
    else if (w == "tlhyph") s.pending_tab.leader = TabStop::Hyphens;
    else if (w == "tlul") s.pending_tab.leader = TabStop::Underline;
    else if (w == "tlth") s.pending_tab.leader = TabStop::Thick;
    else if (w == "tleq") s.pending_tab.leader = TabStop::Equals;
    else if (w == "tx" || w == "tb") {
      TabStop t = s.pending_tab;
      if (w == "tb") t.kind = TabStop::Bar;
      t.position = n;
      s.pending_tab = TabStop{};
      if (p.tabs.size() < 64) p.tabs.push_back(t);
    } else return false;
    (void)has;
    return true;
  }

  void SpecialWord(std::string_view w) {
    static const std::unordered_map<std::string_view, char16_t> kSpecials = {
        {"tab", u'\t'},         {"line", kLineBreak},    {"emdash", u'\u2014'},   {"endash", u'\u2013'},
        {"bullet", u'\u2022'},  {"lquote", u'\u2018'},   {"rquote", u'\u2019'},   {"ldblquote", u'\u201C'},
        {"rdblquote", u'\u201D'}, {"enspace", u'\u2002'}, {"emspace", u'\u2003'}, {"qmspace", u'\u2005'},
        {"cell", u'\t'},
    };
    if (w == "par" || w == "page" || w == "sect" || w == "row") {
      EndParagraph();
      return;
    }
    auto it = kSpecials.find(w);
    if (it != kSpecials.end()) Special(it->second);
  }

  void FontWord(std::string_view w, bool has, int n) {
    if (w == "f") {
      if (font_index_ >= 0 || !font_name_.empty()) EndFontEntry();
      font_index_ = has ? n : 0;
    } else if (w == "fcharset") {
      font_entry_.charset = n;
      font_entry_.charset_given = true;
    }
    else if (w == "fprq") font_entry_.pitch = n;
    else if (w == "fnil") font_entry_.family = FontFamily::Nil;
    else if (w == "froman") font_entry_.family = FontFamily::Roman;
    else if (w == "fswiss") font_entry_.family = FontFamily::Swiss;
    else if (w == "fmodern") font_entry_.family = FontFamily::Modern;
    else if (w == "fscript") font_entry_.family = FontFamily::Script;
    else if (w == "fdecor") font_entry_.family = FontFamily::Decor;
    else if (w == "ftech") font_entry_.family = FontFamily::Tech;
    else if (w == "fbidi") font_entry_.family = FontFamily::Bidi;
  }

  void ColorWord(std::string_view w, int n) {
    int v = std::clamp(n, 0, 255);
    if (w == "red") color_ = (color_ & 0xFFFF00) | v;
    else if (w == "green") color_ = (color_ & 0xFF00FF) | (v << 8);
    else if (w == "blue") color_ = (color_ & 0x00FFFF) | (v << 16);
    else return;
    color_set_ = true;
  }

  void PictWord(std::string_view w, bool has, int n) {
    if (picts_.empty()) return;
    Picture& p = picts_.back().pict;
    if (w == "pngblip") p.kind = Picture::Png;
    else if (w == "jpegblip") p.kind = Picture::Jpeg;
    else if (w == "dibitmap") { p.kind = Picture::Dib; p.metafile_mode = n; }
    else if (w == "wbitmap") { p.kind = Picture::Wbitmap; p.metafile_mode = n; }
    else if (w == "wmetafile") { p.kind = Picture::Wmf; p.metafile_mode = has ? n : 1; }
    else if (w == "emfblip") p.kind = Picture::Emf;
    else if (w == "macpict" || w == "pmmetafile") p.kind = Picture::Other;
    else if (w == "picw") p.width = n;
    else if (w == "pich") p.height = n;
    else if (w == "picwgoal") p.goal_width = n;
    else if (w == "pichgoal") p.goal_height = n;
    else if (w == "picscalex") p.scale_x = n;
    else if (w == "picscaley") p.scale_y = n;
  }

  Document Finish() {
    Flush();
    bool has_content = !paragraph_.runs.empty();
    if (has_content) doc_.paragraphs.push_back(std::move(paragraph_));
    doc_.Normalize();
    return std::move(doc_);
  }

  std::string_view in_;
  bool first_only_;
  size_t pos_ = 0;
  bool done_ = false;
  std::vector<State> stack_;
  bool star_ = false;
  bool fresh_ = false;           // nothing read yet in the current group
  bool first_in_group_ = false;  // the control word being handled opened its group
  int skip_ = 0;
  int ansi_cp_ = 1252;
  bool ansi_doc_ = true;  // not \mac, \pc or \pca
  int deff_ = -1;

  std::string pending_;
  int pending_cp_ = 1252;

  std::unordered_map<int, FontEntry> fonts_;
  FontEntry font_entry_;
  int font_index_ = -1;
  std::string font_name_;          // bytes of the name not yet decoded
  std::u16string font_name_text_;  // the name up to them

  std::vector<std::int32_t> colors_;
  std::int32_t color_ = 0;
  bool color_set_ = false;

  std::vector<PictBuild> picts_;
  size_t object_depth_ = SIZE_MAX;
  std::string object_class_;
  bool object_linked_ = false;
  int object_w_ = 0, object_h_ = 0;
  std::shared_ptr<const Picture> object_result_;

  Document doc_;
  Paragraph paragraph_;
};

}  // namespace

bool LooksLikeRtf(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return bytes.substr(i, 5) == "{\\rtf";
}

Document ReadRtf(std::string_view rtf) { return Reader(rtf, false).Read(); }

bool TryReadRtf(std::string_view rtf, Document& doc, std::string* error) {
  try {
    doc = ReadRtf(rtf);
    return true;
  } catch (const ERtfError& e) {
    if (error) *error = e.Message();
    return false;
  }
}

std::string RtfToText(std::string_view rtf) { return PlainTextAnsi(ReadRtf(rtf)); }

std::string RtfFirstParagraph(std::string_view rtf) {
  Document doc = Reader(rtf, true).Read();
  if (doc.paragraphs.size() > 1) doc.paragraphs.resize(1);
  return PlainTextAnsi(doc);
}

}  // namespace rtf
