// The one-page jobs of the print centre: a sheet of mailing labels or place
// cards, an invitation envelope, an RSVP envelope, an RSVP card and the
// carrier sheet that holds small card stock on its way through a printer.
// Each job takes the texts and options as the print centre's controls hold
// them; measures are inch texts (a text that is no number counts as the
// layout's default) converted with the printer's pixels per inch.
#pragma once

#include <string>
#include <vector>

#include "gui/graphics.h"

namespace planner {

// One block of lines printed with its own font, margins and alignment.
struct TTextBlock {
  std::vector<std::string> lines;
  TFont font;
  std::string top, left;  // inches
  bool centred = false;
};

// A place card's lines after the name (menu, table) are in this face and size.
inline constexpr const char* kPlaceCardDetailFont = "Arial";
inline constexpr Integer kPlaceCardDetailSize = 10;

struct TLabelSheet {
  std::string cols, rows, height, width, top, left;  // as typed
  bool landscape = true;
  bool place_cards = false;
  bool barcode = false;
  bool delivery_point = false;
  TFont font;                                   // the label font
  std::vector<std::vector<std::string>> cells;  // in reading order; at most 36 are printed
};

// The grid of a label sheet after the defaults and bounds: columns and rows at
// least 1 and never more cells than exist to print.
struct TLabelGrid {
  Integer cols = 1, rows = 1;
  double height = 1.0, width = 3.0;  // inches
  float top = 0, left = 0;          // inches
};
TLabelGrid ReadLabelGrid(const TLabelSheet& sheet);

// Prints the sheet. Bar codes stand inside their labels under the address;
// the labels whose code was left out (a ZIP of a wrong number of digits, or
// no room on the label) are named in one message each after the sheet.
void PrintLabelSheet(const TLabelSheet& sheet);

extern const char* const kPostnetNoRoomMessage;
std::string PostnetNoRoomMessage(const std::vector<std::string>& who);

struct TEnvelopeJob {
  TTextBlock guest, ret;
  bool landscape = true;
  bool inner = false;      // names only: no bar code
  bool no_return = false;  // the return address is left off
  bool barcode = false;
  bool delivery_point = false;
};
void PrintInvitationEnvelopes(const TEnvelopeJob& job);

struct TRsvpEnvelopeJob {
  TTextBlock couple, guest_return;
  bool landscape = true;
  bool barcode = false;
  bool delivery_point = false;
};
void PrintRsvpEnvelopes(const TRsvpEnvelopeJob& job);

void PrintRsvpCards(const TTextBlock& card, bool landscape);

extern const char* const kCarrierMessage;
// Tells what the sheet is for, runs the print dialog (a cancel stops) and
// prints the guide.
void PrintCarrierSheet();

}  // namespace planner
