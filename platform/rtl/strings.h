// ANSI text: the helpers for Windows-1252 byte strings that every layer works
// in, and the conversions between Windows-1252 and UTF-8.
//
// Positions are 1-based where the routines are the platform's (Pos, Copy),
// as callers compute them that way; 0 means "not found".
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/types.h"

// ---- Windows-1252 and Unicode ----------------------------------------------

// The code point of one Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls of the same value.
char32_t Cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a code point, or `fallback` when it has none.
// Narrow and ordinary no-break spaces both become 0xA0.
char UnicodeToCp1252(char32_t code_point, char fallback = '?');

std::string Cp1252ToUtf8(std::string_view ansi);
// Invalid UTF-8 sequences and characters outside Windows-1252 become "?".
std::string Utf8ToCp1252(std::string_view utf8);
bool IsValidUtf8(std::string_view bytes);
bool HasNonAscii(std::string_view bytes);
// The bytes of a text file as ANSI text: taken as UTF-8 (a byte-order mark
// dropped) when they are valid UTF-8 with non-ASCII bytes, else as Windows-1252.
std::string TextFileBytesToAnsi(std::string_view bytes);

// ---- Trimming and case --------------------------------------------------------

// Trimming removes every character at or below the blank (controls included).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII only: other bytes are left as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Every Windows-1252 letter with a Windows-1252 counterpart ("é" <-> "É").
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

// ---- Comparison ------------------------------------------------------------------
// Results: negative, zero or positive.

// Bytes, unsigned.
int CompareStr(std::string_view a, std::string_view b);
// Bytes after ASCII upper-casing.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Under the user's collation (ICU), with and without regard to case.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// ---- Searching and editing ---------------------------------------------------

// 1-based position of the first `needle` in `s`, 0 when absent or when the
// needle is empty.
int Pos(std::string_view needle, std::string_view s);
// The same, starting the search at 1-based `offset`.
int PosEx(std::string_view needle, std::string_view s, int offset = 1);
// `count` bytes from 1-based `index`; out-of-range parts are cut, a count of
// zero or less gives "".
std::string Copy(std::string_view s, int index, int count);
// Removes `count` bytes at 1-based `index`; out-of-range parts are ignored.
void Delete(std::string& s, int index, int count);
// Inserts `source` before 1-based `index` (clamped to the ends).
void Insert(std::string_view source, std::string& s, int index);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int;
std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          TReplaceFlags flags);

// 'it''s' style quoting and its inverse.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reads a quoted string starting at s[pos] (which must be the quote), doubled
// quotes becoming one; pos moves past the closing quote (or to the end). When
// s[pos] is not the quote, returns "" and leaves pos alone.
std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote);

// The next name of a ";"-separated list, trimmed, starting at 1-based `pos`;
// `pos` moves past the separator. Past the end it gives "".
std::string ExtractFieldName(std::string_view fields, int& pos);

std::string StringOfChar(char c, int count);

// ---- Integers as text ------------------------------------------------------------
std::string IntToStr(Int64 value);
// Upper-case hexadecimal with at least `digits` digits. Negative values show
// their two's complement in 32 bits (Integer) or 64 bits (Int64).
std::string IntToHex(Integer value, int digits);
std::string IntToHex(Int64 value, int digits);
