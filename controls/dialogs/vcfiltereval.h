// The evaluator of a filter dialog's criteria: the record-filter event a
// locally filtered dataset runs for every record. It has no window.
#pragma once

#include <string>

#include "platform/classes/classes.h"

class TDataSet;
class TField;
class IvcFilterCriteria;

class TvcDummyForm : public TComponent {
  VELMORA_CLASS(TvcDummyForm, TComponent)
 public:
  TvcDummyForm(TComponent* AOwner, IvcFilterCriteria* Dialog) : TComponent(AOwner), dialog_(Dialog) {}

  // Accept holds when every criterion holds for the current record (a
  // non-matching value criterion holds when its test fails).
  void OnFilterEvent(TDataSet* DataSet, bool& Accept);
  // The test of the criterion at Index for the current record.
  bool CheckFilterField(int Index);
  // The field holding the record's value; raises the dataset's
  // field-not-found error for a name that is no field.
  TField* GetFilterField(const std::string& FieldName);
  // The text of the field as criteria compare it: dates, times and date-times
  // in the platform's formats, empty for no value.
  std::string GetFilterFieldText(TField* Field);
  // A token that is the null word (any case) matches an empty field text.
  static bool IsNullValue(const std::string& Token, const std::string& FieldText, const std::string& NullWord);

 private:
  IvcFilterCriteria* dialog_;
  TDataSet* dataset_ = nullptr;
};
