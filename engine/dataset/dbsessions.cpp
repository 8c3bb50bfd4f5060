#include "engine/dataset/dbsessions.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/vdbconsts.h"
#include "engine/expr/filterhost.h"
#include "engine/storage/diskfiles.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/classes/typinfo.h"
#include "platform/os/locale.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

TVDBSessionList* Sessions = nullptr;
TVDBSession* Session = nullptr;

VELMORA_PUBLISH(TVDBSession,
                PublishedBoolean<TVDBSession>("Active", &TVDBSession::Active, &TVDBSession::SetActive),
                PublishedBoolean<TVDBSession>("AutoSessionName", &TVDBSession::AutoSessionName,
                                              &TVDBSession::SetAutoSessionName),
                PublishedBoolean<TVDBSession>("KeepConnections", &TVDBSession::KeepConnections,
                                              &TVDBSession::SetKeepConnections),
                PublishedString<TVDBSession>(
                    "PrivateDir", [](TVDBSession* s) { return s->PrivateDir(); },
                    [](TVDBSession* s, const std::string& v) { s->SetPrivateDir(v); }),
                PublishedString<TVDBSession>(
                    "SessionName", [](TVDBSession* s) { return s->SessionName(); },
                    [](TVDBSession* s, const std::string& v) { s->SetSessionName(v); }),
                PublishedString<TVDBSession>(
                    "EngineVersion", [](TVDBSession* s) { return s->EngineVersion(); },
                    [](TVDBSession* s, const std::string& v) { s->SetEngineVersion(v); }));

// ---- text in the engine's code page ----

char* AnsiToNative(const std::string& s, char* buffer, int maxLen) {
  int n = std::max(0, std::min(maxLen, static_cast<int>(s.size())));
  std::memcpy(buffer, s.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return buffer;
}

void NativeToAnsi(const char* buffer, std::string& s) { s.assign(buffer); }

void AnsiToNativeBuf(const char* src, char* dest, int len) {
  if (len > 0) std::memmove(dest, src, static_cast<size_t>(len));
}

void NativeToAnsiBuf(const char* src, char* dest, int len) {
  if (len > 0) std::memmove(dest, src, static_cast<size_t>(len));
}

namespace {

int NativeCompare(const char* p1, const char* p2, int len, DWORD flags) {
  int r = os::CompareStringA(os::GetUserDefaultLCID(), flags, p1, len < 1 ? -1 : len, p2, len < 1 ? -1 : len);
  return r == 0 ? 0 : r - 2;
}

}  // namespace

int NativeCompareStrBuf(const char* p1, const char* p2, int len) { return NativeCompare(p1, p2, len, 0); }
int NativeCompareTextBuf(const char* p1, const char* p2, int len) {
  return NativeCompare(p1, p2, len, os::NORM_IGNORECASE);
}
int NativeCompareStr(const std::string& s1, const std::string& s2, int len) {
  return NativeCompareStrBuf(s1.c_str(), s2.c_str(), len);
}
int NativeCompareText(const std::string& s1, const std::string& s2, int len) {
  return NativeCompareTextBuf(s1.c_str(), s2.c_str(), len);
}

bool IsDirectoryName(const std::string& name) {
  return name.empty() || name.find_first_of(":\\/") != std::string::npos;
}

// ---- start and stop of the dataset layer ----

namespace {

int datasetLayerStarts = 0;
TPasswordDialogHook passwordDialogHook;

}  // namespace

void InitDatasetLayer() {
  if (datasetLayerStarts++ > 0) return;
  Sessions = new TVDBSessionList();
  Session = new TVDBSession(nullptr);
  Session->SetSessionName("Default");
  // Tables get their record filters; a record filter's exception (from
  // OnFilterRecord) goes to the application's handler, once per rebuild.
  InstallRecordFilters([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      HandleException(nullptr);
    }
  });
}

void ShutdownDatasetLayer() {
  if (datasetLayerStarts == 0 || --datasetLayerStarts > 0) return;
  TVDBSessionList* list = Sessions;
  delete list;
  Sessions = nullptr;
  Session = nullptr;
}

void SetPasswordDialogHook(TPasswordDialogHook hook) { passwordDialogHook = std::move(hook); }

bool PasswordDialog(TVDBSession* session) { return passwordDialogHook ? passwordDialogHook(session) : false; }

// ---- TVDBSessionList ----

TVDBSessionList::TVDBSessionList() = default;

TVDBSessionList::~TVDBSessionList() { CloseAll(); }

void TVDBSessionList::AddSession(TVDBSession* session) {
  if (sessions_.empty()) session->default_ = true;
  sessions_.push_back(session);
}

void TVDBSessionList::RemoveSession(TVDBSession* session) {
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) sessions_.erase(it);
}

void TVDBSessionList::CloseAll() {
  while (!sessions_.empty()) {
    TVDBSession* last = sessions_.back();
    TComponent::Free(last);
    // A session removes itself as it goes; make sure the loop ends even so.
    if (!sessions_.empty() && sessions_.back() == last) sessions_.pop_back();
  }
}

TVDBSession* TVDBSessionList::Sessions(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return sessions_[static_cast<size_t>(index)];
}

TVDBSession* TVDBSessionList::CurrentSession() const {
  TFileSession* current = CurrentFileSessionOrNull();
  if (current == nullptr) return nullptr;
  for (TVDBSession* s : sessions_)
    if (s->handle_ == current) return s;
  return nullptr;
}

void TVDBSessionList::SetCurrentSession(TVDBSession* session) { SetCurrentFileSession(session->Handle()); }

TVDBSession* TVDBSessionList::FindSession(const std::string& name) const {
  if (name.empty()) return vdb::Session;
  for (TVDBSession* s : sessions_)
    if (AnsiCompareText(s->SessionName(), name) == 0) return s;
  return nullptr;
}

TVDBSession* TVDBSessionList::GetSessionByName(const std::string& name) const {
  TVDBSession* s = FindSession(name);
  if (s == nullptr) DatabaseErrorFmt(SInvalidSessionName, {name});
  return s;
}

void TVDBSessionList::GetSessionNames(TStrings* list) const {
  TUpdating updating(list);
  list->Clear();
  for (TVDBSession* s : sessions_) list->Add(s->SessionName());
  updating.Close();
}

TVDBSession* TVDBSessionList::OpenSession(const std::string& name) {
  TVDBSession* s = FindSession(name);
  if (s == nullptr) {
    s = new TVDBSession(nullptr);
    s->SetSessionName(name);
  }
  s->SetActive(true);
  return s;
}

// ---- TVDBSession ----

namespace {

// Holds the global section for a scope.
class SectionGuard {
 public:
  SectionGuard() { Sessions->Section().Enter(); }
  ~SectionGuard() { Sessions->Section().Leave(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;
};

TVDBSessionList& TheSessions() {
  if (Sessions == nullptr) DatabaseError("The dataset layer is not started");
  return *Sessions;
}

}  // namespace

TComponent* TVDBSession::ValidateAutoSession(TComponent* owner, bool allSessions, const TVDBSession* self) {
  if (owner == nullptr) return owner;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVDBSession*>(owner->Components(i));
    if (other == nullptr || other == self) continue;
    if (allSessions) DatabaseError(SAutoSessionExclusive);
    if (other->AutoSessionName()) DatabaseErrorFmt(SAutoSessionExists, {other->Name()});
  }
  return owner;
}

TVDBSession::TVDBSession(TComponent* AOwner) : TComponent(ValidateAutoSession(AOwner, false, nullptr)) {
  TheSessions().AddSession(this);
}

TVDBSession::~TVDBSession() {
  try {
    SetActive(false);
  } catch (...) {
    // A session that fails to stop still leaves the list.
  }
  if (autoSessionName_ && sessionNumber_ >= 0 && Sessions != nullptr)
    Sessions->SessionNumbers().SetBits(sessionNumber_, false);
  if (Sessions != nullptr) Sessions->RemoveSession(this);
  if (vdb::Session == this) vdb::Session = nullptr;
  // Databases still listed belong to other owners; they forget this session.
  for (TVDBDatabase* d : databases_) d->session_ = nullptr;
}

void TVDBSession::SetActive(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamedActive_ = value;
    return;
  }
  if (value != Active()) StartSession(value);
}

void TVDBSession::Loaded() {
  TComponent::Loaded();
  if (autoSessionName_) SetSessionNames();
  if (streamedActive_) SetActive(true);
}

TFileSession* TVDBSession::Handle() {
  if (handle_ == nullptr) SetActive(true);
  SetCurrentFileSession(handle_);
  return handle_;
}

void TVDBSession::LockSession() {
  if (lockCount_ == 0) {
    TheSessions().Section().Enter();
    try {
      MakeCurrent();
    } catch (...) {
      Sessions->Section().Leave();
      throw;
    }
  }
  ++lockCount_;
}

void TVDBSession::UnlockSession() {
  if (lockCount_ == 0) return;
  if (--lockCount_ == 0) Sessions->Section().Leave();
}

namespace {

// LockSession for a scope.
class SessionLock {
 public:
  explicit SessionLock(TVDBSession* s) : s_(s) { s_->LockSession(); }
  ~SessionLock() { s_->UnlockSession(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  TVDBSession* s_;
};

}  // namespace

void TVDBSession::AddPassword(const std::string& password) {
  SessionLock lock(this);
  handle_->AddPassword(password.substr(0, 255));
}

void TVDBSession::RemovePassword(const std::string& password) {
  SessionLock lock(this);
  handle_->DeletePassword(password.substr(0, 255));
}

void TVDBSession::RemoveAllPasswords() {
  SessionLock lock(this);
  handle_->DeleteAllPasswords();
}

bool TVDBSession::GetPassword() {
  if (OnPassword) {
    bool cont = false;
    OnPassword(this, cont);
    return cont;
  }
  return PasswordDialog(this);
}

std::string TVDBSession::PrivateDir() {
  if (Active() && !ComponentState().Contains(csWriting)) {
    SessionLock lock(this);
    return GetPrivateDirectory();
  }
  return privateDir_;
}

void TVDBSession::SetPrivateDir(const std::string& value) {
  if (Active()) {
    SessionLock lock(this);
    SetPrivateDirectory(value);
  }
  privateDir_ = value;
}

void TVDBSession::CheckInactive() const {
  if (Active()) DatabaseError(SSessionActive);
}

void TVDBSession::SetSessionName(const std::string& value) {
  if (autoSessionName_ && !updatingAutoSessionName_) DatabaseError(SAutoSessionActive);
  CheckInactive();
  if (!value.empty()) {
    TVDBSession* other = TheSessions().FindSession(value);
    if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateSessionName, {value});
  }
  sessionName_ = value;
}

void TVDBSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    CheckInactive();
    ValidateAutoSession(Owner(), true, this);
    {
      SectionGuard guard;
      sessionNumber_ = Sessions->SessionNumbers().OpenBit();
      Sessions->SessionNumbers().SetBits(sessionNumber_, true);
    }
    autoSessionName_ = true;
    UpdateAutoSessionName();
  } else {
    {
      SectionGuard guard;
      if (sessionNumber_ >= 0) Sessions->SessionNumbers().SetBits(sessionNumber_, false);
      sessionNumber_ = -1;
    }
    autoSessionName_ = false;
  }
}

void TVDBSession::UpdateAutoSessionName() {
  updatingAutoSessionName_ = true;
  {
    TScopeExit updated([&] { updatingAutoSessionName_ = false; });
    SetSessionName(Format("%s_%d", {Name(), sessionNumber_ + 1}));
  }
  SetSessionNames();
}

void TVDBSession::SetName(const std::string& NewName) {
  TComponent::SetName(NewName);
  if (autoSessionName_) UpdateAutoSessionName();
}

void TVDBSession::SetSessionNames() {
  TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* component = owner->Components(i);
    if (auto* dataSet = dynamic_cast<TVDBDBDataSet*>(component)) {
      if (AnsiCompareText(dataSet->SessionName(), sessionName_) != 0) dataSet->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TVDBDatabase*>(component)) {
      if (AnsiCompareText(database->SessionName(), sessionName_) != 0) database->SetSessionName(sessionName_);
    }
  }
}

void TVDBSession::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (autoSessionName_ && Operation == opInsert) {
    if (auto* dataSet = dynamic_cast<TVDBDBDataSet*>(AComponent))
      dataSet->SetSessionName(sessionName_);
    else if (auto* database = dynamic_cast<TVDBDatabase*>(AComponent))
      database->SetSessionName(sessionName_);
  }
}

void TVDBSession::StartSession(bool value) {
  SectionGuard guard;
  if (value) {
    if (OnStartup) OnStartup(this);
    if (sessionName_.empty()) DatabaseError(SSessionNameMissing);
    if (this != vdb::Session && vdb::Session != nullptr) vdb::Session->SetActive(true);
    if (default_) {
      InitializeVDB();
      handle_ = GetCurrentFileSession();
    } else {
      StartFileSession(handle_);
      SetCurrentFileSession(handle_);
    }
    if (!privateDir_.empty()) SetPrivateDirectory(privateDir_);
  } else {
    SetCurrentFileSession(handle_);
    for (int i = DatabaseCount() - 1; i >= 0; --i) {
      TVDBDatabase* database = databases_[static_cast<size_t>(i)];
      if (database->Temporary())
        TComponent::Free(database);
      else
        database->Close();
    }
    if (default_) {
      ExitVDB();
    } else {
      CloseFileSession(handle_);
      SetCurrentFileSession(vdb::Session != nullptr ? vdb::Session->handle_ : nullptr);
    }
    handle_ = nullptr;
  }
}

// ---- databases of the session ----

void TVDBSession::AddDatabase(TVDBDatabase* database) {
  databases_.push_back(database);
  DBNotification(dbAdd, database);
}

void TVDBSession::RemoveDatabase(TVDBDatabase* database) {
  auto it = std::find(databases_.begin(), databases_.end(), database);
  if (it == databases_.end()) return;
  databases_.erase(it);
  DBNotification(dbRemove, database);
}

void TVDBSession::DBNotification(TVDBDatabaseEvent event, TVDBDatabase* database) {
  if (OnDBNotify) OnDBNotify(event, database);
}

TVDBDatabase* TVDBSession::Databases(int index) const {
  if (index < 0 || index >= DatabaseCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return databases_[static_cast<size_t>(index)];
}

TVDBDatabase* TVDBSession::FindDatabase(const std::string& name) const {
  for (TVDBDatabase* d : databases_)
    if ((!d->DatabaseName().empty() || d->Temporary()) && AnsiCompareText(d->DatabaseName(), name) == 0) return d;
  return nullptr;
}

TVDBDatabase* TVDBSession::DoFindDatabase(const std::string& name, TComponent* owner) const {
  if (owner != nullptr) {
    for (TVDBDatabase* d : databases_)
      if (d->Owner() == owner && d->HandleShared() && AnsiCompareText(d->DatabaseName(), name) == 0) return d;
  }
  return FindDatabase(name);
}

void* TVDBSession::FindDatabaseHandle(const std::string& name) const {
  for (TVDBDatabase* d : databases_)
    if (d->Connected() && d->HandleShared() && AnsiCompareText(d->DatabaseName(), name) == 0) return d->Handle();
  return nullptr;
}

TVDBDatabase* TVDBSession::DoOpenDatabase(const std::string& name, TComponent* owner) {
  MakeCurrent();
  TVDBDatabase* database = DoFindDatabase(name, owner);
  if (database == nullptr) {
    database = new TVDBDatabase(this);
    try {
      database->SetTemporary(true);
      database->SetDatabaseName(name);
      database->SetKeepConnection(keepConnections_);
    } catch (...) {
      TComponent::Free(database);
      throw;
    }
  }
  database->Open();
  database->SetRefCount(database->RefCount() + 1);
  return database;
}

void TVDBSession::CloseDatabase(TVDBDatabase* database) {
  if (database == nullptr) return;
  if (database->RefCount() > 0) database->SetRefCount(database->RefCount() - 1);
  if (database->RefCount() == 0 && !database->KeepConnection()) {
    if (!database->Temporary())
      database->Close();
    else if (!database->ComponentState().Contains(csDestroying))
      TComponent::Free(database);
  }
}

void TVDBSession::DropConnections() {
  for (int i = DatabaseCount() - 1; i >= 0; --i) {
    TVDBDatabase* d = databases_[static_cast<size_t>(i)];
    if (d->Temporary() && d->RefCount() == 0) TComponent::Free(d);
  }
}

void TVDBSession::GetDatabaseNames(TStrings* list) {
  TStringList names;
  names.SetSorted(true);
  names.SetDuplicates(dupIgnore);
  for (TVDBDatabase* d : databases_)
    if (!IsDirectoryName(d->DatabaseName())) names.Add(d->DatabaseName());
  list->Assign(names);
}

void TVDBSession::GetTableNames(const std::string& databaseName, TStrings* list) {
  TUpdating updating(list);
  list->Clear();
  TVDBDatabase* database = OpenDatabase(databaseName);
  TCleanup close([&] { CloseDatabase(database); });
  ListFiles(list, AddBS(database->Directory()) + "*.DAT");
  close.Close();
  updating.Close();
}

}  // namespace vdb
