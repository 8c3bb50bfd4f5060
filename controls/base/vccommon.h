// The library's shared routines on datasets and controls it does not know at
// build time. Settings the library adds to a dataset or a control (control
// types, picture masks, lookup lines, the mask check switch ...) are reached by
// published property name only, so any class that publishes them under these
// names gets the library's features. None of the readers and writers raises
// for a missing property: each gives a fixed fall-back instead.
#pragma once

#include <functional>
#include <string>

#include "gui/wincontrol.h"
#include "platform/db/db.h"
#include "platform/rtl/object.h"

class TStrings;
class TPersistent;
class TComponent;
class TCustomEdit;

// The event a library dataset raises for a field whose text breaks its
// picture mask, before the post is refused.
using TvcInvalidValueEvent = TEvent<void(TDataSet* DataSet, TField* Field)>;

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

// ---- Drawing helpers --------------------------------------------------------------------------
// ControlState is the control's state: with csPaintCopy the control is being
// painted as an image inside a grid cell (never as pressed).

// The "..." button face: a raised edge with a filled middle, flat while
// pressed, and three black square dots of (width + 1) div 8 pixels (at least
// 1), the middle one at the horizontal middle and (height + 1) div 2 down,
// one pixel up and left while not pressed.
void vcDrawEllipsis(TCanvas* Canvas, const TRect& Rect, bool Down, bool Enabled, TControlState ControlState);
// The combo box's drop-down arrow button: pushed and flat while pressed,
// inactive when disabled.
void vcDrawDropDownArrow(TCanvas* Canvas, const TRect& Rect, bool Down, bool Enabled, TControlState ControlState);
// A highlight-coloured frame with the focus rectangle on it; the canvas's
// brush style and pen colour are kept, its text colour becomes the highlight.
void vcDrawFocusRect(TCanvas* Canvas, const TRect& Rect);
bool vcInPaintCopyState(TControlState ControlState);
// Whether Rect is at most one line of text high (a blank measured with
// DrawText and Flags, plus 3, plus the two borders).
bool vcIsSingleLineEdit(TCanvas* Canvas, const TRect& Rect, Cardinal Flags);
Integer vcAdjustPixels(Integer Pixels, Integer PixelsPerInch);
// The desktop's work area.
TRect vcGetWorkingRect();

// ---- Keyboard and mouse helpers ---------------------------------------------------------------

// Posts a key press and release of Key to the control, as typed with ShiftKey
// (VK_SHIFT, VK_CONTROL or VK_MENU; 0 for none) held down.
void vcPlayKeystroke(TWinControl* Handle, Word Key, Word ShiftKey);
// The window system keeps no Alt state to clear here.
void vcClearAltChar();
// The virtual keys that edit text: backspace, blank, delete, 48 to 111 and above 145.
bool vcIsValidChar(Word Key);
// After a pop-up closed: ends a left-button press the active control (or its
// first windowed child holding one) still believes in.
void vcFixMouseDown();

// ---- Help: the library's help file "DU40V3.HLP" -------------------------------------------------

// Opens the library's help file at a keyword, or says that none is installed.
void vcHelp(TWinControl* Handle, const std::string& Keyword);
void vcALinkHelp(TWinControl* Handle, const std::string& Keyword);
// The help macro vcALinkHelp sends: AL("Keyword",1,"","main").
std::string vcALinkMacro(const std::string& Keyword);

// ---- Fields and datasets ----------------------------------------------------------------------

// A blob field shown as rich text: a "ControlType" line of its dataset begins
// with the field's name and ";RichEdit" (case-sensitive); with CheckContent
// also a blob whose first bytes are "{\rtf".
bool vcIsRichEditField(TField* Field, bool CheckContent);
// Rich text turned into its plain text by the installed converter (the rich
// text reader); a text that is not rich text comes back as it is.
std::string RichEditTextToPlainText(const std::string& Buffer);
using TvcRichTextConverter = std::function<std::string(const std::string& RichText)>;
void vcSetRichTextConverter(TvcRichTextConverter Converter);
// A "TvcTable" with an index / with a query text; false for other datasets.
bool vcHasIndex(TDataSet* DataSet);
bool vcIsTableQuery(TDataSet* DataSet);
// False for bytes, varbytes, blob and graphic fields.
bool vcValidFilterableFieldType(TFieldType FieldType);
// Calculated and lookup fields.
bool vcisNonPhysicalField(const TField* Field);
// Those, and fields of datasets that are not the platform database engine's.
bool vcisNonPDEField(const TField* Field);
int vcDataSetCompareBookmarks(TDataSet* DataSet, TBookmark Bookmark1, TBookmark Bookmark2);
// The first form up the chain of owners, else the topmost owner.
TComponent* vcGetOwnerForm(TComponent* Component);
// Tells a form designer about a change; there is none here.
void vcDataModuleChanged(TComponent* Component);

// ---- Text and numbers ---------------------------------------------------------------------

// All lines joined by a blank (OneLine) or CR LF, nothing after the last.
std::string vcGetQueryText(const TStrings* Lines, bool OneLine);
// The next word of an SQL text from the 1-based Pos: blanks and tabs
// skipped; a quoted string with its quotes (nothing, and Pos left on the
// quote, when unclosed); else a run of "$", ".", digits, letters and "_".
// Pos moves to the character that ended the word, one further for a word of
// one character. "" when Pos is outside the text.
std::string vcGetSQLWord(const std::string& Text, int& Pos);
inline int vcmin(int a, int b) { return a < b ? a : b; }
inline int vcmax(int a, int b) { return a > b ? a : b; }
// No memory shortage is ever reported.
inline int vcMemAvail(int) { return 0; }
// Shows Text in an information box with an OK button.
void vcDebug(const std::string& Text);
