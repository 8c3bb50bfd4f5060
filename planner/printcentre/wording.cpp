/*
 * Splits sample files into single wordings and turns plain wordings into centred rich text.
 * SampleSeparatorCount and SampleAt share one test for separator lines, so the count and the
 * positions always agree.
 */
#include "planner/printcentre/wording.h"

#include "platform/rtf/document.h"
#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

bool IsSeparator(const std::string& line) { return Trim(line).empty(); }

}  // namespace

int SampleSeparatorCount(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& l : lines) n += IsSeparator(l);
  return n;
}

// With the lines "A", "", "B", position 0 gives "A" and position 1 gives "B". Two separators in a
// row enclose an empty sample, and a position past the last one gives an empty string.
std::string SampleAt(const std::vector<std::string>& lines, int position) {
  std::string out;
  int separators = 0;
  for (const std::string& l : lines) {
    if (IsSeparator(l)) {
      if (++separators > position) break;
      continue;
    }
    if (separators == position) out += l + "\r\n";
  }
  return out;
}

std::string WordingRtf(const std::string& text, const std::string& font_name, int points) {
  rtf::Document doc;
  std::string t = text;
  // One paragraph per line; the last line break ends the last paragraph.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Every CR is dropped and only LF ends a line, so "A\r\nB\n" makes two paragraphs and a lone
    // CR joins its neighbours.
    if (t[i] == '\r') continue;
    if (t[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += t[i];
    }
  }
  // Empty text still yields one empty paragraph.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  for (const std::string& l : lines) {
    rtf::Paragraph p;
    p.format.alignment = rtf::Alignment::Center;
    rtf::Run r;
    r.format.font_name = Cp1252ToUtf8(font_name);
    r.format.family = rtf::FontFamily::Swiss;
    // Rich text counts font sizes in half points, so 12 points become 24.
    r.format.size = points * 2;
    r.text = rtf::FromUtf8(Cp1252ToUtf8(l));
    p.runs.push_back(std::move(r));
    doc.paragraphs.push_back(std::move(p));
  }
  return rtf::WriteRtf(doc);
}

std::string WordingFromFile(const std::string& bytes, const std::string& font_name, int points) {
  if (bytes.empty()) return std::string();
  if (rtf::LooksLikeRtf(bytes)) {
    rtf::Document doc;
    // The parse is only a test: its document is discarded and the original bytes are kept. If it
    // fails, the markup itself is treated as plain text below.
    if (rtf::TryReadRtf(bytes, doc)) return bytes;
  }
  return WordingRtf(TextFileBytesToAnsi(bytes), font_name, points);
}

}  // namespace planner
