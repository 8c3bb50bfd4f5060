// Edits and memos. The text, the selection and the undo step live here; the
// Qt widget (a line edit, or a plain-text edit for several lines) only shows
// them and the caret, and never takes a key or a click itself: those come
// through the control's protocol and are applied by ApplyEditKey/UserInsert.
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "gui/backend.h"
#include "gui/clipbrd.h"
#include "gui/qtbridge.h"
#include "gui/stdctrls.h"
#include "gui/windraw.h"
#include "platform/rtl/strings.h"

namespace {

// The property by which the event bridge finds the control of a widget; the
// viewport of a multi-line edit carries it too so that its clicks arrive.
const char* const kControlProperty = "velmora_control";

// The sunken two-pixel frame of an edit, in the system colours (the style's
// own frame is lighter and rings the focused edit).
void PaintSunkenFrame(QWidget* w) {
  // Qt allows painting on a widget only while it handles a paint event, so both callers run this
  // from inside one, after the widget's own painting, which would otherwise cover the frame.
  QPainter painter(w);
  TCanvas c;
  c.AttachPainter(&painter);
  TRect r = Rect(0, 0, w->width(), w->height());
  DrawEdge(&c, r, EDGE_SUNKEN, BF_RECT);
}

// The one-line widget. The control gets the first chance to paint the contents, QLineEdit paints
// them otherwise, and the frame goes on top in both cases.
class VLineEdit : public QLineEdit {
 public:
  explicit VLineEdit(QWidget* parent) : QLineEdit(parent) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!PaintedByControl()) QLineEdit::paintEvent(e);
    if (hasFrame()) PaintSunkenFrame(this);
  }

 private:
  // The control may paint its window itself: WM_PAINT with a canvas on the
  // window in WParam; a non-zero answer means it did.
  bool PaintedByControl() {
    // A widget that no control is attached to paints itself as a plain QLineEdit.
    TWinControl* c = TWinControl::FromWidget(this);
    if (!c) return false;
    // This painter must be gone before QLineEdit::paintEvent opens its own, since a widget takes
    // one active painter at a time. Keeping it local to this method, not to paintEvent, sees to
    // that.
    QPainter painter(this);
    TCanvas canvas;
    canvas.AttachPainter(&painter);
    canvas.SetFont(*c->Font());
    // Starts at zero, so Qt paints the text unless the control answers otherwise.
    std::intptr_t done = 0;
    backend::Guarded(c, [&] { done = c->Perform(WM_PAINT, reinterpret_cast<std::intptr_t>(&canvas), 0); });
    return done != 0;
  }
};

// The multi-line widget. The using declaration makes the protected setViewportMargins callable
// from UpdateWidgetLook, which places the edit rectangle with it.
class VPlainEdit : public QPlainTextEdit {
 public:
  explicit VPlainEdit(QWidget* parent) : QPlainTextEdit(parent) {}
  using QAbstractScrollArea::setViewportMargins;

 protected:
  // In a scroll area paintEvent serves the viewport, while the paint event for the area around it
  // arrives here. The frame belongs to that outer area, so it is drawn here once the base has
  // handled the event.
  bool event(QEvent* e) override {
    bool done = QPlainTextEdit::event(e);
    if (e->type() == QEvent::Paint && frameShape() != QFrame::NoFrame) PaintSunkenFrame(this);
    return done;
  }
};

// Shows the edit's own password character.
class TPasswordStyle : public QProxyStyle {
 public:
  explicit TPasswordStyle(char ch) : ch_(ch) {}
  char Char() const { return ch_; }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    // The cast through unsigned char keeps characters from 128 up from turning negative before
    // they are converted to Unicode.
    if (hint == SH_LineEdit_PasswordCharacter) return static_cast<int>(qtbridge::UnicodeChar(static_cast<unsigned char>(ch_)));
    // No delay means that a typed character is masked at once and is not shown in clear for a
    // moment first.
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

 private:
  char ch_;
};

// Line breaks of a multi-line text as CR LF.
std::string NormalizeBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// What the edit knows apart from its widget, so it outlives the widget when the window is
// recreated. Positions are byte offsets into text from 0 to its size, and a CR LF pair counts as
// two.
struct TCustomEdit::State {
  std::string text;
  // The end of the selection that stays put while it is extended; caret is the end that moves.
  // Either may be the larger one, and equal values mean that nothing is selected.
  Integer anchor = 0;
  Integer caret = 0;
  // Tells whether the undo fields below hold a step. They are left as they are when this is
  // cleared, so they may be read only while it is true.
  bool can_undo = false;
  std::string undo_text;
  Integer undo_anchor = 0;
  Integer undo_caret = 0;
  bool has_edit_rect = false;
  TRect edit_rect;
  // At most one of the two pointers is set, according to the kind of widget CreateWidget made.
  // Both are null while there is no widget, and code that reaches for the widget tests them first.
  QPointer<VLineEdit> line;
  QPointer<VPlainEdit> plain;
  bool multi_line_widget = false;
  // Start and length of every line (split at CR LF), made when first asked
  // for after a change of the text.
  std::vector<std::pair<size_t, size_t>> lines;
  // Every change of text must clear this, or Lines() goes on returning offsets into the old text.
  bool lines_valid = false;

  // Splits "ab\r\ncd" into (0,2) and (4,2). There is always at least one entry: empty text gives
  // (0,0), and text ending in a break gets a final empty line. The returned reference shows other
  // contents after the next rebuild, so copy an entry before changing the text.
  const std::vector<std::pair<size_t, size_t>>& Lines() {
    if (lines_valid) return lines;
    lines.clear();
    size_t start = 0;
    for (;;) {
      size_t br = text.find("\r\n", start);
      if (br == std::string::npos) {
        lines.emplace_back(start, text.size() - start);
        break;
      }
      lines.emplace_back(start, br - start);
      start = br + 2;
    }
    lines_valid = true;
    return lines;
  }
};

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner), st_(std::make_unique<State>()) {
  SetBounds(0, 0, 121, 25);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  TControlStyle s = ControlStyle();
  s.Include(csClickEvents);
  s.Include(csSetCaption);
  s.Include(csDoubleClicks);
  SetControlStyle(s);
}

TCustomEdit::~TCustomEdit() = default;

// --- Text and selection ----------------------------------------------------------------------------

std::string TCustomEdit::GetText() const { return st_->text; }

std::string TCustomEdit::ApplyCharCase(const std::string& s) const {
  if (char_case_ == ecUpperCase) return AnsiUpperCase(s);
  if (char_case_ == ecLowerCase) return AnsiLowerCase(s);
  return s;
}

// For assignments by the program. Breaks and letter case are put right before the comparison, so
// assigning text that ends up the same keeps caret, undo step and modified flag, and sends no
// change notice.
void TCustomEdit::SetText(const std::string& s) {
  std::string v = ApplyCharCase(MultiLine() ? NormalizeBreaks(s) : s);
  if (v == st_->text) return;
  SetTextInternal(v, false);
}

// Replaces the whole text, puts the caret at the start and drops the undo step. The modified flag
// is cleared unless the change comes from the user. The notices go out last, so that handlers find
// text, selection and widget in agreement.
void TCustomEdit::SetTextInternal(const std::string& s, bool user) {
  st_->text = s;
  st_->lines_valid = false;
  st_->anchor = st_->caret = 0;
  st_->can_undo = false;
  if (!user) modified_ = false;
  SyncToWidget();
  Perform(CM_TEXTCHANGED, 0, 0);
  Change();
}

// The common path for edits to a part of the text, both typed ones and those made by the program.
// It doesn't look at read-only state or the length limit; callers that act for the user check
// these first.
void TCustomEdit::ReplaceRange(Integer start, Integer length, const std::string& s, bool user) {
  State& st = *st_;
  Integer size = static_cast<Integer>(st.text.size());
  start = std::clamp<Integer>(start, 0, size);
  // Clamped after start, because the room left depends on it: with 5 characters, start 3 and
  // length 10, the length becomes 2.
  length = std::clamp<Integer>(length, 0, size - start);
  // Nothing removed and nothing inserted is no edit. Returning here keeps the previous undo step
  // and sends no change notice.
  if (length == 0 && s.empty()) return;
  // The undo step is the complete text and selection from before the edit, so it has to be taken
  // before text.replace. Each edit overwrites the step of the one before.
  st.can_undo = true;
  st.undo_text = st.text;
  st.undo_anchor = st.anchor;
  st.undo_caret = st.caret;
  st.text.replace(static_cast<size_t>(start), static_cast<size_t>(length), s);
  st.lines_valid = false;
  // The selection collapses to a caret just behind the inserted text, or to the start of the gap
  // when s is empty.
  st.anchor = st.caret = start + static_cast<Integer>(s.size());
  if (user) modified_ = true;
  SyncToWidget();
  Perform(CM_TEXTCHANGED, 0, 0);
  Change();
}

void TCustomEdit::Change() {
  OnChange(this);
}

Integer TCustomEdit::SelStart() const { return std::min(st_->anchor, st_->caret); }
Integer TCustomEdit::SelLength() const { return std::abs(st_->caret - st_->anchor); }
Integer TCustomEdit::CaretPos() const { return st_->caret; }

std::string TCustomEdit::SelText() const {
  return st_->text.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength()));
}

// Both ends are clamped on their own and not sorted, so a selection made backwards keeps its caret
// on the left. No change notice is sent, as the text stays the same.
void TCustomEdit::SetSelection(Integer anchor, Integer caret) {
  Integer size = static_cast<Integer>(st_->text.size());
  st_->anchor = std::clamp<Integer>(anchor, 0, size);
  st_->caret = std::clamp<Integer>(caret, 0, size);
  SyncToWidget();
}

void TCustomEdit::SetSelStart(Integer v) { SetSelection(v, v); }
// Counts from the left end of the selection and leaves the caret at its right end, even if it was
// on the left before. A negative length counts as zero, and SetSelection cuts off what runs past
// the text.
void TCustomEdit::SetSelLength(Integer v) {
  Integer start = SelStart();
  SetSelection(start, start + std::max<Integer>(0, v));
}
void TCustomEdit::SelectAll() { SetSelection(0, static_cast<Integer>(st_->text.size())); }

// Replacement by the program: it works on a read-only edit, ignores the length limit and leaves
// the modified flag alone, but it can be undone like any other edit.
void TCustomEdit::SetSelText(const std::string& s) {
  std::string v = ApplyCharCase(MultiLine() ? NormalizeBreaks(s) : s);
  ReplaceRange(SelStart(), SelLength(), v, false);
}

void TCustomEdit::ClearSelection() {
  if (SelLength() > 0) ReplaceRange(SelStart(), SelLength(), "", false);
}

// When extending, only the caret moves and the anchor holds the other end; otherwise the anchor
// follows and the selection is gone.
void TCustomEdit::MoveCaret(Integer pos, bool extend) {
  Integer size = static_cast<Integer>(st_->text.size());
  pos = std::clamp<Integer>(pos, 0, size);
  st_->caret = pos;
  if (!extend) st_->anchor = pos;
  SyncToWidget();
}

// The search begins one before pos, so a position right after a break is already its line's start.
// In "ab\r\ncd" position 4 gives 4 and position 2 gives 0.
Integer TCustomEdit::LineStartOf(Integer pos) const {
  if (!MultiLine() || pos <= 0) return 0;
  size_t p = st_->text.rfind('\n', static_cast<size_t>(pos - 1));
  return p == std::string::npos ? 0 : static_cast<Integer>(p) + 1;
}

// Gives the position before the CR, so the break is not part of the line: in "ab\r\ncd" position 1
// gives 2. The last line ends at the text's size.
Integer TCustomEdit::LineEndOf(Integer pos) const {
  if (!MultiLine()) return static_cast<Integer>(st_->text.size());
  size_t p = st_->text.find("\r\n", static_cast<size_t>(pos));
  return p == std::string::npos ? static_cast<Integer>(st_->text.size()) : static_cast<Integer>(p);
}

// Entry for typed and pasted text. It is fitted to the edit in steps (line breaks, letter case,
// length limit) and then replaces the selection. Returns false when nothing was inserted, and in
// that case the selection stays as it was.
bool TCustomEdit::UserInsert(const std::string& typed) {
  if (read_only_ || !EditCanModify()) return false;
  std::string s = typed;
  if (MultiLine()) {
    s = NormalizeBreaks(s);
  } else {
    // One line only: what is pasted stops at its first line break.
    size_t br = s.find_first_of("\r\n");
    if (br != std::string::npos) s.resize(br);
  }
  s = ApplyCharCase(s);
  if (max_length_ > 0) {
    // The selected characters are about to go, so they don't count against the limit. With a limit
    // of 10, 9 characters in the text and 3 of them selected, 6 are kept and there is room for 4.
    Integer kept = static_cast<Integer>(st_->text.size()) - SelLength();
    Integer room = std::max<Integer>(0, max_length_ - kept);
    if (static_cast<Integer>(s.size()) > room) {
      s.resize(static_cast<size_t>(room));
      // The cut may fall inside a CR LF pair, and the stray CR is then dropped. Pressing Enter
      // with room for one character leaves nothing to insert, so the edit beeps.
      if (!s.empty() && s.back() == '\r') s.pop_back();
    }
  }
  if (s.empty()) {
    if (!typed.empty()) MessageBeep(0);
    return false;
  }
  ReplaceRange(SelStart(), SelLength(), s, true);
  return true;
}

// --- Keys ------------------------------------------------------------------------------------------

void TCustomEdit::ApplyEditKey(Word key, TShiftState shift) {
  const std::string& t = st_->text;
  Integer size = static_cast<Integer>(t.size());
  Integer caret = st_->caret;
  bool extend = shift.Contains(ssShift);
  bool ctrl = shift.Contains(ssCtrl);
  // prev and next step over a CR LF pair as one character, so that the caret never stops between
  // its two halves when it moves from outside the pair.
  auto prev = [&](Integer p) {
    if (p <= 0) return Integer{0};
    if (p >= 2 && t[static_cast<size_t>(p - 1)] == '\n' && t[static_cast<size_t>(p - 2)] == '\r') return p - 2;
    return p - 1;
  };
  auto next = [&](Integer p) {
    if (p >= size) return size;
    if (p + 1 < size && t[static_cast<size_t>(p)] == '\r' && t[static_cast<size_t>(p + 1)] == '\n') return p + 2;
    return p + 1;
  };
  // Skips the blanks to the left and then the word before them: in "one two " it goes from 8 to 4.
  // word_right does the reverse, skipping the rest of the word and then the blanks, and so lands
  // on the start of the next word. Line breaks count as blanks.
  auto word_left = [&](Integer p) {
    while (p > 0 && IsSpace(t[static_cast<size_t>(p - 1)])) --p;
    while (p > 0 && !IsSpace(t[static_cast<size_t>(p - 1)])) --p;
    return p;
  };
  auto word_right = [&](Integer p) {
    while (p < size && !IsSpace(t[static_cast<size_t>(p)])) ++p;
    while (p < size && IsSpace(t[static_cast<size_t>(p)])) ++p;
    return p;
  };
  // Moves by lines between CR LF breaks, keeping the column where the target line is long enough.
  // In "abcd\r\nef" one line down from 3 aims at 9 and is held at 8, the end of the text. It stops
  // early at the first or last line.
  auto line_move = [&](Integer p, int lines) {
    for (int i = 0; i < std::abs(lines); ++i) {
      Integer start = LineStartOf(p);
      Integer col = p - start;
      if (lines < 0) {
        if (start == 0) break;
        // A line start above zero has the CR LF in front of it, so two back is the end of the
        // previous line.
        Integer prev_end = start - 2;
        Integer prev_start = LineStartOf(prev_end);
        p = std::min(prev_start + col, prev_end);
      } else {
        Integer end = LineEndOf(p);
        if (end >= size) break;
        Integer next_start = end + 2;
        p = std::min(next_start + col, LineEndOf(next_start));
      }
    }
    return p;
  };
  bool has_sel = SelLength() > 0;
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      // Up moves by line only in a multi-line edit; in a one-line edit it acts as Left. With a
      // selection and neither Shift nor Ctrl, Left only collapses to the selection's left end and
      // takes no step of its own. Right and Down mirror this.
      if (key == VK_UP && MultiLine()) MoveCaret(line_move(caret, -1), extend);
      else if (has_sel && !extend && !ctrl) MoveCaret(SelStart(), false);
      else MoveCaret(ctrl ? word_left(caret) : prev(caret), extend);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if (key == VK_DOWN && MultiLine()) MoveCaret(line_move(caret, 1), extend);
      else if (has_sel && !extend && !ctrl) MoveCaret(SelStart() + SelLength(), false);
      else MoveCaret(ctrl ? word_right(caret) : next(caret), extend);
      break;
    case VK_HOME: MoveCaret(ctrl ? 0 : LineStartOf(caret), extend); break;
    case VK_END: MoveCaret(ctrl ? size : LineEndOf(caret), extend); break;
    case VK_PRIOR:
    case VK_NEXT:
      if (MultiLine()) {
        TCanvas c;
        c.SetFont(*Font());
        // A page is one line less than fits, so one line stays in view for orientation: 89 pixels
        // at 13 per line hold 6 lines, which gives 5. The inner maximum guards the division
        // against a zero text height, the outer one makes the key move at least one line.
        int page = std::max(1, static_cast<int>(ClientHeight() / std::max<Integer>(1, c.TextHeight("0"))) - 1);
        MoveCaret(line_move(caret, key == VK_PRIOR ? -page : page), extend);
      }
      break;
    case VK_DELETE:
      if (extend) {
        // Shift+Delete is the old key for Cut, as Ctrl+Insert and Shift+Insert below are for Copy
        // and Paste. They are sent as messages and so take the same route through WndProc as cuts
        // and pastes asked for from outside.
        Perform(WM_CUT, 0, 0);
      } else if (!read_only_ && EditCanModify()) {
        if (has_sel) ReplaceRange(SelStart(), SelLength(), "", true);
        else if (caret < size) ReplaceRange(caret, next(caret) - caret, "", true);
      }
      break;
    case VK_INSERT:
      if (ctrl) Perform(WM_COPY, 0, 0);
      else if (extend) Perform(WM_PASTE, 0, 0);
      break;
    default: break;
  }
}

void TCustomEdit::WMKeyDown(TMessage& m) {
  TWinControl::WMKeyDown(m);
  Word key = static_cast<Word>(m.WParam);
  // The key is read from the message again after the base handling, and a zero there means that
  // there is nothing left for the edit to do.
  if (key != 0) ApplyEditKey(key, TShiftState::FromBits(static_cast<Cardinal>(m.LParam)));
}

void TCustomEdit::WMChar(TMessage& m) {
  TWinControl::WMChar(m);
  // Read only after the base handling, so a character changed there is inserted in its changed
  // form, and a zero ends the matter.
  auto ch = static_cast<unsigned char>(m.WParam);
  if (ch == 0) return;
  switch (ch) {
    // Ctrl with a letter arrives as the letter's place in the alphabet, hence 1 for A and 26 for
    // Z.
    case 1: SelectAll(); break;               // Ctrl+A
    case 3: Perform(WM_COPY, 0, 0); break;    // Ctrl+C
    case 22: Perform(WM_PASTE, 0, 0); break;  // Ctrl+V
    case 24: Perform(WM_CUT, 0, 0); break;    // Ctrl+X
    case 26: Undo(); break;                   // Ctrl+Z
    case 8:
      if (!read_only_ && EditCanModify()) {
        if (SelLength() > 0) {
          ReplaceRange(SelStart(), SelLength(), "", true);
        } else if (st_->caret > 0) {
          Integer p = st_->caret;
          const std::string& t = st_->text;
          // Backspace behind a line break takes both CR and LF; removing the LF alone would leave
          // half a pair in the text.
          Integer n = (p >= 2 && t[static_cast<size_t>(p - 1)] == '\n' && t[static_cast<size_t>(p - 2)] == '\r') ? 2 : 1;
          ReplaceRange(p - n, n, "", true);
        }
      }
      break;
    case 10:
    case 13:
      // Enter and Ctrl+Enter (13 and 10) both insert a full CR LF. In a one-line edit they insert
      // nothing, and neither does Tab below.
      if (MultiLine()) UserInsert("\r\n");
      break;
    case 9:
      if (MultiLine()) UserInsert("\t");
      break;
    default:
      // Control codes below 32 that have no case of their own insert nothing.
      if (ch >= 32) UserInsert(std::string(1, static_cast<char>(ch)));
      break;
  }
}

void TCustomEdit::WMGetDlgCode(TMessage& m) {
  // Tells a dialog which keys to leave to the edit: characters and arrows in any case, and in a
  // multi-line edit also Enter and Tab, as far as want_returns_ and want_tabs_ allow.
  m.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
  if (MultiLine()) {
    m.Result |= DLGC_WANTALLKEYS;
    if (want_tabs_) m.Result |= DLGC_WANTTAB;
    if (!want_returns_) m.Result &= ~static_cast<std::intptr_t>(DLGC_WANTALLKEYS);
  }
}

void TCustomEdit::WMSetFocus(TMessage& m) {
  TWinControl::WMSetFocus(m);
  // The widget forgets its selection while unfocused; show ours again.
  SyncToWidget();
}

// --- Clipboard and undo ------------------------------------------------------------------------------

void TCustomEdit::WMCut(TMessage&) {
  // EditCanModify is asked last, so only when there really is something to cut.
  if (read_only_ || SelLength() == 0 || !EditCanModify()) return;
  // Masked text is not put on the clipboard; the cut then only deletes it. WMCopy does nothing at
  // all for a password edit.
  if (password_char_ == 0) Clipboard()->SetAsText(SelText());
  ReplaceRange(SelStart(), SelLength(), "", true);
}

void TCustomEdit::WMCopy(TMessage&) {
  if (SelLength() == 0 || password_char_ != 0) return;
  Clipboard()->SetAsText(SelText());
}

void TCustomEdit::WMPaste(TMessage&) {
  if (read_only_) return;
  std::string s = Clipboard()->AsText();
  // UserInsert asks EditCanModify and applies the length limit, so neither is checked here.
  if (!s.empty()) UserInsert(s);
}

void TCustomEdit::WMClear(TMessage&) {
  if (read_only_ || SelLength() == 0 || !EditCanModify()) return;
  ReplaceRange(SelStart(), SelLength(), "", true);
}

void TCustomEdit::CutToClipboard() { Perform(WM_CUT, 0, 0); }
void TCustomEdit::CopyToClipboard() { Perform(WM_COPY, 0, 0); }
void TCustomEdit::PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
bool TCustomEdit::CanUndo() const { return st_->can_undo; }
void TCustomEdit::ClearUndo() { st_->can_undo = false; }

// Swaps the current text and selection with the saved ones, so the step is not used up: after "ab"
// became "abc", the first call gives "ab" and the second "abc" again. The modified flag is set
// either way.
void TCustomEdit::Undo() {
  State& st = *st_;
  if (!st.can_undo || read_only_ || !EditCanModify()) return;
  // One step, which undoes itself when repeated.
  std::string text = st.text;
  Integer anchor = st.anchor, caret = st.caret;
  st.text = st.undo_text;
  st.lines_valid = false;
  st.anchor = st.undo_anchor;
  st.caret = st.undo_caret;
  st.undo_text = text;
  st.undo_anchor = anchor;
  st.undo_caret = caret;
  modified_ = true;
  SyncToWidget();
  Perform(CM_TEXTCHANGED, 0, 0);
  Change();
}

// --- Properties ----------------------------------------------------------------------------------------

void TCustomEdit::SetReadOnly(bool v) {
  if (v == read_only_) return;
  read_only_ = v;
  UpdateWidgetLook();
}

// Limits later input only; text that is already longer is not shortened.
void TCustomEdit::SetMaxLength(Integer v) { max_length_ = std::max<Integer>(0, v); }

void TCustomEdit::SetCharCase(TEditCharCase c) {
  if (c == char_case_) return;
  char_case_ = c;
  std::string v = ApplyCharCase(st_->text);
  if (v != st_->text) {
    // SetTextInternal puts the caret at the start and clears the modified flag. A change of letter
    // case is no edit by the user, so selection and flag are saved here and put back afterwards.
    // The undo step is lost.
    Integer anchor = st_->anchor, caret = st_->caret;
    bool modified = modified_;
    SetTextInternal(v, false);
    modified_ = modified;
    SetSelection(anchor, caret);
  }
}

void TCustomEdit::SetPasswordChar(char c) {
  if (c == password_char_) return;
  password_char_ = c;
  // The password setting is part of the window style, so an existing window is made anew. Text and
  // selection live in the state and are shown again by CreateWnd.
  if (HandleAllocated()) RecreateWnd();
}

void TCustomEdit::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  UpdateWidgetLook();
  AdjustHeight();
}

void TCustomEdit::SetHideSelection(bool v) { hide_selection_ = v; }

void TCustomEdit::SetWordWrapValue(bool v) {
  if (v == word_wrap_) return;
  word_wrap_ = v;
  UpdateWidgetLook();
}

void TCustomEdit::SetScrollBarsValue(TScrollStyle s) {
  if (s == scroll_bars_) return;
  scroll_bars_ = s;
  UpdateWidgetLook();
}

void TCustomEdit::SetAlignmentValue(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  UpdateWidgetLook();
}

void TCustomEdit::SetEditRect(const TRect& r) {
  // From now on the rectangle decides the text margins in place of the defaults, and EM_GETRECT
  // returns it instead of the client area.
  st_->has_edit_rect = true;
  st_->edit_rect = r;
  UpdateWidgetLook();
}

void TCustomEdit::AdjustHeight() {
  // Only a bordered one-line edit sizes itself: the font's height and its frame.
  if (!auto_size_ || border_style_ != bsSingle || MultiLine() || ComponentState().Contains(csLoading)) return;
  TCanvas c;
  c.SetFont(*Font());
  // With a text height of 13 and a border of 1 pixel this gives 21 with Ctl3D and 19 without.
  Integer h = c.TextHeight("0") + (Ctl3D() ? 8 : 6) * GetSystemMetrics(SM_CYBORDER);
  if (h != Height()) SetHeight(h);
}

// --- The widget ------------------------------------------------------------------------------------------

void TCustomEdit::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  if (border_style_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
  if (read_only_) p.Style |= ES_READONLY;
  if (password_char_ != 0) p.Style |= ES_PASSWORD;
  if (char_case_ == ecUpperCase) p.Style |= ES_UPPERCASE;
  if (char_case_ == ecLowerCase) p.Style |= ES_LOWERCASE;
  if (!hide_selection_) p.Style |= ES_NOHIDESEL;
}

// Once there is a handle, the kind of widget that was made decides. Before that CreateParams is
// asked, which descendants override, so a memo answers true before its window exists too. The cast
// is needed because CreateParams is not const.
bool TCustomEdit::MultiLine() const {
  if (HandleAllocated()) return st_->multi_line_widget;
  TCreateParams p;
  const_cast<TCustomEdit*>(this)->CreateParams(p);
  return (p.Style & ES_MULTILINE) != 0;
}

TNativeWidget* TCustomEdit::CreateWidget(TNativeWidget* native_parent, const TCreateParams& params) {
  QWidget* parent_widget = qtbridge::AsQt(native_parent);
  // Must be set before the handle exists, because from then on MultiLine() answers from this flag.
  st_->multi_line_widget = (params.Style & ES_MULTILINE) != 0;
  QWidget* w = nullptr;
  if (st_->multi_line_widget) {
    auto* e = new VPlainEdit(parent_widget);
    // The pointer is cast to TWinControl before it becomes a number, so the property holds the
    // address of that base and has to be read back as the same type.
    e->viewport()->setProperty(kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(static_cast<TWinControl*>(this))));
    e->viewport()->installEventFilter(TEventBridge::Instance());
    e->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    e->viewport()->setAcceptDrops(false);
    // Undo is kept in State, and a second history in the widget's document would know nothing of
    // it.
    e->setUndoRedoEnabled(false);
    st_->plain = e;
    w = e;
  } else {
    auto* e = new VLineEdit(parent_widget);
    st_->line = e;
    w = e;
  }
  // The widget must not act on input itself, or its text and caret would drift from the state: no
  // focus, no context menu, no drops and no input method. Mouse tracking makes moves arrive with
  // no button held too.
  w->setFocusPolicy(Qt::NoFocus);
  w->setContextMenuPolicy(Qt::NoContextMenu);
  w->setAcceptDrops(false);
  w->setAttribute(Qt::WA_InputMethodEnabled, false);
  w->setMouseTracking(true);
  return qtbridge::AsNative(w);
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  // Setters called before the window existed changed only fields, since UpdateWidgetLook and
  // SyncToWidget do nothing without a widget. These calls bring the new widget up to date.
  UpdateWidgetLook();
  SyncToWidget();
  AdjustHeight();
}

void TCustomEdit::DestroyWnd() {
  // Cleared before the base takes the window down, so that calls arriving meanwhile find no widget
  // to touch.
  st_->line = nullptr;
  st_->plain = nullptr;
  TWinControl::DestroyWnd();
}

namespace {

// Our positions count CR LF as two; the widget's document counts a line break as one.
int ToWidgetPos(const std::string& text, Integer pos) {
  int breaks = 0;
  for (Integer i = 0; i < pos && i < static_cast<Integer>(text.size()); ++i)
    if (text[static_cast<size_t>(i)] == '\n') ++breaks;
  return static_cast<int>(pos) - breaks;
}

// The way back: walks the text counting each CR LF as a single step, so widget position 3 in
// "ab\r\ncd" gives 4. A position past the end gives the text's size.
Integer FromWidgetPos(const std::string& text, int pos) {
  Integer ours = 0;
  int seen = 0;
  while (seen < pos && ours < static_cast<Integer>(text.size())) {
    if (text[static_cast<size_t>(ours)] == '\r' && ours + 1 < static_cast<Integer>(text.size()) &&
        text[static_cast<size_t>(ours) + 1] == '\n')
      ++ours;
    ++ours;
    ++seen;
  }
  return ours;
}

}  // namespace

// Pushes text and selection from the state to the widget, never the other way. Call it after every
// change of either.
void TCustomEdit::SyncToWidget() {
  // Setting text or cursor may lead back here through the widget's reactions; the flag makes such
  // a nested call return at once.
  if (syncing_) return;
  syncing_ = true;
  const State& st = *st_;
  if (VLineEdit* e = st.line) {
    QString q = qtbridge::ToQString(st.text);
    // Text is set only when it differs, as setText would otherwise reset the widget on every caret
    // move. The selection follows the text, because setting text moves the cursor.
    if (e->text() != q) e->setText(q);
    if (st.anchor == st.caret) e->setCursorPosition(static_cast<int>(st.caret));
    else e->setSelection(static_cast<int>(st.anchor), static_cast<int>(st.caret - st.anchor));
  } else if (VPlainEdit* p = st.plain) {
    // The document shows one break per line, so the CRs are left out and positions go through
    // ToWidgetPos.
    std::string shown;
    shown.reserve(st.text.size());
    for (char c : st.text)
      if (c != '\r') shown += c;
    QString q = qtbridge::ToQString(shown);
    if (p->toPlainText() != q) p->setPlainText(q);
    QTextCursor cur(p->document());
    // The first call places the anchor; the second moves only the cursor, and KeepAnchor turns the
    // stretch between them into the selection.
    cur.setPosition(ToWidgetPos(st.text, st.anchor));
    cur.setPosition(ToWidgetPos(st.text, st.caret), QTextCursor::KeepAnchor);
    p->setTextCursor(cur);
    p->ensureCursorVisible();
  }
  syncing_ = false;
}

// Carries colours, frame, alignment, password mode, scroll bars and margins over to the widget. It
// sets everything each time, so a property setter only needs to store its value and call this.
void TCustomEdit::UpdateWidgetLook() {
  QWidget* w = Widget();
  if (!w) return;
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, qtbridge::ToQColor(Color()));
  pal.setColor(QPalette::Text, qtbridge::ToQColor(Font()->Color()));
  pal.setColor(QPalette::Highlight, qtbridge::ToQColor(clHighlight));
  pal.setColor(QPalette::HighlightedText, qtbridge::ToQColor(clHighlightText));
  w->setPalette(pal);
  bool caret = caret_hidden_ == 0;
  Qt::Alignment align = alignment_ == taRightJustify ? Qt::AlignRight
                        : alignment_ == taCenter     ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
  if (VLineEdit* e = st_->line) {
    e->setFrame(border_style_ == bsSingle);
    // A read-only QLineEdit shows no cursor, so this is also how HideCaret takes effect here. It
    // doesn't block typing by the user, which goes by read_only_ alone.
    e->setReadOnly(read_only_ || !caret);
    e->setAlignment(align | Qt::AlignVCenter);
    if (password_char_ != 0) {
      auto* current = dynamic_cast<TPasswordStyle*>(e->style());
      // A new style is made only when the character changed or the widget still has another style,
      // since this method runs on every change of looks.
      if (!current || current->Char() != password_char_) {
        auto* style = new TPasswordStyle(password_char_);
        // setStyle doesn't take ownership, so the widget is made the parent and the style goes
        // with it. The previous one is deleted only after it has been replaced.
        style->setParent(e);
        e->setStyle(style);
        delete current;
      }
      e->setEchoMode(QLineEdit::Password);
    } else {
      e->setEchoMode(QLineEdit::Normal);
    }
    if (st_->has_edit_rect) {
      const TRect& r = st_->edit_rect;
      // The rectangle is in the control's coordinates while Qt wants distances from the edges:
      // with a width of 121 and Right at 100 the right margin is 21. A rectangle reaching past the
      // control gives 0.
      e->setTextMargins(r.Left, r.Top, std::max<Integer>(0, Width() - r.Right), std::max<Integer>(0, Height() - r.Bottom));
    } else if (border_style_ == bsSingle) {
      e->setTextMargins(1, 0, 1, 0);  // the text keeps clear of the sunken frame
    } else {
      e->setTextMargins(0, 0, 0, 0);
    }
  } else if (VPlainEdit* p = st_->plain) {
    p->setFrameStyle(border_style_ == bsSingle ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    p->setLineWidth(2);
    // The multi-line widget hides its caret by a cursor width of zero rather than by being
    // read-only.
    p->setCursorWidth(caret ? 1 : 0);
    // Lines wrap only without a horizontal scroll bar, since wrapped lines leave nothing to scroll
    // sideways.
    p->setLineWrapMode(word_wrap_ && scroll_bars_ != ssHorizontal && scroll_bars_ != ssBoth
                           ? QPlainTextEdit::WidgetWidth
                           : QPlainTextEdit::NoWrap);
    p->setVerticalScrollBarPolicy(scroll_bars_ == ssVertical || scroll_bars_ == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                                       : Qt::ScrollBarAlwaysOff);
    p->setHorizontalScrollBarPolicy(scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                                           : Qt::ScrollBarAlwaysOff);
    if (st_->has_edit_rect) {
      const TRect& r = st_->edit_rect;
      p->setViewportMargins(r.Left, r.Top, std::max<Integer>(0, Width() - r.Right),
                            std::max<Integer>(0, Height() - r.Bottom));
    }
    QTextOption opt = p->document()->defaultTextOption();
    opt.setAlignment(align);
    p->document()->setDefaultTextOption(opt);
  }
}

void TCustomEdit::CMFontChanged(TMessage& m) {
  TWinControl::CMFontChanged(m);
  UpdateWidgetLook();
  AdjustHeight();
}

void TCustomEdit::CMColorChanged(TMessage& m) {
  TWinControl::CMColorChanged(m);
  UpdateWidgetLook();
}

void TCustomEdit::CMEnabledChanged(TMessage& m) {
  TWinControl::CMEnabledChanged(m);
  UpdateWidgetLook();
}

// --- Mouse ---------------------------------------------------------------------------------------------------

Integer TCustomEdit::PosAtPoint(Integer x, Integer y) const {
  // Turns a point in the control into a position in the text. For a multi-line edit it is first
  // mapped to the viewport, which frame and margins shift, and the result is converted to count CR
  // LF as two. Without a widget the caret stays where it is.
  if (VLineEdit* e = st_->line) return std::clamp<Integer>(e->cursorPositionAt(QPoint(x, y)), 0, GetTextLen());
  if (VPlainEdit* p = st_->plain) {
    QPoint vp = p->viewport()->mapFrom(p, QPoint(x, y));
    return FromWidgetPos(st_->text, p->cursorForPosition(vp).position());
  }
  return st_->caret;
}

// The edit's message entry. Cases that return are finished here and don't reach the base class; a
// left press goes on to it after the focus has been taken, or is dropped if TakeFocusOnPress says
// no.
void TCustomEdit::WndProc(TMessage& m) {
  // A disabled edit takes no mouse input.
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK && !Enabled()) return;
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The edit takes the focus on a press (its default handling comes first).
      if (!TakeFocusOnPress(this)) return;
      break;
    case WM_CUT: WMCut(m); return;
    case WM_COPY: WMCopy(m); return;
    case WM_PASTE: WMPaste(m); return;
    case WM_CLEAR: WMClear(m); return;
    case EM_GETSEL: {
      Integer s = SelStart(), e = s + SelLength();
      // Start goes in the low 16 bits and end in the high ones: a selection from 3 to 7 gives
      // 0x70003.
      m.Result = static_cast<std::intptr_t>((s & 0xFFFF) | ((e & 0xFFFF) << 16));
      return;
    }
    case EM_SETSEL:
      // (0, -1) selects everything; a start of -1 removes the selection.
      if (m.WParam < 0) SetSelection(st_->caret, st_->caret);
      else SetSelection(static_cast<Integer>(m.WParam), m.LParam < 0 ? GetTextLen() : static_cast<Integer>(m.LParam));
      return;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (m.LParam) SetEditRect(*reinterpret_cast<const TRect*>(m.LParam));
      return;
    case EM_GETRECT:
      if (m.LParam) *reinterpret_cast<TRect*>(m.LParam) = st_->has_edit_rect ? st_->edit_rect : ClientRect();
      return;
    case EM_GETMODIFY: m.Result = modified_ ? 1 : 0; return;
    case EM_SETMODIFY: modified_ = m.WParam != 0; return;
    case EM_REPLACESEL:
      if (m.LParam) ReplaceRange(SelStart(), SelLength(), reinterpret_cast<const char*>(m.LParam), true);
      return;
    case EM_SETREADONLY: SetReadOnly(m.WParam != 0); m.Result = 1; return;
    case EM_SETPASSWORDCHAR: SetPasswordChar(static_cast<char>(m.WParam)); return;
    case EM_LIMITTEXT: SetMaxLength(static_cast<Integer>(m.WParam)); return;
    case EM_CANUNDO: m.Result = CanUndo() ? 1 : 0; return;
    case EM_UNDO: Undo(); m.Result = 1; return;
    case EM_GETLINECOUNT: {
      // Counts breaks plus one, so "a\r\n" has 2 lines here while the memo's Lines() reports 1.
      m.Result = 1 + static_cast<std::intptr_t>(std::count(st_->text.begin(), st_->text.end(), '\n'));
      return;
    }
    default: break;
  }
  TWinControl::WndProc(m);
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The second press of a double click leaves the caret alone, as DblClick selects the word around
  // it. With Shift held, a press extends the selection from the old anchor.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) MoveCaret(PosAtPoint(X, Y), Shift.Contains(ssShift));
  TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // Dragging with the left button held extends the selection from where the press set the anchor.
  if (ControlState().Contains(csLButtonDown)) MoveCaret(PosAtPoint(X, Y), true);
  TWinControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::DblClick() {
  // The word under the caret is selected.
  const std::string& t = st_->text;
  Integer size = static_cast<Integer>(t.size());
  // Both ends spread from the caret until they meet a blank or the end of the text: in "one two" a
  // caret at 5 gives 4 to 7. With blanks on both sides the selection is empty.
  Integer s = st_->caret, e = st_->caret;
  while (s > 0 && !IsSpace(t[static_cast<size_t>(s - 1)])) --s;
  while (e < size && !IsSpace(t[static_cast<size_t>(e)])) ++e;
  SetSelection(s, e);
  TWinControl::DblClick();
}

// On entry by a mouse press the selection is left alone, because the press itself sets the caret.
void TCustomEdit::DoEnter() {
  // A one-line edit entered by the keyboard shows all its text selected.
  if (auto_select_ && !MultiLine() && !ControlState().Contains(csLButtonDown)) SelectAll();
  TWinControl::DoEnter();
}

// --- Caret ---------------------------------------------------------------------------------------------------

bool HideCaret(HWND wnd) {
  auto* e = dynamic_cast<TCustomEdit*>(wnd);
  if (!e) return false;
  ++e->caret_hidden_;
  e->UpdateWidgetLook();
  return true;
}

bool ShowCaret(HWND wnd) {
  auto* e = dynamic_cast<TCustomEdit*>(wnd);
  // A call with nothing hidden is refused, which keeps the counter from going below zero.
  if (!e || e->caret_hidden_ == 0) return false;
  --e->caret_hidden_;
  e->UpdateWidgetLook();
  return true;
}

// --- TCustomMemo ---------------------------------------------------------------------------------------------

class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}

  int Count() const override {
    const auto& l = Raw();
    int n = static_cast<int>(l.size());
    // A final empty line (text ending in a line break) is no line.
    if (n > 0 && l.back().second == 0) --n;
    // So "" has 0 lines, "a\r\n" has 1 and "a\r\n\r\n" has 2. Only one empty line at the end is
    // left out.
    return n;
  }
  std::string Get(int index) const override {
    Check(index, Count());
    const auto& line = Raw()[static_cast<size_t>(index)];
    return Text().substr(line.first, line.second);
  }
  void Put(int index, const std::string& s) override {
    Check(index, Count());
    // Copied rather than referenced, since the replacement makes the cached list out of date.
    // Delete does the same.
    auto line = Raw()[static_cast<size_t>(index)];
    Replace(line.first, line.second, s);
  }
  void Insert(int index, const std::string& s) override {
    // An index equal to Count() is allowed and appends.
    Check(index, Count() + 1);
    const auto& l = Raw();
    // The final empty line that Count() leaves out is still in the raw list, so adding to "x\r\n"
    // at index 1 gives "x\r\ny\r\n". Only when the text has no break at its end is one put in
    // front: "a" becomes "a\r\nb".
    if (static_cast<size_t>(index) < l.size()) Replace(l[static_cast<size_t>(index)].first, 0, s + "\r\n");
    else Replace(Text().size(), 0, "\r\n" + s);
  }
  void Delete(int index) override {
    Check(index, Count());
    auto line = Raw()[static_cast<size_t>(index)];
    size_t start = line.first;
    size_t end = start + line.second;
    // In "a\r\nb\r\nc" deleting index 1 removes "b\r\n", while deleting index 2 removes "\r\nc". A
    // sole line without a break leaves empty text.
    if (end + 2 <= Text().size()) end += 2;  // with its line break
    else if (start >= 2) start -= 2;         // the last line takes the break before it
    Replace(start, end - start, "");
  }
  void Clear() override { memo_->SetTextValue(""); }
  void SetText(const std::string& text) override { memo_->SetTextValue(text); }

 private:
  const std::string& Text() const { return memo_->st_->text; }
  const std::vector<std::pair<size_t, size_t>>& Raw() const { return memo_->st_->Lines(); }
  void Check(int index, int count) const {
    if (index < 0 || index >= count) Error("List index out of bounds (%d)", index);
  }
  void Replace(size_t start, size_t length, const std::string& s) {
    // Start comes first, because SetSelLength measures from it and SetSelStart drops any
    // selection. A change through the list therefore moves the memo's caret, sends a change notice
    // and becomes the undo step.
    memo_->SetSelStart(static_cast<Integer>(start));
    memo_->SetSelLength(static_cast<Integer>(length));
    memo_->SetSelText(s);
  }

  TCustomMemo* memo_;
};

// The list only stores the pointer to the memo here, which is why it can be made before the memo
// is fully built.
TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(std::make_unique<TMemoStrings>(this)) {
  SetBounds(0, 0, 185, 89);
  // A memo keeps the height it is given rather than fitting itself to one line.
  SetAutoSize(false);
}

TCustomMemo::~TCustomMemo() = default;

TStrings* TCustomMemo::Lines() { return lines_.get(); }
void TCustomMemo::SetLines(const TStrings& lines) { SetTextValue(lines.Text()); }

void TCustomMemo::CreateParams(TCreateParams& p) {
  TCustomEdit::CreateParams(p);
  // This bit makes CreateWidget choose the multi-line widget, and MultiLine() reads it before
  // there is one.
  p.Style |= ES_MULTILINE;
  if (!WordWrap()) p.Style |= ES_AUTOHSCROLL;
  if (WantReturns()) p.Style |= ES_WANTRETURN;
  // The scroll bars are the text widget's own (not the window's WS_VSCROLL bars).
}

TPoint TCustomMemo::CaretPos() const {
  std::string t = Text();
  Integer pos = SelStart();
  Integer line = 0, start = 0;
  for (Integer i = 0; i < pos; ++i)
    if (t[static_cast<size_t>(i)] == '\n') {
      ++line;
      start = i + 1;
    }
  return {pos - start, line};
}
