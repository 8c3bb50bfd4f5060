// The code pages of RTF text: the document's \ansicpg and the character sets
// of its fonts (\fcharset), decoded and encoded through ICU. The Symbol
// character set has no code page: its bytes become the private-use
// characters U+F000 + byte, which the Symbol font draws.
#pragma once

#include <string>
#include <string_view>

namespace rtf {

constexpr int kSymbolCodePage = -2;

// The code page of a font character set; `ansi_code_page` for the ANSI and
// default sets and for sets it does not know.
int CodePageOfCharset(int charset, int ansi_code_page);

// Bytes of a code page as UTF-16 (a byte or sequence the page lacks becomes
// U+FFFD; an unknown code page is taken as Windows-1252).
std::u16string DecodeBytes(int code_page, std::string_view bytes);
// The bytes of one character in a code page, when it has them and they read
// back as the same character; false otherwise.
bool EncodeChar(int code_page, char16_t c, std::string& bytes);

}  // namespace rtf
