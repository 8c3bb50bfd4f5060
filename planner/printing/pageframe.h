// The page frame shared by every printed list: advancing the print position
// one line at a time, and starting a new page with a running header when the
// next line would no longer fit.
#pragma once

#include <cstdint>

namespace planner {

// The page being printed; each job sets it to 1 before its first line.
extern int32_t PrintPageNumber;

// Returns where the line after the one printed at y goes. When that line
// would reach the bottom margin (top is used as both margins), ejects the
// page, draws "Velmora <date time>  page <n>" at (x, top) in the printer
// canvas's current font and returns top + 2 * line_height.
int32_t PrintPageFrame(int32_t y, int32_t top, int32_t line_height, int32_t page_height, int32_t x);

}  // namespace planner
