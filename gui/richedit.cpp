// The rich edit's members that need no toolkit: the attribute objects, the
// line list's streams, notifications and printing. The document work is in
// backend_richedit.cpp.
#include "gui/richedit.h"

#include <algorithm>

#include "gui/liveness.h"
#include "gui/printers.h"
#include "platform/rtf/reader.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

// The comparison ignores case, but the whole name has to match: "wingdings" is a symbol font,
// while "Wingdings 4" falls through to ANSI_CHARSET.
TFontCharset GetCharSetOfFontName(const std::string& name) {
  for (const char* symbol : {"Symbol", "Wingdings", "Wingdings 2", "Wingdings 3", "Webdings", "Marlett", "MT Extra"})
    if (SameText(name, symbol)) return SYMBOL_CHARSET;
  return ANSI_CHARSET;
}

// ---- TTextAttributes -------------------------------------------------------------------------------

TCharFormat TTextAttributes::Get() const { return owner_->GetCharFormat(type_ == atSelected); }
// Get and Set are the only way to the owner's formats here; type_ picks the selection or the
// default format. Setters put just the members they change in the mask, since the owner applies
// what the mask names and leaves the rest alone.
void TTextAttributes::Set(const TCharFormat& f) { owner_->SetCharFormat(f, type_ == atSelected); }

std::string TTextAttributes::Name() const { return Get().face; }
void TTextAttributes::SetName(const std::string& v) {
  TCharFormat f = Get();
  f.mask = CFM_FACE;
  f.face = v;
  Set(f);
}

Integer TTextAttributes::Size() const { return (Get().height + 10) / 20; }
void TTextAttributes::SetSize(Integer v) {
  TCharFormat f;
  f.mask = CFM_SIZE;
  f.height = v * 20;
  Set(f);
}

// Converts points to pixels at a fixed 96 per inch, rounding to nearest: 10 points give (960 + 36)
// / 72 = 13. SetHeight reverses it, (13 * 72 + 48) / 96 = 10, and drops the sign, so -13 and 13
// set the same size.
Integer TTextAttributes::Height() const { return (Size() * 96 + 36) / 72; }
void TTextAttributes::SetHeight(Integer v) { SetSize((std::abs(v) * 72 + 48) / 96); }

TFontStyles TTextAttributes::Style() const {
  TCharFormat f = Get();
  TFontStyles s;
  if (f.effects & CFE_BOLD) s.Include(fsBold);
  if (f.effects & CFE_ITALIC) s.Include(fsItalic);
  if (f.effects & CFE_UNDERLINE) s.Include(fsUnderline);
  if (f.effects & CFE_STRIKEOUT) s.Include(fsStrikeOut);
  return s;
}

void TTextAttributes::SetStyle(TFontStyles v) {
  TCharFormat f;
  // All four bits are in the mask even when v lacks a style; that is what switches the missing
  // styles off. Protection and automatic colour stay as they were.
  f.mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  if (v.Contains(fsBold)) f.effects |= CFE_BOLD;
  if (v.Contains(fsItalic)) f.effects |= CFE_ITALIC;
  if (v.Contains(fsUnderline)) f.effects |= CFE_UNDERLINE;
  if (v.Contains(fsStrikeOut)) f.effects |= CFE_STRIKEOUT;
  Set(f);
}

TColor TTextAttributes::Color() const {
  TCharFormat f = Get();
  return (f.effects & CFE_AUTOCOLOR) ? clWindowText : f.color;
}

void TTextAttributes::SetColor(TColor v) {
  TCharFormat f;
  f.mask = CFM_COLOR;
  f.color = v;
  // clWindowText stands for the automatic colour in both directions. For another colour, effects
  // stays 0 under CFM_COLOR, which takes the automatic flag off again.
  if (v == clWindowText) f.effects = CFE_AUTOCOLOR;
  Set(f);
}

TFontPitch TTextAttributes::Pitch() const {
  switch (Get().pitch_and_family & 0x0F) {
    case 1: return fpFixed;
    case 2: return fpVariable;
    default: return fpDefault;
  }
}

void TTextAttributes::SetPitch(TFontPitch v) {
  // No CFM_ bit stands for the pitch, so it is sent under CFM_FACE. The format must start from
  // Get() for that reason: a fresh one would send an empty face name along. The family in the high
  // nibble is kept.
  TCharFormat f = Get();
  f.mask = CFM_FACE;
  f.pitch_and_family = static_cast<Byte>((f.pitch_and_family & 0xF0) | (v == fpFixed ? 1 : v == fpVariable ? 2 : 0));
  Set(f);
}

TFontCharset TTextAttributes::Charset() const { return Get().charset; }
void TTextAttributes::SetCharset(TFontCharset v) {
  TCharFormat f;
  f.mask = CFM_CHARSET;
  f.charset = v;
  Set(f);
}

bool TTextAttributes::Protected() const { return (Get().effects & CFE_PROTECTED) != 0; }
void TTextAttributes::SetProtected(bool v) {
  TCharFormat f;
  f.mask = CFM_PROTECTED;
  f.effects = v ? Cardinal{CFE_PROTECTED} : 0;
  Set(f);
}

Cardinal TTextAttributes::ConsistentAttributes() const { return Get().mask; }

void TTextAttributes::AssignFont(const TFont& font) {
  TCharFormat f;
  f.mask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET;
  f.face = font.Name();
  f.height = font.Size() * 20;
  f.color = font.Color();
  if (font.Color() == clWindowText) f.effects |= CFE_AUTOCOLOR;
  TFontStyles s = font.Style();
  if (s.Contains(fsBold)) f.effects |= CFE_BOLD;
  if (s.Contains(fsItalic)) f.effects |= CFE_ITALIC;
  if (s.Contains(fsUnderline)) f.effects |= CFE_UNDERLINE;
  if (s.Contains(fsStrikeOut)) f.effects |= CFE_STRIKEOUT;
  // DEFAULT_CHARSET names no particular character set, so the text is given ANSI_CHARSET in its
  // place.
  f.charset = font.Charset() == DEFAULT_CHARSET ? ANSI_CHARSET : font.Charset();
  f.pitch_and_family = font.Pitch() == fpFixed ? 1 : font.Pitch() == fpVariable ? 2 : 0;
  Set(f);
}

void TTextAttributes::Assign(TPersistent* source) {
  if (auto* font = dynamic_cast<TFont*>(source)) {
    AssignFont(*font);
    return;
  }
  if (auto* other = dynamic_cast<TTextAttributes*>(source)) {
    TCharFormat f = other->Get();
    // The mask read from a selection marks only the members that are uniform along it. Replacing
    // it makes the listed members apply even where the source was mixed. CFM_OFFSET is left out,
    // so raised or lowered text is not carried over.
    f.mask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET |
             CFM_PROTECTED;
    Set(f);
    return;
  }
  TPersistent::Assign(source);
}

// The reverse of AssignFont, with the same rounding to whole points as Size(). Style() and Pitch()
// each read the owner's format again, so the format must not change while the font is being
// filled.
void TTextAttributes::AssignTo(TPersistent* dest) {
  if (auto* font = dynamic_cast<TFont*>(dest)) {
    TCharFormat f = Get();
    font->SetName(f.face);
    font->SetSize((f.height + 10) / 20);
    font->SetColor((f.effects & CFE_AUTOCOLOR) ? clWindowText : f.color);
    font->SetStyle(Style());
    font->SetCharset(f.charset);
    font->SetPitch(Pitch());
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TParaAttributes -------------------------------------------------------------------------------

TAlignment TParaAttributes::Alignment() const {
  // PFA_JUSTIFY has no case of its own and reads as taLeftJustify, so writing back the value read
  // turns a justified paragraph into a left-aligned one.
  switch (owner_->GetParaFormat().alignment) {
    case PFA_RIGHT: return taRightJustify;
    case PFA_CENTER: return taCenter;
    default: return taLeftJustify;
  }
}

void TParaAttributes::SetAlignment(TAlignment v) {
  TParaFormat f;
  f.mask = PFM_ALIGNMENT;
  f.alignment = v == taRightJustify ? PFA_RIGHT : v == taCenter ? PFA_CENTER : PFA_LEFT;
  owner_->SetParaFormat(f);
}

Integer TParaAttributes::FirstIndent() const { return owner_->GetParaFormat().start_indent; }
void TParaAttributes::SetFirstIndent(Integer v) {
  TParaFormat f;
  f.mask = PFM_STARTINDENT;
  f.start_indent = v;
  owner_->SetParaFormat(f);
}

// The offset counts from the first line, not from the edge: with FirstIndent 720 and LeftIndent
// 360, the other lines start at 1080 twips. Moving the first indent therefore moves the whole
// paragraph.
Integer TParaAttributes::LeftIndent() const { return owner_->GetParaFormat().offset; }
void TParaAttributes::SetLeftIndent(Integer v) {
  TParaFormat f;
  f.mask = PFM_OFFSET;
  f.offset = v;
  owner_->SetParaFormat(f);
}

Integer TParaAttributes::RightIndent() const { return owner_->GetParaFormat().right_indent; }
void TParaAttributes::SetRightIndent(Integer v) {
  TParaFormat f;
  f.mask = PFM_RIGHTINDENT;
  f.right_indent = v;
  owner_->SetParaFormat(f);
}

TNumberingStyle TParaAttributes::Numbering() const {
  return owner_->GetParaFormat().numbering == PFN_BULLET ? nsBullet : nsNone;
}

void TParaAttributes::SetNumbering(TNumberingStyle v) {
  TParaFormat f;
  f.mask = PFM_NUMBERING;
  f.numbering = v == nsBullet ? PFN_BULLET : 0;
  owner_->SetParaFormat(f);
}

int TParaAttributes::TabCount() const { return static_cast<int>(owner_->GetParaFormat().tabs.size()); }

Integer TParaAttributes::Tab(int index) const {
  TParaFormat f = owner_->GetParaFormat();
  return index >= 0 && index < static_cast<int>(f.tabs.size()) ? f.tabs[static_cast<size_t>(index)] : 0;
}

void TParaAttributes::SetTab(int index, Integer v) {
  TParaFormat f = owner_->GetParaFormat();
  if (index < 0 || index >= MAX_TAB_STOPS) return;
  // The whole list is sent under PFM_TABSTOPS, so it is read, changed and written back. An index
  // past the end fills the gap with zeros: with two stops, setting index 4 makes five entries, 2
  // and 3 being 0. Indexes outside 0 to 31 are ignored.
  if (index >= static_cast<int>(f.tabs.size())) f.tabs.resize(static_cast<size_t>(index) + 1, 0);
  f.tabs[static_cast<size_t>(index)] = v;
  f.mask = PFM_TABSTOPS;
  owner_->SetParaFormat(f);
}

void TParaAttributes::SetTabCount(int count) {
  TParaFormat f = owner_->GetParaFormat();
  // Shrinking drops stops from the end and growing appends zeros; a count outside 0 to
  // MAX_TAB_STOPS is clamped, not refused.
  f.tabs.resize(static_cast<size_t>(std::clamp(count, 0, MAX_TAB_STOPS)), 0);
  f.mask = PFM_TABSTOPS;
  owner_->SetParaFormat(f);
}

// ---- TRichEditStrings: streams --------------------------------------------------------------------

void TRichEditStrings::LoadFromStream(TStream& stream) {
  // Reads from the stream's current position to its end, so a caller can place the text after data
  // of its own. In plain-text mode, RTF source is loaded as literal text.
  std::string bytes = stream.ReadString(stream.Size() - stream.Position());
  if (!owner_->PlainText() && rtf::LooksLikeRtf(bytes)) {
    try {
      owner_->StreamIn(bytes, sfRtf);
      return;
    } catch (const ERtfError&) {
      // Damaged rich text is shown as the bytes it is.
    }
  }
  // Also reached after a failed RTF read. That works because StreamIn leaves the old text in place
  // when it raises ERtfError; other exceptions go on to the caller.
  owner_->StreamIn(TextFileBytesToAnsi(bytes), sfText);
}

void TRichEditStrings::SaveToStream(TStream& stream) const {
  stream.WriteString(owner_->StreamOut(owner_->PlainText() ? sfText : sfRtf));
}

void TRichEditStrings::LoadFromFile(const std::string& path) {
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TRichEditStrings::SaveToFile(const std::string& path) const {
  TFileStream f(path, fmCreate);
  SaveToStream(f);
}

// ---- TCustomRichEdit: the toolkit-free members ------------------------------------------------------

TStrings* TCustomRichEdit::Lines() { return &lines_; }

void TCustomRichEdit::NotifyChange() {
  if (event_mask_ & ENM_CHANGE) Change();
}

void TCustomRichEdit::Change() {
  OnChange(this);
}

void TCustomRichEdit::NotifySelectionChange() {
  if ((event_mask_ & ENM_SELCHANGE) && OnSelectionChange) OnSelectionChange(this);
}

bool TCustomRichEdit::AllowProtectedChange(Integer start, Integer end) {
  // Refusal is the default: with ENM_PROTECTED off or no handler set, protected text stays
  // unchangeable, and a handler has to set allow to true to let the change through.
  bool allow = false;
  if ((event_mask_ & ENM_PROTECTED) && OnProtectChange)
    OnProtectChange(this, start, end, allow);
  return allow;
}

void TCustomRichEdit::WMGetDlgCode(TMessage& m) {
  // The result is assigned afresh, so the two options only ever add keys: want_tabs_ claims Tab
  // from dialog navigation, and want_returns_ uses DLGC_WANTALLKEYS to claim Enter.
  m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  if (want_tabs_) m.Result |= DLGC_WANTTAB;
  if (want_returns_) m.Result |= DLGC_WANTALLKEYS;
}

void TCustomRichEdit::CMFontChanged(TMessage& m) {
  TWinControl::CMFontChanged(m);
  // The control's font drives the default character format, so each font change overwrites face,
  // size, colour, styles and charset set earlier through DefAttributes().
  def_attributes_.AssignFont(*Font());
}

TRect TCustomRichEdit::FormatRect() const {
  // A rectangle without positive width and height counts as unset. The fallback takes one pixel
  // off each side: a 200 by 100 client area gives (1, 1, 199, 99).
  if (format_rect_.Right > format_rect_.Left && format_rect_.Bottom > format_rect_.Top) return format_rect_;
  TRect r = GetClientRect();
  InflateRect(r, -1, -1);
  return r;
}

void TCustomRichEdit::GetDragDropEffect(bool, TShiftState, Integer&) {}

void TCustomRichEdit::Print(const std::string& caption) {
  TPrinter* printer = Printer();
  printer->SetTitle(caption);
  TRect page = page_rect_;
  if (page.Right <= page.Left || page.Bottom <= page.Top) page = Rect(0, 0, printer->PageWidth(), printer->PageHeight());
  Integer ppx = printer->DeviceCaps(LOGPIXELSX), ppy = printer->DeviceCaps(LOGPIXELSY);
  // FormatRange measures in twips, 1440 to the inch, with each axis using its own resolution: 4800
  // pixels at 600 per inch become 11520 twips.
  TRect twips = Rect(page.Left * 1440 / ppx, page.Top * 1440 / ppy, page.Right * 1440 / ppx, page.Bottom * 1440 / ppy);
  printer->BeginDoc();
  try {
    Integer end = GetTextLen();
    Integer pos = 0;
    // Each pass prints one page and continues at the first character that did not fit: with 5000
    // characters and a return of 3000, page two starts at 3000. The test comes last, so empty text
    // still gets one pass.
    do {
      if (pos > 0) printer->NewPage();
      Integer next = FormatRange(*printer->Canvas(), twips, pos, -1, true);
      if (next <= pos) break;  // nothing fits: stop rather than print empty pages for ever
      pos = next;
    } while (pos < end);
  } catch (...) {
    // Drops the started job before the exception goes on, so EndDoc is reached only when the loop
    // ends normally. BeginDoc stands outside the try, so its own failure does not lead to Abort.
    printer->Abort();
    throw;
  }
  printer->EndDoc();
}
