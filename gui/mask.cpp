/*
 * Parses a mask string into a row of slots, one per displayed character, and runs an edit control
 * over it. The inherited edit holds the displayed text with its literals and blanks; TextOf
 * reduces that to the value and EditTextOf lays a value out again. With a mask set, a typed
 * character goes to the next input slot, is tested and case-shifted by Accept, and is written by
 * Overwrite. The control remembers the value it had when set or entered, so Escape can restore it,
 * and a modified text must pass ValidateEdit before focus leaves.
 */
#include "gui/mask.h"

#include <algorithm>

#include "gui/liveness.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"

namespace {

// Letters of Windows-1252: A-Z, a-z and the accented ones (not the
// multiplication and division signs among them).
bool IsLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
  return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// --- TEditMask -----------------------------------------------------------------------------------

TEditMask::TEditMask(const std::string& mask) {
  // The sections: an unescaped ";" ends the mask; the next section says
  // whether literals are saved, the one after it holds the blank.
  size_t end = mask.size();
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
      continue;
    }
    if (mask[i] == ';') {
      end = i;
      break;
    }
  }
  // In "!99/99/00;1;_" the scan stops at index 9 and rest is "1;_": literals are saved and the
  // blank is an underscore. A missing or empty section leaves the member's default in place.
  if (end < mask.size()) {
    std::string rest = mask.substr(end + 1);
    size_t semi = rest.find(';');
    std::string save = rest.substr(0, semi);
    if (!save.empty()) save_literals_ = save[0] != '0';
    if (semi != std::string::npos && semi + 1 < rest.size()) blank_ = rest[semi + 1];
  }
  // The case in force is copied into each slot as it is made, so a shift character affects only
  // the slots after it. Branches that end in continue add no slot.
  Case shift = kAsTyped;
  const TFormatSettings& fs = FormatSettings();
  for (size_t i = 0; i < end; ++i) {
    char c = mask[i];
    Slot s;
    s.shift = shift;
    switch (c) {
      case '\\':
        if (i + 1 < end) s.literal = mask[++i];
        else continue;
        break;
      case '>': shift = kUpper; continue;
      case '<':
        // "<>" ends case forcing: ">L<l<>a" gives an upper-case slot, a lower-case one and one
        // kept as typed.
        if (i + 1 < end && mask[i + 1] == '>') {
          ++i;
          shift = kAsTyped;
        } else {
          shift = kLower;
        }
        continue;
      case '!': leading_blanks_ = true; continue;
      case '0': s.kind = kDigit; break;
      case '9': s.kind = kDigitOpt; break;
      case '#': s.kind = kDigitSign; break;
      case 'L': s.kind = kLetter; break;
      case 'l': s.kind = kLetterOpt; break;
      case 'A': s.kind = kAlnum; break;
      case 'a': s.kind = kAlnumOpt; break;
      case 'C': s.kind = kAny; break;
      case 'c': s.kind = kAnyOpt; break;
      // Separators are read once, while parsing, so a mask already built keeps them if the format
      // settings change later.
      case ':': s.literal = fs.TimeSeparator; break;
      case '/': s.literal = fs.DateSeparator; break;
      case '_': s.literal = ' '; break;
      default: s.literal = c; break;
    }
    slots_.push_back(s);
  }
}

// Returns the character to store, after any case change, or 0 when the slot refuses it. Callers
// use 0 as the refusal, so it can never be a stored character.
char TEditMask::Accept(size_t pos, char ch) const {
  if (pos >= slots_.size()) return 0;
  const Slot& s = slots_[pos];
  auto u = static_cast<unsigned char>(ch);
  bool ok = false;
  switch (s.kind) {
    case kLiteral: return 0;
    case kDigit: case kDigitOpt: ok = IsDigit(u); break;
    case kDigitSign: ok = IsDigit(u) || ch == '+' || ch == '-'; break;
    case kLetter: case kLetterOpt: ok = IsLetter(u); break;
    case kAlnum: case kAlnumOpt: ok = IsLetter(u) || IsDigit(u); break;
    case kAny: case kAnyOpt: ok = u >= 32; break;
  }
  if (!ok) return 0;
  if (s.shift == kUpper) return AnsiUpperCase(std::string(1, ch))[0];
  if (s.shift == kLower) return AnsiLowerCase(std::string(1, ch))[0];
  return ch;
}

std::string TEditMask::EmptyEditText() const {
  std::string t;
  for (const Slot& s : slots_) t += s.kind == kLiteral ? s.literal : blank_;
  return t;
}

std::string TEditMask::TextOf(const std::string& edit_text) const {
  std::string t;
  bool any = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    char c = i < edit_text.size() ? edit_text[i] : blank_;
    if (slots_[i].kind == kLiteral) {
      if (save_literals_) t += slots_[i].literal;
      continue;
    }
    if (c == blank_ || c == ' ') {
      t += ' ';
    } else {
      t += c;
      any = true;
    }
  }
  // Without this test an untouched date mask that saves literals would yield its bare separators
  // as a value. It also guarantees a non-space character for the trimming below.
  if (!any) return {};  // nothing typed: no value
  // The empty positions at either end are no part of the value.
  t.erase(t.find_last_not_of(' ') + 1);
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

std::string TEditMask::EditTextOf(const std::string& text) const {
  std::string e = EmptyEditText();
  if (save_literals_) {
    // Position by position, as the text was saved.
    for (size_t i = 0; i < slots_.size() && i < text.size(); ++i)
      if (slots_[i].kind != kLiteral && text[i] != ' ')
        if (char c = Accept(i, text[i])) e[i] = c;
    return e;
  }
  // Only the typed characters were saved: they fill the input positions in
  // order, from the end when the mask puts blanks in front.
  std::vector<size_t> inputs;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].kind != kLiteral) inputs.push_back(i);
  // Characters beyond the number of input slots are dropped from the end.
  std::string chars = text.substr(0, std::min(text.size(), inputs.size()));
  // For "!9999;0;_" and the value "12" there are four inputs and two characters, so first is 2 and
  // the result is "__12"; without the "!" it is "12__".
  size_t first = leading_blanks_ ? inputs.size() - chars.size() : 0;
  for (size_t k = 0; k < chars.size(); ++k) {
    size_t pos = inputs[first + k];
    if (chars[k] == ' ') continue;
    if (char c = Accept(pos, chars[k])) e[pos] = c;
  }
  return e;
}

size_t TEditMask::FirstMissing(const std::string& edit_text) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!Required(slots_[i].kind)) continue;
    char c = i < edit_text.size() ? edit_text[i] : blank_;
    if (c == blank_ || c == ' ') return i;
  }
  return std::string::npos;
}

// The search includes pos itself, whereas PriorInput looks only before it; both return npos when
// no input slot is left.
size_t TEditMask::NextInput(size_t pos) const {
  for (size_t i = pos; i < slots_.size(); ++i)
    if (slots_[i].kind != kLiteral) return i;
  return std::string::npos;
}

size_t TEditMask::PriorInput(size_t pos) const {
  // Counting one above the slot examined keeps the unsigned index from wrapping below zero.
  for (size_t i = std::min(pos, slots_.size()); i > 0; --i)
    if (slots_[i - 1].kind != kLiteral) return i - 1;
  return std::string::npos;
}

// --- TCustomMaskEdit -----------------------------------------------------------------------------

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}

void TCustomMaskEdit::SetEditMask(const std::string& mask) {
  if (mask == edit_mask_) return;
  // The value must be read before mask_ is replaced, because the old mask is the one that can
  // extract it from the displayed text.
  std::string value = Text();
  edit_mask_ = mask;
  mask_ = TEditMask(mask);
  TCustomEdit::SetText(IsMasked() ? mask_.EditTextOf(value) : value);
  old_value_ = Text();
}

std::string TCustomMaskEdit::GetText() const {
  return IsMasked() ? mask_.TextOf(TCustomEdit::GetText()) : TCustomEdit::GetText();
}

void TCustomMaskEdit::SetText(const std::string& s) {
  TCustomEdit::SetText(IsMasked() ? mask_.EditTextOf(s) : s);
  old_value_ = Text();
}

void TCustomMaskEdit::SetEditText(const std::string& s) {
  if (!IsMasked()) {
    SetText(s);
    return;
  }
  // Shown as given where it fits the mask, position by position.
  std::string e = mask_.EmptyEditText();
  for (size_t i = 0; i < e.size() && i < s.size(); ++i)
    if (!mask_.IsLiteral(i))
      if (char c = mask_.Accept(i, s[i])) e[i] = c;
  TCustomEdit::SetText(e);
  old_value_ = Text();
}

void TCustomMaskEdit::ValidateEdit() {
  if (!IsMasked()) return;
  size_t missing = mask_.FirstMissing(EditText());
  if (missing == std::string::npos) return;
  // The first unfilled position is selected before the exception leaves, so the user's next key
  // lands there.
  SetSelStart(static_cast<Integer>(missing));
  SetSelLength(1);
  throw EDBEditError("Invalid input value.  Use escape key to abandon changes");
}

void TCustomMaskEdit::Reset() {
  if (!Modified()) return;
  SetText(old_value_);
  // Clearing the flag lets the focus leave afterwards, since CMExit validates only modified text.
  SetModified(false);
}

void TCustomMaskEdit::DoEnter() {
  old_value_ = Text();
  TCustomEdit::DoEnter();
}

void TCustomMaskEdit::CMExit(TMessage& m) {
  // A changed value must fill the mask before the focus may leave.
  if (IsMasked() && Modified()) ValidateEdit();
  TCustomEdit::CMExit(m);
}

// Replaces exactly one character, so later characters stay aligned with their slots. SetText would
// not do here: it renews old_value_, which Escape needs.
void TCustomMaskEdit::Overwrite(size_t pos, char ch) {
  SetSelStart(static_cast<Integer>(pos));
  SetSelLength(1);
  UserInsert(std::string(1, ch));
}

void TCustomMaskEdit::WMChar(TMessage& m) {
  auto ch = static_cast<unsigned char>(m.WParam);
  if (!IsMasked() || ch == 0 || ch == 1 || ch == 3 || ch == 9 || ch == 13 || ch == 27 ||
      (ch < 32 && ch != 8)) {
    TCustomEdit::WMChar(m);
    return;
  }
  // The key events first, as for any edit.
  TWinControl::WMChar(m);
  if (ReadOnly() || !EditCanModify()) return;
  size_t caret = static_cast<size_t>(std::max<Integer>(0, SelStart()));
  if (ch == 8) {
    // Backspace empties the input position before the caret (or the selection's).
    size_t from = SelLength() > 0 ? mask_.NextInput(caret) : mask_.PriorInput(caret);
    if (from == std::string::npos) return;
    // With "12/34" and the caret at 3, PriorInput skips the slash: from is 1 and to is 2, so the 2
    // is emptied and the caret lands on 1.
    size_t to = SelLength() > 0 ? caret + static_cast<size_t>(SelLength()) : from + 1;
    for (size_t p = from; p < to && p < mask_.Length(); ++p)
      if (!mask_.IsLiteral(p)) Overwrite(p, mask_.Blank());
    SetSelStart(static_cast<Integer>(from));
    SetSelLength(0);
    return;
  }
  size_t pos = mask_.NextInput(caret);
  char c = pos == std::string::npos ? 0 : mask_.Accept(pos, static_cast<char>(ch));
  if (c == 0) {
    // A literal typed that the position does not take moves past that
    // literal further on (a date's "/" after a one-digit day).
    std::string shown = EditText();
    // With "1_/__/__" and the caret at 1, a typed "/" is refused by the digit slot, matches the
    // literal at 2 and moves the caret to 3. The text itself does not change.
    for (size_t p = caret; p < mask_.Length(); ++p)
      if (mask_.IsLiteral(p) && shown[p] == static_cast<char>(ch)) {
        SetSelStart(static_cast<Integer>(p + 1));
        SetSelLength(0);
        return;
      }
    MessageBeep(0);
    return;
  }
  Overwrite(pos, c);
  size_t next = mask_.NextInput(pos + 1);
  // The caret skips literals to the next input slot, or goes past the end after the last one.
  SetSelStart(static_cast<Integer>(next == std::string::npos ? mask_.Length() : next));
  SetSelLength(0);
}

void TCustomMaskEdit::WMKeyDown(TMessage& m) {
  auto key = static_cast<Word>(m.WParam);
  if (!IsMasked() || (key != VK_DELETE && key != VK_ESCAPE)) {
    TCustomEdit::WMKeyDown(m);
    return;
  }
  TWinControl::WMKeyDown(m);
  // The message is read again because a key handler may have cleared the key, which ends the
  // processing here.
  if (static_cast<Word>(m.WParam) == 0) return;
  if (key == VK_ESCAPE) {
    Reset();
    SelectAll();
    return;
  }
  if (ReadOnly() || !EditCanModify()) return;
  // Delete empties the input positions of the selection, or the one at the caret.
  size_t caret = static_cast<size_t>(std::max<Integer>(0, SelStart()));
  // When no input slot follows, NextInput gives npos and adding 1 wraps to 0, so the loop does
  // nothing. On the slash of "12/34" (caret 2), to becomes 4: the literal is skipped and the 3 is
  // emptied.
  size_t to = SelLength() > 0 ? caret + static_cast<size_t>(SelLength()) : mask_.NextInput(caret) + 1;
  for (size_t p = caret; p < to && p < mask_.Length(); ++p)
    if (!mask_.IsLiteral(p)) Overwrite(p, mask_.Blank());
  // Overwrite moves the selection, so the caret is put back where it was.
  SetSelStart(static_cast<Integer>(caret));
  SetSelLength(0);
}
