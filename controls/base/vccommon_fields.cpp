// The dataset side of the library's settings lists: picture masks, control
// types, the field lists they share and the "Selected" layout lines.
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcpict.h"
#include "controls/base/vcstr.h"
#include "platform/classes/classes.h"
#include "gui/controls.h"
#include "gui/stdctrls.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace {

// The hook lives inside the function so that it is constructed on first use; it can then be
// installed while other modules are still initialising, in whatever order they do so. The whole
// program shares one hook.
TvcTablePictureHook& TablePictureHook() {
  static TvcTablePictureHook hook;
  return hook;
}

const char* Flag(bool b) { return b ? "T" : "F"; }

// The pieces of a "PictureMasks" line.
struct MaskLine {
  std::string field, mask;
  bool auto_fill = false, use_mask = false;
};

// The position is 1-based and each call moves it on, so the four reads must stay in the order of
// the line. The tab-separated pieces Phone, ###, T, F give auto_fill true and use_mask false.
MaskLine ParseMaskLine(const std::string& line) {
  MaskLine m;
  int pos = 1;
  m.field = strGetToken(line, "\t", pos);
  m.mask = strGetToken(line, "\t", pos);
  m.auto_fill = strGetToken(line, "\t", pos) == "T";
  m.use_mask = strGetToken(line, "\t", pos) == "T";
  return m;
}

// The first matching line wins, so a second line for the same field is not reached by the
// functions that use this lookup.
int FindMaskLine(const TStrings* list, const std::string& FieldName) {
  for (int i = 0; i < list->Count(); ++i) {
    int pos = 1;
    if (vcEqualStr(strGetToken(list->Get(i), "\t", pos), FieldName)) return i;
  }
  return -1;
}

std::string FirstPiece(const std::string& line, const char* delimiter) {
  int pos = 1;
  return strGetToken(line, delimiter, pos);
}

}  // namespace

// ---- Picture masks --------------------------------------------------------------------------

void vcSetTablePictureHook(TvcTablePictureHook Hook) { TablePictureHook() = std::move(Hook); }

std::string vcPdxPictureMask(TDataSet* DataSet, const std::string& FieldName) {
  // The class test must come first: it is false for a null dataset and so protects the FindField
  // call. The hook is asked only about fields the dataset really has.
  if (!vcIsClass(DataSet, "TvcTable") || DataSet->FindField(FieldName) == nullptr || !TablePictureHook()) return {};
  return TablePictureHook()(DataSet, FieldName);
}

void vcPictureByField(TDataSet* DataSet, const std::string& FieldName, bool UseTableDefined, std::string& Mask,
                      bool& AutoFill, bool& UsePictureMask) {
  // All three results are set before any lookup, because a dataset without a list or a field
  // without a line leaves them as they are here. vcValidatePictureFields relies on this and passes
  // uninitialised flags.
  Mask.clear();
  AutoFill = true;
  UsePictureMask = true;
  if (TStrings* list = vcGetPictureMasks(DataSet)) {
    const int i = FindMaskLine(list, FieldName);
    if (i >= 0) {
      const MaskLine line = ParseMaskLine(list->Get(i));
      Mask = line.mask;
      AutoFill = line.auto_fill;
      UsePictureMask = line.use_mask;
    }
  }
  // A table-defined picture replaces the mask alone; both flags still come from the field's line,
  // or stay true without one.
  if (UseTableDefined && vcIsClass(DataSet, "TvcTable")) {
    const std::string table_picture = vcPdxPictureMask(DataSet, FieldName);
    if (!table_picture.empty()) {
      // The table's own picture wins; a line of the list for it goes.
      if (!Mask.empty()) vcSetPictureMask(DataSet, FieldName, "", false, false, true, false, false);
      Mask = table_picture;
    }
  }
}

void vcSetPictureMask(TDataSet* DataSet, const std::string& FieldName, std::string Mask, bool AutoFill,
                      bool UsePictureMask, bool SetMask, bool SetAutoFill, bool SetUsePictureMask) {
  TStrings* list = vcGetPictureMasks(DataSet);
  if (list == nullptr) return;
  const std::string table_picture = vcPdxPictureMask(DataSet, FieldName);
  if (!table_picture.empty()) Mask = table_picture;
  const int i = FindMaskLine(list, FieldName);
  // Old values can only fill in when a line exists; a new line takes the passed flags whatever the
  // Set switches say. With an old line of Phone, ###, T, F, setting only AutoFill to false gives
  // Phone, ###, F, F.
  if (i >= 0) {
    const MaskLine old = ParseMaskLine(list->Get(i));
    if (!SetMask) Mask = old.mask;
    if (!SetAutoFill) AutoFill = old.auto_fill;
    if (!SetUsePictureMask) UsePictureMask = old.use_mask;
  }
  // The line is built with the caller's spelling of the field name, so rewriting a line found
  // under another letter case changes its spelling.
  const std::string line = FieldName + "\t" + Mask + "\t" + Flag(AutoFill) + "\t" + Flag(UsePictureMask);
  if (i >= 0) {
    if (Mask.empty())
      list->Delete(i);
    else
      list->Put(i, line);
  } else if (!Mask.empty()) {
    list->Add(line);
  }
}

void vcValidatePictureFields(TDataSet* DataSet, const TvcInvalidValueEvent& OnInvalidValue) {
  if (DataSet == nullptr) return;
  for (int i = 0; i < DataSet->FieldCount(); ++i) {
    TField* field = DataSet->Fields()[i];
    std::string mask;
    bool auto_fill, use_mask;
    vcPictureByField(DataSet, field->FieldName(), true, mask, auto_fill, use_mask);
    if (mask.empty()) continue;
    // This is a working copy: the validator takes the text by reference and may alter it, and the
    // field's value must not change during a check.
    std::string text = field->AsString();
    if (text.empty()) continue;
    TvcPictureValidator validator(mask, false);
    // Only a complete match passes. An incomplete text, which vcApplyPictureMask accepts while the
    // user is still typing, is refused here.
    if (validator.Picture(text, false) == prComplete || field->ReadOnly()) continue;
    // The focus moves before the event runs, so a handler already finds the user at the offending
    // field. The raise follows even when the handler returns normally, and it ends the loop, so
    // later fields are not checked.
    field->FocusControl();
    if (OnInvalidValue) OnInvalidValue(DataSet, field);
    DatabaseError(vcIntl()->UserMessages()->PictureValidateError() + field->DisplayName());
  }
}

// ---- "ControlType" lines ------------------------------------------------------------------

void vcDataSet_GetControl(TObject* Component, const std::string& FieldName, std::string& ControlType,
                          std::string& Parameters) {
  ControlType.clear();
  Parameters.clear();
  TStrings* list = vcGetControlType(Component);
  if (list == nullptr) return;
  // The loop has no early exit, so a later line of the same field overwrites both results of an
  // earlier one.
  for (int i = 0; i < list->Count(); ++i) {
    const std::string line = list->Get(i);
    int pos = 1;
    if (strGetToken(line, ";", pos) != FieldName) continue;
    ControlType = strGetToken(line, ";", pos);
    // The position is 1-based, hence the minus one. It now stands after the second ";", so further
    // semicolons belong to the parameters: State;Combo;A;B gives "A;B".
    Parameters = pos > 0 ? line.substr(static_cast<size_t>(pos - 1), 255) : std::string();
  }
}

void vcDataSet_SetControl(TObject* Component, const std::string& FieldName, const std::string& ControlType,
                          const std::string& Parameters) {
  TStrings* list = vcGetControlType(Component);
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string old_field = FirstPiece(list->Get(i), ";");
    if (!vcEqualStr(old_field, FieldName)) continue;
    if (ControlType.empty() || vcEqualStr(ControlType, "field"))
      list->Delete(i);
    else
      list->Put(i, old_field + ";" + ControlType + ";" + Parameters);
    // Stopping at the first match also keeps the loop from running on over indexes that a deletion
    // has just shifted.
    return;
  }
  list->Add(FieldName + ";" + ControlType + ";" + Parameters);
}

bool isVCEditControl(const std::string& ControlType) {
  return vcEqualStr(ControlType, "CustomEdit") || vcEqualStr(ControlType, "LookupCombo") ||
         vcEqualStr(ControlType, "Combo");
}

bool vcDataSetRemoveObsoleteControls(TComponent*, TComponent*) { return true; }

// ---- Field lists ----------------------------------------------------------------------------

bool vcDataSetIsValidField(TObject* Component, const std::string& FieldName) {
  // A component that is not a dataset has no valid fields, so vcDataSetRemoveObsolete would drop
  // every line for it.
  auto* dataset = dynamic_cast<TDataSet*>(Component);
  if (dataset == nullptr) return false;
  for (int i = 0; i < dataset->FieldCount(); ++i)
    if (vcEqualStr(dataset->Fields()[i]->FieldName(), FieldName)) return true;
  return false;
}

void vcDataSetRemoveObsolete(TObject* Component, TStrings* Lines, TStrings* PairedLines, TStrings* OtherLines) {
  auto prune = [&](TStrings* lines, TStrings* paired) {
    if (lines == nullptr) return;
    // Running backwards keeps the indexes still to be visited valid after a deletion, in both
    // lists. With lines A, X, B paired with 1, 2, 3 and X unknown, index 1 goes from each, leaving
    // A, B and 1, 3. The paired list may be shorter.
    for (int i = lines->Count() - 1; i >= 0; --i) {
      if (vcDataSetIsValidField(Component, FirstPiece(lines->Get(i), ";"))) continue;
      lines->Delete(i);
      if (paired != nullptr && i < paired->Count()) paired->Delete(i);
    }
  };
  prune(Lines, PairedLines);
  prune(OtherLines, nullptr);
}

int vcGetListIndex(const TStrings* Strings, const std::string& Text) {
  if (Strings == nullptr) return -1;
  for (int i = 0; i < Strings->Count(); ++i)
    if (vcEqualStr(Strings->Get(i), Text)) return i;
  return -1;
}

std::string vcGetFieldNameFromTitle(const TDataSet* DataSet, const std::string& Title) {
  if (DataSet == nullptr) return {};
  // Both sides are normalised, so "First~Name" finds "First Name". Apart from that the comparison
  // is exact, letter case included.
  const std::string title = strReplaceChar(Title, '~', ' ');
  for (int i = 0; i < DataSet->FieldCount(); ++i) {
    const TField* field = DataSet->Fields()[i];
    if (strReplaceChar(field->DisplayLabel(), '~', ' ') == title) return field->FieldName();
  }
  return {};
}

// ---- "Selected" lines ---------------------------------------------------------------------

void vcDataSetUpdateFieldProperties(TDataSet* DataSet, TStrings* Selected) {
  if (DataSet == nullptr || Selected == nullptr) return;
  struct Entry {
    TField* field;
    int width;
    std::string title;
    int index;
  };
  // Every width is read before anything changes, so a bad one leaves the
  // fields as they were.
  std::vector<Entry> entries;
  for (int i = 0; i < Selected->Count(); ++i) {
    TStringList pieces;
    strBreakApart(Selected->Get(i), "\t", &pieces);
    TField* field = DataSet->FindField(pieces.Get(0));
    // A line for an unknown field is skipped before its width is looked at, so a bad width there
    // raises nothing. For a known field a missing width becomes an empty string, which fails the
    // conversion like any other non-integer.
    if (field == nullptr) continue;
    const std::string width = pieces.Count() > 1 ? pieces.Get(1) : std::string();
    const std::string title = pieces.Count() > 2 ? pieces.Get(2) : std::string();
    entries.push_back({field, StrToInt(width), title, i});
  }
  TControlsDisabled held(DataSet);
  // Hiding everything first is what keeps the unlisted fields out of view; the next loop shows
  // only the listed ones.
  for (int i = 0; i < DataSet->FieldCount(); ++i) DataSet->Fields()[i]->SetVisible(false);
  for (const Entry& e : entries) {
    e.field->SetDisplayWidth(e.width);
    e.field->SetDisplayLabel(e.title);
    e.field->SetIndex(e.index);
    e.field->SetVisible(true);
  }
  held.Close();
}

void vcDataSetUpdateSelected(TDataSet* DataSet, TStrings* Selected) {
  if (DataSet == nullptr || Selected == nullptr) return;
  Selected->Clear();
  for (int i = 0; i < DataSet->FieldCount(); ++i) {
    const TField* field = DataSet->Fields()[i];
    if (!field->Visible()) continue;
    // The pieces stand in the order vcDataSetUpdateFieldProperties reads them: name, width, title.
    Selected->Add(field->FieldName() + "\t" + IntToStr(field->DisplayWidth()) + "\t" + field->DisplayLabel());
  }
}

bool vcFindSelected(const TStrings* Selected, const std::string& FieldName, int& Index) {
  if (Selected == nullptr) return false;
  for (int i = 0; i < Selected->Count(); ++i) {
    if (vcEqualStr(FirstPiece(Selected->Get(i), "\t"), FieldName)) {
      // Index is written only on a match, so after a false result it still holds the caller's
      // value.
      Index = i;
      return true;
    }
  }
  return false;
}

// ---- Picture masks in an edit -------------------------------------------------------------

bool vcApplyPictureMask(TCustomEdit* Edit, const std::string& Mask, bool AutoFill, char& Key) {
  const unsigned char code = static_cast<unsigned char>(Key);
  // Control characters such as backspace and Enter go to the edit untouched. The unsigned
  // conversion matters: with a signed char, accented letters would be negative and fail the lower
  // limit.
  if (Edit == nullptr || code < 32 || code > 254) return false;
  const std::string old_text = Edit->Text();
  const int old_len = static_cast<int>(old_text.size());
  const int sel_start = Edit->SelStart();
  const int sel_len = Edit->SelLength();
  // The selection must reach the end of the text. For "1234" with the caret at 2 and nothing
  // selected, 4 > 2 leaves the key to the edit; with the last two characters selected, 2 > 2 is
  // false and the mask applies.
  if (old_len - sel_len > sel_start) return false;  // typing in the middle: the edit's own business

  // The text is composed as if the key had replaced the selection, and the edit is not touched
  // until the validator has accepted it. The min keeps the second substr inside the string.
  std::string text = old_text.substr(0, static_cast<size_t>(sel_start)) + Key +
                     old_text.substr(static_cast<size_t>(std::min(old_len, sel_start + sel_len)));
  TvcPictureValidator validator(Mask, AutoFill);
  const TvcPicResult result = validator.Picture(text, AutoFill);
  const int new_len = static_cast<int>(text.size());
  const bool all_selected = sel_len == old_len;
  if (result == prComplete || result == prIncomplete) {
    int caret;
    if (all_selected)
      caret = new_len;
    else if (result == prComplete)
      caret = old_len >= new_len ? sel_start + 1 : sel_start + (new_len - old_len);
    else
      caret = sel_len == 0 ? sel_start + (new_len - old_len) : sel_start + 1;
    // The text goes in before the caret, since the caret's position is counted in the new text.
    Edit->SetTextValue(text);
    Edit->SetSelStart(caret);
    Edit->SetSelLength(0);
  } else if (result == prError) {
    MessageBeep(0);
  }
  // The key is consumed after a rejection as well; otherwise the edit would insert the character
  // the mask has just refused, or insert an accepted one twice.
  Key = 0;
  return true;
}

bool vcValidPictureValue(TCustomEdit* Edit, const std::string& Mask) {
  if (Edit == nullptr) return true;
  std::string text = Edit->Text();
  if (text.empty() || Mask.empty()) return true;
  // Auto-fill is off and text is a copy, so the check judges what the user typed and leaves the
  // edit as it is.
  TvcPictureValidator validator(Mask, false);
  return validator.Picture(text, false) == prComplete;
}
