/*
 * Converts between bytes in a numbered code page and UTF-16, and maps charset numbers to those
 * pages. Decoding splits three ways: the symbol page and 1252 are computed directly, double-byte
 * pages go through a cached ICU converter, and the remaining pages use tables built from ICU on
 * first use. Encoding takes one character at a time and reports failure for double-byte pages.
 * Both caches are process-wide, mutex-guarded and never emptied.
 */
#include "platform/rtf/codepage.h"

#include <unicode/ucnv.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/strings.h"

namespace rtf {

namespace {

std::string IcuName(int code_page) {
  switch (code_page) {
    case 10000: return "macintosh";
    case 437: return "ibm-437";
    case 850: return "ibm-850";
    default: return "windows-" + std::to_string(code_page);
  }
}

bool IsDoubleByte(int code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// A single-byte page as two tables, built once from ICU.
struct ByteTable {
  std::array<char16_t, 256> to_unicode{};
  std::unordered_map<char16_t, unsigned char> from_unicode;
};

// The lock covers only lookup and building. Callers read the returned table without it, which
// works because a finished table is never changed and its heap address stays fixed as the map
// grows.
const ByteTable* SingleByteTable(int code_page) {
  static std::mutex m;
  static std::map<int, std::unique_ptr<ByteTable>> tables;
  std::lock_guard<std::mutex> lock(m);
  auto& slot = tables[code_page];
  if (slot) return slot.get();
  auto t = std::make_unique<ByteTable>();
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(IcuName(code_page).c_str(), &status);
  for (int b = 0; b < 256; ++b) {
    // This 1252 value stands only if ICU could not open the page; otherwise the result below
    // replaces it.
    char16_t u = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    if (U_SUCCESS(status) && conv) {
      char byte = static_cast<char>(b);
      UChar out[4];
      UErrorCode s = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &s);
      u = (U_SUCCESS(s) && n == 1 && out[0] != 0x1A) ? static_cast<char16_t>(out[0]) : u'\uFFFD';
    }
    t->to_unicode[static_cast<size_t>(b)] = u;
    // Undefined bytes stay out of the reverse map, so U+FFFD can't be encoded. When two bytes
    // decode to the same character, emplace keeps the lower one.
    if (u != u'\uFFFD') t->from_unicode.emplace(u, static_cast<unsigned char>(b));
  }
  if (conv) ucnv_close(conv);
  slot = std::move(t);
  return slot.get();
}

// Converters of double-byte pages, opened once (guarded: ICU converters are
// not to be shared between threads at once).
std::u16string DecodeDoubleByte(int code_page, std::string_view bytes) {
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  static std::mutex m;
  static std::map<int, std::unique_ptr<UConverter, Close>> converters;
  std::lock_guard<std::mutex> lock(m);
  auto& slot = converters[code_page];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open(IcuName(code_page).c_str(), &status);
    if (U_FAILURE(status) && opened) {
      ucnv_close(opened);
      opened = nullptr;
    }
    // After a failed open the slot stays null, so the next call for this page tries again.
    slot.reset(opened);
  }
  UConverter* conv = slot.get();
  if (!conv) return std::u16string(bytes.size(), u'\uFFFD');
  ucnv_reset(conv);
  // Room for two units per input byte plus two spare; the resize below trims this to the length
  // ICU reports.
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  UErrorCode s = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                            bytes.data(), static_cast<int32_t>(bytes.size()), &s);
  // A failed conversion discards partial output and yields one U+FFFD per input byte.
  if (U_FAILURE(s)) return std::u16string(bytes.size(), u'\uFFFD');
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

int CodePageOfCharset(int charset, int ansi_code_page) {
  switch (charset) {
    case 2: return kSymbolCodePage;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    // Unlisted charsets, 0 among them, take the caller's page.
    default: return ansi_code_page;
  }
}

std::u16string DecodeBytes(int code_page, std::string_view bytes) {
  std::u16string out;
  if (code_page == kSymbolCodePage) {
    // Byte 0xB7 becomes U+F0B7. Without the unsigned cast, a signed char would be negative and
    // give U+EFB7.
    for (char c : bytes) out += static_cast<char16_t>(0xF000 + static_cast<unsigned char>(c));
    return out;
  }
  if (code_page == 1252 || code_page <= 0) {
    for (char c : bytes) out += static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
  }
  if (IsDoubleByte(code_page)) return DecodeDoubleByte(code_page, bytes);
  const ByteTable* t = SingleByteTable(code_page);
  for (char c : bytes) out += t->to_unicode[static_cast<unsigned char>(c)];
  return out;
}

// On false, bytes is left empty, whatever it held before.
bool EncodeChar(int code_page, char16_t c, std::string& bytes) {
  bytes.clear();
  if (code_page == kSymbolCodePage) {
    if (c < 0xF000 || c > 0xF0FF) return false;
    bytes = static_cast<char>(c - 0xF000);
    return true;
  }
  if (code_page == 1252 || code_page <= 0) {
    char b = UnicodeToCp1252(c, '\0');
    // Zero marks a failed lookup, so U+0000 is refused too. Decoding the byte again rejects any
    // character that would not come back unchanged.
    if (b == '\0' || Cp1252ToUnicode(static_cast<unsigned char>(b)) != c) return false;
    bytes = b;
    return true;
  }
  if (IsDoubleByte(code_page)) return false;  // written as \u: unambiguous and short enough
  const ByteTable* t = SingleByteTable(code_page);
  auto it = t->from_unicode.find(c);
  if (it == t->from_unicode.end()) return false;
  bytes = static_cast<char>(it->second);
  return true;
}

}  // namespace rtf
