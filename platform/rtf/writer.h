// The RTF writer: a Document as RTF that the reader, the platform's rich
// edit and other word processors read.
//
// The header names the fonts and colours the text uses; each paragraph
// starts with \pard and its properties and ends with \par; each run starts
// with \plain and the properties it has. Text outside ASCII is written as
// \'hh in its font's code page when that page has it, else as \uN with "?"
// for readers that lack \u. Pictures and objects read from RTF are written
// back as they were read; new pictures as PNG or JPEG.
#pragma once

#include <string>

#include "platform/rtf/document.h"

namespace rtf {

std::string WriteRtf(const Document& doc);

}  // namespace rtf
