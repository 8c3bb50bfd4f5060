// The masked edit and its mask language.
//
// A mask has up to three sections separated by ";": the mask itself, whether
// the literals are saved in the text ("0": no, anything else: yes, the
// default), and the character that shows an empty position (default "_").
// In the mask:
//   0  a digit, required          9  a digit, optional
//   #  a digit or a sign, optional
//   L  a letter, required         l  a letter, optional
//   A  a letter or digit, required    a  a letter or digit, optional
//   C  any character, required    c  any character, optional
//   >  what follows in upper case, <  in lower case, <> as typed
//   \  the next character is a literal
//   !  a value set from code that is shorter than the mask fills its
//      last positions (right aligned), not its first
//   :  the locale's time separator   /  the locale's date separator
//   _  a space
// Any other character is a literal the user types over.
//
// The edit shows the edit text: every position of the mask, literals in
// place and the blank character where nothing was typed. Text gives the
// value: with or without the literals as the mask says, blanks as spaces,
// the empty positions at either end left out.
// Typing fills the position at the caret and moves on past literals;
// Backspace and Delete empty positions. Leaving a changed edit whose required
// positions are not all filled raises EDBEditError and keeps the focus.
#pragma once

#include <string>
#include <vector>

#include "gui/stdctrls.h"

VELMORA_DECLARE_EXCEPTION(EDBEditError, Exception);

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);
  bool Empty() const { return slots_.empty(); }
  size_t Length() const { return slots_.size(); }
  bool IsLiteral(size_t pos) const { return pos < slots_.size() && slots_[pos].kind == kLiteral; }
  char Blank() const { return blank_; }
  bool SaveLiterals() const { return save_literals_; }
  // The character `ch` as it goes at `pos` (case shifted), or 0 when the
  // position does not take it.
  char Accept(size_t pos, char ch) const;
  // The edit text of an empty edit: the literals and blanks.
  std::string EmptyEditText() const;
  // Edit text to the value and back.
  std::string TextOf(const std::string& edit_text) const;
  std::string EditTextOf(const std::string& text) const;
  // The first required position left empty, or npos when the text is complete.
  size_t FirstMissing(const std::string& edit_text) const;
  // The first input position at or after `pos` (npos when none), and the
  // last one before `pos`.
  size_t NextInput(size_t pos) const;
  size_t PriorInput(size_t pos) const;

 private:
  enum Kind { kLiteral, kDigit, kDigitOpt, kDigitSign, kLetter, kLetterOpt, kAlnum, kAlnumOpt, kAny, kAnyOpt };
  enum Case { kAsTyped, kUpper, kLower };
  struct Slot {
    Kind kind = kLiteral;
    char literal = 0;
    Case shift = kAsTyped;
  };
  static bool Required(Kind k) { return k == kDigit || k == kLetter || k == kAlnum || k == kAny; }
  std::vector<Slot> slots_;
  bool save_literals_ = true;
  bool leading_blanks_ = false;
  char blank_ = '_';
};

class TCustomMaskEdit : public TCustomEdit {
  VELMORA_CLASS(TCustomMaskEdit, TCustomEdit)
 public:
  explicit TCustomMaskEdit(TComponent* AOwner = nullptr);

  const std::string& EditMask() const { return edit_mask_; }
  // Takes a mask (see above); the text keeps what fits the new mask.
  void SetEditMask(const std::string& mask);
  bool IsMasked() const { return !mask_.Empty(); }
  // The text as shown, literals and blanks included.
  std::string EditText() const { return TCustomEdit::GetText(); }
  void SetEditText(const std::string& s);
  // Raises EDBEditError ("Invalid input value...") when a required position
  // is empty, with the caret put there.
  virtual void ValidateEdit();
  // Gives back the text as it was when the edit was entered or last set,
  // when the user has changed it.
  void Reset();

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  void DoEnter() override;
  void WMChar(TMessage& Message) override;
  void WMKeyDown(TMessage& Message) override;
  void CMExit(TMessage& Message) override;

 private:
  // Puts `ch` at input position `pos` as the user's change.
  void Overwrite(size_t pos, char ch);

  std::string edit_mask_;
  TEditMask mask_;
  std::string old_value_;
};

class TMaskEdit : public TCustomMaskEdit {
  VELMORA_CLASS(TMaskEdit, TCustomMaskEdit)
 public:
  using TCustomMaskEdit::TCustomMaskEdit;
};
