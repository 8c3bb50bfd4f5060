#include "planner/fileutils/importsplit.h"

#include <algorithm>
#include <cctype>

namespace planner {

namespace {

constexpr std::size_t kMaxQuotedValues = 255;

// Reads a quoted value whose opening quote is just before `pos`. On a close
// ("," after the quote) returns true with `pos` after the comma; at a quote
// ending the line, or when the value never closes, returns false: the value
// then runs to the first lone quote (empty when there is none) and is the last.
bool ReadQuoted(std::string_view s, std::size_t& pos, std::string& value) {
  value.clear();
  std::string upto_lone;  // the value up to the first lone quote
  bool lone_seen = false;
  std::size_t i = pos;
  while (i < s.size()) {
    char c = s[i];
    if (c != '"') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '"') {
      value += '"';
      i += 2;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == ',') {
      pos = i + 2;
      return true;
    }
    if (!lone_seen) {
      lone_seen = true;
      upto_lone = value;
    }
    value += '"';
    ++i;
  }
  value = lone_seen ? upto_lone : std::string();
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
  std::size_t pos = 0;
  std::string value;
  if (Mode == TImportSplitMode::Comma) {
    while (pos < Line.size() && out.size() < MaxValues) {
      if (Line[pos] == '"') {
        ++pos;
        bool more = ReadQuoted(Line, pos, value);
        out.push_back(value);
        if (!more) break;
      } else {
        std::size_t comma = Line.find(',', pos);
        if (comma == std::string_view::npos) {
          out.emplace_back(Line.substr(pos));
          break;
        }
        out.emplace_back(Line.substr(pos, comma - pos));
        pos = comma + 1;
      }
    }
    return out;
  }
  while (out.size() < std::min(kMaxQuotedValues, MaxValues)) {
    std::size_t open = Line.find('"', pos);
    if (open == std::string_view::npos) {
      if (out.empty()) out.emplace_back();
      break;
    }
    pos = open + 1;
    bool more = ReadQuoted(Line, pos, value);
    out.push_back(value);
    if (!more) break;
  }
  return out;
}

}  // namespace planner
