/*
 * Works on raw bytes and strings handed in by the caller and keeps no state, so the result of each
 * routine depends on its arguments alone. The record routines turn a 1-based record number into a
 * byte and a bit, and the searches and counts pass over whole words or zero bytes before they look
 * at single bits. Text positions are 1-based too, with 0 for "not found". The path routines build
 * on the same blank trimming and separator tests, and accept names with or without a directory.
 */
#include "engine/storage/vdbhelpers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vdb {

namespace {

// Takes its own copy, so the caller's text is left as it was. 255 is the longest length that fits
// in one length byte.
AnsiString Short(AnsiString text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Position of the last path separator, or npos.
size_t LastSeparator(const AnsiString& name) { return name.find_last_of("/\\"); }

// Only the space character is trimmed; tabs and other control characters stay. A text of blanks
// alone has to leave early, because there is no first position to cut from.
AnsiString TrimBlanks(const AnsiString& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == AnsiString::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- Record bitmaps ----

// Eight bytes at a time: a filter combines bitmaps of every record in the
// table each time it is switched on. Source and destination may be the same
// bitmap.
namespace {

// The operation gets the old destination first and the source second. It must be purely bitwise:
// then a word gives the same result as its eight bytes one by one, whatever the byte order. With a
// length of 19, two words cover bytes 0 to 15 and the second loop does 16 to 18. The copies
// through memcpy let both bitmaps start at any address.
template <typename Op>
void CombineBitmap(const Byte* source, Byte* destination, Integer length, Op op) {
  Integer i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t s, d;
    std::memcpy(&s, source + i, 8);
    std::memcpy(&d, destination + i, 8);
    d = op(d, s);
    std::memcpy(destination + i, &d, 8);
  }
  // The bytes are widened to 64 bits for the operation and the cast drops the upper part again,
  // which a complement fills with ones: 0x0F becomes 0xF0.
  for (; i < length; ++i)
    destination[i] = static_cast<Byte>(op(std::uint64_t{destination[i]}, std::uint64_t{source[i]}));
}

}  // namespace

void AndBitmap(const Byte* source, Byte* destination, Integer length) {
  CombineBitmap(source, destination, length, [](std::uint64_t d, std::uint64_t s) { return d & s; });
}

void OrBitmap(const Byte* source, Byte* destination, Integer length) {
  CombineBitmap(source, destination, length, [](std::uint64_t d, std::uint64_t s) { return d | s; });
}

void NotBitmap(const Byte* source, Byte* destination, Integer length) {
  // The old destination has no influence on the result. Bits beyond the last record are inverted
  // as well: with 10 records in 2 bytes, clear bits for 11 to 16 come out set, so later searches
  // and counts need the highest record as their limit.
  CombineBitmap(source, destination, length, [](std::uint64_t, std::uint64_t s) { return ~s; });
}

void SetBitmap(Byte* bitmap, Integer length) {
  // A negative length would turn into a huge count in the cast, so it is treated like zero.
  if (length > 0) std::memset(bitmap, 0xFF, static_cast<size_t>(length));
}

void ClearBitmap(Byte* bitmap, Integer length) {
  if (length > 0) std::memset(bitmap, 0x00, static_cast<size_t>(length));
}

void TurnRecordBitOn(Integer recordNumber, Byte* bitmap) {
  // Record 10 is bit 1 of byte 1, since 9 / 8 = 1 and 9 % 8 = 1. The record number must be at
  // least 1 and lie within the bitmap; nothing is checked here.
  SetBit(bitmap + (recordNumber - 1) / 8, static_cast<Byte>((recordNumber - 1) % 8));
}

void TurnRecordBitOff(Integer recordNumber, Byte* bitmap) {
  ClearBit(bitmap + (recordNumber - 1) / 8, static_cast<Byte>((recordNumber - 1) % 8));
}

bool IsRecordBitOn(Integer recordNumber, const Byte* bitmap) {
  return IsBitSet(bitmap + (recordNumber - 1) / 8, static_cast<Byte>((recordNumber - 1) % 8));
}

// The bit number runs from 0 to 7, with 0 the least significant bit.
bool IsBitSet(const Byte* address, Byte bit) { return (*address >> bit) & 1; }
void SetBit(Byte* address, Byte bit) { *address = static_cast<Byte>(*address | (1u << bit)); }
// The complement is computed in a wider type; the cast brings it back to one byte.
void ClearBit(Byte* address, Byte bit) { *address = static_cast<Byte>(*address & ~(1u << bit)); }

Integer ScanForNextByte(const Byte* bitmap, Integer byteCount, Integer start) {
  // A negative start means the beginning of the bitmap.
  Integer i = std::max<Integer>(start, 0);
  // Whole empty words are passed over at once.
  for (; i + 8 <= byteCount; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bitmap + i, sizeof word);
    if (word != 0) break;
  }
  // Finds the exact byte inside the word that ended the first loop, and also covers the last bytes
  // that do not fill a word.
  for (; i < byteCount; ++i)
    if (bitmap[i] != 0) return i;
  // Also the answer when start lies past the end, so the result alone never proves that a set bit
  // was found.
  return byteCount - 1;
}

Integer ScanForPreviousByte(const Byte* bitmap, Integer byteCount, Integer start) {
  // A start past the end is moved to the last byte, so the scan never reads outside the bitmap.
  if (start >= byteCount) start = byteCount - 1;
  for (Integer i = start; i >= 0; --i)
    if (bitmap[i] != 0) return i;
  // A negative start ends here as well. The caller must test byte 0 to tell "all zero" from a hit.
  return 0;
}

bool GetNextRecordBitTurnedOn(const Byte* bitmap, Integer byteCount, Integer highestRecord,
                              Integer& recordNumber) {
  // Record number 0 is allowed and starts the search at record 1.
  if (byteCount <= 0 || recordNumber < 0) return false;
  // Computed in 64 bits because eight times the byte count can exceed the Integer range. The
  // search ends at the highest record or at the end of the bitmap, whichever comes first.
  Int64 limit = std::min<Int64>(highestRecord, static_cast<Int64>(byteCount) * 8);
  Int64 candidate = static_cast<Int64>(recordNumber) + 1;
  while (candidate <= limit) {
    auto byte = static_cast<Integer>((candidate - 1) / 8);
    // Shifts away the records below the candidate. With bytes 01 04 (hex) and record 1, the
    // candidate is 2 and the rest of byte 0 is zero; the scan moves on to byte 1, the candidate
    // becomes 9, two zero bits are skipped and the answer is record 11.
    unsigned rest = static_cast<unsigned>(bitmap[byte]) >> ((candidate - 1) % 8);
    if (rest == 0) {
      // Nothing more in this byte: skip the zero bytes after it.
      if (byte + 1 >= byteCount) return false;
      Integer next = ScanForNextByte(bitmap, byteCount, byte + 1);
      // The scan gives the last byte when it finds nothing, so that byte is tested before it is
      // used.
      if (bitmap[next] == 0) return false;
      candidate = static_cast<Int64>(next) * 8 + 1;
      continue;
    }
    candidate += std::countr_zero(rest);
    // The bit found may belong to a number above the highest record, for example 11 when the limit
    // is 10.
    if (candidate > limit) return false;
    recordNumber = static_cast<Integer>(candidate);
    return true;
  }
  return false;
}

bool GetPreviousRecordBitTurnedOn(const Byte* bitmap, Integer byteCount, Integer& recordNumber) {
  if (byteCount <= 0 || recordNumber <= 1) return false;
  // A record number beyond the bitmap starts the search at the bitmap's last bit.
  Int64 candidate = std::min<Int64>(recordNumber - 1, static_cast<Int64>(byteCount) * 8);
  while (candidate >= 1) {
    auto byte = static_cast<Integer>((candidate - 1) / 8);
    unsigned bit = static_cast<unsigned>((candidate - 1) % 8);
    // Keeps the bits from 0 up to and including the candidate's: for bit 1 the mask is 3, for bit
    // 7 it is 255.
    unsigned below = static_cast<unsigned>(bitmap[byte]) & ((2u << bit) - 1);
    if (below == 0) {
      if (byte == 0) return false;
      Integer previous = ScanForPreviousByte(bitmap, byteCount, byte - 1);
      // The backward scan answers 0 when it finds nothing, so the byte has to be tested here.
      if (bitmap[previous] == 0) return false;
      // Continues at the top bit of the byte found, so that its whole content is considered: byte
      // 0 gives candidate 8.
      candidate = static_cast<Int64>(previous) * 8 + 8;
      continue;
    }
    // The bit width is the position of the highest set bit plus one, which is already the 1-based
    // place within the byte.
    recordNumber = byte * 8 + static_cast<Integer>(std::bit_width(below));
    return true;
  }
  return false;
}

Integer GetPreviousRecordBitsTurnedOn(Integer recordNumber, const Byte* bitmap, Integer byteCount,
                                      Integer highestRecord) {
  // The smallest of the three limits wins, so no bit past the bitmap or above the highest record
  // is counted.
  Int64 last = std::min<Int64>({recordNumber, highestRecord, static_cast<Int64>(byteCount) * 8});
  if (last <= 0) return 0;
  Integer whole = static_cast<Integer>(last / 8);
  Integer count = 0;
  // Eight bytes at a time, counted in the register: the processors built for
  // have no population-count instruction, and a call per byte costs more
  // than the bits.
  Integer i = 0;
  for (; i + 8 <= whole; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bitmap + i, 8);
    // Each pair of bits now holds its own count, 0 to 2; the next two steps add these up to counts
    // of four and then eight bits.
    w = w - ((w >> 1) & 0x5555555555555555ULL);
    w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    // The multiplication adds all eight byte counts into the top byte. Their sum is at most 64, so
    // it cannot overflow there.
    count += static_cast<Integer>((w * 0x0101010101010101ULL) >> 56);
  }
  for (; i < whole; ++i) count += std::popcount(static_cast<unsigned>(bitmap[i]));
  Integer rest = static_cast<Integer>(last % 8);
  // Counts the low bits of the last, partly used byte. With a last record of 20, bytes 0 and 1 are
  // counted whole and byte 2 through the mask 0x0F. When nothing is left over that byte is not
  // read, as it may lie past the end.
  if (rest > 0) count += std::popcount(static_cast<unsigned>(bitmap[whole] & ((1u << rest) - 1)));
  return count;
}

Integer GetRecordBitsTurnedOn(const Byte* bitmap, Integer byteCount, Integer highestRecord) {
  return GetPreviousRecordBitsTurnedOn(highestRecord, bitmap, byteCount, highestRecord);
}

// ---- Key compression ----

Word GetDuplicateCount(const Byte* first, const Byte* second, Word length) {
  // The length is tested before the bytes, so neither key is read past it.
  Word i = 0;
  while (i < length && first[i] == second[i]) ++i;
  return i;
}

Byte GetTrailingCount(const Byte* lastByte, Byte length) {
  // The pointer addresses the last byte, not the first. A key 41 00 00 (hex) of length 3 gives 2,
  // and a key of zeros gives its full length.
  Byte count = 0;
  while (count < length && *(lastByte - count) == 0) ++count;
  return count;
}

void FillTrail(Byte* buffer, Byte count) {
  if (count > 0) std::memset(buffer, 0, count);
}

// ---- Sorting ----

void QuickSort(Pointer* items, Integer left, Integer right, TListSortCompare compare) {
  // Only the left part is sorted by recursion; the right part is taken by the next turn of this
  // loop.
  while (left < right) {
    Integer i = left;
    Integer j = right;
    // The pivot is copied because the exchanges below may move its slot. Both scans stop at items
    // equal to it, which keeps them inside the range as long as the compare function is
    // consistent.
    Pointer pivot = items[left + (right - left) / 2];
    do {
      while (compare(items[i], pivot) < 0) ++i;
      while (compare(items[j], pivot) > 0) --j;
      // Also true when both indexes meet; they must then step past each other, or the outer loop
      // would not end.
      if (i <= j) {
        Pointer t = items[i];
        items[i] = items[j];
        items[j] = t;
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(items, left, j, compare);
    left = i;
  }
}

// ---- Pattern matching ----

bool LikeMatch(const char* text, const char* pattern) {
  // Greedy with one backtrack point: the latest "%" and the text position it
  // has swallowed up to. That is enough because "%" matches any run.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    // Tested before the literal comparison, so a "%" in the pattern is a wildcard even where the
    // text holds the same character.
    if (*pattern == '%') {
      star = pattern++;
      resume = text;
    } else if (*pattern != '\0' && (*pattern == '_' || *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // Lets the latest "%" take one more character and tries again after it. For "aab" LIKE "%ab"
      // the first try fails at the second "a"; the retry from there matches "ab".
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '%') ++pattern;
  // The text is used up, so only "%" signs may have been left in the pattern.
  return *pattern == '\0';
}

// ---- Text helpers ----

AnsiString PadLeft(const AnsiString& text, Integer length, char fill) {
  length = std::min<Integer>(length, 255);
  // A longer text comes back uncut. A zero or negative length ends here too, so the subtraction
  // below cannot wrap around.
  if (static_cast<Integer>(text.size()) >= length) return text;
  return AnsiString(static_cast<size_t>(length) - text.size(), fill) + text;
}

AnsiString PadRight(const AnsiString& text, Integer length, char fill) {
  length = std::min<Integer>(length, 255);
  if (static_cast<Integer>(text.size()) >= length) return text;
  return text + AnsiString(static_cast<size_t>(length) - text.size(), fill);
}

AnsiString Replicate(const AnsiString& text, Integer count) {
  AnsiString result;
  // Stops once the limit is reached, however large the count is. The last piece may overshoot:
  // "ab" 200 times stops at 256 characters and is cut to 255.
  for (Integer i = 0; i < count && result.size() < 255; ++i) result += text;
  return Short(result);
}

AnsiString GetLeft(const AnsiString& text, Integer count) {
  if (count <= 0) return {};
  return text.substr(0, static_cast<size_t>(count));
}

AnsiString GetRight(const AnsiString& text, Integer count) {
  if (count <= 0) return {};
  // Keeps the unsigned subtraction below from wrapping around.
  if (static_cast<size_t>(count) >= text.size()) return text;
  return text.substr(text.size() - static_cast<size_t>(count));
}

AnsiString Substr(const AnsiString& text, Integer start, Integer count) {
  // The count is not shortened when the start is moved: start -1 with count 2 gives the first two
  // characters.
  if (start < 1) start = 1;
  // A start past the end has to be caught here, since the string's substr would throw; a count
  // past the end is simply cut there.
  if (count <= 0 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

Integer At(const AnsiString& needle, const AnsiString& text) {
  // The string search would find an empty needle at the very beginning; here it counts as not
  // found.
  if (needle.empty()) return 0;
  size_t at = text.find(needle);
  return at == AnsiString::npos ? 0 : static_cast<Integer>(at) + 1;
}

Integer Rat(const AnsiString& needle, const AnsiString& text) {
  if (needle.empty()) return 0;
  size_t at = text.rfind(needle);
  return at == AnsiString::npos ? 0 : static_cast<Integer>(at) + 1;
}

Integer Occurs(char character, const AnsiString& text) {
  Integer n = 0;
  for (char c : text) n += c == character;
  return n;
}

AnsiString LeftTrim(const AnsiString& text, char character) {
  size_t first = text.find_first_not_of(character);
  // A text made up of the trimmed character alone has no first position, and substr would throw on
  // npos.
  return first == AnsiString::npos ? AnsiString() : text.substr(first);
}

AnsiString RightTrim(const AnsiString& text, char character) {
  size_t last = text.find_last_not_of(character);
  return last == AnsiString::npos ? AnsiString() : text.substr(0, last + 1);
}

AnsiString AllTrim(const AnsiString& text, char character) { return LeftTrim(RightTrim(text, character), character); }

void TrimSpaces(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

namespace {
// strchr also finds the terminating zero of the character list, so a zero byte in the text needs
// its own test to be kept.
AnsiString StripChars(const AnsiString& text, const char* chars) {
  AnsiString result;
  for (char c : text)
    if (std::strchr(chars, c) == nullptr || c == '\0') result += c;
  return result;
}
}  // namespace

AnsiString StripSlash(const AnsiString& text) { return StripChars(text, "/"); }
AnsiString StripCRLFs(const AnsiString& text) { return StripChars(text, "\r\n"); }
AnsiString StripQuotes(const AnsiString& text) { return StripChars(text, "\"'"); }

bool IsAlpha(char c) {
  // A plain char may be signed; without the cast the codes above 127 would be negative and fail
  // the last range.
  auto b = static_cast<Byte>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 129 && b <= 254);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAlphaNumeric(char c) { return IsAlpha(c) || IsDigit(c); }

// ---- Path helpers ----

AnsiString ExtractFileRoot(const AnsiString& name) {
  size_t dot = name.rfind('.');
  if (dot == AnsiString::npos) return name;
  size_t sep = LastSeparator(name);
  // The dot belongs to a directory: "data.old/items" stays whole, while "data/items.dat" becomes
  // "data/items".
  if (sep != AnsiString::npos && dot < sep) return name;
  return name.substr(0, dot);
}

AnsiString FileNameWithExtension(std::string_view name, std::string_view extension) {
  // The unsigned cast keeps letters above 127 from looking like negative numbers and being trimmed
  // as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  // The last dot starts an extension unless a separator follows it.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find_first_of("/\\", dot + 1) == std::string_view::npos)
    name = name.substr(0, dot);
  AnsiString result;
  result.reserve(name.size() + extension.size());
  result.append(name).append(extension);
  return result;
}

AnsiString StripFilePathAndExtension(const AnsiString& name) {
  size_t sep = LastSeparator(name);
  // The directory is cut first, so a dot in it cannot be mistaken for the extension: "/a.b/c.d.e"
  // gives "c.d".
  AnsiString file = sep == AnsiString::npos ? name : name.substr(sep + 1);
  size_t dot = file.rfind('.');
  return dot == AnsiString::npos ? file : file.substr(0, dot);
}

AnsiString RemoveDriveRoot(const AnsiString& path) {
  size_t sep = path.find_first_of("/\\");
  // A relative path loses its first directory: "/data/x" gives "data/x", but "data/x" gives "x".
  return sep == AnsiString::npos ? path : path.substr(sep + 1);
}

AnsiString AddBS(const AnsiString& path) {
  AnsiString result = TrimBlanks(path);
  // Either separator counts as an ending here, whereas AddFS accepts only "/" and appends one
  // after a "\".
  if (!result.empty() && !IsSeparator(result.back())) result += '/';
  return result;
}

AnsiString RemoveBS(const AnsiString& path) {
  AnsiString result = TrimBlanks(path);
  // Just one separator goes, so the path "/" becomes empty.
  if (!result.empty() && IsSeparator(result.back())) result.pop_back();
  return result;
}

AnsiString AddFS(const AnsiString& path) {
  AnsiString result = TrimBlanks(path);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

AnsiString RemoveFS(const AnsiString& path) {
  AnsiString result = TrimBlanks(path);
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

namespace {
// Simple case folding of the Windows-1252 letters.
Byte FoldCase(Byte c) {
  if (c >= 'a' && c <= 'z') return static_cast<Byte>(c - 32);
  // 0xF7 is the division sign; folding it would make it equal to the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<Byte>(c - 32);
  // These letters have capitals that do not lie 32 below them.
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}
}  // namespace

bool SameFileName(const AnsiString& name1, const AnsiString& name2) {
  // Compared in place: the memory files are looked up by name at every
  // create, open and delete.
  auto trimmed = [](std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view{};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  const std::string_view a = trimmed(name1);
  const std::string_view b = trimmed(name2);
  // Folding maps one byte to one byte, so names of different length cannot match and one index
  // serves both. The two separators stay different: "a/b" and "a\b" are not the same name.
  if (a.size() != b.size()) return false;
  // From the end: the names of one folder's files differ in their base name
  // or extension, after a long common path.
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i] && FoldCase(static_cast<Byte>(a[i])) != FoldCase(static_cast<Byte>(b[i]))) return false;
  return true;
}

bool ContainsDirectory(const AnsiString& name) {
  return name.empty() || name.find_first_of("/\\") != AnsiString::npos;
}

// ---- Scrambling ----

void EncryptBuffer(void* buffer, Word length, Byte key1, Byte key2) {
  auto* bytes = static_cast<Byte*>(buffer);
  for (Word i = 0; i < length; ++i) {
    // The mask depends on the keys and the position, not on the data. With keys 1 and 2 the masks
    // are 3, 3, 3 and then 0xFB, where the second key has wrapped from 0 to 255.
    bytes[i] = static_cast<Byte>(bytes[i] ^ key1 ^ key2);
    ++key1;
    --key2;
  }
}

// A second XOR with the same masks restores the bytes. It has to begin at the same first byte with
// the same keys, or the masks no longer line up.
void DecryptBuffer(void* buffer, Word length, Byte key1, Byte key2) { EncryptBuffer(buffer, length, key1, key2); }

}  // namespace vdb
