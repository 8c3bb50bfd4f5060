// The restructure definition lists of a table component: its fields and
// indexes as the application edits them before RestructureTable. Unlike the
// framework's definitions they carry the validity texts (default, minimum,
// maximum), the field descriptions, the field numbers that pair a field with
// its old self, and the key compression. Plain objects: each list owns its
// definitions, and a definition leaves its list when it is freed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/datafileformat.h"
#include "engine/storage/indexformat.h"
#include "platform/db/db.h"

namespace vdb {

class TRestructureFieldDefs;
class TRestructureIndexDefs;

// What the lists ask of the table they belong to: its name for their errors
// and the reading of its structure into them. The table implements it.
class TRestructureSource {
 public:
  virtual std::string RestructureTableName() const = 0;
  virtual void UpdateRestructureFieldDefs() = 0;
  virtual void UpdateRestructureIndexDefs() = 0;

 protected:
  ~TRestructureSource() = default;
};

class TRestructureFieldDef {
 public:
  // Refuses a size the type cannot have ("Invalid field size"): 1..250 for
  // texts and bytes, 0..8 decimals for BCD, 0 for everything else. With an
  // owner it joins the owner's list, at index when insert, else at the end.
  TRestructureFieldDef(TRestructureFieldDefs* Owner, const std::string& Name, TFieldType DataType, Word Size,
                       bool Required, const std::string& DefaultValue, const std::string& MinimumValue,
                       const std::string& MaximumValue, const std::string& Description, int FieldNo, bool Insert,
                       int Index);
  ~TRestructureFieldDef();
  TRestructureFieldDef(const TRestructureFieldDef&) = delete;
  TRestructureFieldDef& operator=(const TRestructureFieldDef&) = delete;

  const std::string& GetName() const { return Name; }
  void SetName(const std::string& Value) { Name = Value; }

  TRestructureFieldDefs* Owner = nullptr;
  std::string Name;
  TFieldType DataType = ftUnknown;
  bool Required = false;
  Word Size = 0;
  int FieldNo = 0;
  std::string DefaultValue;
  std::string MinimumValue;
  std::string MaximumValue;
  std::string Description;
};

class TRestructureFieldDefs {
 public:
  explicit TRestructureFieldDefs(TRestructureSource* DataSet) : dataSet_(DataSet) {}
  ~TRestructureFieldDefs();
  TRestructureFieldDefs(const TRestructureFieldDefs&) = delete;
  TRestructureFieldDefs& operator=(const TRestructureFieldDefs&) = delete;

  void Add(const std::string& Name, TFieldType DataType, Word Size, bool Required, const std::string& DefaultValue,
           const std::string& MinimumValue, const std::string& MaximumValue, const std::string& Description,
           int FieldNo);
  void Insert(int Index, const std::string& Name, TFieldType DataType, Word Size, bool Required,
              const std::string& DefaultValue, const std::string& MinimumValue, const std::string& MaximumValue,
              const std::string& Description, int FieldNo);
  void Delete(int Index);
  void Clear();
  void Assign(const TRestructureFieldDefs& Source);
  // A definition made from an engine field definition; a type the framework
  // has no type for is left out.
  void AddFieldDefinition(const TFieldDefinition& FieldDef, bool Required, const std::string& DefaultValue,
                          const std::string& MinimumValue, const std::string& MaximumValue,
                          const std::string& Description, int FieldNo);
  // "<table>: Field '<name>' not found" when there is none.
  TRestructureFieldDef* Find(const std::string& Name) const;
  int IndexOf(const std::string& Name) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  TRestructureFieldDef* GetItem(int Index) const { return items_.at(static_cast<size_t>(Index)); }
  // Reads the table's fields again.
  void Update();

 private:
  friend class TRestructureFieldDef;
  void CheckName(const std::string& Name) const;

  TRestructureSource* dataSet_;
  std::vector<TRestructureFieldDef*> items_;
};

class TRestructureIndexDef {
 public:
  TRestructureIndexDef(TRestructureIndexDefs* Owner, const std::string& Name, const std::string& Fields,
                       TIndexOptions Options, TIndexCompression Compression);
  ~TRestructureIndexDef();
  TRestructureIndexDef(const TRestructureIndexDef&) = delete;
  TRestructureIndexDef& operator=(const TRestructureIndexDef&) = delete;

  // The field list, or "" for an expression index; the expression, or "".
  std::string GetFields() const { return Options.Contains(ixExpression) ? std::string() : fields_; }
  std::string GetExpression() const { return Options.Contains(ixExpression) ? fields_ : std::string(); }

  TRestructureIndexDefs* Owner = nullptr;
  std::string Name;
  TIndexOptions Options;
  TIndexCompression Compression = icNone;

 private:
  friend class TRestructureIndexDefs;
  std::string fields_;
};

class TRestructureIndexDefs {
 public:
  explicit TRestructureIndexDefs(TRestructureSource* DataSet) : dataSet_(DataSet) {}
  ~TRestructureIndexDefs();
  TRestructureIndexDefs(const TRestructureIndexDefs&) = delete;
  TRestructureIndexDefs& operator=(const TRestructureIndexDefs&) = delete;

  void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options, TIndexCompression Compression);
  void Delete(int Index);
  void Clear();
  void Assign(const TRestructureIndexDefs& Source);
  int IndexOf(const std::string& Name) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  TRestructureIndexDef* GetItem(int Index) const { return items_.at(static_cast<size_t>(Index)); }
  // Reads the table's indexes again, unless the list is up to date.
  void Update();
  TRestructureIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive);
  TRestructureIndexDef* FindIndexForFields(const std::string& Fields);
  bool Updated = false;

 private:
  friend class TRestructureIndexDef;
  TRestructureSource* dataSet_;
  std::vector<TRestructureIndexDef*> items_;
};

}  // namespace vdb
