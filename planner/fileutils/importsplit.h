// Splitting one line of a text file being imported into its values.
//
// Two modes, chosen by the file's name: comma mode for ".CSV" files, where a
// value is either bare (up to the next comma) or in double quotes, and quote
// mode for every other file, where only the text inside double quotes counts.
// Inside double quotes two double quotes stand for one (as the export writes
// them); a lone double quote that is not followed by a comma stays part of
// the value, as older files wrote them undoubled. A quoted value that is never
// closed gives an empty value and ends the line.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace planner
