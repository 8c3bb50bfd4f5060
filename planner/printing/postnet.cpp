/*
 * Finds the ZIP in an address, turns it into a digit string with a check digit and draws that as
 * bars. PostnetDigits must succeed first, since PostnetExtent and DrawPostnetBars work on its
 * result. A caller that has to keep the code inside an area measures it with PostnetExtent before
 * drawing; DrawPostnet does the reading and drawing in one call and makes no test for room.
 */
#include "planner/printing/postnet.h"

#include <algorithm>
#include <cmath>

#include "gui/dialogs.h"
#include "planner/printing/measure.h"

namespace planner {

const char* const kPostnetZipMessage = "Problem With Zip Code.\nWrong Number of Digits. No Zip Printed";

namespace {

const char* const kPatterns[10] = {"11000", "00011", "00101", "00110", "01001",
                                   "01010", "01100", "10001", "10010", "10100"};

// The geometry of the bars, in inches.
constexpr double kPitch = 0.049;
constexpr double kPenWidth = 0.02;
constexpr double kShortBar = 0.05;
constexpr double kTallBar = 0.125;

}  // namespace

// `digit` is the table's index, so it must be 0 to 9.
const char* PostnetPattern(int digit) { return kPatterns[digit]; }

bool PostnetDigits(const std::vector<std::string>& lines, bool include_delivery_point, std::string& digits) {
  digits.clear();
  // The ZIP line: the last line longer than four characters, never the first.
  std::size_t zip_line = 0;
  for (std::size_t i = lines.size(); i-- > 1;) {
    if (lines[i].size() > 4) {
      zip_line = i;
      break;
    }
  }
  if (zip_line > 0) {
    const std::string& s = lines[zip_line];
    // Read from the end, so "Springfield, IL 62701-1234" gives 627011234 and stops at the L. The
    // unsigned cast makes bytes above 127 end the ZIP too.
    for (std::size_t i = s.size(); i-- > 0;) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= '0' && c <= '9') digits.insert(digits.begin(), static_cast<char>(c));
      else if (c > '9') break;  // a letter ends the ZIP; blanks, dashes and commas do not
    }
  }
  // An address of one line has no ZIP line and fails here as well.
  if (digits.size() != 5 && digits.size() != 9) {
    digits.clear();
    return false;
  }
  if (include_delivery_point) {
    std::string dp;
    const std::string& street = lines[zip_line - 1];
    // Takes the last two digits of the line above the ZIP: "1234 Main St" gives 34, "7 Elm St"
    // gives 07, and a line with no digits adds nothing.
    for (std::size_t i = street.size(); i-- > 0 && dp.size() < 2;) {
      if (street[i] >= '0' && street[i] <= '9') dp.insert(dp.begin(), street[i]);
    }
    if (dp.size() == 1) dp.insert(dp.begin(), '0');
    digits += dp;
  }
  // The check digit brings the sum to a multiple of ten: 62701 sums to 16, so 4 is added.
  int sum = 0;
  for (char c : digits) sum += c - '0';
  digits += static_cast<char>('0' + (sum % 10 == 0 ? 0 : 10 - sum % 10));
  return true;
}

std::string MessageNaming(const std::string& message, const std::vector<std::string>& who) {
  std::string out = message + "\n\nFor:";
  for (const std::string& w : who) out += "\n" + (w.empty() ? std::string("(no name)") : w);
  return out;
}

std::string PostnetZipMessage(const std::vector<std::string>& who) { return MessageNaming(kPostnetZipMessage, who); }

TPostnetExtent PostnetExtent(TCanvas* canvas, const std::string& digits) {
  const Integer dpi_x = canvas->DeviceCaps(LOGPIXELSX);
  const Integer dpi_y = canvas->DeviceCaps(LOGPIXELSY);
  const Integer pitch = InchesToPixels(kPitch, dpi_x);
  const Integer pen = std::max<Integer>(InchesToPixels(kPenWidth, dpi_x), 1);
  // Five bars a digit and a frame bar at each end: six digits make 32 bars, at 300 dpi 31 * 14 + 6
  // = 440 pixels.
  const Integer bars = 5 * static_cast<Integer>(digits.size()) + 2;
  TPostnetExtent e;
  e.half_pen = (pen + 1) / 2;
  e.width = (bars - 1) * pitch + 2 * e.half_pen;
  e.height = InchesToPixels(kTallBar, dpi_y) + 2 * e.half_pen;
  return e;
}

void DrawPostnetBars(TCanvas* canvas, Integer baseline, Integer X, const std::string& digits) {
  const Integer dpi_x = canvas->DeviceCaps(LOGPIXELSX);
  const Integer dpi_y = canvas->DeviceCaps(LOGPIXELSY);
  // Pitch and bar heights must be rounded as in PostnetExtent, or a code found to fit could leave
  // its label.
  const Integer pitch = InchesToPixels(kPitch, dpi_x);
  const Integer tall = InchesToPixels(kTallBar, dpi_y);
  const Integer short_bar = InchesToPixels(kShortBar, dpi_y);
  canvas->Pen()->SetWidth(InchesToPixels(kPenWidth, dpi_x));
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetColor(clBlack);
  Integer x = X;
  auto bar = [&](bool is_tall) {
    canvas->MoveTo(x, baseline);
    canvas->LineTo(x, baseline - (is_tall ? tall : short_bar));
    x += pitch;
  };
  bar(true);
  for (char d : digits)
    for (const char* p = kPatterns[d - '0']; *p; ++p) bar(*p == '1');
  bar(true);
}

void DrawPostnet(TCanvas* canvas, Integer Y, Integer X, bool IncludeDeliveryPoint,
                 const std::vector<std::string>& AddressLines, float Scale) {
  std::string digits;
  if (!PostnetDigits(AddressLines, IncludeDeliveryPoint, digits)) {
    ShowMessage(PostnetZipMessage({AddressLines.empty() ? std::string() : AddressLines.front()}));
    return;
  }
  const Integer dpi_y = canvas->DeviceCaps(LOGPIXELSY);
  // With Y 300, Scale 0.5 and 300 dpi the baseline is 450.
  DrawPostnetBars(canvas, static_cast<Integer>(std::trunc(Y + static_cast<double>(Scale) * dpi_y)), X, digits);
}

}  // namespace planner
