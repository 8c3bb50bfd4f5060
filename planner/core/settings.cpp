/*
 * Lists the fields of the settings table and reads single settings by field name. The list is
 * built on the first call and shared by later ones. The readers look their field up in DataForm's
 * table vcTable22 and take the value of its current record, so DataForm must exist before one of
 * them is called. A null field reads as false, an empty string or zero, and the overloads with
 * limits clamp after that step.
 */
#include "planner/core/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planner/core/datamod.h"

namespace planner {

const std::vector<TSettingsField>& SettingsFields() {
  static const std::vector<TSettingsField> fields = [] {
    // The size is non-zero for the string fields alone; fields of other types carry 0.
    std::vector<TSettingsField> f = {
        {"RecordID", ftAutoInc, 0},     {"WedDay", ftDate, 0},         {"BridesName", ftString, 36},
        {"GroomsName", ftString, 36},   {"SeatingCounter", ftInteger, 0}, {"Title", ftString, 34},
        {"FontName", ftString, 34},     {"FontSize", ftInteger, 0},    {"CoverFontName", ftString, 34},
        {"CoverFontSize", ftInteger, 0}, {"BackupPath", ftString, 64}};
    // Names built in loops must outlive the list.
    static std::vector<std::string> built;
    // The list keeps raw pointers into these strings, so the vector must not reallocate while it
    // is being filled: a short string holds its characters inside itself, and they would move with
    // it. The four series below add 10 + 4 + 8 + 10 = 32 names, within the 40 reserved. Raise the
    // reserve before adding a series that would pass it.
    built.reserve(40);
    // Both ends are included: "GuestOf" from 3 to 6 gives GuestOf3, GuestOf4, GuestOf5 and
    // GuestOf6.
    auto add_series = [&](const char* prefix, int from, int to, TFieldType type, int size) {
      for (int n = from; n <= to; ++n) {
        built.push_back(prefix + std::to_string(n));
        f.push_back({built.back().c_str(), type, size});
      }
    };
    add_series("Event", 0, 9, ftString, 34);
    add_series("GuestOf", 3, 6, ftString, 34);
    add_series("MenuItem", 1, 8, ftString, 34);
    add_series("EventToDoDate", 0, 9, ftString, 16);
    const std::vector<TSettingsField> rest = {
        {"LabelLandscape", ftBoolean, 0}, {"LabelTopMargin", ftString, 12}, {"LabelLeftMargin", ftString, 12},
        {"LabelFont", ftString, 34},      {"LabelFontSize", ftFloat, 0},    {"LabelFontColor", ftInteger, 0},
        {"LabelFontBold", ftBoolean, 0},  {"LabelFontItalic", ftBoolean, 0}, {"LandEnvl", ftBoolean, 0},
        {"LandRSVP", ftBoolean, 0},       {"InvEnvCols", ftInteger, 0},     {"InvEnvRows", ftInteger, 0},
        {"InvEnvHeight", ftString, 16},   {"InvEnvWidth", ftString, 16},
        // invitation
        {"InviteLandEnvl", ftBoolean, 0}, {"InvMemo", ftMemo, 0}, {"InvCkLock", ftBoolean, 0},
        {"InvEd1", ftString, 34}, {"InvEd2", ftFloat, 0}, {"InvEd4", ftString, 16}, {"InvEd5", ftString, 16},
        {"InvFontColor", ftInteger, 0}, {"InvFontBold", ftBoolean, 0}, {"InvFontItalic", ftBoolean, 0},
        // reception card
        {"ReceptLandEnvl", ftBoolean, 0}, {"ReceptMemo", ftMemo, 0}, {"ReceptCkLock", ftBoolean, 0},
        {"ReceptEd1", ftString, 34}, {"ReceptEd2", ftFloat, 0}, {"ReceptEd4", ftString, 16},
        {"ReceptEd5", ftString, 16}, {"ReceptFontColor", ftInteger, 0}, {"ReceptFontBold", ftBoolean, 0},
        {"ReceptFontItalic", ftBoolean, 0},
        // invitation envelope
        {"AddMemo2", ftMemo, 0}, {"AddEd2", ftString, 34}, {"AddEd3", ftFloat, 0}, {"AddEd5", ftString, 16},
        {"AddEd6", ftString, 16}, {"AddEdR2", ftString, 34}, {"AddEdR3", ftFloat, 0}, {"AddEdR5", ftString, 16},
        {"AddEdR6", ftString, 16}, {"AddEd8", ftInteger, 0}, {"AddEd14", ftInteger, 0},
        {"AddFontColorG", ftInteger, 0}, {"AddFontBoldG", ftBoolean, 0}, {"AddFontItalicG", ftBoolean, 0},
        {"AddFontColorA", ftInteger, 0}, {"AddFontBoldA", ftBoolean, 0}, {"AddFontItalicA", ftBoolean, 0},
        // reply envelope
        {"ReturnMemo2", ftMemo, 0}, {"ReturnEd2", ftString, 34}, {"ReturnEd3", ftFloat, 0},
        {"ReturnEd5", ftString, 16}, {"ReturnEd6", ftString, 16}, {"ReturnEdR2", ftString, 34},
        {"ReturnEdR3", ftFloat, 0}, {"ReturnEdR5", ftString, 16}, {"ReturnEdR6", ftString, 16},
        {"ReturnEd8", ftInteger, 0}, {"ReturnEd14", ftInteger, 0}, {"ReturnFontColorG", ftInteger, 0},
        {"ReturnFontBoldG", ftBoolean, 0}, {"ReturnFontItalicG", ftBoolean, 0}, {"ReturnFontColorA", ftInteger, 0},
        {"ReturnFontBoldA", ftBoolean, 0}, {"ReturnFontItalicA", ftBoolean, 0},
        // reply card
        {"RSVPMemo", ftMemo, 0}, {"RSVPEd1", ftString, 34}, {"RSVPEd2", ftFloat, 0},
        {"RSVPLineFeed", ftBoolean, 0}, {"RSVPEd4", ftString, 16}, {"RSVPEd5", ftString, 16},
        {"RSVPFontColor", ftInteger, 0}, {"RSVPFontBold", ftBoolean, 0}, {"RSVPFontItalic", ftBoolean, 0},
        {"RSVPLock", ftBoolean, 0}, {"RSVPLand", ftBoolean, 0}};
    // The names in rest are literals, so the copied pointers stay valid after rest itself is gone.
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
  }();
  return fields;
}

namespace {

TField* SettingField(const std::string& name) { return DataForm->vcTable22->FieldByName(name); }

}  // namespace

bool ReadSettingBool(const std::string& Field) {
  TField* f = SettingField(Field);
  return f->IsNull() ? false : f->AsBoolean();
}

std::string ReadSettingString(const std::string& Field) {
  TField* f = SettingField(Field);
  return f->IsNull() ? std::string() : f->AsString();
}

float ReadSettingFloat(const std::string& Field) {
  // Passing the whole range of a float lets the clamp handle values too large for one: 1e300 comes
  // back as about 3.4e38.
  return ReadSettingFloat(Field, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

int ReadSettingInt(const std::string& Field) {
  TField* f = SettingField(Field);
  return f->IsNull() ? 0 : f->AsInteger();
}

float ReadSettingFloat(const std::string& Field, float Lo, float Hi) {
  TField* f = SettingField(Field);
  const double v = f->IsNull() ? 0.0 : f->AsFloat();
  // Comparisons with NaN are false, so std::clamp would pass it through unchanged; it has to be
  // caught first.
  if (std::isnan(v)) return Lo;
  // The clamp works on doubles and narrows afterwards, because converting a double outside the
  // float range is undefined. Lo must not exceed Hi. A null field counts as 0 before the clamp, so
  // with limits 1 to 10 it reads as 1.
  return static_cast<float>(std::clamp(v, static_cast<double>(Lo), static_cast<double>(Hi)));
}

// With limits 0 and 1638, a stored 5000 reads as 1638 and a stored -3 as 0.
int ReadSettingInt(const std::string& Field, int Lo, int Hi) { return std::clamp(ReadSettingInt(Field), Lo, Hi); }

}  // namespace planner
