// Engine error codes, the engine error as a value, and the engine exception.
//
// Every failure inside the engine goes one way: RaiseError makes a TVDBError
// of the code and up to four context texts (data file, field, index, free
// text) and throws it inside EVDBEngineError. The codes follow the usual
// category * 256 + subcode numbering (0x2401 is category 0x24, subcode 1).
// The current file session keeps the last raised error for callers that read
// it back with GetLastErrorNumber and GetErrorContext (vdbsession.h); it is
// handed over through the recorder that the session unit installs while the
// engine runs, so this unit knows nothing of sessions.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

namespace vdb {

constexpr Word erBOF = 0x2201;
constexpr Word erEOF = 0x2202;
constexpr Word erKeyNotFound = 0x2204;
constexpr Word erRecordNotFound = 0x2206;
constexpr Word erEndOfBlob = 0x2207;
constexpr Word erTableDamaged = 0x2301;
constexpr Word erRecordBuffersCorrupt = 0x2302;
constexpr Word erBlockBuffersCorrupt = 0x2303;
constexpr Word erPageBuffersCorrupt = 0x2305;
constexpr Word erReadError = 0x2401;
constexpr Word erWriteError = 0x2402;
constexpr Word erCannotDelete = 0x2404;
constexpr Word erHeaderAccess = 0x2405;
constexpr Word erMaxRecordSize = 0x2505;
constexpr Word erTableFull = 0x2507;
constexpr Word erTooManyFilters = 0x250A;
constexpr Word erIndexLimit = 0x250F;
constexpr Word erFieldLimit = 0x2514;
constexpr Word erTooManyBlobs = 0x2516;
constexpr Word erBlobLimit = 0x251A;
constexpr Word erKeyViolation = 0x2601;
constexpr Word erBelowMinimum = 0x2602;
constexpr Word erAboveMaximum = 0x2603;
constexpr Word erValueRequired = 0x2604;
constexpr Word erInvalidField = 0x2701;
constexpr Word erPrimaryIndexExists = 0x2709;
constexpr Word erInvalidBlobOffset = 0x270E;
constexpr Word erInvalidFieldDefinition = 0x2710;
constexpr Word erInvalidValidityCheck = 0x2716;
constexpr Word erIndexNameMissing = 0x271A;
constexpr Word erInvalidPassword = 0x271F;
constexpr Word erInvalidIndexName = 0x2726;
constexpr Word erInvalidIndexField = 0x2727;
constexpr Word erInvalidKeySize = 0x272A;
constexpr Word erIndexExists = 0x272B;
constexpr Word erInvalidBlobLength = 0x272D;
constexpr Word erInvalidBlobHandle = 0x272E;
constexpr Word erFileInUse = 0x272F;
constexpr Word erInvalidFieldName = 0x2736;
constexpr Word erInvalidFilterHandle = 0x2742;
constexpr Word erInvalidFilter = 0x2743;
constexpr Word erCannotRemovePrimaryIndex = 0x2747;
constexpr Word erTableLocked = 0x2801;
constexpr Word erCannotUnlock = 0x2802;
constexpr Word erLockFailure = 0x2809;
constexpr Word erNeedExclusive = 0x280D;
constexpr Word erRecordLocked = 0x2812;
constexpr Word erPasswordRequired = 0x2902;
constexpr Word erInvalidBlobField = 0x2A01;
constexpr Word erNotInitialized = 0x2A06;
constexpr Word erInvalidFileName = 0x2B02;
constexpr Word erTooManyFiles = 0x2B04;
constexpr Word erAccessDenied = 0x2B05;
constexpr Word erInvalidFileHandle = 0x2B06;
constexpr Word erOutOfMemory = 0x2B08;
constexpr Word erInvalidMemoryFileLength = 0x2B09;
constexpr Word erDeviceAccessDenied = 0x2B0F;
constexpr Word erFileMoved = 0x2B11;
constexpr Word erUnknownOSError = 0x2B27;
constexpr Word erSQL = 0x2EAD;
constexpr Word erWrongVersion = 0x2F03;
constexpr Word erInvalidIndexFieldType = 0x3004;
constexpr Word erNoLanguageDriver = 0x3E06;

// Longest engine message handed out, in characters; the buffer of
// GetErrorString (vdbsession.h) needs one more for the terminating zero.
constexpr int MaxErrorStringLength = 127;

// One engine error: the code, the four context texts (each cut to 255
// characters) and the message made of them (at most 127 characters).
class TVDBError : public TObject {
  VELMORA_CLASS(TVDBError, TObject)
 public:
  explicit TVDBError(Word code = 0, const AnsiString& dataFileContext = {}, const AnsiString& fieldContext = {},
                     const AnsiString& indexContext = {}, const AnsiString& freeTextContext = {});
  // Another code with the contexts of `contexts`.
  TVDBError(Word code, const TVDBError& contexts);

  Integer ErrorCode() const { return errorCode_; }
  Byte Category() const { return static_cast<Byte>((errorCode_ >> 8) & 0xFF); }
  Byte SubCode() const { return static_cast<Byte>(errorCode_ & 0xFF); }
  const AnsiString& Message() const { return message_; }

  const AnsiString& DataFileContext() const { return dataFileContext_; }
  const AnsiString& FieldContext() const { return fieldContext_; }
  const AnsiString& IndexContext() const { return indexContext_; }
  const AnsiString& FreeTextContext() const { return freeTextContext_; }
  // 0 the field context, 1 the data-file context, 2 the index context, else "".
  AnsiString Context(int which) const;

 private:
  Integer errorCode_;
  AnsiString dataFileContext_;
  AnsiString fieldContext_;
  AnsiString indexContext_;
  AnsiString freeTextContext_;
  AnsiString message_;
};

// The exception every engine error reaches callers as. Its message reads
// "VDB Engine Error # <code in decimal> <engine text>"; it holds one entry.
class EVDBEngineError : public EDatabaseError {
 public:
  explicit EVDBEngineError(TVDBError error);
  const char* ClassName() const noexcept override { return "EVDBEngineError"; }

  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const TVDBError& Errors(int index) const { return errors_.at(static_cast<size_t>(index)); }

 private:
  std::vector<TVDBError> errors_;
};

// Keeps a raised error as the last one of the current file session; false
// when there is no session to keep it (the engine is not running). The
// session unit installs one while the engine runs; null removes it.
using TErrorRecorder = bool (*)(const TVDBError& error);
void SetErrorRecorder(TErrorRecorder recorder);

// Raises EVDBEngineError for the code and contexts, after the recorder has
// kept them. Callers pass an empty text for the contexts they do not use. An
// error that no session keeps ends as erNotInitialized; erNotInitialized
// itself is never kept, so the last kept error stays.
[[noreturn]] void RaiseError(Word code, const AnsiString& dataFileContext = {},
                             const AnsiString& fieldContext = {}, const AnsiString& indexContext = {},
                             const AnsiString& freeTextContext = {});

}  // namespace vdb
