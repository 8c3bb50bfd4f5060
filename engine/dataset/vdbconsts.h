// The messages with which the dataset layer raises EDatabaseError. Engine
// failures have codes and texts of their own (vdberrors.h) and their own
// exception; these are the misuse of sessions, databases, tables and queries.
#pragma once

namespace vdb {

// A %s in this list takes one string from whoever raises the error. The number, order and type of
// placeholders must match the arguments supplied, so changing one means changing those callers as
// well.
inline constexpr const char* SDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr const char* SDuplicateSessionName = "Session name %s already exists.";
inline constexpr const char* SInvalidSessionName = "Session name %s is not valid.";
inline constexpr const char* SDatabaseNameMissing = "Database name is missing.";
inline constexpr const char* SInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr const char* SSessionNameMissing = "Session name is missing.";
// Takes no argument, like its counterpart for the closed state below, so the text cannot tell
// which database was meant.
inline constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database.";
inline constexpr const char* SDatabaseClosed = "Cannot perform this operation on a closed database.";
inline constexpr const char* SSessionActive = "Cannot perform this operation on an active session.";
inline constexpr const char* SHandleError = "Error creating table handle.";
// The quotes belong to the text, so pass the bare field name: Total gives Field 'Total' is of
// unknown type.
inline constexpr const char* SFieldUndefinedType = "Field '%s' is of unknown type";
inline constexpr const char* SFieldUnsupportedType = "Field '%s' is of an unsupported type";
inline constexpr const char* SEmptySQLStatement = "No SQL statement available";
inline constexpr const char* SNoParameterValue = "No value for parameter '%s'";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
// Two arguments in a fixed order: first the parameter's name, then the limit as an integer. Photo
// and 100 give "Parameter 'Photo', cannot save data larger than 100 bytes".
inline constexpr const char* SParamTooBig = "Parameter '%s', cannot save data larger than %d bytes";
inline constexpr const char* STableMismatch = "Source and destination tables are incompatible.";
// Takes the database name without quotes, as does the opposite case below.
inline constexpr const char* SBeginTransError = "Database %s already has an active transaction.";
inline constexpr const char* SEndTransError = "Database %s has no active transaction.";
inline constexpr const char* SNoTableName = "Missing table name.";
inline constexpr const char* SInvalidVersion = "Unable to load bind parameters";

// Session naming rules; they share the table above's style.
inline constexpr const char* SAutoSessionActive = "Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr const char* SAutoSessionExclusive =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
// The argument names the session that already has AutoSessionName enabled, not the one being
// added.
inline constexpr const char* SAutoSessionExists =
    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";

}  // namespace vdb
