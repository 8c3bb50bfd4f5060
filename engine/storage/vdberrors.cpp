#include "engine/storage/vdberrors.h"

#include <cstring>

#include "engine/storage/vdbsession.h"

namespace vdb {

namespace {

// Context texts and messages are short strings: at most 255 characters.
AnsiString ShortString(const AnsiString& text) { return text.size() > 255 ? text.substr(0, 255) : text; }

// The session whose store the error routines use, or null when the engine is
// not running. Asking GetCurrentFileSession here would raise, and raising
// needs this very store.
TFileSession* StoreOrNull() { return IsVDBInitialized() ? CurrentFileSessionOrNull() : nullptr; }

AnsiString BuildMessage(Word code, const AnsiString& d, const AnsiString& f, const AnsiString& i,
                        const AnsiString& x) {
  switch (code) {
    case erBOF: return "Beginning of file encountered in data file " + d;
    case erEOF: return "End of file encountered in data file " + d;
    case erKeyNotFound: return "Key not found in index " + i + " of data file " + d;
    case erRecordNotFound: return "Record not found in data file " + d;
    case erEndOfBlob: return "End of blob data in data file " + d + " reached prematurely";
    case erTableDamaged:
      return "Data file " + d + " was left damaged by a write that did not finish and must be repaired";
    case erRecordBuffersCorrupt: return "Data record buffers corrupt in data file " + d;
    case erBlockBuffersCorrupt: return "BLOB block buffers corrupt in data file " + d;
    case erPageBuffersCorrupt: return "Index page buffers corrupt in data file " + d;
    case erReadError: return "Error reading from data file " + d;
    case erWriteError: return "Error writing to data file " + d;
    case erCannotDelete: return "Cannot delete data file " + d;
    case erHeaderAccess: return "Error accessing file header information for data file " + d;
    case erMaxRecordSize: return "Maximum record size exceeded in data file " + d;
    case erTableFull: return "The data file " + d + " is full and cannot contain any more data";
    case erTooManyFilters: return "Too many filters defined for data file " + d;
    case erIndexLimit:
      return "Maximum or minimum limits on number of indexes or fields in an index exceeded in data file " + d;
    case erFieldLimit:
      return "Maximum or minimum limits on number of fields or field size exceeded in data file " + d;
    case erTooManyBlobs: return "Too many blobs opened in data file " + d;
    case erBlobLimit: return "Too many blob fields or invalid blob block size specified for data file " + d;
    case erKeyViolation: return "Duplicate key found in index " + i + " of data file " + d;
    case erBelowMinimum:
      return "The value for the field " + f + " in data file " + d + " is below the minimum allowable value";
    case erAboveMaximum:
      return "The value for the field " + f + " in data file " + d + " is above the maximum allowable value";
    case erValueRequired: return "A value must be provided for the field " + f + " in data file " + d;
    case erInvalidField: return "Invalid field number or name " + f + " specified for data file " + d;
    case erPrimaryIndexExists:
      return "A primary index is already defined for data file " + d + " and cannot be added again";
    case erInvalidBlobOffset: return "Invalid blob offset into data file " + d + " specified";
    case erInvalidFieldDefinition:
      return "Invalid field definition specified for the field " + f + " in data file " + d;
    case erInvalidValidityCheck:
      return "Invalid default, min or max validity check, or expression specified for " + f + " in data file " + d;
    case erIndexNameMissing: return "The secondary index name is missing or not specified for data file " + d;
    // No blank between the name and "is": the text has always read this way.
    case erInvalidPassword: return "Password provided for data file " + d + "is invalid";
    case erInvalidIndexName: return "Invalid secondary index name " + i + " specified for data file " + d;
    case erInvalidIndexField:
      return "Invalid field number " + f + " specified in index " + i + " for data file " + d;
    case erInvalidKeySize: return "Invalid key size specified in index " + i + " for data file " + d;
    case erIndexExists: return "The secondary index " + i + " already exists for data file " + d;
    case erInvalidBlobLength: return "Invalid blob length in data file " + d;
    case erInvalidBlobHandle: return "Invalid blob handle for data file " + d + " specified";
    case erFileInUse: return "Data file " + d + " is already in use";
    case erInvalidFieldName: return "Invalid or duplicate field name " + f + " specified for data file " + d;
    case erInvalidFilterHandle: return "Invalid filter handle specified for data file " + d;
    case erInvalidFilter: return "Invalid filter expression specified for data file " + d;
    case erCannotRemovePrimaryIndex: return "The primary index cannot be removed from data file " + d;
    case erTableLocked: return "The data file " + d + " is already locked by another user";
    case erCannotUnlock: return "Cannot unlock data file or record in data file " + d;
    case erLockFailure: return "General lock failure with data file " + d;
    case erNeedExclusive: return "Data file " + d + " must be opened exclusively";
    case erRecordLocked: return "Record in data file " + d + " is in use by another user";
    case erPasswordRequired: return "Insufficient rights to data file " + d + ", a password is required";
    case erInvalidBlobField: return "Invalid blob field " + f + " specified for data file " + d;
    case erNotInitialized: return "VDB engine not initialized";
    case erInvalidFileName: return "Invalid path or file name for data file " + d;
    case erTooManyFiles: return "Too many files open while attempting to open data file " + d;
    case erAccessDenied: return "Access denied to data file " + d;
    case erInvalidFileHandle: return "Invalid file handle for data file " + d;
    case erOutOfMemory: return "There is insufficient operating system memory available for the current operation";
    case erInvalidMemoryFileLength: return "Invalid length for in-memory data file " + d;
    case erDeviceAccessDenied: return "Access denied to logical operating system device for data file " + d;
    case erFileMoved: return "Data file " + d + " has been moved";
    case erUnknownOSError: return "An unknown operating system error occurred with data file " + d;
    case erSQL: return "SQL - " + x;
    case erWrongVersion: return "Data file " + d + " is not the correct version";
    case erInvalidIndexFieldType: return "Invalid field type specified for index " + i + " in data file " + d;
    case erNoLanguageDriver: return "The language driver for data file " + d + " is not available or installed";
    default: return "Unknown error occurred with data file " + d;
  }
}

}  // namespace

[[noreturn]] void RaiseError(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                             const AnsiString& indexContext, const AnsiString& freeTextContext) {
  // Not started: there is no store to clear or fill. Clearing would ask for
  // the current session, which raises erNotInitialized through here again.
  if (code != erNotInitialized) {
    ClearErrorContexts();
    AssignErrorContexts(code, dataFileContext, fieldContext, indexContext, freeTextContext);
  }
  DbiError(code);
}

void ClearErrorContexts() {
  TFileSession* session = GetCurrentFileSession();
  session->ErrorCode = 0;
  session->DataFileContext.clear();
  session->FieldContext.clear();
  session->IndexContext.clear();
  session->FreeTextContext.clear();
}

void AssignErrorContexts(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                         const AnsiString& indexContext, const AnsiString& freeTextContext) {
  if (code == erNotInitialized) return;
  TFileSession* session = GetCurrentFileSession();
  session->ErrorCode = code;
  session->DataFileContext = ShortString(dataFileContext);
  session->FieldContext = ShortString(fieldContext);
  session->IndexContext = ShortString(indexContext);
  session->FreeTextContext = ShortString(freeTextContext);
}

AnsiString GetErrorContext(int which) {
  TFileSession* session = GetCurrentFileSession();
  switch (which) {
    case 0: return session->FieldContext;
    case 1: return session->DataFileContext;
    case 2: return session->IndexContext;
    default: return {};
  }
}

Word GetLastErrorNumber() { return GetCurrentFileSession()->ErrorCode; }

AnsiString GetErrorString(Word code) {
  static const AnsiString kEmpty;
  TFileSession* session = StoreOrNull();
  AnsiString text = ShortString(BuildMessage(code, session ? session->DataFileContext : kEmpty,
                                             session ? session->FieldContext : kEmpty,
                                             session ? session->IndexContext : kEmpty,
                                             session ? session->FreeTextContext : kEmpty));
  if (text.size() > static_cast<size_t>(MaxErrorStringLength)) text.resize(MaxErrorStringLength);
  return text;
}

void GetErrorString(Word code, char* buffer) {
  AnsiString text = GetErrorString(code);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

EVDBEngineError::EVDBEngineError(Word errorCode) : EDatabaseError() {
  AnsiString text = GetErrorString(errorCode);
  errors_.emplace_back(errorCode, text);
  SetMessage("VDB Engine Error # " + std::to_string(errorCode) + " " + text);
}

[[noreturn]] void DbiError(Word code) { throw EVDBEngineError(code); }

void Check(Word status) {
  if (status != 0) DbiError(status);
}

}  // namespace vdb
