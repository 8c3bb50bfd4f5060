// Engine start and stop and the current TFileSession.
//
// A TFileSession holds what every lower layer of the engine reaches through
// GetCurrentFileSession: the private directory for temporary tables, the last
// error raised while it was current, the session's in-memory files and the
// table passwords given to it. The dataset layer creates one per session
// component and makes it current before it calls into the engine; the pointer
// is one process-wide setting without a lock of its own.
//
// Two process-wide re-entrant sections exist while the engine runs: the
// file-operations section (every operation on in-memory files and on the
// in-memory file list) and the language-settings section.
#pragma once

#include <mutex>

#include "engine/storage/systemlist.h"
#include "engine/storage/vdberrors.h"
#include "platform/os/threads.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

namespace vdb {

class TMemoryFileList;

// Table passwords: case-sensitive, compared byte for byte.
class TPasswordList : public TObject {
  VELMORA_CLASS(TPasswordList, TObject)
 public:
  TPasswordList() = default;
  ~TPasswordList() override;
  TPasswordList(const TPasswordList&) = delete;
  TPasswordList& operator=(const TPasswordList&) = delete;

  // An empty password is ignored; others are appended (cut to 255 characters).
  void AddPassword(const AnsiString& password);
  // Removes the first entry equal to the password.
  void DeletePassword(const AnsiString& password);
  void DeleteAllPasswords();
  bool CheckForPassword(const AnsiString& password) const;
  Integer Count() const { return list_.Count(); }

 private:
  // Each item is a 256-byte block holding one password as a short string.
  TSystemList list_;
};

class TFileSession : public TObject {
  VELMORA_CLASS(TFileSession, TObject)
 public:
  TFileSession();
  ~TFileSession() override;
  TFileSession(const TFileSession&) = delete;
  TFileSession& operator=(const TFileSession&) = delete;

  // A file name for a temporary table that does not exist yet: directory,
  // the first five digits of the thread id, a running number, ".DAT".
  AnsiString TempFile(bool inMemory);

  // Adds the password unless the list already has it.
  void AddPassword(const AnsiString& password);
  void DeletePassword(const AnsiString& password);
  void DeleteAllPasswords();
  bool CheckForPassword(const AnsiString& password) const;

  TMemoryFileList* MemoryFileList() const { return memoryFileList_; }
  TPasswordList* PasswordList() const { return passwordList_; }

  // Where temporary tables go; empty means the current directory.
  AnsiString PrivateDirectory;
  // The last error raised while this session was current: code 0 and empty
  // contexts before the first. It stays until the next error.
  TVDBError LastError;

 private:
  TMemoryFileList* memoryFileList_;
  TPasswordList* passwordList_;
};

// Starts the engine once: creates the current TFileSession and installs the
// error recorder that keeps raised errors in it. A second call does nothing.
void InitializeVDB();
// Stops the engine: frees the current TFileSession with its in-memory files.
// Harmless when not started.
void ExitVDB();
bool IsVDBInitialized();

// The current TFileSession; raises erNotInitialized when the engine is not
// running.
TFileSession* GetCurrentFileSession();
// The current TFileSession or null, without raising.
TFileSession* CurrentFileSessionOrNull();
void SetCurrentFileSession(TFileSession* session);
// A new TFileSession (not made current).
TFileSession* StartFileSession(TFileSession*& session);
void CloseFileSession(TFileSession* session);

// The current TFileSession's private directory, stored and returned as given.
void SetPrivateDirectory(const AnsiString& directory);
AnsiString GetPrivateDirectory();

// The current TFileSession's last error, which RaiseError keeps there.
// ClearErrorContexts sets code 0 and empty contexts.
void ClearErrorContexts();
// Stores the code and the four contexts (each cut to 255 characters). Stores
// nothing for erNotInitialized: there is no session to hold it.
void AssignErrorContexts(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                         const AnsiString& indexContext, const AnsiString& freeTextContext);
// 0 the field context, 1 the data-file context, 2 the index context, else "".
AnsiString GetErrorContext(int which);
Word GetLastErrorNumber();

// The message for a code, built from the last error's contexts, at most 127
// characters. Needs no running engine: without a session the contexts are
// empty.
AnsiString GetErrorString(Word code);
// The same into a caller's buffer of at least 128 bytes, null-terminated.
void GetErrorString(Word code, char* buffer);

// Raises EVDBEngineError for the code with the last error's contexts, which
// stay as they are. Never returns.
[[noreturn]] void DbiError(Word code);
// Nothing for status 0, else DbiError(status).
void Check(Word status);

using TCriticalSection = os::TCriticalSection;
// Guards every operation on in-memory files and the in-memory file list.
TCriticalSection& FileOperationsSection();
// Guards copying language settings in and out of the format settings.
TCriticalSection& LanguageSettingsSection();

// The thread id text that prefixes temporary names; tests may replace the
// source of the id and of the current directory.
struct TTempFileEnvironment {
  Int64 (*threadId)() = nullptr;
  AnsiString (*currentDirectory)() = nullptr;
};
void SetTempFileEnvironment(const TTempFileEnvironment& environment);

// A password the current TFileSession lacks, in its list for the time the
// object lives (an empty password adds nothing).
class TSessionPasswordScope {
 public:
  explicit TSessionPasswordScope(const AnsiString& password);
  ~TSessionPasswordScope();
  TSessionPasswordScope(const TSessionPasswordScope&) = delete;
  TSessionPasswordScope& operator=(const TSessionPasswordScope&) = delete;

 private:
  TFileSession* session_ = nullptr;
  AnsiString password_;
};

}  // namespace vdb
