// String routines of the control library: cutting settings lines ("Selected",
// "ControlType", "PictureMasks", lookup lines, filter texts) into pieces and
// tidying texts. All work on ANSI bytes with 1-based positions, as the
// settings formats count them; none raises on ordinary input.
#pragma once

#include <bitset>
#include <string>

class TStrings;

// A set of byte values (one bit per code).
using TvcCharSet = std::bitset<256>;

TvcCharSet vcCharSet(const std::string& chars);

enum TvcGetWordOption {
  vcgwSkipLeadingBlanks,
  vcgwQuotesAsWords,
  vcgwStripQuotes,
  vcgwSpacesInWords,
};
// Bit n for the option of ordinal n.
using TvcGetWordOptions = unsigned;
constexpr TvcGetWordOptions vcgw(TvcGetWordOption o) { return 1u << o; }

// The next token of Text from the 1-based position Pos.
// - Pos of 0 or less: "" and Pos is left alone.
// - Pos past the end: "" and Pos becomes -1.
// - A one-character delimiter is searched as it is; any other delimiter must
//   stand as a whole word between blanks and is found in any case ("x OR y"
//   with "or" gives x, then y).
// - Found: the text before it, Pos just past the delimiter. Not found: the
//   rest of the text, Pos becomes -1. A text ending with the delimiter yields
//   one final empty token.
std::string strGetToken(const std::string& Text, const std::string& Delimiter, int& Pos);

// Clears List and adds every piece of Text between occurrences of Delimiter
// (empty pieces included; a trailing delimiter gives an empty last piece).
void strBreakApart(const std::string& Text, const std::string& Delimiter, TStrings* List);

// {tab, space}
TvcCharSet strWhiteSpace();
void strStripWhiteSpace(std::string& Text);
void strStripPreceding(std::string& Text, const TvcCharSet& Chars);
void strStripTrailing(std::string& Text, const TvcCharSet& Chars);
std::string strRemoveChar(const std::string& Text, char Ch);
std::string strReplaceChar(const std::string& Text, char OldCh, char NewCh);
std::string strReplaceCharWithStr(const std::string& Text, char Ch, const std::string& Replacement);
// Case-sensitive, left to right, not overlapping; an empty OldStr changes nothing.
std::string strReplace(const std::string& Text, const std::string& OldStr, const std::string& NewStr);
int strCount(const std::string& Text, char Ch);
// The part after the first occurrence of Ch; "" when it does not occur.
std::string strTrailing(const std::string& Text, char Ch);

// Equal after upper-casing "a" to "z" of both.
bool vcEqualStr(const std::string& A, const std::string& B);

// The next word of Text from the 1-based position Pos, and Pos moved past it.
// - vcgwSkipLeadingBlanks: blanks and tabs before the word are skipped.
// - vcgwQuotesAsWords: a word starting with '"' runs to the closing '"' (both
//   kept, or stripped with vcgwStripQuotes); without a closing quote, to the end.
// - Otherwise the word ends before a character of Delimiters, a control
//   character, or (without vcgwSpacesInWords) a blank. A delimiter at the
//   start is a word of its own.
// Pos ends on the character that ended the word; a word shorter than two
// characters also steps over that character (so "a,b" gives "a" then "b",
// and a delimiter word steps over itself).
std::string vcGetWord(const std::string& Text, int& Pos, TvcGetWordOptions Options, const TvcCharSet& Delimiters);
