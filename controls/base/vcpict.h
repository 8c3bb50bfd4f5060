// Picture masks: short patterns that say which characters a field's text may
// hold, in which order, which letters are forced to upper or lower case and
// which punctuation belongs to the value. Edits check texts against them key
// by key (filling in punctuation as the user types) and datasets check whole
// field texts before a post.
//
// The mask language, read left to right:
//   #      a digit                       ?      a letter (A-Z, a-z, any code above 128)
//   &      a letter, upper-cased         ~      a letter, lower-cased
//   !      any character, upper-cased    @      any character
//   ;c     the character c literally     *n x   the item x exactly n times (n modulo 256)
//   *x     the item x any number of times, none included (also *0x)
//   [..]   an optional group             {..}   a required group
//   ,      separates alternatives of the enclosing group (or of the mask);
//          the first alternative that matches is taken
//   other  that character, compared ignoring ASCII case and written in the
//          mask's case; a blank typed last stands for it (once per group)
// An item is one character, an escape pair or a whole bracketed group.
// A mask is malformed when empty, when it ends with ";" or with an unescaped
// "*", or when its brackets or braces do not balance.
//
// Matching rewrites the text it checks: letters are case-forced, a typed blank
// becomes the literal it stands for, and auto-fill appends the literals that
// follow the matched part. Positions are full-width ints, so masks and texts
// of any length match.
#pragma once

#include <string>

#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

enum TvcPicResult {
  prComplete,      // a full match
  prIncomplete,    // a correct beginning of a match
  prEmpty,         // the text is empty
  prError,         // the text cannot match
  prSyntax,        // the mask is malformed
  prAmbiguous,     // internal: complete, but more characters could be taken
  prIncompNoFill,  // internal: incomplete, and the next piece is optional (no auto-fill)
};

class TvcPictureValidator : public TObject {
  VELMORA_CLASS(TvcPictureValidator, TObject)
 public:
  // Options bit 1 records AutoFill; Status becomes 1 for a malformed mask.
  TvcPictureValidator(const std::string& Mask, bool AutoFill);

  // True unless the text is an error (so a malformed mask accepts anything);
  // fills in literals when made with AutoFill and SuppressFill is false.
  virtual bool IsValidInput(std::string& S, bool SuppressFill);
  // True for a complete match or an empty text; S is not changed.
  virtual bool IsValid(const std::string& S);
  // Matches Input against the mask, rewriting it in place; never returns the
  // two internal results.
  virtual TvcPicResult Picture(std::string& Input, bool AutoFill);

  bool isSyntaxError() const { return Status == 1; }
  const std::string& Mask() const { return mask_; }

  Word Status = 0;
  Word Options = 0;

 private:
  std::string mask_;
};

// The characters that stop auto-fill and that the matcher treats as pieces.
bool vcIsPictureSpecial(char c);
