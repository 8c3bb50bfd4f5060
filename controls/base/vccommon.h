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
