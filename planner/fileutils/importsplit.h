// Reading a text file being imported and splitting each of its lines into
// its values.
//
// Two modes, chosen by the file's name: comma mode for ".CSV" files, where a
// value is either bare (up to the next comma) or in double quotes, and quote
// mode for every other file, where only the text inside double quotes counts.
// Inside double quotes two double quotes stand for one (as the export writes
// them); a lone double quote that is not followed by a comma stays part of
// the value, as older files wrote them undoubled. A quoted value that is never
// closed gives an empty value and ends the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace planner {

enum class TImportSplitMode { Comma, Quote };

// Comma mode when the upper-cased name contains ".CSV" anywhere.
TImportSplitMode SplitModeForFile(const std::string& FileName);

// The values of Line, at most MaxValues of them. Comma mode: a trailing comma
// adds no empty value and an empty line gives none. Quote mode: at most 255
// values, text outside quotes is ignored, and a line without a double quote
// gives one empty value.
std::vector<std::string> SplitImportLine(std::string_view Line, TImportSplitMode Mode,
                                         std::size_t MaxValues = static_cast<std::size_t>(-1));
// The same into Values, replacing what it held: line after line, its room
// and its strings' are used again.
void SplitImportLine(std::string_view Line, TImportSplitMode Mode, std::vector<std::string>& Values,
                     std::size_t MaxValues = static_cast<std::size_t>(-1));

// A text file being imported, read once: its text, converted as a string
// list's loading converts a file, and where each of its lines lies in it. A
// line ends at CR, LF or CR LF; text after the last line end is a line too.
// The text is held once, whatever the number of lines.
class TImportText {
 public:
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t Index) const {
    return std::string_view(text_).substr(lines_[Index].first, lines_[Index].second);
  }
  // Whether a line holds a NUL byte: a table or a program, not text.
  bool HasNulBytes() const { return text_.find('\0') != std::string::npos; }
  void clear() {
    text_.clear();
    lines_.clear();
  }

 private:
  friend TImportText ReadImportText(const std::string& FileName);
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset, length
};

// The file's lines; a file that cannot be read raises as loading it into a
// string list does.
TImportText ReadImportText(const std::string& FileName);

}  // namespace planner
