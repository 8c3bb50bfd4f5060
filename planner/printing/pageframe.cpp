/*
 * Steps a print position down the page and starts a numbered page when needed.
 */
#include "planner/printing/pageframe.h"

#include <string>

#include "gui/printers.h"
#include "platform/rtl/datetime.h"

namespace planner {

int32_t PrintPageNumber = 0;

int32_t PrintPageFrame(int32_t y, int32_t top, int32_t line_height, int32_t page_height, int32_t x) {
  const int32_t next = y + line_height;
  // With top 100 and page_height 3000, a next of 2899 still fits; 2900 ejects the page.
  if (next < page_height - top) return next;
  TPrinter* printer = Printer();
  printer->NewPage();
  ++PrintPageNumber;
  const std::string header = "Velmora " + DateTimeToStr(Now()) + "  page " + std::to_string(PrintPageNumber);
  printer->Canvas()->TextOut(x, top, header);
  return top + 2 * line_height;
}

}  // namespace planner
