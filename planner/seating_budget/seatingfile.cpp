/*
 * Turns a seating plan into its line-based text and back, and moves those bytes to and from disk.
 * EncodeSeatingFile writes the header lines and then the nodes of both trees with a separator
 * between them. DecodeSeatingFile goes the other way: it settles the character set, splits the
 * text into lines, reads the header, then the nodes, and throws through Damaged at the first
 * fault, so a caller gets a whole plan or an exception. Loading takes two calls, ReadSeatingBytes
 * and then DecodeSeatingFile, while WriteSeatingFile encodes by itself.
 */
#include "planner/seating_budget/seatingfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"

namespace planner {

const char* const kEmptyTableCaption = "empty";

namespace {

const char* const kSeparator = "---";
const char* const kUtf8Mark = "\xEF\xBB\xBF";
constexpr int kHeaderLines = 8;

void Line(std::string& out, const std::string& s) {
  out += s;
  out += "\r\n";
}

// The line number counts from 1, so callers holding a zero-based index add one first.
[[noreturn]] void Damaged(size_t line, const std::string& what) {
  throw ESeatingFileError("line " + std::to_string(line) + ": " + what);
}

// The index is zero-based and must exist; DecodeSeatingFile checks the line count before its first
// call. Blanks around the number are forgiven, and the quoted text is cut to 40 characters to keep
// the message short.
int HeaderNumber(const std::vector<std::string>& lines, size_t index) {
  int v = 0;
  if (!ParseSeatNumber(Trim(lines[index]), v)) Damaged(index + 1, "\"" + lines[index].substr(0, 40) + "\" is not a number");
  return v;
}

// Splits at CR LF, LF or CR; the text after the last break (none when the
// file ends with one) is returned in `rest`.
std::vector<std::string> SplitLines(const std::string& text, std::string& rest) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break. Without this skip the LF would add an empty line after each real
    // one.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  rest = text.substr(start);
  return lines;
}

}  // namespace

// On failure the caller's value stays untouched. An empty string or a lone sign is refused. The
// limit is tested after each digit, so the sum cannot overflow however long the input is, and
// before the sign is applied, so the lowest number accepted is -2147483647.
bool ParseSeatNumber(std::string_view s, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483647LL) return false;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

std::string EncodeSeatingFile(const TSeatingPlan& plan) {
  std::string out;
  Line(out, plan.use_icons ? "1" : "0");
  Line(out, plan.only_rsvp ? "1" : "0");
  Line(out, plan.font_name);
  Line(out, std::to_string(plan.font_size));
  Line(out, plan.bold ? "1" : "0");
  Line(out, plan.italic ? "1" : "0");
  // Counts node lines only, not the separator, because the decoder compares this number with the
  // node lines it has read.
  Line(out, std::to_string(plan.trees[0].size() + plan.trees[1].size()));
  Line(out, std::to_string(plan.counter));
  for (int t = 0; t < 2; ++t) {
    if (t == 1) Line(out, kSeparator);
    for (const TSeatNode& n : plan.trees[t])
      Line(out, std::to_string(n.level > 0 ? 1 : 0) + " " + std::to_string(n.state) + " " + std::to_string(n.image) +
                    " " + n.text);
  }
  return out;
}

TSeatingPlan DecodeSeatingFile(const std::string& bytes) {
  // The file is this program's own and always Windows-1252, whatever its
  // bytes would also spell in UTF-8 ("\xC2\xA3" is two characters here).
  // Only a file an editor saved with a UTF-8 byte order mark is UTF-8.
  const std::string text = bytes.starts_with(kUtf8Mark) ? Utf8ToCp1252(bytes.substr(3)) : bytes;
  std::string rest;
  std::vector<std::string> lines = SplitLines(text, rest);
  // Checked before any parsing, since a cut line can still look valid: "1 -1 12 Ann" cut to "1 -1
  // 1" would read as a guest with another image and no caption.
  if (!rest.empty()) Damaged(lines.size() + 1, "the file ends inside a line (it is incomplete)");
  // Blank lines an editor may leave at the end carry nothing.
  while (lines.size() > kHeaderLines && Trim(lines.back()).empty() && lines.back() != kSeparator) lines.pop_back();
  // Eight header lines plus the separator make nine, the least a plan without nodes can have. Past
  // this check the header indexes 0 to 7 are in range.
  if (lines.size() < kHeaderLines + 1)
    Damaged(lines.size() + 1, "the file ends before its header and the \"---\" line");

  TSeatingPlan plan;
  // Any number other than 1 reads as off; only text that is no number is refused.
  plan.use_icons = HeaderNumber(lines, 0) == 1;
  plan.only_rsvp = HeaderNumber(lines, 1) == 1;
  plan.font_name = Trim(lines[2]);
  plan.font_size = HeaderNumber(lines, 3);
  if (plan.font_size < 1 || plan.font_size > 1638) Damaged(4, "font size " + std::to_string(plan.font_size));
  plan.bold = HeaderNumber(lines, 4) == 1;
  plan.italic = HeaderNumber(lines, 5) == 1;
  const int count = HeaderNumber(lines, 6);
  plan.counter = HeaderNumber(lines, 7);

  int tree = 0;
  size_t read = 0;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    if (s == kSeparator) {
      if (tree == 1) Damaged(i + 1, "a second \"---\" line");
      tree = 1;
      continue;
    }
    // "level state image caption": three numbers, each ended by one blank.
    TSeatNode node;
    // For "1 -1 0 Ann" the blanks are at 1, 4 and 6, so the fields start at 0, 2 and 5 and the
    // caption at 7. For "1 -1 0" the third blank is taken as the line's end, which puts at one
    // past it and leaves the caption empty.
    size_t at = 0;
    int* fields[3] = {&node.level, &node.state, &node.image};
    for (int f = 0; f < 3; ++f) {
      size_t blank = s.find(' ', at);
      // A line cut just after its image number reads as an empty caption.
      if (blank == std::string::npos && f == 2) blank = s.size();
      if (blank == std::string::npos || !ParseSeatNumber(std::string_view(s).substr(at, blank - at), *fields[f]))
        Damaged(i + 1, "\"" + s.substr(0, 40) + "\" is not a node line (level state image caption)");
      at = blank + 1;
    }
    if (node.level != 0 && node.level != 1)
      Damaged(i + 1, "level " + std::to_string(node.level) + " (only tables, 0, and guests, 1, are known)");
    if (at < s.size()) node.text = s.substr(at, kSeatCaptionLimit);
    std::vector<TSeatNode>& nodes = plan.trees[tree];
    // The added table is not counted in read, because the header's count covers only lines that
    // are in the file.
    if (node.level == 1 && nodes.empty()) nodes.push_back(TSeatNode{0, -1, 0, kEmptyTableCaption});
    nodes.push_back(std::move(node));
    ++read;
  }
  if (tree == 0) Damaged(lines.size() + 1, "the \"---\" line between the two trees is missing");
  if (count < 0 || static_cast<size_t>(count) != read)
    Damaged(7, "the file holds " + std::to_string(read) + " nodes, not " + std::to_string(count) +
                   " (it is incomplete or was changed)");
  return plan;
}

std::string ReadSeatingBytes(const std::string& path) {
  const std::string real = os::ResolvePath(path);
  std::FILE* f = std::fopen(real.c_str(), "rb");
  if (!f) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  // The loop ends on zero bytes both at the end of the file and on an error, so the error flag
  // decides which it was. It must be read before fclose ends the stream's life.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EFOpenError("Cannot read file \"" + path + "\".");
  return bytes;
}

void WriteSeatingFile(const std::string& path, const TSeatingPlan& plan) {
  // The whole text is built in memory before ReplaceFile is called, so an exception while encoding
  // leaves the disk alone.
  if (!os::ReplaceFile(path, EncodeSeatingFile(plan)))
    throw EFCreateError("Cannot write file \"" + path + "\". " + os::ErrorText(os::GetLastError()));
}

}  // namespace planner
