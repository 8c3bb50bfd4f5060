// The settings record's opener, whose first record takes the print layouts'
// fonts from the print centre's controls, and those fonts read back from it.
#pragma once

#include <vector>

#include "planner/core/settings.h"
#include "gui/graphics.h"

namespace planner {

// Opens "WedDat2.dat" in DataDir, or creates it with its default record when
// it is missing or Force is set. Needs DataForm, MailForm, InvitationForm and
// PrintForm.
void OpenSettingsTable(bool Force);

// A print layout's font: its five fields and the control that holds it.
struct TLayoutFont {
  const char *name, *size, *color, *italic, *bold;
  TFont* font;
};
// The six layout fonts, in the order of TLayoutFontKind.
enum TLayoutFontKind { lfReturnAddress, lfGuestAddress, lfGuestReturn, lfYourAddress, lfRsvpCard, lfLabel };
std::vector<TLayoutFont> LayoutFonts();

// The welcome shown once, when the settings table has just been created.
extern const char* const kWelcomeMessage;

}  // namespace planner
