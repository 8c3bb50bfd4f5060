// Small routines the whole engine shares: record bitmaps, key-compression
// helpers, the pointer sort, the LIKE matcher, text and path helpers on short
// strings, and the byte scrambler of encrypted tables.
//
// Record bitmap: one bit per physical record; record n (1-based) is bit
// (n - 1) mod 8, counted from the least significant bit, of byte (n - 1) div 8.
// A set bit means the record is in the set. Callers size a bitmap as
// (physical records in use div 8) + 1 bytes.
//
// Paths: "/" separates directories and a "\" is taken as one too; there are
// no drive letters.
#pragma once

#include <string_view>

#include "platform/rtl/types.h"

namespace vdb {

using Pointer = void*;
// Negative, zero or positive as the first item sorts before, with or after
// the second.
using TListSortCompare = int (*)(Pointer item1, Pointer item2);

// ---- Record bitmaps (lengths in bytes) ----
void AndBitmap(const Byte* source, Byte* destination, Integer length);  // destination &= source
void OrBitmap(const Byte* source, Byte* destination, Integer length);   // destination |= source
void NotBitmap(const Byte* source, Byte* destination, Integer length);  // destination = ~source
void SetBitmap(Byte* bitmap, Integer length);    // every byte 0xFF
void ClearBitmap(Byte* bitmap, Integer length);  // every byte 0x00

void TurnRecordBitOn(Integer recordNumber, Byte* bitmap);
void TurnRecordBitOff(Integer recordNumber, Byte* bitmap);
bool IsRecordBitOn(Integer recordNumber, const Byte* bitmap);

bool IsBitSet(const Byte* address, Byte bit);
void SetBit(Byte* address, Byte bit);
void ClearBit(Byte* address, Byte bit);

// Index of the first non-zero byte at or after `start`; the last byte's index
// when all of them are zero (the caller then tests that byte).
Integer ScanForNextByte(const Byte* bitmap, Integer byteCount, Integer start);
// Index of the last non-zero byte at or before `start`; 0 when all are zero.
Integer ScanForPreviousByte(const Byte* bitmap, Integer byteCount, Integer start);

// The smallest set record above recordNumber (0 starts before record 1) and
// not above highestRecord. Leaves recordNumber alone and answers false when
// there is none.
bool GetNextRecordBitTurnedOn(const Byte* bitmap, Integer byteCount, Integer highestRecord,
                              Integer& recordNumber);
// The largest set record below recordNumber; false at record 1 or when none.
bool GetPreviousRecordBitTurnedOn(const Byte* bitmap, Integer byteCount, Integer& recordNumber);
// Set records up to highestRecord.
Integer GetRecordBitsTurnedOn(const Byte* bitmap, Integer byteCount, Integer highestRecord);
// Set records at or below recordNumber (and not above highestRecord): the
// position of a record within the set.
Integer GetPreviousRecordBitsTurnedOn(Integer recordNumber, const Byte* bitmap, Integer byteCount,
                                      Integer highestRecord);

// ---- Key compression ----
// Equal leading bytes of two keys (the length when all are equal).
Word GetDuplicateCount(const Byte* first, const Byte* second, Word length);
// Zero bytes at the end of a key, counted backwards from its last byte.
Byte GetTrailingCount(const Byte* lastByte, Byte length);
void FillTrail(Byte* buffer, Byte count);

// ---- Sorting ----
// Sorts items[left..right] so that compare(a, b) <= 0 for neighbours. Not
// stable. An empty range (left >= right) is left alone.
void QuickSort(Pointer* items, Integer left, Integer right, TListSortCompare compare);

// ---- Pattern matching ----
// "%" matches any run of characters (also none), "_" exactly one character,
// every other character itself, case-sensitively. '' LIKE '%' is true.
bool LikeMatch(const char* text, const char* pattern);

// ---- Text helpers (results are short strings: at most 255 characters) ----
AnsiString PadLeft(const AnsiString& text, Integer length, char fill);
AnsiString PadRight(const AnsiString& text, Integer length, char fill);
AnsiString Replicate(const AnsiString& text, Integer count);
AnsiString GetLeft(const AnsiString& text, Integer count);
AnsiString GetRight(const AnsiString& text, Integer count);
AnsiString Substr(const AnsiString& text, Integer start, Integer count);  // 1-based start
Integer At(const AnsiString& needle, const AnsiString& text);             // 1-based; 0 when none
Integer Rat(const AnsiString& needle, const AnsiString& text);            // last occurrence
Integer Occurs(char character, const AnsiString& text);
AnsiString AllTrim(const AnsiString& text, char character);
AnsiString LeftTrim(const AnsiString& text, char character);
AnsiString RightTrim(const AnsiString& text, char character);
// Removes trailing blanks of a null-terminated text in place.
void TrimSpaces(char* text);
AnsiString StripSlash(const AnsiString& text);   // every "/"
AnsiString StripCRLFs(const AnsiString& text);   // every CR and LF
AnsiString StripQuotes(const AnsiString& text);  // every " and '

// Letters A-Z, a-z and the code-page letters 129 to 254.
bool IsAlpha(char c);
bool IsDigit(char c);
bool IsAlphaNumeric(char c);

// ---- Path helpers ----
// The name without its extension: cut before the last "." when that dot
// follows the last path separator.
AnsiString ExtractFileRoot(const AnsiString& name);
// The name without blanks and control characters at either end and without
// its extension, then `extension`: a table file's name, made in one piece.
AnsiString FileNameWithExtension(std::string_view name, std::string_view extension);
// The file name part without its directory and extension.
AnsiString StripFilePathAndExtension(const AnsiString& name);
// The path without its root: the part after the first separator, or the path
// unchanged when it has none.
AnsiString RemoveDriveRoot(const AnsiString& path);
// Trimmed of blanks and ending in one separator ("" stays "").
AnsiString AddBS(const AnsiString& path);
// Trimmed of blanks, one trailing separator removed.
AnsiString RemoveBS(const AnsiString& path);
AnsiString AddFS(const AnsiString& path);
AnsiString RemoveFS(const AnsiString& path);
// Two file names are the same name: trimmed of blanks, compared without
// regard to letter case.
bool SameFileName(const AnsiString& name1, const AnsiString& name2);
// True when the name is empty or names a directory part.
bool ContainsDirectory(const AnsiString& name);

// ---- Scrambling ----
// byte i ^= k1 ^ k2, then k1 += 1 and k2 -= 1 (mod 256). The same routine
// scrambles and unscrambles.
void EncryptBuffer(void* buffer, Word length, Byte key1, Byte key2);
void DecryptBuffer(void* buffer, Word length, Byte key1, Byte key2);

}  // namespace vdb
