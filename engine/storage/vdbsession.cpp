/*
 * Holds the engine's process-wide state: whether it is running, which session is current, and
 * where temporary file names come from. InitializeVDB creates a first session and hooks up the
 * error recorder, so that raised errors end up in the current session, where the error text
 * functions find their contexts. Calls that need a session go through GetCurrentFileSession, which
 * raises an error until the engine is started. Each session owns its password list and its list of
 * memory files and deletes both with itself.
 */
#include "engine/storage/vdbsession.h"

#include <cstdlib>
#include <cstring>

#include "engine/storage/memoryfile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbmemory.h"
#include "platform/os/files.h"
#include "platform/rtl/random.h"

namespace vdb {

namespace {

bool g_initialized = false;
TFileSession* g_current = nullptr;

// The index and BLOB files draw their random lock bytes from the run-time
// library's generator; it is seeded once when the engine is loaded.
const bool g_seeded = [] {
  Randomize();
  return true;
}();

Int64 RealThreadId() { return static_cast<Int64>(os::GetCurrentThreadId()); }

AnsiString RealCurrentDirectory() { return os::GetCurrentDirectory(); }

// Both entries can be replaced through SetTempFileEnvironment.
TTempFileEnvironment g_environment{RealThreadId, RealCurrentDirectory};

// The error recorder: a raised error becomes the current session's last one.
bool KeepInCurrentSession(const TVDBError& error) {
  // Looks at the globals directly, because GetCurrentFileSession would raise another error while
  // this one is being handled.
  if (!g_initialized || g_current == nullptr) return false;
  g_current->LastError = error;
  return true;
}

// The code with the contexts of the current session's last error; empty
// contexts when the engine is not running (asking GetCurrentFileSession
// would raise).
TVDBError WithLastContexts(Word code) {
  return g_initialized && g_current ? TVDBError(code, g_current->LastError) : TVDBError(code);
}

// Any file of that name, in any letter case, counts as taken.
bool DiskFileExists(const AnsiString& name) { return os::FileExists(name) || os::DirectoryExists(name); }

// One length byte and up to 255 characters.
constexpr Integer kPasswordBlockSize = 256;

// A password block holds a short string: length byte, then the characters.
AnsiString PasswordOf(Pointer block) {
  auto* bytes = static_cast<const Byte*>(block);
  return AnsiString(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

}  // namespace

// ---- TPasswordList ----

TPasswordList::~TPasswordList() { DeleteAllPasswords(); }

// The list takes over the block, and the delete methods free it. An empty password is not stored.
void TPasswordList::AddPassword(const AnsiString& password) {
  if (password.empty()) return;
  size_t length = std::min<size_t>(password.size(), 255);
  auto* block = static_cast<Byte*>(SafeGlobalAllocPtr(GMEM_ZEROMOVEABLE, kPasswordBlockSize));
  block[0] = static_cast<Byte>(length);
  std::memcpy(block + 1, password.data(), length);
  list_.Add(block);
}

void TPasswordList::DeletePassword(const AnsiString& password) {
  // Cut to the stored length; a longer password would otherwise never equal its own entry.
  AnsiString wanted = password.substr(0, 255);
  for (Integer i = 0; i < list_.Count(); ++i) {
    if (PasswordOf(list_.Get(i)) == wanted) {
      // The pointer is fetched before the entry is removed, as the index no longer leads to it
      // afterwards.
      Pointer block = list_.Get(i);
      list_.Delete(i);
      SafeGlobalFreePtr(block);
      // Only the first match is removed, which is enough because the session adds no password
      // twice.
      return;
    }
  }
}

void TPasswordList::DeleteAllPasswords() {
  // Runs from the back so that a removal does not shift the entries still to come.
  for (Integer i = list_.Count() - 1; i >= 0; --i) {
    Pointer block = list_.Get(i);
    list_.Delete(i);
    SafeGlobalFreePtr(block);
  }
}

bool TPasswordList::CheckForPassword(const AnsiString& password) const {
  AnsiString wanted = password.substr(0, 255);
  for (Integer i = 0; i < list_.Count(); ++i)
    if (PasswordOf(list_.Get(i)) == wanted) return true;
  return false;
}

// ---- TFileSession ----

TFileSession::TFileSession() : memoryFileList_(new TMemoryFileList), passwordList_(new TPasswordList) {}

TFileSession::~TFileSession() {
  delete passwordList_;
  delete memoryFileList_;
}

// The name is the directory, up to five digits of the thread number and a counter: thread 1234567
// tries "123450.DAT", then "123451.DAT". No file is created here, so asking again before creating
// it can give the same name.
AnsiString TFileSession::TempFile(bool inMemory) {
  AnsiString directory =
      (!inMemory && PrivateDirectory.empty()) ? g_environment.currentDirectory() : PrivateDirectory;
  directory = AddBS(directory);
  // The absolute value keeps a minus sign out of the file name.
  AnsiString prefix = std::to_string(std::llabs(g_environment.threadId())).substr(0, 5);
  for (Integer n = 0;; ++n) {
    AnsiString candidate = directory + prefix + std::to_string(n) + ".DAT";
    if (inMemory) {
      // The lock covers a single lookup and is released before the next candidate.
      std::lock_guard guard(FileOperationsSection());
      if (!memoryFileList_->MemoryFileExists(candidate)) return candidate;
    } else if (!DiskFileExists(candidate)) {
      return candidate;
    }
  }
}

void TFileSession::AddPassword(const AnsiString& password) {
  if (!CheckForPassword(password)) passwordList_->AddPassword(password);
}

void TFileSession::DeletePassword(const AnsiString& password) { passwordList_->DeletePassword(password); }
void TFileSession::DeleteAllPasswords() { passwordList_->DeleteAllPasswords(); }
bool TFileSession::CheckForPassword(const AnsiString& password) const {
  return passwordList_->CheckForPassword(password);
}

// ---- Engine start and the current session ----

void InitializeVDB() {
  // Starts are not counted: a second call does nothing, and one ExitVDB ends the engine.
  if (g_initialized) return;
  g_initialized = true;
  g_current = new TFileSession;
  SetErrorRecorder(KeepInCurrentSession);
}

void ExitVDB() {
  if (!g_initialized) return;
  // Unhooked first, so that an error raised during the deletion is not written into the session
  // being destroyed.
  SetErrorRecorder(nullptr);
  delete g_current;
  g_current = nullptr;
  g_initialized = false;
}

bool IsVDBInitialized() { return g_initialized; }

TFileSession* GetCurrentFileSession() {
  if (!g_initialized || g_current == nullptr) RaiseError(erNotInitialized);
  return g_current;
}

// For callers that must not raise when the engine is not running.
TFileSession* CurrentFileSessionOrNull() { return g_current; }

// The previous session is not deleted, so the caller has to keep its pointer. ExitVDB deletes
// whichever session is current at that time.
void SetCurrentFileSession(TFileSession* session) { g_current = session; }

// The new session does not become the current one; that takes a call of SetCurrentFileSession.
TFileSession* StartFileSession(TFileSession*& session) {
  session = new TFileSession;
  return session;
}

void CloseFileSession(TFileSession* session) { delete session; }

void SetPrivateDirectory(const AnsiString& directory) {
  GetCurrentFileSession()->PrivateDirectory = directory.substr(0, 255);
}

AnsiString GetPrivateDirectory() { return GetCurrentFileSession()->PrivateDirectory; }

void ClearErrorContexts() { GetCurrentFileSession()->LastError = TVDBError(); }

void AssignErrorContexts(Word code, const AnsiString& dataFileContext, const AnsiString& fieldContext,
                         const AnsiString& indexContext, const AnsiString& freeTextContext) {
  // With this code there may be no session to store it in, and asking for one would raise.
  if (code == erNotInitialized) return;
  GetCurrentFileSession()->LastError = TVDBError(code, dataFileContext, fieldContext, indexContext, freeTextContext);
}

AnsiString GetErrorContext(int which) { return GetCurrentFileSession()->LastError.Context(which); }

Word GetLastErrorNumber() { return static_cast<Word>(GetCurrentFileSession()->LastError.ErrorCode()); }

AnsiString GetErrorString(Word code) { return WithLastContexts(code).Message(); }

void GetErrorString(Word code, char* buffer) {
  AnsiString text = GetErrorString(code);
  // The buffer must have room for the whole text and its terminating zero; its size is not known
  // here.
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

// The thrown error carries the given code with the contexts recorded last.
[[noreturn]] void DbiError(Word code) { throw EVDBEngineError(WithLastContexts(code)); }

void Check(Word status) {
  if (status != 0) DbiError(status);
}

TCriticalSection& FileOperationsSection() {
  // Built at the first call, so the lock is ready even for code that runs before main.
  static TCriticalSection section;
  return section;
}

TCriticalSection& LanguageSettingsSection() {
  static TCriticalSection section;
  return section;
}

void SetTempFileEnvironment(const TTempFileEnvironment& environment) {
  // An empty entry brings back the real function, so a call with an empty environment undoes an
  // earlier replacement.
  g_environment.threadId = environment.threadId ? environment.threadId : RealThreadId;
  g_environment.currentDirectory = environment.currentDirectory ? environment.currentDirectory : RealCurrentDirectory;
}

// The session is remembered only when the password was added here, so one that was already known
// survives the end of the scope.
TSessionPasswordScope::TSessionPasswordScope(const AnsiString& password) : password_(password) {
  TFileSession* session = GetCurrentFileSession();
  if (password.empty() || !session || session->CheckForPassword(password)) return;
  session->AddPassword(password);
  session_ = session;
}

TSessionPasswordScope::~TSessionPasswordScope() {
  // Uses the remembered session, since another may be current by now. That session must outlive
  // this object.
  if (session_) session_->DeletePassword(password_);
}

}  // namespace vdb
