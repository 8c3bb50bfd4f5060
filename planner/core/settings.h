// The settings record: the single record of "WedDat2.dat" with the couple's
// names and cover font, the captions of events, guest-of groups and menus, the
// backup folder and every print layout's fonts, sizes and margins.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"

namespace planner {

struct TSettingsField {
  const char* name;
  TFieldType type;
  int size;
};
// The table's fields in order.
const std::vector<TSettingsField>& SettingsFields();

bool ReadSettingBool(const std::string& Field);
std::string ReadSettingString(const std::string& Field);
float ReadSettingFloat(const std::string& Field);
int ReadSettingInt(const std::string& Field);

}  // namespace planner
