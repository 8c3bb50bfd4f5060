// Sessions of the dataset layer: the process-wide list of session components,
// the default session that owns the engine's life, and the helpers of the
// dataset layer for text in the engine's code page.
//
// A session component holds one engine file session (the current one while
// the session works), the databases opened through it, and the table
// passwords given to it. The default session "Default" is created when the
// dataset layer starts; starting it starts the engine and stopping it stops
// the engine. Every other session starts the default one first and runs on a
// file session of its own.
//
// One process-wide re-entrant section, created with the list, serialises
// session start and stop, automatic session numbering and every
// LockSession/UnlockSession pair.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/classes/classes.h"
#include "platform/os/threads.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/stringlist.h"

namespace vdb {

class TVDBDatabase;
class TVDBDBDataSet;
class TVDBSession;

// ---- text in the engine's code page ----
// The engine keeps text in one single-byte code page and has no separate OEM
// set, so the native conversions copy bytes unchanged; the lengths are those
// of the original conversions.

// Copies at most maxLen bytes of s into buffer and terminates them. Returns buffer.
char* AnsiToNative(const std::string& s, char* buffer, int maxLen);
// s receives the zero-terminated buffer.
void NativeToAnsi(const char* buffer, std::string& s);
// len bytes; nothing for len <= 0.
void AnsiToNativeBuf(const char* src, char* dest, int len);
void NativeToAnsiBuf(const char* src, char* dest, int len);
// The user's locale comparison, -1, 0 or 1; whole strings when len < 1, else
// the first len characters. The Text forms ignore case.
int NativeCompareStr(const std::string& s1, const std::string& s2, int len);
int NativeCompareStrBuf(const char* p1, const char* p2, int len);
int NativeCompareText(const std::string& s1, const std::string& s2, int len);
int NativeCompareTextBuf(const char* p1, const char* p2, int len);

// A database name that is a directory: empty, or holding a path separator
// ("/" or "\") or a ":".
bool IsDirectoryName(const std::string& name);

// ---- the session list ----

class TVDBSessionList : public TObject {
  VELMORA_CLASS(TVDBSessionList, TObject)
 public:
  TVDBSessionList();
  // Frees every session (CloseAll).
  ~TVDBSessionList() override;
  TVDBSessionList(const TVDBSessionList&) = delete;
  TVDBSessionList& operator=(const TVDBSessionList&) = delete;

  // A session added to an empty list becomes the default one.
  void AddSession(TVDBSession* session);
  void RemoveSession(TVDBSession* session);
  // Frees every session, the last first.
  void CloseAll();
  int Count() const { return static_cast<int>(sessions_.size()); }
  TVDBSession* Sessions(int index) const;
  // The session whose file session is the engine's current one, or nullptr.
  TVDBSession* CurrentSession() const;
  void SetCurrentSession(TVDBSession* session);
  // "" gives the global Session; otherwise the first session of that name,
  // ignoring case; nullptr when none.
  TVDBSession* FindSession(const std::string& name) const;
  // FindSession, raising "Session name %s is not valid." when none.
  TVDBSession* GetSessionByName(const std::string& name) const;
  void GetSessionNames(TStrings* list) const;
  // The session of that name (a new one without owner when none), made active.
  TVDBSession* OpenSession(const std::string& name);

  os::TCriticalSection& Section() { return section_; }
  TBits& SessionNumbers() { return sessionNumbers_; }

 private:
  std::vector<TVDBSession*> sessions_;
  TBits sessionNumbers_;
  os::TCriticalSection section_;
};

// The global list and the default session, while the dataset layer runs.
extern TVDBSessionList* Sessions;
extern TVDBSession* Session;

// Starts the dataset layer: the first call creates Sessions and the session
// "Default"; later calls only count.
void InitDatasetLayer();
// The call that brings the count back to zero frees Sessions, which frees
// every session in it (stopping the engine with the default one).
void ShutdownDatasetLayer();

// Asks the user for table passwords for a session that has no OnPassword
// handler; true when the user closed the dialog with OK. The GUI layer
// installs its password dialog here; without one, nobody can be asked.
using TPasswordDialogHook = std::function<bool(TVDBSession*)>;
void SetPasswordDialogHook(TPasswordDialogHook hook);
bool PasswordDialog(TVDBSession* session);

// ---- the session component ----

enum TVDBDatabaseEvent { dbOpen, dbClose, dbAdd, dbRemove };
using TVDBPasswordEvent = TEvent<void(TObject* Sender, bool& Continue)>;
using TVDBDBNotifyEvent = TEvent<void(TVDBDatabaseEvent DBEvent, void* Param)>;

class TVDBSession : public TComponent {
  VELMORA_CLASS(TVDBSession, TComponent)
 public:
  // Raises when AOwner holds a session with AutoSessionName enabled.
  explicit TVDBSession(TComponent* AOwner = nullptr);
  ~TVDBSession() override;

  bool Active() const { return handle_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The session's file session, made the engine's current one; starts the
  // session first when it is inactive.
  TFileSession* Handle();
  void MakeCurrent() { Handle(); }
  // Re-entrant per session: the outermost lock enters the global section and
  // makes the session current; the matching unlock leaves it.
  void LockSession();
  void UnlockSession();

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  // OnPassword when assigned (Continue starting false), else the password
  // dialog. True asks the caller to try again.
  bool GetPassword();

  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  bool Default() const { return default_; }
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  // The engine's private directory while active, else the stored one. The
  // case is kept: paths are case-sensitive here.
  std::string PrivateDir();
  void SetPrivateDir(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  int SessionNumber() const { return sessionNumber_; }
  std::string EngineVersion() const { return "1.18"; }
  void SetEngineVersion(const std::string&) {}

  TNotifyEvent OnStartup;
  TVDBPasswordEvent OnPassword;
  TVDBDBNotifyEvent OnDBNotify;

  // ---- databases ----
  void AddDatabase(TVDBDatabase* database);
  void RemoveDatabase(TVDBDatabase* database);
  void DBNotification(TVDBDatabaseEvent event, TVDBDatabase* database);
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TVDBDatabase* Databases(int index) const;
  // The first database with a name (or temporary) of that name, ignoring case.
  TVDBDatabase* FindDatabase(const std::string& name) const;
  TVDBDatabase* DoFindDatabase(const std::string& name, TComponent* owner) const;
  // The handle of the first connected, handle-shared database of that name.
  void* FindDatabaseHandle(const std::string& name) const;
  // The database of that name, a temporary one when none; opened and counted.
  TVDBDatabase* DoOpenDatabase(const std::string& name, TComponent* owner);
  TVDBDatabase* OpenDatabase(const std::string& name) { return DoOpenDatabase(name, nullptr); }
  // Drops one use; a database nobody uses and that keeps no connection is
  // closed, or freed when temporary.
  void CloseDatabase(TVDBDatabase* database);
  // Frees every temporary database nobody uses, the last first.
  void DropConnections();
  // The sorted names of the session's databases that are not directories.
  void GetDatabaseNames(TStrings* list);
  // The tables (".DAT" files) of the database's directory.
  void GetTableNames(const std::string& databaseName, TStrings* list);

  void SetName(const std::string& NewName) override;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  static TComponent* ValidateAutoSession(TComponent* owner, bool allSessions, const TVDBSession* self);
  void StartSession(bool value);
  void CheckInactive() const;
  void UpdateAutoSessionName();
  void SetSessionNames();

  TFileSession* handle_ = nullptr;
  std::vector<TVDBDatabase*> databases_;
  bool streamedActive_ = false;
  bool keepConnections_ = true;
  bool default_ = false;
  bool autoSessionName_ = false;
  bool updatingAutoSessionName_ = false;
  std::string privateDir_;
  std::string sessionName_;
  int sessionNumber_ = -1;
  int lockCount_ = 0;
  friend class TVDBSessionList;
};

// ---- the database component (dbdatabase.cpp) ----
// The database component: a named directory of tables inside a session. It
// counts the opens made through its session and the datasets that use it.
// Tables with a DatabaseName and no database component of that name run
// through a temporary database that the session creates on demand and frees
// when nobody uses it any more (unless the session keeps its connections).
//
// A database holds no engine object of its own: its handle is a marker that
// says it is open.
class TVDBDatabase : public TComponent {
  VELMORA_CLASS(TVDBDatabase, TComponent)
 public:
  // Joins the owning session, or the global Session when the owner is none.
  explicit TVDBDatabase(TComponent* AOwner = nullptr);
  ~TVDBDatabase() override;

  void Open();
  // Disconnects every dataset first.
  void Close();
  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool value);
  void* Handle() const { return handle_; }

  void CheckActive() const;
  void CheckInactive() const;
  // Finds the session named SessionName (raising for an unknown name when
  // required), moves the database to it and, when required, starts it.
  void CheckSessionName(bool required);

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  // A temporary database named by a directory works in that directory.
  std::string Directory() const;
  void SetDirectory(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  TVDBSession* Session() const { return session_; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool value) { handleShared_ = value; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  int RefCount() const { return refCount_; }
  void SetRefCount(int value) { refCount_ = value; }
  bool InTransaction() const { return inTransaction_ != 0; }
  std::string EngineVersion() const { return "1.18"; }
  void SetEngineVersion(const std::string&) {}

  // The datasets using the database; a dataset adds itself when its cursor
  // opens and removes itself when it closes.
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TVDBDBDataSet* DataSets(int index) const;
  void AddDataSet(TVDBDBDataSet* dataSet);
  void RemoveDataSet(TVDBDBDataSet* dataSet);

  // A transaction over every open dataset of the database. A table that
  // fails part-way through a commit or roll-back has the tables not yet
  // done rolled back; the transaction is over either way and the failure
  // passes on.
  void StartTransaction();
  void Commit();
  void Rollback();

  TNotifyEvent BeforeConnect;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void CloseDataSets();
  void ValidateName(const std::string& name);
  void CheckDatabaseName() const;
  void EndTransaction(bool commit);

  std::vector<TVDBDBDataSet*> dataSets_;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool streamedConnected_ = false;
  int inTransaction_ = 0;
  bool acquiredHandle_ = false;
  bool handleShared_ = false;
  int refCount_ = 0;
  void* handle_ = nullptr;
  TVDBSession* session_ = nullptr;
  std::string sessionName_;
  std::string databaseName_;
  std::string directory_;
  friend class TVDBSession;
};

}  // namespace vdb
