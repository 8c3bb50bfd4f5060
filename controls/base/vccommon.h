// The library's shared routines on datasets and controls it does not know at
// build time. Settings the library adds to a dataset or a control (control
// types, picture masks, lookup lines, the mask check switch ...) are reached by
// published property name only, so any class that publishes them under these
// names gets the library's features. None of the readers and writers raises
// for a missing property: each gives a fixed fall-back instead.
#pragma once

#include <functional>
#include <string>

#include "platform/db/db.h"
#include "platform/rtl/object.h"

class TStrings;
class TPersistent;
class TComponent;
class TCustomEdit;

// The event a library dataset raises for a field whose text breaks its
// picture mask, before the post is refused.
using TvcInvalidValueEvent = std::function<void(TDataSet* DataSet, TField* Field)>;

enum TvcOnFilterOption { ofoEnabled, ofoShowHourGlass, ofoCancelOnEscape };
// Bit values 1, 2, 4 for the options in order.
using TvcOnFilterOptions = unsigned;
constexpr TvcOnFilterOptions vcOfo(TvcOnFilterOption o) { return 1u << o; }

// ---- Class tests --------------------------------------------------------------------------

// True when Class or one of its ancestors is named ClassName, ignoring ASCII
// case; false for no class. Lets a module test for a class it does not link.
bool vcIsClass(const TClassInfo* Class, const std::string& ClassName);
bool vcIsClass(const TObject* Object, const std::string& ClassName);
// A dataset with the library's settings: one of the library's dataset classes
// by name, or any dataset that publishes "ControlType".
bool vcDataSet(const TDataSet* DataSet);

// ---- Readers ------------------------------------------------------------------------------
// The string lists are the object's own (live): lines added through them
// reach the object.

TStrings* vcGetControlType(TObject* Component);
TStrings* vcGetPictureMasks(TObject* DataSet);
TStrings* vcGetLookupFields(TObject* DataSet);
TStrings* vcGetLookupLinks(TObject* DataSet);
bool vcGetValidateWithMask(TObject* DataSet);                 // false when missing
bool vcGetControlInfoInDataSet(TObject* Component);           // true when missing
TvcInvalidValueEvent vcGetOnInvalidValue(TObject* DataSet);   // empty when missing
std::string vcGetDatabaseName(TObject* DataSet);
std::string vcGetTableName(TObject* DataSet);
std::string vcGetSessionName(TObject* DataSet);
TDataSource* vcGetControlDataSource(TObject* Component);
TDataSource* vcGetControlMasterSource(TObject* Component);
// Read only from a windowed control.
std::string vcGetControlDataField(TObject* Control);
std::string vcGetControlPictureMask(TObject* Edit);
bool vcGetControlAutoFill(TObject* Edit);
bool vcGetParamCheck(TObject* DataSet);
// The dataset's own parameter collection, when "Params" holds an object.
TPersistent* vcGetParamsProp(TObject* DataSet);
// A dataset named "TvcClientDataSet" (or descending from one) answers from
// its own local-filtering switch, its Filtered property.
TvcOnFilterOptions vcGetOnFilterOptions(TObject* DataSet);

// ---- Writers ------------------------------------------------------------------------------
// Those with a result return true when the property was found and written.

bool vcSetControlDataSource(TObject* Control, TDataSource* Source);
bool vcSetControlDataField(TObject* Control, const std::string& FieldName);
bool vcSetDatabaseName(TObject* DataSet, const std::string& Name);
bool vcSetRequestLive(TObject* DataSet, bool Value);
bool vcSetParamCheck(TObject* DataSet, bool Value);
void vcSetControlPictureMask(TObject* Edit, const std::string& Mask);
void vcSetControlAutoFill(TObject* Edit, bool Value);
// The dataset's "SQL" setter copies the lines.
bool vcSetSQLProp(TObject* DataSet, TStrings* SQL);
// The dataset's own parameter collection copies Params (Assign).
bool vcSetParamsProp(TObject* DataSet, TPersistent* Params);
// Sets or clears ofoEnabled, keeping the other options.
void vcSetOnFilterEnabled(TObject* DataSet, bool Enabled);

// Called between records while a dataset filters: when the user pressed
// Escape meanwhile, clears ofoEnabled on the dataset and returns true. Other
// keys typed meanwhile stay queued for afterwards.
bool vcProcessEscapeFilterEvent(TObject* DataSet);

// ---- Picture masks of a dataset -----------------------------------------------------------
// "PictureMasks" line: field name, mask, AutoFill flag and UsePictureMask flag
// separated by tabs; flags are "T" or "F" and read true only as "T"; field
// names match ignoring case. A field without a line has no mask and both
// flags true.

// Mask and flags of a field. With UseTableDefined, a picture the table itself
// defines for the field (a "TvcTable") wins, and a mask line for it is dropped.
void vcPictureByField(TDataSet* DataSet, const std::string& FieldName, bool UseTableDefined, std::string& Mask,
                      bool& AutoFill, bool& UsePictureMask);
// Writes a field's line; values whose Set switch is false are kept from the
// existing line. An empty mask deletes the line. Nothing without a list.
void vcSetPictureMask(TDataSet* DataSet, const std::string& FieldName, std::string Mask, bool AutoFill,
                      bool UsePictureMask, bool SetMask, bool SetAutoFill, bool SetUsePictureMask);
// The picture a "TvcTable" defines for a field; "" for any other dataset.
std::string vcPdxPictureMask(TDataSet* DataSet, const std::string& FieldName);
// The source of table-defined pictures, installed by the library's table for
// the platform database engine; empty until then.
using TvcTablePictureHook = std::function<std::string(TDataSet* Table, const std::string& FieldName)>;
void vcSetTablePictureHook(TvcTablePictureHook Hook);

// Checks every masked field's text before a post. For the first field whose
// non-empty text is not a complete match and that is not read-only: its
// control gets the focus, OnInvalidValue runs, and EDatabaseError is raised
// with the international PictureValidateError text and the field's display
// name.
void vcValidatePictureFields(TDataSet* DataSet, const TvcInvalidValueEvent& OnInvalidValue);

// ---- "ControlType" lines of a dataset -------------------------------------------------------
// Field name, control type and parameters separated by ";".

// The last line whose field is FieldName (exactly) gives the type and the
// rest of the line after the second ";" (at most 255 characters).
void vcDataSet_GetControl(TObject* Component, const std::string& FieldName, std::string& ControlType,
                          std::string& Parameters);
// Replaces the first line of the field (ignoring case; keeping its spelling),
// deletes it for an empty type or "Field", or appends a line.
void vcDataSet_SetControl(TObject* Component, const std::string& FieldName, const std::string& ControlType,
                          const std::string& Parameters);
// "CustomEdit", "LookupCombo" and "Combo": types whose parameter names a control.
bool isVCEditControl(const std::string& ControlType);
// A form-designer tidy-up; there is no designer here, so it only answers true.
bool vcDataSetRemoveObsoleteControls(TComponent* Form, TComponent* Component);

// ---- Field lists ------------------------------------------------------------------------------

bool vcDataSetIsValidField(TObject* Component, const std::string& FieldName);
// Deletes lines of Lines (and the line at the same index of PairedLines)
// whose field is not the dataset's, then the same for OtherLines.
void vcDataSetRemoveObsolete(TObject* Component, TStrings* Lines, TStrings* PairedLines, TStrings* OtherLines);
// The first line equal to Text ignoring ASCII case; -1 when none.
int vcGetListIndex(const TStrings* Strings, const std::string& Text);
// The first field whose display label equals Title, "~" read as a blank in both.
std::string vcGetFieldNameFromTitle(const TDataSet* DataSet, const std::string& Title);

// ---- "Selected" lines: field, width, title (and read-only flag), by tabs ----------------------

// Shows exactly the listed fields, in the listed order, with their widths and
// titles. A width that is not an integer raises EConvertError before any
// field changes; the dataset's controls are enabled again on every path.
void vcDataSetUpdateFieldProperties(TDataSet* DataSet, TStrings* Selected);
// One line per visible field: name, width, title.
void vcDataSetUpdateSelected(TDataSet* DataSet, TStrings* Selected);
bool vcFindSelected(const TStrings* Selected, const std::string& FieldName, int& Index);

// ---- Picture masks in an edit -----------------------------------------------------------------

// The keystroke filter of masked edits: for a character typed with the
// selection reaching the end of the text, matches the text it would give
// (auto-filling when asked) and takes it when complete or incomplete, beeps on
// an error; the key is then consumed (0) and the result is true. Keys typed
// in the middle of the text are left to the edit (false).
bool vcApplyPictureMask(TCustomEdit* Edit, const std::string& Mask, bool AutoFill, char& Key);
// True when the edit's text or the mask is empty, else for a complete match.
bool vcValidPictureValue(TCustomEdit* Edit, const std::string& Mask);
