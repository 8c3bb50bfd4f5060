// Sample wordings and the rich text made of them. Sample files are plain text
// whose samples are separated by lines that are empty after trimming.
#pragma once

#include <string>
#include <vector>

namespace planner {

// The number of separator lines: the last position a samples bar can take.
int SampleSeparatorCount(const std::vector<std::string>& lines);

// The sample at `position`: the lines after the position-th separator up to
// the next one (before the first separator at 0), each ended by CR LF.
std::string SampleAt(const std::vector<std::string>& lines, int position);

// Wording as rich text: each line of `text` (ANSI, CR LF or LF between lines)
// a centred paragraph in the given font.
std::string WordingRtf(const std::string& text, const std::string& font_name, int points);

// The content of a wording file as the settings record stores it: rich text
// kept as it is when it reads; anything else taken as plain text and made rich.
std::string WordingFromFile(const std::string& bytes, const std::string& font_name, int points);

}  // namespace planner
