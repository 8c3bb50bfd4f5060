// The grid's two settings-line formats.
//
// A "Selected" line says that a field is shown, how wide (in characters of
// the grid font), under which title and whether read-only:
//   field TAB width TAB title [TAB read-only]
// Field names match ignoring case; each "~" in the title starts a new title
// line; the flag reads true only as "T" (a three-token line, as the dataset
// side writes them, reads "F").
//
// A "ControlType" line asks for a special cell control:
//   field ; type ; parameters...
// (see TvcFieldControlType for the types). Both kinds of line live in plain
// string lists stored with the form.
#pragma once

#include <string>
#include <vector>

class TStrings;

enum TvcUpdateSelected { sptUpdateField, sptUpdateWidth, sptUpdateLabel, sptUpdateReadOnly };

enum TvcFieldControlType { fctNone, fctField, fctCheckBox, fctBitmap, fctImageIndex, fctRichEdit, fctCustom,
                           fctLookupCombo, fctComboBox };

// Splits Text at every Delimiter (empty pieces kept).
std::vector<std::string> vcSplitLine(const std::string& Text, char Delimiter);

// The token Which of FieldName's "Selected" line; Value is left alone when
// the field has no line; a missing read-only token gives "F".
void GetSelectedProp(const TStrings* List, const std::string& FieldName, TvcUpdateSelected Which,
                     std::string& Value);
// Replaces token Which (width, title or flag) of FieldName's line and writes
// the line back with all four tokens ("F" for a missing flag). Nothing
// happens when the field has no line.
void UpdateSelectedProp(TStrings* List, const std::string& FieldName, const std::string& Value,
                        TvcUpdateSelected Which);

// The type name a "ControlType" line carries for a control type; "" for the
// plain kinds (writing such a line deletes it).
std::string vcControlTypeName(TvcFieldControlType ControlType);

// "CheckBox" line parameters: true when the line names the field exactly,
// has the type "CheckBox" exactly and at least four tokens.
bool vcCheckBoxLine(const std::string& Line, const std::string& FieldName, std::string& CheckedValue,
                    std::string& UncheckedValue);
