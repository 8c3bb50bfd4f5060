// The POSTNET bar code of a US address: the ZIP code found in the address
// lines, optionally the two delivery-point digits of the street line, and a
// check digit, drawn as tall and short bars below the address.
#pragma once

#include <string>
#include <vector>

#include "gui/canvas.h"

namespace planner {

extern const char* const kPostnetZipMessage;

// The five bars of a digit, "1" tall and "0" short.
const char* PostnetPattern(int digit);

// The digits the code carries: ZIP (5 or 9), the delivery-point digits when
// asked for (0 or 2) and the check digit. False when the ZIP line does not
// hold 5 or 9 digits.
bool PostnetDigits(const std::vector<std::string>& lines, bool include_delivery_point, std::string& digits);

// `message` followed by the addresses it is about, one a line.
std::string MessageNaming(const std::string& message, const std::vector<std::string>& who);

// The message for addresses whose ZIP has a wrong number of digits, naming
// them (each the first line of its address).
std::string PostnetZipMessage(const std::vector<std::string>& who);

// The room the code of `digits` takes on `canvas`, pen included: from the
// first bar's x and from the baseline up.
struct TPostnetExtent {
  Integer width = 0;   // from the first bar's x - half a pen to the last bar's + half a pen
  Integer height = 0;  // the tall bar and half a pen above and below
  Integer half_pen = 0;
};
TPostnetExtent PostnetExtent(TCanvas* canvas, const std::string& digits);

// Draws the bars of `digits` (from PostnetDigits), the first at X, standing on
// `baseline`.
void DrawPostnetBars(TCanvas* canvas, Integer baseline, Integer X, const std::string& digits);

// Draws the code on `canvas` with its baseline `scale` inches below Y, the
// first bar at X. A ZIP with a wrong number of digits is told in a message
// naming the address (its first line) and nothing is drawn.
void DrawPostnet(TCanvas* canvas, Integer Y, Integer X, bool IncludeDeliveryPoint,
                 const std::vector<std::string>& AddressLines, float Scale);

}  // namespace planner
