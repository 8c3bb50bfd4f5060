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
// A number beyond what a float holds reads as the nearest one it holds.
float ReadSettingFloat(const std::string& Field);
int ReadSettingInt(const std::string& Field);

// A number of the record clamped to [Lo, Hi] before anything is computed
// from it: the table may hold any value another program or a damaged file
// put there. A value that is not a number reads as Lo.
float ReadSettingFloat(const std::string& Field, float Lo, float Hi);
int ReadSettingInt(const std::string& Field, int Lo, int Hi);

// The largest point size a layout font takes (rich text holds sizes in
// twentieths of a point in 16 bits).
constexpr int kMaxFontSize = 1638;

}  // namespace planner
