// The dataset framework's own message texts. Every one is raised as
// EDatabaseError; the texts are the ones users see, word for word.
#pragma once

namespace dbconsts {

// Being inline constexpr, these pointers can sit in a header that many source files include
// without a duplicate definition at link time. A text holding %s or %d is a template filled by
// position, so moving a placeholder means changing the argument order at every place that raises
// it.
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
// TFieldDefs::Add raises this when the size does not suit the type, for instance an ftString of
// size 0 or 8193.
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
// Tested before the duplicate and size checks in TFieldDefs::Add, so an empty name with a bad size
// as well reports this text.
inline constexpr const char* SFieldNameMissing = "Field name missing";
// Filled with the refused name as the caller spelled it. The comparison ignores case, so adding
// "id" after "ID" reports 'id'.
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
// Not raised for an index definition without a name, since TIndexDefs::Add skips the duplicate
// check for those.
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
// Takes the table name first and the field list second: 'Orders' has no index for fields
// 'CustNo;Date'. When the definitions have no dataset, the first pair of quotes is empty.
inline constexpr const char* SNoIndexForFields = "'%s' has no index for fields '%s'";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SNotIndexField = "Field '%s' is not indexed and cannot be modified";
// TFieldDefs::Items raises this for a negative index or one at or past the count;
// TIndexDefs::Items throws EListError with its own text instead.
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SNoFieldIndexes = "No index currently active";
inline constexpr const char* SIndexFieldMissing = "Cannot access index field '%s'";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// The order is value, field, lowest, highest. All four are %s, so numeric limits go in as text.
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
// The two sizes are the only %d placeholders in this header.
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SFieldDataSetOpen = "Cannot change the fields of an open dataset";
inline constexpr const char* SNotBlobField = "Field '%s' is not a BLOB field";
inline constexpr const char* SInvalidBookmark = "Invalid bookmark";

// Filter texts: the engine's filter-expression writer raises these.
inline constexpr const char* SExprTermination = "Filter expression incorrectly terminated";
inline constexpr const char* SExprNameError = "Unterminated field name";
inline constexpr const char* SExprStringError = "Unterminated string constant";
inline constexpr const char* SExprInvalidChar = "Invalid filter expression character: '%s'";
// The unquoted %s takes a phrase that completes the sentence. With SExprNothing it reads: ')'
// expected but nothing found.
inline constexpr const char* SExprNoRParen = "')' expected but %s";
inline constexpr const char* SExprExpected = "Expression expected but %s";
// A fragment rather than a whole message, worded to follow "but" in the two texts above.
inline constexpr const char* SExprNothing = "nothing found";
inline constexpr const char* SExprBadField = "Field '%s' cannot be used in a filter expression";
inline constexpr const char* SExprBadNullTest = "NULL only allowed with '=' and '<>'";
inline constexpr const char* SExprRangeError = "Constant out of range";
inline constexpr const char* SExprNotBoolean = "Field '%s' is not of type Boolean";
inline constexpr const char* SExprIncorrect = "Incorrectly formed filter expression";

inline constexpr const char* STextTrue = "True";
inline constexpr const char* STextFalse = "False";
// A user's change refused because the record changed meanwhile (ERecordChanged).
inline constexpr const char* SRecordChangedMeanwhile =
    "The record was changed by another user meanwhile; its new values are shown. Try again";

}  // namespace dbconsts
