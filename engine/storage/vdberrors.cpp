/*
 * Turns an error code and its context texts into a readable message, wraps the two as a value and
 * throws that value inside an exception. RaiseError drives the path: it builds a TVDBError, whose
 * constructor cuts the contexts and has BuildMessage compose the text, offers it to the installed
 * recorder and then throws. The recorder pointer is the one piece of state shared here, and it
 * decides which error callers see, since an error that is not recorded gets replaced. Recording
 * comes before the throw, so a handler can already read the error back.
 */
#include "engine/storage/vdberrors.h"

namespace vdb {

namespace {

// Context texts and messages are short strings: at most 255 characters.
AnsiString ShortString(const AnsiString& text) { return text.size() > 255 ? text.substr(0, 255) : text; }

// While this is null, RaiseError turns every code into erNotInitialized, so a recorder has to be
// installed before other codes can reach callers.
TErrorRecorder g_recorder = nullptr;

// The parameters are the data file, field, index and free text contexts, in that order. An empty
// context is not detected and simply leaves a gap in the sentence. The result may exceed the
// message limit; the TVDBError constructor cuts it.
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
    // Fixed wording uses up the 127 characters too: this text takes 91 before the name, so a data
    // file name shows at most its first 36 characters.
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
    // The one message that uses the free text; the other contexts stay readable on the error
    // object but do not appear in its text.
    case erSQL: return "SQL - " + x;
    case erWrongVersion: return "Data file " + d + " is not the correct version";
    case erInvalidIndexFieldType: return "Invalid field type specified for index " + i + " in data file " + d;
    case erNoLanguageDriver: return "The language driver for data file " + d + " is not available or installed";
    // Also reached by code 0, the constructor's default, so a default-made TVDBError still carries
    // a message.
    default: return "Unknown error occurred with data file " + d;
  }
}

}  // namespace

// Members initialize in the order the class declares them, so message_ must stay declared after
// the code and contexts. The two cuts are independent: with a 200-character file name,
// erCannotDelete spends 24 characters on wording and keeps 103 of the name, while
// DataFileContext() still returns all 200.
TVDBError::TVDBError(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                     const AnsiString& indexContext, const AnsiString& freeTextContext)
    : errorCode_(code),
      dataFileContext_(ShortString(dataFileContext)),
      fieldContext_(ShortString(fieldContext)),
      indexContext_(ShortString(indexContext)),
      freeTextContext_(ShortString(freeTextContext)),
      message_(BuildMessage(code, dataFileContext_, fieldContext_, indexContext_, freeTextContext_)) {
  // The size test matters because resize would lengthen a shorter message to the limit instead of
  // leaving it alone.
  if (message_.size() > static_cast<size_t>(MaxErrorStringLength)) message_.resize(MaxErrorStringLength);
}

// Composes a fresh message for the new code rather than copying the old one; the contexts are
// already cut, so passing them through again changes nothing.
TVDBError::TVDBError(Word code, const TVDBError& contexts)
    : TVDBError(code, contexts.dataFileContext_, contexts.fieldContext_, contexts.indexContext_,
                contexts.freeTextContext_) {}

// The numbering differs from the constructor's order: field comes before data file here. The free
// text has no number, so 3 gives an empty text.
AnsiString TVDBError::Context(int which) const {
  switch (which) {
    case 0: return fieldContext_;
    case 1: return dataFileContext_;
    case 2: return indexContext_;
    default: return {};
  }
}

EVDBEngineError::EVDBEngineError(TVDBError error) : EDatabaseError() {
  // Must run before the move below, which may empty the error's texts. The prefix is added after
  // the 127-character cut, so the exception text can be longer than that; erKeyViolation (0x2601)
  // starts it with "VDB Engine Error # 9729".
  SetMessage("VDB Engine Error # " + std::to_string(error.ErrorCode()) + " " + error.Message());
  errors_.push_back(std::move(error));
}

// Replaces the earlier recorder outright; there is no chain.
void SetErrorRecorder(TErrorRecorder recorder) { g_recorder = recorder; }

[[noreturn]] void RaiseError(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                             const AnsiString& indexContext, const AnsiString& freeTextContext) {
  TVDBError error(code, dataFileContext, fieldContext, indexContext, freeTextContext);
  // The order of the tests matters: erNotInitialized skips the recorder, and the null test guards
  // the call. A replacement error starts with empty contexts and is not offered to the recorder,
  // so the original code and names are lost to the caller: erKeyViolation raised with no recorder
  // arrives as 0x2A06, decimal 10758.
  if (code != erNotInitialized && (g_recorder == nullptr || !g_recorder(error))) error = TVDBError(erNotInitialized);
  throw EVDBEngineError(std::move(error));
}

}  // namespace vdb
