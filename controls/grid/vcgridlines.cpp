/*
 * Reads and edits the tab-separated column lines and the semicolon-separated cell-control lines of
 * a grid. One splitter cuts both kinds, and callers pick tokens by position. For column lines the
 * enum value of the wanted part is its token index. The getter and the updater first find the line
 * by field name and change nothing when there is none.
 */
#include "controls/grid/vcgridlines.h"

#include "controls/base/vccommon.h"
#include "platform/rtl/stringlist.h"

std::vector<std::string> vcSplitLine(const std::string& Text, char Delimiter) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type at = Text.find(Delimiter, start);
    if (at == std::string::npos) {
      // The rest goes in even when empty, so the result has at least one piece and tokens[0]
      // exists.
      parts.push_back(Text.substr(start));
      return parts;
    }
    parts.push_back(Text.substr(start, at - start));
    start = at + 1;
  }
}

void GetSelectedProp(const TStrings* List, const std::string& FieldName, TvcUpdateSelected Which,
                     std::string& Value) {
  int index = -1;
  if (List == nullptr || !vcFindSelected(List, FieldName, index)) return;
  std::vector<std::string> tokens = vcSplitLine(List->Strings(index), '\t');
  const size_t which = static_cast<size_t>(Which);
  if (which < tokens.size())
    Value = tokens[which];
  else
    Value = Which == sptUpdateReadOnly ? "F" : "";
}

void UpdateSelectedProp(TStrings* List, const std::string& FieldName, const std::string& Value,
                        TvcUpdateSelected Which) {
  int index = -1;
  if (List == nullptr || Which == sptUpdateField || !vcFindSelected(List, FieldName, index)) return;
  std::vector<std::string> tokens = vcSplitLine(List->Strings(index), '\t');
  // Padding lets a short line be indexed: width 15 set on Name, 10, Title writes Name, 15, Title,
  // F. Tokens past the fourth are dropped.
  tokens.resize(std::max<size_t>(tokens.size(), 4));
  if (tokens[3].empty()) tokens[3] = "F";
  tokens[static_cast<size_t>(Which)] = Value;
  List->SetStrings(index, tokens[0] + '\t' + tokens[1] + '\t' + tokens[2] + '\t' + tokens[3]);
}

std::string vcControlTypeName(TvcFieldControlType ControlType) {
  switch (ControlType) {
    case fctCheckBox: return "CheckBox";
    case fctCustom:
    case fctLookupCombo:
    case fctComboBox: return "CustomEdit";
    case fctRichEdit: return "RichEdit";
    case fctBitmap: return "Bitmap";
    case fctImageIndex: return "ImageIndex";
    default: return "";
  }
}

bool vcCheckBoxLine(const std::string& Line, const std::string& FieldName, std::string& CheckedValue,
                    std::string& UncheckedValue) {
  std::vector<std::string> tokens = vcSplitLine(Line, ';');
  // The outputs stay untouched on failure; Paid;CheckBox;Y;N for field Paid gives Y and N.
  if (tokens.size() < 4 || tokens[0] != FieldName || tokens[1] != "CheckBox") return false;
  CheckedValue = tokens[2];
  UncheckedValue = tokens[3];
  return true;
}
