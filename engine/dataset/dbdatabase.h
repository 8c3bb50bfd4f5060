// The database component: a named directory of tables inside a session. It
// counts the opens made through its session and the datasets that use it.
// Tables with a DatabaseName and no database component of that name run
// through a temporary database that the session creates on demand and frees
// when nobody uses it any more (unless the session keeps its connections).
//
// A database holds no engine object of its own: its handle is a marker that
// says it is open.
#pragma once

#include <string>
#include <vector>

#include "platform/classes/classes.h"

namespace vdb {

class TVDBDBDataSet;
class TVDBSession;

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
