// Every engine error reaches callers as EVDBEngineError with its code and
// its text; the error store keeps the code and contexts until the next error.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {
namespace {

// Starts the engine before each test and shuts it down afterwards. The error store belongs to the
// engine's session, and the last test in this file relies on no engine being left running.
class VdbErrors : public ::testing::Test {
 protected:
  void SetUp() override { InitializeVDB(); }
  void TearDown() override { ExitVDB(); }

  // Raises and returns what was caught, failing when nothing is raised.
  static EVDBEngineError Raised(Word code, const AnsiString& d, const AnsiString& f, const AnsiString& i,
                                const AnsiString& x) {
    // The contexts are passed on as data file, field, index and free text. The caught error is
    // returned as a copy, so it can still be examined after the handler has ended.
    try {
      RaiseError(code, d, f, i, x);
    } catch (const EVDBEngineError& e) {
      return e;
    }
    // FAIL cannot be used here because it returns without a value. This records the failure and
    // goes on, so an error object still has to be returned.
    ADD_FAILURE() << "nothing raised";
    return EVDBEngineError(TVDBError());
  }
};

struct CodeCase {
  Word code;
  // Repeats the value of the constant as a plain number, so that a change to a constant fails
  // here. Callers see this number in the message, as in "VDB Engine Error # 8708".
  int decimal;
  const char* text;
};

TEST_F(VdbErrors, EveryCodeIsRaisedWithItsCodeAndExactText) {
  // The last row is a code without a text of its own: 0x9999, or 39321, must get the general
  // wording with the file name and keep its number.
  const CodeCase cases[] = {
      {erBOF, 8705, "Beginning of file encountered in data file T.DAT"},
      {erEOF, 8706, "End of file encountered in data file T.DAT"},
      {erKeyNotFound, 8708, "Key not found in index I of data file T.DAT"},
      {erRecordNotFound, 8710, "Record not found in data file T.DAT"},
      {erEndOfBlob, 8711, "End of blob data in data file T.DAT reached prematurely"},
      {erRecordBuffersCorrupt, 8962, "Data record buffers corrupt in data file T.DAT"},
      {erBlockBuffersCorrupt, 8963, "BLOB block buffers corrupt in data file T.DAT"},
      {erPageBuffersCorrupt, 8965, "Index page buffers corrupt in data file T.DAT"},
      {erReadError, 9217, "Error reading from data file T.DAT"},
      {erWriteError, 9218, "Error writing to data file T.DAT"},
      {erCannotDelete, 9220, "Cannot delete data file T.DAT"},
      {erHeaderAccess, 9221, "Error accessing file header information for data file T.DAT"},
      {erMaxRecordSize, 9477, "Maximum record size exceeded in data file T.DAT"},
      {erTableFull, 9479, "The data file T.DAT is full and cannot contain any more data"},
      {erTooManyFilters, 9482, "Too many filters defined for data file T.DAT"},
      {erIndexLimit, 9487, "Maximum or minimum limits on number of indexes or fields in an index exceeded in data file T.DAT"},
      {erFieldLimit, 9492, "Maximum or minimum limits on number of fields or field size exceeded in data file T.DAT"},
      {erTooManyBlobs, 9494, "Too many blobs opened in data file T.DAT"},
      {erBlobLimit, 9498, "Too many blob fields or invalid blob block size specified for data file T.DAT"},
      {erKeyViolation, 9729, "Duplicate key found in index I of data file T.DAT"},
      {erBelowMinimum, 9730, "The value for the field F in data file T.DAT is below the minimum allowable value"},
      {erAboveMaximum, 9731, "The value for the field F in data file T.DAT is above the maximum allowable value"},
      {erValueRequired, 9732, "A value must be provided for the field F in data file T.DAT"},
      {erInvalidField, 9985, "Invalid field number or name F specified for data file T.DAT"},
      {erPrimaryIndexExists, 9993, "A primary index is already defined for data file T.DAT and cannot be added again"},
      {erInvalidBlobOffset, 9998, "Invalid blob offset into data file T.DAT specified"},
      {erInvalidFieldDefinition, 10000, "Invalid field definition specified for the field F in data file T.DAT"},
      {erInvalidValidityCheck, 10006, "Invalid default, min or max validity check, or expression specified for F in data file T.DAT"},
      {erIndexNameMissing, 10010, "The secondary index name is missing or not specified for data file T.DAT"},
      {erInvalidPassword, 10015, "Password provided for data file T.DATis invalid"},
      {erInvalidIndexName, 10022, "Invalid secondary index name I specified for data file T.DAT"},
      {erInvalidIndexField, 10023, "Invalid field number F specified in index I for data file T.DAT"},
      {erInvalidKeySize, 10026, "Invalid key size specified in index I for data file T.DAT"},
      {erIndexExists, 10027, "The secondary index I already exists for data file T.DAT"},
      {erInvalidBlobLength, 10029, "Invalid blob length in data file T.DAT"},
      {erInvalidBlobHandle, 10030, "Invalid blob handle for data file T.DAT specified"},
      {erFileInUse, 10031, "Data file T.DAT is already in use"},
      {erInvalidFieldName, 10038, "Invalid or duplicate field name F specified for data file T.DAT"},
      {erInvalidFilterHandle, 10050, "Invalid filter handle specified for data file T.DAT"},
      {erInvalidFilter, 10051, "Invalid filter expression specified for data file T.DAT"},
      {erCannotRemovePrimaryIndex, 10055, "The primary index cannot be removed from data file T.DAT"},
      {erTableLocked, 10241, "The data file T.DAT is already locked by another user"},
      {erCannotUnlock, 10242, "Cannot unlock data file or record in data file T.DAT"},
      {erLockFailure, 10249, "General lock failure with data file T.DAT"},
      {erNeedExclusive, 10253, "Data file T.DAT must be opened exclusively"},
      {erRecordLocked, 10258, "Record in data file T.DAT is in use by another user"},
      {erPasswordRequired, 10498, "Insufficient rights to data file T.DAT, a password is required"},
      {erInvalidBlobField, 10753, "Invalid blob field F specified for data file T.DAT"},
      {erNotInitialized, 10758, "VDB engine not initialized"},
      {erInvalidFileName, 11010, "Invalid path or file name for data file T.DAT"},
      {erTooManyFiles, 11012, "Too many files open while attempting to open data file T.DAT"},
      {erAccessDenied, 11013, "Access denied to data file T.DAT"},
      {erInvalidFileHandle, 11014, "Invalid file handle for data file T.DAT"},
      {erOutOfMemory, 11016, "There is insufficient operating system memory available for the current operation"},
      {erInvalidMemoryFileLength, 11017, "Invalid length for in-memory data file T.DAT"},
      {erDeviceAccessDenied, 11023, "Access denied to logical operating system device for data file T.DAT"},
      {erFileMoved, 11025, "Data file T.DAT has been moved"},
      {erUnknownOSError, 11047, "An unknown operating system error occurred with data file T.DAT"},
      {erSQL, 11949, "SQL - X"},
      {erWrongVersion, 12035, "Data file T.DAT is not the correct version"},
      {erInvalidIndexFieldType, 12292, "Invalid field type specified for index I in data file T.DAT"},
      {erNoLanguageDriver, 15878, "The language driver for data file T.DAT is not available or installed"},
      {0x9999, 39321, "Unknown error occurred with data file T.DAT"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A wrong constant ends the test at once, because the full message compared below is built
    // from the decimal number.
    ASSERT_EQ(c.code, c.decimal);
    // Every case gets all four contexts, and its text picks those it needs: a duplicate key names
    // the index and the file, while erSQL shows only the free text.
    EVDBEngineError e = Raised(c.code, "T.DAT", "F", "I", "X");
    ASSERT_EQ(e.ErrorCount(), 1);
    EXPECT_EQ(e.Errors(0).ErrorCode(), c.code);
    EXPECT_EQ(e.Errors(0).Message(), c.text);
    // The exception's own message is the number and the text of the error it carries, whereas
    // Message() of the single error holds the text alone.
    EXPECT_EQ(e.Message(), "VDB Engine Error # " + std::to_string(c.decimal) + " " + c.text);
    // Not-initialised is never stored: the previous code stays.
    if (c.code != erNotInitialized) {
      EXPECT_EQ(GetLastErrorNumber(), c.code);
    }
  }
}

TEST_F(VdbErrors, EngineErrorIsADatabaseErrorWithCategoryAndSubcode) {
  try {
    // Code 0 means success and must return. If it raised, the checks below would fail on the wrong
    // code.
    Check(0);
    Check(10258);
    FAIL() << "Check(10258) returned";
  } catch (const EDatabaseError& e) {
    auto* engine = dynamic_cast<const EVDBEngineError*>(&e);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(e.ClassName(), "EVDBEngineError");
    // The category is the high byte of the code and the subcode the low byte: 10258 is 0x2812, and
    // 0x28 is 40 while 0x12 is 18.
    EXPECT_EQ(engine->Errors(0).Category(), 40);
    EXPECT_EQ(engine->Errors(0).SubCode(), 18);
  }
}

TEST_F(VdbErrors, MessagesAreCutTo127Characters) {
  // Long enough for the cut to fall inside the path: the wording takes 91 characters and "/data/"
  // 6, so 30 of the 200 x's remain within the 127.
  AnsiString path = "/data/" + AnsiString(200, 'x') + "/GUESTS.DAT";
  EVDBEngineError e = Raised(erIndexLimit, path, "", "", "");
  AnsiString full = "Maximum or minimum limits on number of indexes or fields in an index exceeded in data file " + path;
  EXPECT_EQ(e.Errors(0).Message(), full.substr(0, 127));

  char buffer[MaxErrorStringLength + 1 + 8];
  // The filler leaves no null in the buffer beforehand. A length of 127 therefore proves that the
  // call wrote the terminator itself, directly after the last character.
  std::memset(buffer, '#', sizeof buffer);
  // No path is passed here. The text is put together again from the contexts that the raise above
  // left in the store.
  GetErrorString(erIndexLimit, buffer);
  EXPECT_EQ(std::strlen(buffer), 127u);
  EXPECT_EQ(AnsiString(buffer), full.substr(0, 127));
}

TEST_F(VdbErrors, ContextsStayUntilTheNextErrorAndAreReadByNumber) {
  // The numbers used for reading are not in the order of the arguments: the data file is given
  // first but read as 1, the field is 0 and the index is 2.
  EXPECT_THROW(RaiseError(erKeyViolation, "T.DAT", "Name", "ByName", "free"), EVDBEngineError);
  EXPECT_EQ(GetErrorString(erKeyViolation), "Duplicate key found in index ByName of data file T.DAT");
  EXPECT_EQ(GetErrorContext(0), "Name");
  EXPECT_EQ(GetErrorContext(1), "T.DAT");
  EXPECT_EQ(GetErrorContext(2), "ByName");
  // The free text "free" was stored, but it has no number of its own. Any number outside 0 to 2
  // gives an empty text and not an error.
  EXPECT_EQ(GetErrorContext(3), "");
  EXPECT_EQ(GetErrorContext(-1), "");

  // A later error clears what the earlier one left.
  EXPECT_THROW(RaiseError(erSQL, "", "", "", "Unknown column"), EVDBEngineError);
  EXPECT_EQ(GetLastErrorNumber(), erSQL);
  EXPECT_EQ(GetErrorContext(0), "");
  // The free text is reached through the message, which for this code consists of "SQL - " and
  // that text.
  EXPECT_EQ(GetErrorString(erSQL), "SQL - Unknown column");
}

TEST_F(VdbErrors, TheRaisedErrorCarriesWhatTheSessionKeeps) {
  EVDBEngineError e = Raised(erKeyViolation, "T.DAT", "Name", "ByName", "free");
  const TVDBError& error = e.Errors(0);
  // Compares what the exception carries with what the store answers, number by number, including
  // -1 and 3, which lie outside the range and are empty in both.
  for (int which : {-1, 0, 1, 2, 3}) EXPECT_EQ(error.Context(which), GetErrorContext(which)) << which;
  // The free text has an accessor of its own, since it cannot be read by number.
  EXPECT_EQ(error.FreeTextContext(), "free");
  // The session holds its own record of the error, which must give the same text as the one
  // thrown.
  EXPECT_EQ(GetCurrentFileSession()->LastError.Message(), error.Message());
}

TEST_F(VdbErrors, ACodeRaisedWithoutContextsReadsTheLastErrorsAndLeavesItAlone) {
  EXPECT_THROW(RaiseError(erKeyViolation, "T.DAT", "Name", "ByName", ""), EVDBEngineError);
  try {
    // Check passes on nothing but the code, so the raised error takes its contexts from the error
    // before it. This is why T.DAT appears in the text below although it was not named here.
    Check(erRecordNotFound);
    FAIL() << "Check returned";
  } catch (const EVDBEngineError& e) {
    EXPECT_EQ(e.Message(), "VDB Engine Error # 8710 Record not found in data file T.DAT");
    // The index is taken over too, although the text for a missing record does not mention one.
    EXPECT_EQ(e.Errors(0).IndexContext(), "ByName");
  }
  // The store still describes the duplicate key: a code without contexts is thrown but not
  // recorded. Code that catches such an error must read its number from the exception, because
  // GetLastErrorNumber returns the earlier one.
  EXPECT_EQ(GetLastErrorNumber(), erKeyViolation);
  EXPECT_EQ(GetErrorContext(0), "Name");
}

TEST_F(VdbErrors, NotInitializedLeavesTheStoreAlone) {
  // Fills the store first, so that it can be seen whether the next error touches it.
  EXPECT_THROW(RaiseError(erReadError, "A.DAT", "", "", ""), EVDBEngineError);
  try {
    // Even with a context given, this code is not recorded. The rule goes by the code and not by
    // whether the engine runs, as it is running here.
    RaiseError(erNotInitialized, "B.DAT", "", "", "");
    FAIL();
  } catch (const EVDBEngineError& e) {
    EXPECT_EQ(e.Message(), "VDB Engine Error # 10758 VDB engine not initialized");
  }
  // Both the code and the file name are still those of the read error; B.DAT has left no trace.
  EXPECT_EQ(GetLastErrorNumber(), erReadError);
  EXPECT_EQ(GetErrorContext(1), "A.DAT");
}

// Uses no fixture, because the engine must not be running. There is then no session that could
// hold an error.
TEST(VdbErrorsWithoutEngine, AnyErrorBeforeStartEndsAsNotInitialized) {
  // Stops at once if an earlier test left the engine running, since the checks below would then
  // fail for the wrong reason.
  ASSERT_FALSE(IsVDBInitialized());
  // The code asked for makes no difference: a read error or lack of memory is also reported as
  // 10758, and the file name does not appear in the text.
  for (Word code : {erNotInitialized, erReadError, erOutOfMemory}) {
    try {
      RaiseError(code, "C.DAT", "", "", "");
      FAIL() << code;
    } catch (const EVDBEngineError& e) {
      EXPECT_EQ(e.Errors(0).ErrorCode(), erNotInitialized);
      EXPECT_EQ(e.Errors(0).Message(), "VDB engine not initialized");
    }
  }
  // Texts need no session: contexts are then empty.
  EXPECT_EQ(GetErrorString(erReadError), "Error reading from data file ");
  // The session and the private directory exist only in a started engine, so both reading and
  // setting must raise an error.
  EXPECT_THROW(GetCurrentFileSession(), EVDBEngineError);
  EXPECT_THROW(GetPrivateDirectory(), EVDBEngineError);
  EXPECT_THROW(SetPrivateDirectory("/tmp"), EVDBEngineError);
}

}  // namespace
}  // namespace vdb
