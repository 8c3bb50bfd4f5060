// TVDBDBDataSet: a dataset that holds its database while its cursor (or any
// other database flag) is open.
#include <algorithm>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbsessions.h"
#include "engine/dataset/vdbconsts.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

// Ties the life of a database connection to a set of sixteen flag bits. The first bit set resolves
// the session and database names, opens the database and registers the dataset with it; the last
// bit cleared undoes this. Opening the cursor sets bit 0 before the table is opened, and closing
// clears it after the table is closed. The names can therefore change only while no database is
// held.
VELMORA_PUBLISH(TVDBDBDataSet,
                PublishedString<TVDBDBDataSet>(
                    "DatabaseName", [](TVDBDBDataSet* d) { return d->DatabaseName(); },
                    [](TVDBDBDataSet* d, const std::string& v) { d->SetDatabaseName(v); }),
                PublishedString<TVDBDBDataSet>(
                    "SessionName", [](TVDBDBDataSet* d) { return d->SessionName(); },
                    [](TVDBDBDataSet* d, const std::string& v) { d->SetSessionName(v); }));

TVDBDBDataSet::TVDBDBDataSet(TComponent* AOwner) : TVDBDataSet(AOwner) {
  // A session of the owner that names itself hands its name to the datasets
  // placed beside it.
  if (AOwner != nullptr) {
    for (int i = 0; i < AOwner->ComponentCount(); ++i) {
      auto* s = dynamic_cast<TVDBSession*>(AOwner->Components(i));
      if (s != nullptr && s->AutoSessionName()) {
        sessionName_ = s->SessionName();
        break;
      }
    }
  }
}

TVDBDBDataSet::~TVDBDBDataSet() {
  // Closing here, while this class's cursor operations still stand, lets go
  // of the database.
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; an owner that needs the writes closes first and hears.
  }
  // Other flags may still hold the database after Close. Reducing the mask to bit 0 makes the
  // single call below the last release, whatever was set: 0x000C becomes 0x0001, then 0.
  if (dbFlags_ != 0) {
    dbFlags_ = 1;
    try {
      SetDBFlag(0, false);
    } catch (...) {
      // A destructor: letting go of the database writes nothing.
    }
  }
}

void TVDBDBDataSet::SetDatabaseName(const std::string& Value) {
  if (ComponentState().Contains(csReading)) {
    databaseName_ = Value;
    return;
  }
  // Assigning the current name returns before CheckInactive, so it is accepted even on an open
  // dataset.
  if (Value == databaseName_) return;
  CheckInactive();
  // An inactive dataset can still hold its database through a flag other than 0.
  if (database_ != nullptr) DatabaseError(SDatabaseOpen, this);
  databaseName_ = Value;
  DataEvent(dePropertyChange, 0);
}

void TVDBDBDataSet::SetSessionName(const std::string& Value) {
  if (ComponentState().Contains(csReading)) {
    sessionName_ = Value;
    return;
  }
  CheckInactive();
  sessionName_ = Value;
  DataEvent(dePropertyChange, 0);
}

TVDBSession* TVDBDBDataSet::DBSession() const {
  if (database_ != nullptr) return database_->Session();
  if (Sessions != nullptr) {
    if (TVDBSession* s = Sessions->FindSession(sessionName_)) return s;
  }
  return vdb::Session;
}

void* TVDBDBDataSet::DBHandle() const { return database_ != nullptr ? database_->Handle() : nullptr; }

TVDBDatabase* TVDBDBDataSet::OpenDatabase() {
  if (Sessions == nullptr) DatabaseError("The dataset layer is not started", this);
  return Sessions->GetSessionByName(sessionName_)->DoOpenDatabase(databaseName_, Owner());
}

void TVDBDBDataSet::CloseDatabase(TVDBDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr) Database->Session()->CloseDatabase(Database);
}

void TVDBDBDataSet::CheckDBSessionName() {
  if (sessionName_.empty() || databaseName_.empty() || Sessions == nullptr || vdb::Session == nullptr) return;
  TVDBSession* named = Sessions->GetSessionByName(sessionName_);
  // The default session is consulted only when the named session does not find the database.
  if (named->DoFindDatabase(databaseName_, Owner()) != nullptr) return;
  if (TVDBDatabase* inDefault = vdb::Session->DoFindDatabase(databaseName_, Owner())) inDefault->CheckSessionName(true);
}

// Flags outside 0..15 and repeated settings are ignored, so the bits do not count nested uses.
// With flags 0 and 3 set the mask is 0x0009; clearing 0 leaves 0x0008 and keeps the database, and
// clearing 3 releases it.
void TVDBDBDataSet::SetDBFlag(int Flag, bool Value) {
  if (Flag < 0 || Flag > 15) return;
  const auto bit = static_cast<std::uint16_t>(1u << Flag);
  if (Value) {
    if (dbFlags_ & bit) return;
    if (dbFlags_ == 0) {
      CheckDBSessionName();
      database_ = OpenDatabase();
      database_->AddDataSet(this);
    }
    dbFlags_ = static_cast<std::uint16_t>(dbFlags_ | bit);
  } else {
    if (!(dbFlags_ & bit)) return;
    dbFlags_ = static_cast<std::uint16_t>(dbFlags_ & ~bit);
    if (dbFlags_ == 0 && database_ != nullptr) {
      TVDBDatabase* database = database_;
      // The member is emptied before the calls below, so code they reach already sees this dataset
      // without a database.
      database_ = nullptr;
      database->RemoveDataSet(this);
      CloseDatabase(database);
    }
  }
}

void TVDBDBDataSet::OpenCursor(bool InfoQuery) {
  SetDBFlag(0, true);
  TVDBDataSet::OpenCursor(InfoQuery);
}

void TVDBDBDataSet::CloseCursor() {
  // Declared ahead of the base call so that flag 0 is dropped even if closing the table throws.
  TCleanup release([this] { SetDBFlag(0, false); });
  TVDBDataSet::CloseCursor();
  release.Close();
}

void TVDBDBDataSet::Disconnect() { Close(); }

bool TVDBDBDataSet::CheckOpen(Word Status) {
  if (Status == 0) return true;
  DbiError(Status);
}

}  // namespace vdb
