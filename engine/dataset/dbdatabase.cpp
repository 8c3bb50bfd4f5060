// The database component, declared in dbsessions.h beside the sessions it
// joins: a session opens, finds and frees its databases, and a database
// locks and notifies its session.
#include <algorithm>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbsessions.h"
#include "engine/dataset/vdbconsts.h"
#include "platform/classes/typinfo.h"
#include "platform/db/db.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

VELMORA_PUBLISH(TVDBDatabase,
                PublishedBoolean<TVDBDatabase>("Connected", &TVDBDatabase::Connected, &TVDBDatabase::SetConnected),
                PublishedString<TVDBDatabase>(
                    "DatabaseName", [](TVDBDatabase* d) { return d->DatabaseName(); },
                    [](TVDBDatabase* d, const std::string& v) { d->SetDatabaseName(v); }),
                PublishedString<TVDBDatabase>(
                    "Directory", [](TVDBDatabase* d) { return d->Directory(); },
                    [](TVDBDatabase* d, const std::string& v) { d->SetDirectory(v); }),
                PublishedString<TVDBDatabase>(
                    "SessionName", [](TVDBDatabase* d) { return d->SessionName(); },
                    [](TVDBDatabase* d, const std::string& v) { d->SetSessionName(v); }),
                PublishedString<TVDBDatabase>(
                    "EngineVersion", [](TVDBDatabase* d) { return d->EngineVersion(); },
                    [](TVDBDatabase* d, const std::string& v) { d->SetEngineVersion(v); }),
                PublishedBoolean<TVDBDatabase>("HandleShared", &TVDBDatabase::HandleShared,
                                               &TVDBDatabase::SetHandleShared),
                PublishedBoolean<TVDBDatabase>("KeepConnection", &TVDBDatabase::KeepConnection,
                                               &TVDBDatabase::SetKeepConnection));

namespace {

// A database that is open has this as its handle: it holds no engine object.
int openMarker;

}  // namespace

TVDBDatabase::TVDBDatabase(TComponent* AOwner) : TComponent(AOwner) {
  auto* owningSession = dynamic_cast<TVDBSession*>(AOwner);
  session_ = owningSession != nullptr ? owningSession : vdb::Session;
  if (session_ == nullptr) DatabaseError("The dataset layer is not started");
  sessionName_ = session_->SessionName();
  session_->AddDatabase(this);
  // The owner's components hear of a new component before it is whole; a
  // session naming itself automatically takes the database here instead.
  if (AOwner != nullptr && owningSession == nullptr) {
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
      auto* s = dynamic_cast<TVDBSession*>(AOwner->Components(i));
      if (s != nullptr && s->AutoSessionName()) {
        SetSessionName(s->SessionName());
        break;
      }
    }
  }
}

TVDBDatabase::~TVDBDatabase() {
  Destroying();
  try {
    Close();
  } catch (...) {
    // Going anyway: the datasets were told as far as they could be.
  }
  if (session_ != nullptr) session_->RemoveDatabase(this);
}

void TVDBDatabase::Open() {
  if (handle_ != nullptr) return;
  if (BeforeConnect) BeforeConnect(this);
  CheckDatabaseName();
  CheckSessionName(true);
  if (handleShared_) {
    if (void* shared = session_->FindDatabaseHandle(databaseName_)) {
      handle_ = shared;
      acquiredHandle_ = false;
      return;
    }
  }
  session_->LockSession();
  TScopeExit unlock([&] { session_->UnlockSession(); });
  handle_ = &openMarker;
  acquiredHandle_ = true;
  session_->DBNotification(dbOpen, this);
}

void TVDBDatabase::Close() {
  if (handle_ == nullptr) return;
  if (session_ != nullptr) session_->DBNotification(dbClose, this);
  // The datasets let go of the database as they close; the extra use keeps a
  // temporary database from being freed in the middle of its own Close.
  ++refCount_;
  try {
    CloseDataSets();
  } catch (...) {
    --refCount_;
    throw;
  }
  acquiredHandle_ = false;
  handle_ = nullptr;
  refCount_ = 0;
}

void TVDBDatabase::CloseDataSets() {
  while (!dataSets_.empty()) {
    TVDBDBDataSet* last = dataSets_.back();
    last->Disconnect();
    // Closing takes a dataset off the list; one that stays is taken off here.
    if (!dataSets_.empty() && dataSets_.back() == last) dataSets_.pop_back();
  }
}

void TVDBDatabase::SetConnected(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamedConnected_ = value;
    return;
  }
  if (value)
    Open();
  else
    Close();
}

void TVDBDatabase::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_)
    Open();
  else
    CheckSessionName(false);
}

void TVDBDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == session_ && AComponent != vdb::Session) session_ = nullptr;
}

void TVDBDatabase::CheckActive() const {
  if (handle_ == nullptr) DatabaseError(SDatabaseClosed);
}

void TVDBDatabase::CheckInactive() const {
  if (handle_ != nullptr) DatabaseError(SDatabaseOpen);
}

void TVDBDatabase::CheckDatabaseName() const {
  if (databaseName_.empty() && !temporary_) DatabaseError(SDatabaseNameMissing);
}

void TVDBDatabase::CheckSessionName(bool required) {
  if (Sessions == nullptr) DatabaseError("The dataset layer is not started");
  TVDBSession* found = required ? Sessions->GetSessionByName(sessionName_) : Sessions->FindSession(sessionName_);
  if (found != nullptr && found != session_) {
    if (session_ != nullptr) session_->RemoveDatabase(this);
    session_ = found;
    session_->AddDatabase(this);
    ValidateName(databaseName_);
  }
  if (required && session_ != nullptr) session_->SetActive(true);
}

void TVDBDatabase::ValidateName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  TVDBDatabase* other = session_->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (other->HandleShared() && handleShared_) return;
  if (!other->Temporary() || other->RefCount() > 0) DatabaseErrorFmt(SDuplicateDatabaseName, {name});
  TComponent::Free(other);
}

void TVDBDatabase::SetDatabaseName(const std::string& value) {
  if (ComponentState().Contains(csReading)) {
    databaseName_ = value;
    return;
  }
  if (value == databaseName_) return;
  CheckInactive();
  if (!value.empty() && !temporary_ && IsDirectoryName(value)) DatabaseErrorFmt(SInvalidDatabaseName, {value});
  ValidateName(value);
  databaseName_ = value;
}

std::string TVDBDatabase::Directory() const {
  if (temporary_ && IsDirectoryName(databaseName_)) return databaseName_;
  return directory_;
}

void TVDBDatabase::SetDirectory(const std::string& value) {
  CheckInactive();
  directory_ = value;
}

void TVDBDatabase::SetSessionName(const std::string& value) {
  CheckInactive();
  if (value == sessionName_) return;
  sessionName_ = value;
  CheckSessionName(false);
}

void TVDBDatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) return;
  keepConnection_ = value;
  if (!value && refCount_ == 0) Close();
}

TVDBDBDataSet* TVDBDatabase::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return dataSets_[static_cast<size_t>(index)];
}

void TVDBDatabase::AddDataSet(TVDBDBDataSet* dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TVDBDatabase::RemoveDataSet(TVDBDBDataSet* dataSet) {
  auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
  if (it != dataSets_.end()) dataSets_.erase(it);
}

// ---- transactions ----

void TVDBDatabase::StartTransaction() {
  CheckActive();
  if (inTransaction_ != 0) DatabaseErrorFmt(SBeginTransError, {databaseName_});
  const std::vector<TVDBDBDataSet*> dataSets = dataSets_;
  size_t started = 0;
  try {
    for (; started < dataSets.size(); ++started) {
      if (TDataFile* table = dataSets[started]->Handle()) table->StartTransaction();
    }
  } catch (...) {
    // The tables already started give their transaction back.
    for (size_t i = 0; i < started; ++i) {
      try {
        if (TDataFile* table = dataSets[i]->Handle()) table->RollbackTransaction();
      } catch (...) {
        // Starting failed and that failure is raised; these tables hold no change yet.
      }
    }
    throw;
  }
  inTransaction_ = 1;
}

void TVDBDatabase::Commit() {
  CheckActive();
  EndTransaction(true);
}

void TVDBDatabase::Rollback() {
  CheckActive();
  EndTransaction(false);
}

void TVDBDatabase::EndTransaction(bool commit) {
  if (inTransaction_ == 0) DatabaseErrorFmt(SEndTransError, {databaseName_});
  const std::vector<TVDBDBDataSet*> dataSets = dataSets_;
  size_t done = 0;
  try {
    for (; done < dataSets.size(); ++done) {
      TVDBDBDataSet* dataSet = dataSets[done];
      TDataFile* table = dataSet->Handle();
      if (commit) {
        if (table != nullptr && table->TransactionChanged()) dataSet->CheckBrowseMode();
        if ((table = dataSet->Handle()) != nullptr) table->CommitTransaction();
      } else {
        dataSet->Cancel();
        if (table == nullptr) continue;
        const bool changed = table->TransactionChanged();
        table->RollbackTransaction();
        if (changed) dataSet->Refresh();
      }
    }
  } catch (...) {
    // The tables not yet committed (or rolled back) give their changes back,
    // so that none is left inside a transaction nobody can end.
    inTransaction_ = 0;
    for (size_t i = commit ? done : done + 1; i < dataSets.size(); ++i) {
      try {
        TVDBDBDataSet* dataSet = dataSets[i];
        if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) continue;
        TDataFile* table = dataSet->Handle();
        if (table == nullptr) continue;
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) dataSet->Cancel();
        const bool changed = table->TransactionChanged();
        table->RollbackTransaction();
        if (changed && dataSet->Active()) dataSet->Refresh();
      } catch (...) {
        // The commit's failure is the one raised; this table's changes were never written.
      }
    }
    // The table that failed: its transaction ends too.
    if (done < dataSets.size() &&
        std::find(dataSets_.begin(), dataSets_.end(), dataSets[done]) != dataSets_.end()) {
      try {
        if (TDataFile* table = dataSets[done]->Handle(); table != nullptr && table->TransactionActive())
          table->RollbackTransaction();
      } catch (...) {
        // The commit's failure is already the one raised; this only ends its transaction.
      }
    }
    throw;
  }
  inTransaction_ = 0;
}

}  // namespace vdb
