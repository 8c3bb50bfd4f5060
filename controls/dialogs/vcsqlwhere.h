// Filtering a query by rewriting the WHERE clause of its SQL: each of the
// filter dialog's criteria (a field with a value list or a range) becomes SQL
// conditions, which are placed in the statement's WHERE clause before the
// query is opened again. Value lists are read with the filter dialog's value
// syntax (vcGetFilterOperator, vcGetFilterToken).
//
// Every criterion's comparisons are enclosed in parentheses, and so is a
// WHERE condition the statement already had, so an OR in either keeps its
// meaning next to the AND that joins them. Text values are quoted with their
// quotes doubled; a value of a number field that is not a number is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs/vcfiltercriteria.h"
#include "platform/db/db.h"
#include "platform/rtl/stringlist.h"

class TDBDataSet;

// One criterion with the description of the field it applies to. Without a
// description (empty SQLFieldName) the rewrite stops with a warning naming
// Info.FieldName.
struct TvcSqlCriterion {
  TvcFieldInfo Info;
  TvcDBFieldInfo Field;
};

struct TvcSqlWhereOptions {
  TvcQueryFormatDateMode DateMode = qfdMonthDayYear;
  // The or, and and null words; nullptr for the default ones.
  const TvcFieldOperators* Operators = nullptr;
  TvcOnEncodeDateTimeEvent OnEncodeDateTime;
};

// "table.field", the field in double quotes when it holds a blank or hyphen.
std::string vcSqlColumn(const std::string& TableName, const std::string& SQLFieldName);
// The condition lines of the criteria, in order. Raises EDatabaseError for a
// value its field cannot take.
std::vector<std::string> vcSqlConditionLines(const std::vector<TvcSqlCriterion>& Criteria,
                                             const TvcSqlWhereOptions& Options);
// Merges condition lines into the statement: after its WHERE condition
// (joined by "And"), else as a new "Where" before the first clause that
// follows WHERE (GROUP, HAVING, UNION, PLAN, ORDER, FOR) or at the end.
// Clause words inside parentheses or quotes do not count.
void vcReplaceWhereClause(TStrings* Statement, const std::vector<std::string>& Lines);
// The columns of the tables a query reads (FROM list, with aliases), read
// through a table of the query's database each.
std::vector<TvcDBFieldInfo> vcSqlQueryFields(TDBDataSet* Query);

// Rewrites a dataset's "SQL" lines from the lines it had before the first
// rewrite, and reopens it.
class TvcSqlRewriter {
 public:
  // False when the dataset has no SQL text (nothing happens) or a criterion
  // has no field description (a warning; the dataset stays closed). A failing
  // open shows "Unable to Execute SQL:" with the statement and raises again.
  bool Apply(TDataSet* DataSet, const std::vector<TvcSqlCriterion>& Criteria);
  // Writes back the lines of before the first rewrite (reopening a dataset
  // that was open) and forgets them.
  void Restore(TDataSet* DataSet);
  bool HasSaved() const { return has_saved_; }

  TvcSqlWhereOptions Options;
  // Called before the rewritten query opens.
  TEvent<void(TDataSet* Query)> OnExecuteSQL;

 private:
  TStringList saved_;
  bool has_saved_ = false;
};
