/*
 * Parses the filter values of the criteria and keeps the operator words they are written with. A
 * caller first asks vcGetFilterOperator which operator a value uses, then passes that word to
 * vcGetFilterToken again and again until the position is -1. Both cut the value with the same word
 * options, so they agree on quotes and blanks.
 */
#include "controls/dialogs/vcfiltercriteria.h"

#include "controls/base/vcstr.h"
#include "gui/dialogs.h"
#include "platform/rtl/strings.h"

// ---- Operator words -------------------------------------------------------------------------

void TvcFieldOperators::Set(std::string& Word, const std::string& Value) {
  if (Value == Word) return;
  std::string v = Value;
  strStripWhiteSpace(v);
  Word = v;
  // Checked after the word is stored, so a clash is reported but kept. Assign copies the words
  // without this check.
  if (AnsiCompareText(or_, and_) == 0 || AnsiCompareText(or_, null_) == 0 || AnsiCompareText(and_, null_) == 0)
    MessageDlg("Operators do not have a unique value.", mtWarning, {mbOK});
}

void TvcFieldOperators::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TvcFieldOperators*>(Source)) {
    or_ = s->or_;
    and_ = s->and_;
    null_ = s->null_;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- Value syntax -----------------------------------------------------------------------------

namespace {

constexpr TvcGetWordOptions kWordOptions =
    vcgw(vcgwSkipLeadingBlanks) | vcgw(vcgwQuotesAsWords) | vcgw(vcgwStripQuotes);

TvcCharSet Delimiters(const std::string& OperatorWord) {
  // With "|" as operator, "a|b" splits without blanks. A longer word such as "or" adds no
  // delimiters, as its letters would cut ordinary words apart.
  return OperatorWord.size() == 1 ? vcCharSet(OperatorWord) : TvcCharSet{};
}

// The words of Value in order.
std::vector<std::string> Words(const std::string& Value, const TvcCharSet& Delims) {
  std::vector<std::string> words;
  int pos = 1;
  while (pos >= 1 && pos <= static_cast<int>(Value.size())) {
    const int before = pos;
    std::string w = vcGetWord(Value, pos, kWordOptions, Delims);
    // An empty word at the end is only trailing blanks; one found earlier is kept as a word.
    if (w.empty() && (pos < 1 || pos > static_cast<int>(Value.size()))) break;
    words.push_back(w);
    if (pos <= before) ++pos;  // never stand still
  }
  return words;
}

}  // namespace

void vcGetFilterOperator(const std::string& Value, const TvcFieldOperators* Operators, bool& IsOr,
                         std::string& OperatorWord, bool& IsAnd) {
  IsOr = IsAnd = false;
  OperatorWord.clear();
  TvcCharSet delims = Delimiters(Operators->OrChar()) | Delimiters(Operators->AndChar());
  const std::vector<std::string> words = Words(Value, delims);
  const std::string or_word = UpperCase(Operators->OrChar()), and_word = UpperCase(Operators->AndChar());
  // Starts at the second word, so a value that is just "or" is searched for as text.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string w = UpperCase(words[i]);
    if (w == or_word) {
      IsOr = true;
      OperatorWord = Operators->OrChar();
      return;
    }
    if (w == and_word) {
      IsAnd = true;
      OperatorWord = Operators->AndChar();
      return;
    }
  }
}

std::string vcGetFilterToken(const std::string& Value, const std::string& OperatorWord, int& Pos) {
  const TvcCharSet delims = Delimiters(OperatorWord);
  const std::string op = UpperCase(OperatorWord);
  const int len = static_cast<int>(Value.size());
  std::string token;
  bool first = true;
  while (Pos >= 1 && Pos <= len) {
    const int before = Pos;
    std::string w = vcGetWord(Value, Pos, kWordOptions, delims);
    if (Pos <= before && Pos >= 1) Pos = before + 1;
    if (w.empty() && (Pos < 1 || Pos > len)) break;
    if (!op.empty() && UpperCase(w) == op) {
      // An operator that ends the value, as in "red or", yields no empty token after it.
      if (Pos > len) Pos = -1;
      return token;
    }
    if (!first) token += ' ';
    token += w;
    first = false;
  }
  Pos = -1;
  return token;
}

std::string vcPadUpperRange(int Size, const std::string& Text, char PadChar) {
  // Size 5, "Sm" and 'z' give "Smzzz"; a text already that long is returned unchanged.
  if (Size > static_cast<int>(Text.size()) && PadChar != 0)
    return Text + std::string(static_cast<size_t>(Size) - Text.size(), PadChar);
  return Text;
}
