// The rich-edit control: formatted text in paragraphs, with the selection,
// formats, streams, search, undo, clipboard, notifications and page rendering
// that the rich-text editor, the grid's rich-text cells and the planner's
// wording and label cells build on.
//
// Positions count characters as the editor shows them: a paragraph end is
// one character, and so is an embedded picture or object. Text crosses this
// interface in Windows-1252 with paragraph ends as CR LF (Text, SelText,
// Lines, plain-text streams); RTF streams are bytes for the RTF codec.
// Measures of paragraph formats are twips. Positions past the end are
// clamped.
//
// The document lives with the control, not its window: it survives the
// window's re-creation and works before any window exists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"  // TAlignment
#include "gui/stdctrls.h"
#include "platform/rtf/document.h"

enum : Integer { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4 };

class TCustomRichEdit;
class TRichEditBackend;

enum TAttributeType { atSelected, atDefaultText };

// Character formats: what CHARFORMAT carries. `mask` says which members a
// set applies, and, read back over a selection, which are the same all
// along it.
enum : Cardinal {
  CFM_BOLD = 0x00000001, CFM_ITALIC = 0x00000002, CFM_UNDERLINE = 0x00000004, CFM_STRIKEOUT = 0x00000008,
  CFM_PROTECTED = 0x00000010, CFM_SIZE = 0x80000000, CFM_COLOR = 0x40000000, CFM_FACE = 0x20000000,
  CFM_OFFSET = 0x10000000, CFM_CHARSET = 0x08000000,
  CFE_BOLD = 0x0001, CFE_ITALIC = 0x0002, CFE_UNDERLINE = 0x0004, CFE_STRIKEOUT = 0x0008,
  CFE_PROTECTED = 0x0010, CFE_AUTOCOLOR = 0x40000000
};
struct TCharFormat {
  Cardinal mask = 0;
  Cardinal effects = 0;     // CFE_ bits
  Integer height = 0;       // twips
  Integer offset = 0;       // twips raised
  TColor color = clBlack;
  TFontCharset charset = ANSI_CHARSET;
  Byte pitch_and_family = 0;  // low bits: pitch (0 default, 1 fixed, 2 variable); high nibble: family
  std::string face;
};

// Paragraph formats: what PARAFORMAT2 carries, in twips.
enum : Cardinal {
  PFM_STARTINDENT = 0x00000001, PFM_RIGHTINDENT = 0x00000002, PFM_OFFSET = 0x00000004, PFM_ALIGNMENT = 0x00000008,
  PFM_TABSTOPS = 0x00000010, PFM_NUMBERING = 0x00000020, PFM_OFFSETINDENT = 0x80000000,
  PFM_SPACEBEFORE = 0x00000040, PFM_SPACEAFTER = 0x00000080, PFM_LINESPACING = 0x00000100
};
enum : Word { PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4 };
enum : Word { PFN_BULLET = 1 };
constexpr int MAX_TAB_STOPS = 32;
struct TParaFormat {
  Cardinal mask = 0;
  Word numbering = 0;       // 0 none, PFN_BULLET
  Integer start_indent = 0; // first line from the left edge
  Integer right_indent = 0;
  Integer offset = 0;       // other lines relative to the first
  Word alignment = PFA_LEFT;
  std::vector<Integer> tabs;  // at most MAX_TAB_STOPS, ascending
  Integer space_before = 0;
  Integer space_after = 0;
  Integer line_spacing = 0;
  Byte line_spacing_rule = 0;  // 0 single, 1 one and a half, 2 double, 3 at least, 4 exactly, 5 multiple (20ths)
};

// The selection's or the default character format as properties.
class TTextAttributes : public TPersistent {
  VELMORA_CLASS(TTextAttributes, TPersistent)
 public:
  TTextAttributes(TCustomRichEdit* owner, TAttributeType type) : owner_(owner), type_(type) {}
  std::string Name() const;
  void SetName(const std::string& v);
  Integer Size() const;  // points
  void SetSize(Integer v);
  Integer Height() const;  // pixels of the screen
  void SetHeight(Integer v);
  TFontStyles Style() const;
  void SetStyle(TFontStyles v);
  TColor Color() const;  // clWindowText when automatic
  void SetColor(TColor v);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch v);
  TFontCharset Charset() const;
  void SetCharset(TFontCharset v);
  bool Protected() const;
  void SetProtected(bool v);
  // A font's name, size, style, colour, pitch and charset, or another
  // attributes object's.
  void AssignFont(const TFont& font);
  void Assign(TPersistent* source) override;
  // Which members are the same over the whole selection (CFM_ bits).
  Cardinal ConsistentAttributes() const;

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  TCharFormat Get() const;
  void Set(const TCharFormat& f);
  TCustomRichEdit* owner_;
  TAttributeType type_;
};

enum TNumberingStyle { nsNone, nsBullet };

// The paragraph format where the selection is, as properties (twips).
class TParaAttributes : public TPersistent {
  VELMORA_CLASS(TParaAttributes, TPersistent)
 public:
  explicit TParaAttributes(TCustomRichEdit* owner) : owner_(owner) {}
  TAlignment Alignment() const;
  void SetAlignment(TAlignment v);
  Integer FirstIndent() const;  // the start indent
  void SetFirstIndent(Integer v);
  Integer LeftIndent() const;   // the offset of the other lines
  void SetLeftIndent(Integer v);
  Integer RightIndent() const;
  void SetRightIndent(Integer v);
  TNumberingStyle Numbering() const;
  void SetNumbering(TNumberingStyle v);
  int TabCount() const;
  Integer Tab(int index) const;
  void SetTab(int index, Integer v);
  void SetTabCount(int count);

 private:
  TCustomRichEdit* owner_;
};

enum TStreamFormat { sfText, sfRtf };
enum TSearchType { stWholeWord, stMatchCase };
using TSearchTypes = TEnumSet<TSearchType>;

// Event-mask bits: which notifications the control sends.
enum : Cardinal {
  ENM_CHANGE = 0x00000001, ENM_SELCHANGE = 0x00080000, ENM_PROTECTED = 0x00200000,
  ENM_REQUESTRESIZE = 0x00040000, ENM_LINK = 0x04000000
};

using TRichEditProtectChangeEvent =
    TEvent<void(TObject* Sender, Integer StartPos, Integer EndPos, bool& AllowChange)>;
using TRichEditResizeEvent = TEvent<void(TObject* Sender, TRect Rect)>;
// A mouse message (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE ...) on a
// detected link, with the link's character range.
using TRichEditLinkEvent = TEvent<void(TObject* Sender, Cardinal Msg, Integer StartPos, Integer EndPos)>;
// The control goes while the clipboard holds what it copied: false in
// SaveClipboard empties the clipboard.
using TRichEditSaveClipboard =
    TEvent<void(TObject* Sender, Integer NumObjects, Integer NumChars, bool& SaveClipboard)>;

// The character set of a font: the symbol set for the symbol fonts, else ANSI.
TFontCharset GetCharSetOfFontName(const std::string& name);

// The paragraphs of a rich edit as a string list.
class TRichEditStrings : public TStrings {
  VELMORA_CLASS(TRichEditStrings, TStrings)
 public:
  explicit TRichEditStrings(TCustomRichEdit* owner) : owner_(owner) {}
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  // RTF when the bytes are RTF and the control is not in plain-text mode,
  // else text; RTF that does not read is shown as text.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  TCustomRichEdit* owner_;
};

class TCustomRichEdit : public TWinControl {
  VELMORA_CLASS(TCustomRichEdit, TWinControl)
 public:
  explicit TCustomRichEdit(TComponent* AOwner = nullptr);
  ~TCustomRichEdit() override;

  // ---- text and selection ----
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  Integer GetTextLen() const;
  Integer SelStart() const;
  void SetSelStart(Integer v);
  Integer SelLength() const;
  void SetSelLength(Integer v);
  std::string SelText() const;
  void SetSelText(const std::string& s);
  // The selection from `start` to `end` (the caret at `end`); -1 as the end
  // means the end of the text, a start of -1 removes the selection.
  void SetSel(Integer start, Integer end);
  void GetSel(Integer& start, Integer& end) const;
  void ReplaceSel(const std::string& s, bool can_undo = true);
  void SelectAll();
  void Clear();
  void ClearSelection();
  // The text between two positions (EM_GETTEXTRANGE).
  std::string GetTextRange(Integer start, Integer end) const;

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v);
  Integer MaxLength() const { return max_length_; }
  void SetMaxLength(Integer v) { max_length_ = v; }
  bool Modified() const;
  void SetModified(bool v);
  bool PlainText() const { return plain_text_; }
  void SetPlainText(bool v) { plain_text_ = v; }
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool v);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle v);
  bool HideScrollBars() const { return hide_scroll_bars_; }
  void SetHideScrollBars(bool v);
  bool WantTabs() const { return want_tabs_; }
  void SetWantTabs(bool v) { want_tabs_ = v; }
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool v) { want_returns_ = v; }

  // ---- undo ----
  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;

  // ---- lines: the paragraphs ----
  // The control's lines; a descendant may put a list of its own in front.
  virtual TStrings* Lines();
  Integer LineCount() const;
  // The position where a line starts (-1: the caret's line), or -1.
  Integer LineIndex(Integer line) const;
  // The length of the line holding a position (-1: the caret's line).
  Integer LineLength(Integer pos) const;
  Integer LineFromChar(Integer pos) const;

  // ---- formats ----
  TTextAttributes* SelAttributes() { return &sel_attributes_; }
  TTextAttributes* DefAttributes() { return &def_attributes_; }
  TParaAttributes* Paragraph() { return &paragraph_; }
  // The format of the selection (or, when empty, of what typing inserts), or
  // the default format; a set applies the members in `mask`.
  TCharFormat GetCharFormat(bool selection) const;
  void SetCharFormat(const TCharFormat& f, bool selection);
  // The format of the paragraph the selection starts in; a set applies the
  // members in `mask` to every paragraph the selection touches.
  TParaFormat GetParaFormat() const;
  void SetParaFormat(const TParaFormat& f);

  // ---- streams ----
  // The whole text, or the selection, as RTF or plain text.
  std::string StreamOut(TStreamFormat format, bool selection = false) const;
  // Replaces the whole text, or the selection (the caret then goes after
  // what came in). Raises ERtfError for RTF that does not read, leaving the
  // text as it was.
  void StreamIn(const std::string& bytes, TStreamFormat format, bool selection = false);
  // The document model of the whole text.
  rtf::Document Document() const;
  void SetDocument(const rtf::Document& doc);

  // ---- search ----
  // The position of `what` in [start, start + length) (length -1: to the
  // end), or -1.
  Integer FindText(const std::string& what, Integer start, Integer length, TSearchTypes options) const;

  // ---- clipboard ----
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  bool CanPaste() const;

  // ---- links, protection and notifications ----
  Cardinal EventMask() const { return event_mask_; }
  void SetEventMask(Cardinal mask) { event_mask_ = mask; }
  bool AutoURLDetect() const { return auto_url_detect_; }
  void SetAutoURLDetect(bool v);
  // The detected link around a position: true with its range.
  bool LinkAt(Integer pos, Integer& start, Integer& end) const;
  // The object or picture at a position, or null.
  const rtf::Object* ObjectAt(Integer pos) const;
  const rtf::Picture* PictureAt(Integer pos) const;
  // Puts a picture at the selection (one character) and selects it.
  void InsertPicture(const rtf::Picture& picture);

  TNotifyEvent OnChange;
  TNotifyEvent OnSelectionChange;
  TRichEditProtectChangeEvent OnProtectChange;
  TRichEditResizeEvent OnResizeRequest;
  TRichEditLinkEvent OnLink;
  TRichEditSaveClipboard OnSaveClipboard;

  // ---- layout and rendering ----
  // The rectangle the text is laid out in, in client pixels (an empty one:
  // the client area less the inner margin).
  TRect FormatRect() const;
  void SetFormatRect(const TRect& r);
  // Lines wrap at this width in twips instead of the window's (0: the window).
  Integer WrapWidth() const { return wrap_width_; }
  void SetWrapWidth(Integer twips);
  // Page rectangle of Print in printer pixels (empty: the printable page).
  TRect PageRect() const { return page_rect_; }
  void SetPageRect(const TRect& r) { page_rect_ = r; }
  // Lays out characters from `first` (to `last`, -1: the end) in `rect`
  // (twips on `canvas`'s device) and, when `draw`, draws them there. Returns
  // the first character that did not fit, or the end: measuring and drawing
  // a page at a time, as printing does.
  Integer FormatRange(TCanvas& canvas, const TRect& rect, Integer first, Integer last, bool draw);
  // Draws the whole text into a rectangle of a canvas in its pixels (a grid
  // cell, a preview), clipped to it.
  void PaintTo(TCanvas& canvas, const TRect& rect);
  // Prints the text on the printer, page by page.
  virtual void Print(const std::string& caption);
  // What a drag over the text may do: Effect comes in as the effects the
  // source allows (DROPEFFECT_COPY, _MOVE, _LINK together) and leaves as the
  // ones the text takes. A drop onto the text, from it or from elsewhere,
  // asks with Drag false. By default all are kept and the desktop's choice
  // among them holds.
  virtual void GetDragDropEffect(bool Drag, TShiftState KeyState, Integer& Effect);

  // Backend.
  TRichEditBackend& Backend() const { return *backend_; }
  void NotifyChange();
  void NotifySelectionChange();
  bool AllowProtectedChange(Integer start, Integer end);

 protected:
  // The text changed (ENM_CHANGE on): fires OnChange.
  virtual void Change();
  void CreateWnd() override;
  void DestroyWnd() override;
  void WMGetDlgCode(TMessage& Message) override;
  void Resize() override;
  void CMFontChanged(TMessage& Message) override;

 private:
  std::unique_ptr<TRichEditBackend> backend_;
  TRichEditStrings lines_{this};
  TTextAttributes sel_attributes_{this, atSelected};
  TTextAttributes def_attributes_{this, atDefaultText};
  TParaAttributes paragraph_{this};
  bool read_only_ = false;
  Integer max_length_ = 0;
  bool plain_text_ = false;
  bool hide_selection_ = true;
  bool word_wrap_ = true;
  TScrollStyle scroll_bars_ = ssBoth;
  bool hide_scroll_bars_ = true;
  bool want_tabs_ = false;
  bool want_returns_ = true;
  Cardinal event_mask_ = ENM_CHANGE | ENM_SELCHANGE | ENM_PROTECTED | ENM_REQUESTRESIZE;
  bool auto_url_detect_ = false;
  TRect format_rect_;
  Integer wrap_width_ = 0;
  TRect page_rect_;
};

class TRichEdit : public TCustomRichEdit {
  VELMORA_CLASS(TRichEdit, TCustomRichEdit)
 public:
  using TCustomRichEdit::TCustomRichEdit;
};
