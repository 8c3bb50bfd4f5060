// The RTF reader: RTF bytes into a Document.
//
// It reads what the editor's writer writes and what other word processors
// write: groups, control words and symbols, \bin, \u with \uc, the font and
// colour tables, character and paragraph properties, tab stops, bullets
// (the {\*\pn ...} form and list references), the specials, text in the code
// pages of the font character sets, field results, pictures, and objects
// (kept byte for byte). Destinations it does not know are skipped.
//
// Input that is not RTF, or is damaged (an unbalanced group, a control word
// or number too long, a bad \'hh or \u, \bin past the end, groups nested
// deeper than any document needs), raises ERtfError, so that callers can fall
// back to showing the bytes as plain text.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtf/document.h"
#include "platform/rtl/exceptions.h"

VELMORA_DECLARE_EXCEPTION(ERtfError, Exception);

namespace rtf {

// Groups nested deeper than this are refused.
constexpr int kMaxGroupDepth = 1000;

// Whether the bytes begin as RTF does ("{\rtf", after blanks).
bool LooksLikeRtf(std::string_view bytes);

// Raises ERtfError on damaged input.
Document ReadRtf(std::string_view rtf);
// The same without raising: false and the reason in `error`.
bool TryReadRtf(std::string_view rtf, Document& doc, std::string* error = nullptr);

// The text of RTF in Windows-1252 (see PlainTextAnsi). Raises ERtfError.
std::string RtfToText(std::string_view rtf);
// The text of the first paragraph only, in Windows-1252. Reading stops at the
// first paragraph end, so the beginning of a longer text is enough; only
// bytes that are not RTF at all raise ERtfError.
std::string RtfFirstParagraph(std::string_view rtf);

}  // namespace rtf
