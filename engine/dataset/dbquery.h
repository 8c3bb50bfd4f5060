// The query component: TVDBQuery keeps SQL text, finds its parameter markers
// (":name", or a bare "?") and keeps them as TVDBParams, prepares the text
// into an SQL engine statement, hands it the parameter values and runs it. A
// statement with a result opens as the dataset's cursor; ExecSQL runs one for
// its effect.
//
// The statement owns its result, the result table or, for a live result,
// the source table itself: closing the dataset leaves it to the statement,
// which frees it when the query is unprepared.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbdataset.h"
#include "engine/sql/dbqury.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variants.h"

namespace vdb {

enum TVDBParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
enum TSQLStatementType { stUnknown, stSelect, stInsert, stUpdate, stDelete };

class TVDBParams;

// One named parameter: a framework field type and a value.
class TVDBParam : public TPersistent {
  VELMORA_CLASS(TVDBParam, TPersistent)
 public:
  explicit TVDBParam(TVDBParams* Params = nullptr, TVDBParamType ParamType = ptUnknown);
  ~TVDBParam() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& Value) { name_ = Value; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType Value);
  TVDBParamType ParamType() const { return paramType_; }
  void SetParamType(TVDBParamType Value) { paramType_ = Value; }
  bool IsNull() const { return null_; }
  bool Bound() const { return bound_; }
  void SetBound(bool Value) { bound_ = Value; }
  const Variant& Value() const { return value_; }

  // No value: the null flag set.
  void Clear();
  void SetAsString(const std::string& Value);
  void SetAsInteger(Integer Value);
  void SetAsSmallInt(Integer Value);
  void SetAsWord(Integer Value);
  void SetAsFloat(double Value);
  void SetAsCurrency(double Value);
  void SetAsBCD(Currency Value);
  void SetAsBoolean(bool Value);
  void SetAsDate(TDateTime Value);
  void SetAsTime(TDateTime Value);
  void SetAsDateTime(TDateTime Value);
  // The type follows the variant's.
  void SetAsVariant(const Variant& Value);
  // The value; Null while the parameter holds none.
  Variant AsVariant() const;
  // The text converted to the parameter's type (an untyped one becomes a
  // string).
  void SetText(const std::string& Value);
  std::string AsString() const;
  Integer AsInteger() const;
  double AsFloat() const;
  Currency AsBCD() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // The value's engine form: its size and bytes.
  int GetDataSize() const;
  void GetData(Byte* Buffer) const;
  void SetData(const Byte* Buffer);

  void AssignParam(const TVDBParam& Param);
  // Type, value and name from a field.
  void AssignField(TField* Field);
  // Type from the field, the value given; the name stays.
  void AssignFieldValue(TField* Field, const Variant& Value);
  // From a parameter or a field.
  void Assign(TPersistent* Source) override;
  // The whole stream from its position, as a value of BlobType.
  void LoadFromStream(TStream& Stream, TFieldType BlobType);
  void LoadFromFile(const std::string& FileName, TFieldType BlobType);
  // Name, type, direction, flags and value (of the same variant type).
  bool IsEqual(const TVDBParam& Value) const;
  // Into a field: the field's value.
  void AssignTo(TPersistent* Dest) override;

 private:
  void InitValue();
  void SetFromField(TField* Field, const Variant& Value);

  TVDBParams* owner_;
  Variant value_;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  bool null_ = false;
  bool bound_ = false;
  TVDBParamType paramType_;
  friend class TVDBParams;
};

// The owned list of a query's parameters.
class TVDBParams : public TPersistent {
  VELMORA_CLASS(TVDBParams, TPersistent)
 public:
  TVDBParams() = default;
  ~TVDBParams() override;
  TVDBParams(const TVDBParams&) = delete;
  TVDBParams& operator=(const TVDBParams&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // The parameter of the name at Index (the first of several of one name);
  // a parameter without a name is taken by its position.
  TVDBParam* Items(int Index) const;
  // Ignoring case; "Parameter '%s' not found" when none.
  TVDBParam* ParamByName(const std::string& Name) const;
  TVDBParam* FindParam(const std::string& Name) const;
  TVDBParam* CreateParam(TFieldType FldType, const std::string& ParamName, TVDBParamType ParamType);
  void AddParam(TVDBParam* Param);
  void RemoveParam(TVDBParam* Param);
  void Clear();
  // Each parameter takes the value of the first of Value's parameters with
  // exactly its name; the others stay as they are.
  void AssignValues(const TVDBParams& Value);
  // A copy of another list's parameters.
  void Assign(TPersistent* Source) override;
  // Same count, and equal parameters position by position.
  bool IsEqual(const TVDBParams& Value) const;
  // ParamName is one name or a ";"-list; for a list the value is an array
  // [0, n-1] of the named parameters' values, in order.
  Variant GetParamValue(const std::string& ParamName) const;
  void SetParamValue(const std::string& ParamName, const Variant& Value);
  // Appends the parameter of every name of the ";"-list.
  void GetParamList(std::vector<TVDBParam*>& List, const std::string& ParamNames) const;

  // The binary form a list is stored in (see dbquery.cpp): written as
  // GetVersion, read in versions 0 to 2.
  static int GetVersion() { return 1; }
  void ReadBinaryData(TStream& Stream);
  void WriteBinaryData(TStream& Stream) const;
  void AssignTo(TPersistent* Dest) override;

 private:
  std::vector<TVDBParam*> items_;
};

// Rewrites the parameter markers of Text in place (":name" becomes "?",
// "::" becomes ":", literals are left alone) and, with a List, adds one
// parameter per marker, a bare "?" giving one without a name.
void CreateParams(TVDBParams* List, std::string& Text);

using TQueryProgressEvent = TEvent<void(TObject* Sender, Integer CurrentRecord, Word PercentDone, bool& AbortQuery)>;

class TVDBQuery : public TVDBDBDataSet {
  VELMORA_CLASS(TVDBQuery, TVDBDBDataSet)
 public:
  explicit TVDBQuery(TComponent* AOwner = nullptr);
  ~TVDBQuery() override;

  std::string EngineVersion() const { return "1.18"; }
  TStringList& SQL() { return sql_; }
  // Replaces the SQL text; the same text changes nothing.
  void SetSQL(const std::string& Text);
  // The SQL text with its markers rewritten, as the engine gets it.
  const std::string& Text() const { return text_; }
  TVDBParams& Params() { return *params_; }
  TVDBParam* ParamByName(const std::string& Name) { return params_->ParamByName(Name); }
  int ParamCount() const { return params_->Count(); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool Value) { paramCheck_ = Value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool Value) { requestLive_ = Value; }
  Byte LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(Byte Value);
  Word LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(Word Value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool Value);
  TQueryProgressEvent OnQueryProgress;
  // The current record of this source's dataset gives the parameters their
  // values when the query opens.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return prepared_; }
  // Runs the statement for its effect; the dataset must be closed.
  void ExecSQL();
  bool ResultIsLive() const { return statement_ && statement_->LiveResult; }
  TSQLStatementType StatementType() const;
  // Also after ExecSQL without Prepare, which frees its statement at once.
  Integer RowsAffected() const { return statement_ ? statement_->RowsAffected : rowsAffected_; }
  void SaveToTable(const std::string& TableName);
  TDataQuery* Statement() const { return statement_.get(); }

  void Disconnect() override;

 protected:
  TDataFile* CreateHandle() override;
  void DestroyHandle() override;
  void SetDBFlag(int Flag, bool Value) override;

 private:
  class TQueryDataLink;
  void QueryChanged();
  void SetPrepared(bool Value);
  void PrepareSQL(const std::string& Text);
  TDataFile* CreateCursor(bool GenHandle);
  TDataFile* GetQueryCursor(bool GenHandle);
  void SetParams();
  void SetParamsFromCursor();
  void RefreshParams();

  std::unique_ptr<TDataQuery> statement_;
  TStringList sql_;
  bool prepared_ = false;
  std::unique_ptr<TVDBParams> params_;
  std::string text_;
  std::unique_ptr<TQueryDataLink> dataLink_;
  bool requestLive_ = false;
  bool paramCheck_ = true;
  Byte lockRetryCount_ = 15;
  Word lockWaitTime_ = 100;
  bool strictChangeDetection_ = false;
  Integer rowsAffected_ = 0;
};

}  // namespace vdb
