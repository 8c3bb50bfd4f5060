// The settings record's opener, whose first record takes the print layouts'
// fonts from the print centre's controls, and those fonts read back from it.
#pragma once

#include <vector>

#include "planner/core/settings.h"
#include "gui/graphics.h"

class TFontDialog;

namespace planner {

// Opens "WedDat2.dat" in DataDir, or creates it with its default record when
// it is missing or Force is set. Needs DataForm, MailForm, InvitationForm and
// LayoutFontHolder.
void OpenSettingsTable(bool Force);

// A print layout's font: its five fields and the control that holds it.
struct TLayoutFont {
  const char *name, *size, *color, *italic, *bold;
  TFont* font;
};
// The six layout fonts, in the order of TLayoutFontKind.
enum TLayoutFontKind { lfReturnAddress, lfGuestAddress, lfGuestReturn, lfYourAddress, lfRsvpCard, lfLabel };
std::vector<TLayoutFont> LayoutFonts();

// The window that holds the layout fonts (the print centre): the font of the
// control that shows each layout (the label's is the label window's font) and
// the font dialog that picks them.
class TLayoutFontHolder {
 public:
  virtual ~TLayoutFontHolder() = default;
  virtual TFont* LayoutFont(TLayoutFontKind kind) = 0;
  virtual TFontDialog* LayoutFontDialog() = 0;
};
// The print centre once it is built, else null.
extern TLayoutFontHolder* LayoutFontHolder;

// The welcome shown once, when the settings table has just been created.
extern const char* const kWelcomeMessage;

}  // namespace planner
