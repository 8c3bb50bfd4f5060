/*
 * Cuts ANSI texts into tokens, words and delimited pieces, and trims, replaces, counts and
 * compares characters in them. The two cursor-based readers, strGetToken and vcGetWord, take a
 * 1-based position by reference and move it forward, so a caller loops with the same variable
 * until the text is used up; the first signals the end with -1, the second with a position past
 * the length. Nothing is kept between calls, as all state is in the arguments. Character sets are
 * bitsets indexed by byte value, which the stripping routines and the word reader test.
 */
#include "controls/base/vcstr.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace {

// Plain char may be signed, and a code above 127 would then become a huge index once converted to
// size_t. Going through unsigned char keeps the index within 0 to 255.
unsigned char Byte1(char c) { return static_cast<unsigned char>(c); }

}  // namespace

TvcCharSet vcCharSet(const std::string& chars) {
  TvcCharSet set;
  for (char c : chars) set.set(Byte1(c));
  return set;
}

std::string strGetToken(const std::string& Text, const std::string& Delimiter, int& Pos) {
  if (Pos <= 0) return {};
  const int len = static_cast<int>(Text.size());
  if (Pos > len) {
    Pos = -1;
    return {};
  }
  const std::string rest = Text.substr(static_cast<size_t>(Pos - 1));
  size_t found;
  size_t skip;
  if (Delimiter.size() == 1) {
    found = rest.find(Delimiter[0]);
    skip = 1;
  } else {
    // A word delimiter counts only between blanks, in any case.
    const std::string padded = " " + UpperCase(Delimiter) + " ";
    // The offset found in the upper-cased copy is applied to rest, which relies on UpperCase
    // keeping the length. For "x OR y" with "or" from Pos 1, the match is at offset 1 and four
    // characters long, so Pos becomes 1 + 1 + 4 = 6, on the y.
    found = UpperCase(rest).find(padded);
    skip = padded.size();
  }
  if (found == std::string::npos) {
    Pos = -1;
    return rest;
  }
  Pos += static_cast<int>(found + skip);
  return rest.substr(0, found);
}

void strBreakApart(const std::string& Text, const std::string& Delimiter, TStrings* List) {
  if (List == nullptr) return;
  List->Clear();
  std::string rest = Text;
  if (!Delimiter.empty()) {
    for (size_t p = rest.find(Delimiter); p != std::string::npos; p = rest.find(Delimiter)) {
      List->Add(rest.substr(0, p));
      rest.erase(0, p + 1);
    }
  }
  List->Add(rest);
}

TvcCharSet strWhiteSpace() { return vcCharSet("\t "); }

void strStripWhiteSpace(std::string& Text) {
  const TvcCharSet ws = strWhiteSpace();
  strStripPreceding(Text, ws);
  strStripTrailing(Text, ws);
}

void strStripPreceding(std::string& Text, const TvcCharSet& Chars) {
  size_t n = 0;
  while (n < Text.size() && Chars.test(Byte1(Text[n]))) ++n;
  Text.erase(0, n);
}

void strStripTrailing(std::string& Text, const TvcCharSet& Chars) {
  size_t n = Text.size();
  while (n > 0 && Chars.test(Byte1(Text[n - 1]))) --n;
  Text.resize(n);
}

std::string strRemoveChar(const std::string& Text, char Ch) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text)
    if (c != Ch) out += c;
  return out;
}

std::string strReplaceChar(const std::string& Text, char OldCh, char NewCh) {
  std::string out = Text;
  for (char& c : out)
    if (c == OldCh) c = NewCh;
  return out;
}

std::string strReplaceCharWithStr(const std::string& Text, char Ch, const std::string& Replacement) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    if (c == Ch)
      out += Replacement;
    else
      out += c;
  }
  return out;
}

std::string strReplace(const std::string& Text, const std::string& OldStr, const std::string& NewStr) {
  if (OldStr.empty()) return Text;
  std::string out;
  size_t from = 0;
  for (size_t p = Text.find(OldStr); p != std::string::npos; p = Text.find(OldStr, from)) {
    out.append(Text, from, p - from);
    out += NewStr;
    // Searching goes on behind the match in the source, so inserted text is never searched itself:
    // "aaa" with "aa" replaced by "b" gives "ba", and a NewStr that contains OldStr cannot loop.
    from = p + OldStr.size();
  }
  out.append(Text, from, std::string::npos);
  return out;
}

int strCount(const std::string& Text, char Ch) {
  int n = 0;
  for (char c : Text)
    if (c == Ch) ++n;
  return n;
}

std::string strTrailing(const std::string& Text, char Ch) {
  const size_t p = Text.find(Ch);
  return p == std::string::npos ? std::string() : Text.substr(p + 1);
}

bool vcEqualStr(const std::string& A, const std::string& B) { return A.size() == B.size() && UpperCase(A) == UpperCase(B); }

std::string vcGetWord(const std::string& Text, int& Pos, TvcGetWordOptions Options, const TvcCharSet& Delimiters) {
  const int len = static_cast<int>(Text.size());
  if (Pos < 1 || Pos > len) return {};
  auto at = [&](int p) { return Text[static_cast<size_t>(p - 1)]; };

  if (Options & vcgw(vcgwSkipLeadingBlanks)) {
    while (Pos <= len && (at(Pos) == ' ' || at(Pos) == '\t')) ++Pos;
    if (Pos > len) return {};
  }

  if ((Options & vcgw(vcgwQuotesAsWords)) && at(Pos) == '"') {
    const size_t close = Text.find('"', static_cast<size_t>(Pos));  // searched from the next character
    std::string word;
    if (close == std::string::npos) {
      word = Text.substr(static_cast<size_t>(Pos - 1));
      Pos = len + 1;
    } else {
      word = Text.substr(static_cast<size_t>(Pos - 1), close - static_cast<size_t>(Pos - 1) + 1);
      // close is 0-based, so adding 2 gives the 1-based position behind the quote. For "ab"x read
      // from Pos 1, close is 3 and Pos becomes 5, on the x.
      Pos = static_cast<int>(close) + 2;
    }
    if ((Options & vcgw(vcgwStripQuotes)) && !word.empty() && (word.front() == '"' || word.front() == '\'')) {
      word.erase(0, 1);
      if (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.pop_back();
    }
    return word;
  }

  const bool spaces_in_words = (Options & vcgw(vcgwSpacesInWords)) != 0;
  auto ends_word = [&](char c) {
    const unsigned char b = Byte1(c);
    return Delimiters.test(b) || b < 32 || (!spaces_in_words && c == ' ');
  };
  const int start = Pos;
  int i = start;
  while (i <= len && !ends_word(at(i))) ++i;
  // A delimiter where the word would start is a word of its own; the
  // character that ended it is then the delimiter itself.
  const int word_end = i == start ? start + 1 : i;
  std::string word = Text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(word_end - start));
  Pos = i;
  // Reading "ab,c" from 1 gives "ab" with Pos 3, then "," with Pos 4, then "c". Stepping over the
  // character is what lets a delimiter word make progress, because i has not moved from start in
  // that case.
  if (word.size() < 2) ++Pos;
  return word;
}
