#include "planner/fileutils/importsplit.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

constexpr std::size_t kMaxQuotedValues = 255;

// Reads a quoted value whose opening quote is just before `pos`. On a close
// ("," after the quote) returns true with `pos` after the comma; at a quote
// ending the line, or when the value never closes, returns false: the value
// then runs to the first lone quote (empty when there is none) and is the last.
bool ReadQuoted(std::string_view s, std::size_t& pos, std::string& value) {
  value.clear();
  std::size_t upto_lone = std::string::npos;  // the value's length at the first lone quote
  std::size_t i = pos;
  while (i < s.size()) {
    // The text up to the next quote goes in at once.
    const std::size_t quote = s.find('"', i);
    if (quote == std::string_view::npos) {
      value.append(s.substr(i));
      break;
    }
    value.append(s.substr(i, quote - i));
    i = quote;
    if (i + 1 < s.size() && s[i + 1] == '"') {
      value += '"';
      i += 2;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == ',') {
      pos = i + 2;
      return true;
    }
    if (upto_lone == std::string::npos) upto_lone = value.size();
    value += '"';
    ++i;
  }
  value.resize(upto_lone == std::string::npos ? 0 : upto_lone);
  pos = s.size();
  return false;
}

}  // namespace

TImportSplitMode SplitModeForFile(const std::string& FileName) {
  std::string upper;
  for (char c : FileName) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(".CSV") != std::string::npos ? TImportSplitMode::Comma : TImportSplitMode::Quote;
}

std::vector<std::string> SplitImportLine(std::string_view Line, TImportSplitMode Mode, std::size_t MaxValues) {
  std::vector<std::string> out;
  SplitImportLine(Line, Mode, out, MaxValues);
  return out;
}

void SplitImportLine(std::string_view Line, TImportSplitMode Mode, std::vector<std::string>& Values,
                     std::size_t MaxValues) {
  // The values so far are written over in place, keeping their room; those
  // left over go at the end.
  std::size_t count = 0;
  auto next = [&]() -> std::string& {
    if (count == Values.size()) Values.emplace_back();
    return Values[count++];
  };
  std::size_t pos = 0;
  if (Mode == TImportSplitMode::Comma) {
    while (pos < Line.size() && count < MaxValues) {
      if (Line[pos] == '"') {
        ++pos;
        const bool more = ReadQuoted(Line, pos, next());
        if (!more) break;
      } else {
        const std::size_t comma = Line.find(',', pos);
        if (comma == std::string_view::npos) {
          next().assign(Line.substr(pos));
          break;
        }
        next().assign(Line.substr(pos, comma - pos));
        pos = comma + 1;
      }
    }
    Values.resize(count);
    return;
  }
  while (count < std::min(kMaxQuotedValues, MaxValues)) {
    const std::size_t open = Line.find('"', pos);
    if (open == std::string_view::npos) {
      if (count == 0) next().clear();
      break;
    }
    pos = open + 1;
    const bool more = ReadQuoted(Line, pos, next());
    if (!more) break;
  }
  Values.resize(count);
}

TImportText ReadImportText(const std::string& FileName) {
  TImportText result;
  {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    result.text_ = file.ReadString(file.Size() - file.Position());
  }
  // Converted as TextFileBytesToAnsi converts, with no copy of bytes that
  // stay as they are.
  if (HasNonAscii(result.text_) && IsValidUtf8(result.text_)) result.text_ = TextFileBytesToAnsi(result.text_);
  const std::string& text = result.text_;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  result.lines_.reserve(lines);
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      result.lines_.emplace_back(start, i - start);
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) result.lines_.emplace_back(start, text.size() - start);
  return result;
}

}  // namespace planner
