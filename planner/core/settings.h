// The settings record: the single record of "WedDat2.dat" with the couple's
// names and cover font, the captions of events, guest-of groups and menus, the
// backup folder and every print layout's fonts, sizes and margins.
#pragma once

#include <string>
#include <vector>

#include "gui/graphics.h"
#include "platform/db/db.h"

namespace planner {

struct TSettingsField {
  const char* name;
  TFieldType type;
  int size;
};
// The table's fields in order.
const std::vector<TSettingsField>& SettingsFields();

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

bool ReadSettingBool(const std::string& Field);
std::string ReadSettingString(const std::string& Field);
float ReadSettingFloat(const std::string& Field);
int ReadSettingInt(const std::string& Field);

// The welcome shown once, when the settings table has just been created.
extern const char* const kWelcomeMessage;

}  // namespace planner
